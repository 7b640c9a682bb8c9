/*
 * Turns a .bmp file into the two bottom-first 24-bit overlay copies and keeps them, with the
 * overlay switches, for one camera. LoadOverlayFile reads the bytes. MakeOverlayPictures has
 * CheckBmpHeaders vet the claimed size against the bytes and the caps before Qt decodes anything,
 * then Scaled makes the full and half copies. CBitmapOverlay holds the copies in m_pictures
 * together with m_loaded, and every path that changes them ends in HandToCamera, which passes the
 * switches and then both shared pointers to the attached camera. SetOptions and ChooseFile do
 * nothing until a camera is attached.
 */
#include "camera/bitmap_overlay.h"

#include <QImage>
#include <cstring>

#include "camera/ez_usb_camera.h"
#include "platform/archive.h"
#include "platform/win_types.h"

namespace tesk {

namespace {

constexpr uint32_t kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;

// Stores the reason when a string is given and yields false; callers that return an optional write
// "Refuse(...), std::nullopt", so the reason is set and the comma expression yields nothing.
bool Refuse(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

// Little-endian reads, the byte order of BMP fields, independent of the host's byte order and of
// alignment.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

int RoundUp4(int v) { return (v + 3) / 4 * 4; }

// Stretches to exactly width x height and gives null when Qt's result has another size. Callers
// pass a width that is a multiple of 4, so each packed row of width * 3 bytes is also a multiple
// of 4 and has the layout of a padded DIB row.
std::shared_ptr<const OverlayBitmap> Scaled(const QImage& source, int width, int height) {
  const QImage scaled =
      source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_BGR888);
  if (scaled.width() != width || scaled.height() != height) return nullptr;
  auto bitmap = std::make_shared<OverlayBitmap>();
  bitmap->width = width;
  bitmap->height = height;
  const size_t row = size_t(width) * 3;
  bitmap->pixels.resize(row * size_t(height));
  // Bottom row first, without padding.
  for (int y = 0; y < height; ++y)
    std::memcpy(bitmap->pixels.data() + size_t(y) * row, scaled.constScanLine(height - 1 - y), row);
  return bitmap;
}

}  // namespace

std::optional<BmpShape> CheckBmpHeaders(const uint8_t* data, size_t size, std::string* error) {
  const uint64_t bytes = size;
  // 14 bytes of file header plus the smallest, 12-byte, info header.
  if (bytes < 14 + 12) return Refuse(error, "too short for a BMP"), std::nullopt;
  if (U16(data) != BITMAP_FILE_TYPE) return Refuse(error, "not a BMP"), std::nullopt;
  const uint64_t offBits = U32(data + 10);
  const uint64_t infoSize = U32(data + 14);
  // Only the 12-byte core header or a header of 40 to 124 bytes passes; any size in between is
  // refused.
  if (infoSize != 12 && (infoSize < 40 || infoSize > 124)) return Refuse(error, "unknown BMP header"), std::nullopt;
  if (14 + infoSize > bytes) return Refuse(error, "BMP header beyond the file"), std::nullopt;
  const uint8_t* info = data + 14;
  int64_t width = 0, height = 0;
  uint16_t planes = 0, bits = 0;
  uint32_t compression = 0;
  // The core header has 16-bit sizes and no compression field, so compression stays 0, which is
  // BI_RGB.
  if (infoSize == 12) {
    width = U16(info + 4);
    height = U16(info + 6);
    planes = U16(info + 8);
    bits = U16(info + 10);
  } else {
    width = int32_t(U32(info + 4));
    height = int32_t(U32(info + 8));
    planes = U16(info + 12);
    bits = U16(info + 14);
    compression = U32(info + 16);
  }
  if (height < 0) height = -height;  // top-down rows
  if (planes != 1) return Refuse(error, "BMP planes"), std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return Refuse(error, "BMP bit depth"), std::nullopt;
  // All in 64-bit, so a claim of 32768 x 32768 cannot overflow before the pixel cap refuses it.
  if (width <= 0 || height <= 0 || width > kMaxOverlaySide || height > kMaxOverlaySide ||
      width * height > kMaxOverlayPixels)
    return Refuse(error, "BMP size out of range"), std::nullopt;
  if (offBits < 14 + infoSize || offBits > bytes) return Refuse(error, "BMP pixel offset"), std::nullopt;
  const uint64_t left = bytes - offBits;
  if (compression == BI_RGB || compression == kBiBitfields || compression == kBiAlphaBitfields) {
    // Uncompressed rows are padded to 4 bytes: 101 pixels at 24 bits take (2424 + 31) / 32 * 4 =
    // 304 bytes.
    const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
    if (rowBytes * uint64_t(height) > left) return Refuse(error, "BMP pixels beyond the file"), std::nullopt;
  } else if (compression == kBiRle8 || compression == kBiRle4) {
    if ((compression == kBiRle8 && bits != 8) || (compression == kBiRle4 && bits != 4))
      return Refuse(error, "BMP compression"), std::nullopt;
    // A two-byte run draws at most 255 pixels: a picture larger than its runs can draw is
    // refused before its pixels are allocated.
    if (left < 2 || uint64_t(width) * uint64_t(height) > left / 2 * 255)
      return Refuse(error, "BMP pixels beyond the file"), std::nullopt;
  } else {
    return Refuse(error, "BMP compression"), std::nullopt;
  }
  return BmpShape{width, height};
}

std::optional<OverlayPictures> MakeOverlayPictures(const uint8_t* data, size_t size, std::string* error) {
  const std::optional<BmpShape> shape = CheckBmpHeaders(data, size, error);
  if (!shape) return std::nullopt;
  // With at least 32 on each side, the half copy keeps at least 16.
  if (shape->width < kMinOverlaySide || shape->height < kMinOverlaySide)
    return Refuse(error, "the picture is smaller than 32 x 32"), std::nullopt;
  QImage image;
  // The decoded size must equal the checked headers, so a picture Qt reads differently from what
  // CheckBmpHeaders saw is refused.
  if (!image.loadFromData(data, int(size), "BMP") || image.width() != shape->width || image.height() != shape->height)
    return Refuse(error, "the picture cannot be read"), std::nullopt;
  image = image.convertToFormat(QImage::Format_RGB32);
  OverlayPictures pictures;
  // Example: a 101 x 50 picture gives a 104 x 50 full copy and a 52 x 25 half copy.
  pictures.full = Scaled(image, RoundUp4(image.width()), image.height());
  pictures.half = Scaled(image, RoundUp4(image.width() / 2), image.height() / 2);
  if (!pictures.full || !pictures.half) return Refuse(error, "the picture cannot be scaled"), std::nullopt;
  return pictures;
}

std::optional<OverlayPictures> LoadOverlayFile(const std::filesystem::path& path, std::string* error) {
  ArchiveReader file = ArchiveReader::FromFile(path, kMaxOverlayFileBytes);
  if (!file.ok()) return Refuse(error, "the file cannot be read"), std::nullopt;
  std::vector<uint8_t> bytes;
  // The block read is bounded by the same byte cap as the opening.
  if (!file.ReadBlock(bytes, file.remaining(), kMaxOverlayFileBytes)) return Refuse(error, "the file cannot be read"), std::nullopt;
  return MakeOverlayPictures(bytes.data(), bytes.size(), error);
}

// ---- the dialog's logic -------------------------------------------------------------

bool CBitmapOverlay::LoadBitmap(std::string* error) {
  // On any failure m_pictures and m_loaded stay as they were.
  if (values.filePath.empty()) return Refuse(error, "no file");
  std::optional<OverlayPictures> pictures = LoadOverlayFile(values.filePath, error);
  if (!pictures) return false;
  m_pictures = std::move(*pictures);
  m_loaded = true;
  return true;
}

void CBitmapOverlay::ClearBitmap() {
  // Every setting, the path included, goes back to the defaults of BitmapOverlayValues.
  values = BitmapOverlayValues{};
  m_pictures = {};
  m_loaded = false;
}

// Options first, then pictures; with nothing loaded both pointers are empty.
void CBitmapOverlay::HandToCamera() {
  m_camera->SetOverlayOptions(values.showCrosshairs, values.applyToPreview, values.applyToCapture, values.position);
  m_camera->SetOverlayBitmaps(m_pictures.full, m_pictures.half);
}

void CBitmapOverlay::AttachCamera(CEzUsbCamera* camera) {
  m_camera = camera;
  // Without a camera only the pointer is stored; without a path the camera is not touched.
  if (!camera || values.filePath.empty()) return;
  // Pictures already loaded are handed over as they are; a failed load clears everything, so the
  // camera then gets zero switches and no pictures.
  if (!m_loaded && !LoadBitmap()) ClearBitmap();
  HandToCamera();
}

void CBitmapOverlay::SetOptions(int showCrosshairs, int applyToPreview, int applyToCapture, int position) {
  // Without a camera the values are not stored either.
  if (!m_camera) return;
  values.showCrosshairs = showCrosshairs ? 1 : 0;
  values.applyToPreview = applyToPreview ? 1 : 0;
  values.applyToCapture = applyToCapture ? 1 : 0;
  // A position outside 0 to 4 becomes 0, the top left.
  values.position = position >= 0 && position <= 4 ? position : 0;
  m_camera->SetOverlayOptions(values.showCrosshairs, values.applyToPreview, values.applyToCapture, values.position);
}

bool CBitmapOverlay::ChooseFile(const std::string& path, std::string* error) {
  if (!m_camera) return false;
  // The path survives only when the file loads; ClearBitmap wipes it on failure.
  values.filePath = path;
  // Decoded before the camera is involved: only the swap takes its frame lock.
  std::optional<OverlayPictures> pictures = LoadOverlayFile(path, error);
  if (pictures) {
    m_pictures = std::move(*pictures);
    m_loaded = true;
  } else {
    ClearBitmap();
  }
  HandToCamera();
  // False after a refused file, because ClearBitmap reset m_loaded.
  return m_loaded;
}

}  // namespace tesk
