/*
 * Makes file annotation objects in two ways. Embed reads the file's bytes into the object; Link
 * keeps only its path and needs the file to exist. Files that decode through the decoder helper
 * give a QImage that Draw paints and that UpdateExtent uses for the object's size; any other file
 * is shown as a grey box with its name. PrivateCopy writes the current content under a fixed name
 * into a temporary folder kept for each object.
 */
#include "annotation/draw_file_obj.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <cctype>
#include <cstring>
#include <fstream>

#include "annotation/device_draw.h"
#include "imaging/decoder_process.h"
#include "platform/atomic_file.h"

namespace tesk {

namespace {

std::optional<std::vector<uint8_t>> ReadCapped(const std::filesystem::path& file, uint64_t cap, std::string* error) {
  std::error_code ec;
  // The size is checked before anything is read, so an oversized file is turned away without
  // loading it. An error message is written only when the caller passed somewhere to put it.
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) {
    if (error) *error = "cannot read " + file.string() + ": " + ec.message();
    return std::nullopt;
  }
  if (size > cap) {
    if (error) *error = file.string() + " is too large to embed";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  std::ifstream in(file, std::ios::binary);
  // If the file got shorter after the size was taken, the read comes up short, fails, and no bytes
  // are returned.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    if (error) *error = "cannot read " + file.string();
    return std::nullopt;
  }
  return bytes;
}

// Pictures from outside are decoded by the decoder helper under its limits, like every
// other image file; a null picture when it refuses the file (it is then shown by name).
QImage DecodePicture(const std::filesystem::path& file) {
  DecodeRequest request;
  request.mode = DecodeMode::Picture;
  DecodedImage img;
  if (DecodeInHelper(file.string(), &img, nullptr, request) != DecodeOutcome::Ok) return {};
  // One channel is read as grey and three as B, G, R. Any other count is treated as four-byte
  // ARGB32.
  const QImage::Format format = img.channels == 1   ? QImage::Format_Grayscale8
                                : img.channels == 3 ? QImage::Format_BGR888
                                                    : QImage::Format_ARGB32;
  QImage out(img.width, img.height, format);
  if (out.isNull()) return {};
  // The helper's rows are packed at width times channels bytes, so they are copied one at a time
  // into the image's possibly padded scan lines.
  const size_t rowBytes = static_cast<size_t>(img.width) * static_cast<size_t>(img.channels);
  for (int y = 0; y < img.height; ++y)
    std::memcpy(out.scanLine(y), img.pixels.data() + rowBytes * static_cast<size_t>(y), rowBytes);
  return out;
}

// Only letters and digits of the extension reach the copy's name.
std::string SafeExtension(const std::filesystem::path& file) {
  std::string out;
  for (char c : file.extension().string())
    if (std::isalnum(static_cast<unsigned char>(c)) && out.size() < 10) out += c;
  return out.empty() ? std::string() : "." + out;
}

}  // namespace

std::unique_ptr<CDrawFileObj> CDrawFileObj::Embed(const RECT& pos, const ANNOTATIONDEFAULTS& d,
                                                  const std::filesystem::path& file, std::string* error) {
  auto bytes = ReadCapped(file, kMaxEmbedBytes, error);
  if (!bytes) return nullptr;
  std::unique_ptr<CDrawFileObj> o(new CDrawFileObj(pos, d));
  o->m_bytes = std::move(*bytes);
  o->m_name = file.filename().string();
  o->m_extension = SafeExtension(file);
  // A picture that does not decode still gets embedded. m_image stays null, so isImage is false
  // and the name is shown instead.
  o->m_image = DecodePicture(file);
  return o;
}

std::unique_ptr<CDrawFileObj> CDrawFileObj::Link(const RECT& pos, const ANNOTATIONDEFAULTS& d,
                                                 const std::filesystem::path& file, std::string* error) {
  std::unique_ptr<CDrawFileObj> o(new CDrawFileObj(pos, d));
  o->m_linked = true;
  o->m_path = file;
  o->m_name = file.filename().string();
  o->m_extension = SafeExtension(file);
  // A linked object is made only if its file exists right now. Its picture is decoded from the
  // path; the file's bytes are not stored in the object.
  if (!o->Load(error)) return nullptr;
  return o;
}

bool CDrawFileObj::Load(std::string* error) {
  if (!std::filesystem::exists(m_path)) {
    if (error) *error = "cannot find " + m_path.string();
    return false;
  }
  // A failed decode still returns true: the object exists and is drawn by name.
  m_image = DecodePicture(m_path);
  return true;
}

std::unique_ptr<CDrawObj> CDrawFileObj::Clone(const ANNOTATIONDEFAULTS& defaults) const {
  // The clone starts from the given defaults and then takes the source's pen and fill. m_copyDir
  // is not copied, so the clone makes its own folder the first time it needs one.
  std::unique_ptr<CDrawFileObj> c(new CDrawFileObj(position, defaults));
  CopyPenAndFill(*c);
  c->m_bytes = m_bytes;
  c->m_path = m_path;
  c->m_linked = m_linked;
  c->m_name = m_name;
  c->m_extension = m_extension;
  c->m_image = m_image;
  return c;
}

bool CDrawFileObj::UpdateExtent() {
  const int32_t w = isImage() ? m_image.width() : kPlaceholderSize;
  const int32_t h = isImage() ? m_image.height() : kPlaceholderSize;
  // The bottom is top minus the height. A 640x480 picture at left 10, top 500 gets right 650 and
  // bottom 20. A non-picture gets a 96 by 96 box.
  const RECT r{position.left, position.top, position.left + w, position.top - h};
  // When the box is unchanged, no view is updated and the result is false.
  if (r == position) return false;
  position = r;
  if (document) document->UpdateAllViews(this);
  return true;
}

void CDrawFileObj::Draw(QPainter& dc) const {
  const RECT n = NormalizedRect(position);
  const QRectF box(n.left, n.top, n.right - n.left, n.bottom - n.top);
  dc.save();
  if (isImage()) {
    // The picture upright in the box whatever the painter's y direction.
    const QTransform t = dc.worldTransform();
    // The box is mapped to device coordinates and drawn with no transform. mapRect returns an
    // upright rectangle, so a transform that flips y cannot mirror the picture.
    const QRectF dev = t.mapRect(box);
    dc.resetTransform();
    dc.drawImage(dev, m_image);
  } else {
    dc.setPen(Qt::NoPen);
    dc.setBrush(QColor(240, 240, 240));
    dc.drawRect(box);
    const QTransform t = dc.worldTransform();
    const QRectF dev = t.mapRect(box);
    dc.resetTransform();
    dc.setPen(Qt::black);
    dc.drawText(dev, Qt::AlignCenter | Qt::TextWrapAnywhere, QString::fromStdString(m_name));
  }
  dc.restore();
  // The border says how the file is held: solid embedded, dotted linked.
  if (!dc.device() || dc.device()->devType() != QInternal::Printer) {
    dc.save();
    QPen border(Qt::black, 1, m_linked ? Qt::DotLine : Qt::SolidLine);
    dc.setPen(border);
    dc.setBrush(Qt::NoBrush);
    // DeviceDraw is created after the pen is set because its constructor reads the painter's
    // current pen and scales it.
    DeviceDraw dd(dc);
    QPolygon poly;
    poly << QPoint(n.left, n.top) << QPoint(n.right, n.top) << QPoint(n.right, n.bottom) << QPoint(n.left, n.bottom);
    dd.Polygon(poly, Qt::OddEvenFill);
    dc.restore();
  }
}

std::optional<std::filesystem::path> CDrawFileObj::PrivateCopy(std::string* error) {
  if (!m_copyDir) {
    // The folder is made once and kept for the object's lifetime. If it cannot be made, it is
    // dropped so the next call tries again.
    m_copyDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/tesk-annotation-XXXXXX");
    if (!m_copyDir->isValid()) {
      if (error) *error = "cannot make a folder for the copy: " + m_copyDir->errorString().toStdString();
      m_copyDir.reset();
      return std::nullopt;
    }
  }
  // The name never changes, so each call overwrites the previous copy.
  const std::filesystem::path target =
      std::filesystem::path(m_copyDir->path().toStdString()) / ("object" + m_extension);
  if (m_linked) {
    // A linked file is read again on every call, under the same size cap as embedding, so the copy
    // shows what the file holds now.
    auto bytes = ReadCapped(m_path, kMaxEmbedBytes, error);
    if (!bytes || !AtomicWriteFile(target, *bytes, error)) return std::nullopt;
  } else if (!AtomicWriteFile(target, m_bytes, error)) {
    return std::nullopt;
  }
  return target;
}

}  // namespace tesk
