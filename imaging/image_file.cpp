/*
 * Reads and writes images in three layouts: the native archive (a header, then the raw planar
 * block), the ".meg" layout (a header, the colour planes converted to byte HSV and stored V, S, H,
 * then optional 32-bit label words), and the common formats through FreeImage, which are decoded
 * in the decoder helper. CImageFileIO holds one packed image for the common-format writer. Planar
 * images reach it as bottom-up B, G, R rows, made either from their planes or from a history's
 * rendered picture. OpenImageHistory and CImageHistory::SaveAs choose among the three layouts by
 * file extension.
 */
#include "imaging/image_file.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "imaging/hsv_planes.h"
#include "imaging/path_helpers.h"
#include "platform/archive.h"
#include "platform/atomic_file.h"
#include "imaging/decoder_process.h"
#include "imaging/decoder/tiff_resolution.h"

namespace tesk {

namespace {

constexpr int kMinOpenSide = 32;    // ".meg" and common files opened as documents
// FreeImage_GetFIFFromFilename gives FIF_UNKNOWN (-1) for an extension it does not know, so Save
// checks the format both against 0 and against this upper end.
constexpr int kLastFormat = FIF_XPM;

void SetError(std::string* error, const std::string& what) {
  if (error) *error = what;
}

FREE_IMAGE_FORMAT WriteFormatFor(const std::string& path) {
  // The save dialog offers the binary forms of the netpbm formats.
  const std::string ext = GetFileExtension(path);
  if (ext == "pbm") return FIF_PBMRAW;
  if (ext == "pgm") return FIF_PGMRAW;
  if (ext == "ppm") return FIF_PPMRAW;
  return FreeImage_GetFIFFromFilename(path.c_str());
}

}  // namespace

// Save As types are numbered from 1: for example, typeIndex 4 reads kExt[3], which is "jpg".
const char* GetSaveAsExtension(int typeIndex) {
  static constexpr const char* kExt[kSaveAsTypeCount] = {"tkf", "meg", "bmp", "jpg", "tif",
                                                         "pbm", "pgm", "png", "ppm", "tga"};
  if (typeIndex < 1 || typeIndex > kSaveAsTypeCount) return nullptr;
  return kExt[typeIndex - 1];
}

int JpegSaveFlags(int qualityIndex) {
  switch (qualityIndex) {
    case 0: return JPEG_QUALITYSUPERB;
    case 1: return JPEG_QUALITYGOOD;
    case 2: return JPEG_QUALITYNORMAL;
    case 3: return JPEG_QUALITYAVERAGE;
    case 4: return JPEG_QUALITYBAD;
    // Indices outside 0..4 get the same flags as index 0.
    default: return JPEG_QUALITYSUPERB;
  }
}

// ---------------------------------------------------------------------------------------
// Native layout

int CPlanarImage::Serialize(tesk::ArchiveWriter& ar) const {
  // Writes nothing and returns 0 when there is no image, so an empty image leaves the archive
  // unchanged.
  if (!data) return 0;
  ar.WriteInt32(width);
  ar.WriteInt32(height);
  ar.WriteInt32(channels);
  ar.WriteDouble(pixelSizeX);
  ar.WriteDouble(pixelSizeY);
  ar.WriteDouble(magnification);
  ar.WriteBytes(data.get(), GetBlockSize());
  return 1;
}

int CPlanarImage::Serialize(tesk::ArchiveReader& ar) {
  // Loads only into an empty image, and sets no field until the whole block has been read: a
  // failed read leaves the object as it was.
  if (data) return 0;
  int32_t w = 0, h = 0, c = 0;
  double psx = 0, psy = 0, mag = 0;
  if (!ar.ReadInt32(w) || !ar.ReadInt32(h) || !ar.ReadInt32(c) || !ar.ReadDouble(psx) ||
      !ar.ReadDouble(psy) || !ar.ReadDouble(mag)) {
    return 0;
  }
  if (!IsValidImageShape(w, h, c)) {
    ar.Fail("image size or channel count out of range");
    return 0;
  }
  if (!std::isfinite(psx) || !std::isfinite(psy) || !std::isfinite(mag)) {
    ar.Fail("calibration is not a finite number");
    return 0;
  }
  // The block is w*h*(c+2) bytes, computed in 64 bits so that a large header cannot wrap the
  // product; for example, 100x50 with 3 channels gives 100*50*5 = 25000 bytes.
  const uint64_t block = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) *
                         static_cast<uint64_t>(c + 2);
  // Checking against the bytes left, before allocating, keeps a short or corrupt file from causing
  // a huge allocation.
  if (block > ar.remaining()) {
    ar.Fail("pixel block longer than the file");
    return 0;
  }
  auto bytes = std::make_unique<uint8_t[]>(block);
  if (!ar.ReadBytes(bytes.get(), block)) return 0;
  data = std::move(bytes);
  width = w;
  height = h;
  channels = c;
  pixelSizeX = psx;
  pixelSizeY = psy;
  magnification = mag;
  return 1;
}

// ---------------------------------------------------------------------------------------
// "Voderadadire" layout

std::vector<uint8_t> CPlanarImage::WriteMegBytes() const {
  // The header order differs from the native one: magnification comes first, then the shape, the
  // label flag and the pixel sizes.
  if (!data) return {};
  tesk::ArchiveWriter ar;
  const int labels = HasLabels();
  ar.WriteDouble(magnification);
  ar.WriteInt32(width);
  ar.WriteInt32(height);
  ar.WriteInt32(channels);
  ar.WriteInt32(labels);
  // The pixel sizes are stored divided by 1000, and ReadMegFrom multiplies them back: for example,
  // 0.5 is stored as 0.0005.
  ar.WriteDouble(pixelSizeX / 1000.0);
  ar.WriteDouble(pixelSizeY / 1000.0);
  const size_t n = GetPlaneSize();
  // A grey image stores its single plane as it is; any other image stores three HSV planes made
  // from planes 0..2.
  if (channels == 1) {
    ar.WriteBytes(GetPlane(0), n);
  } else {
    std::vector<uint8_t> vsh(3 * n);
    const uint8_t* r = GetPlane(0);
    const uint8_t* g = GetPlane(1);
    const uint8_t* b = GetPlane(2);
    // H goes to offset 2n, S to n and V to 0, so the file holds the V, S, H planes in that order.
    tesk::RgbPlanesToHsv(r, g, b, vsh.data() + 2 * n, vsh.data() + n, vsh.data(),
                         static_cast<int64_t>(n));
    ar.WriteBytes(vsh.data(), vsh.size());
  }
  if (labels) {
    const uint8_t* l = GetLabelPlane();
    std::vector<uint8_t> words(4 * n);
    // Each label byte is widened to a 32-bit word, copied with memcpy in the machine's byte order.
    for (size_t i = 0; i < n; ++i) {
      const int32_t v = l[i];
      std::memcpy(&words[4 * i], &v, 4);
    }
    ar.WriteBytes(words.data(), words.size());
  }
  return ar.Take();
}

int CPlanarImage::WriteMeg(const std::string& path) const {
  if (!data) return 0;
  // The whole file is built in memory first, so AtomicWriteFile can replace the old file in a
  // single step.
  const std::vector<uint8_t> bytes = WriteMegBytes();
  return tesk::AtomicWriteFile(path, bytes) ? 1 : 0;
}

int CPlanarImage::ReadMegBytes(const uint8_t* bytes, size_t size) {
  // Refuses when an image is already held, or when bytes is null but size is not zero. A null
  // pointer with size 0 gives an empty reader, and its first read fails.
  if (data || (!bytes && size)) return 0;
  tesk::ArchiveReader ar(std::vector<uint8_t>(bytes, bytes + size));
  return ReadMegFrom(ar);
}

int CPlanarImage::ReadMeg(const std::string& path) {
  if (data) return 0;
  tesk::ArchiveReader ar = tesk::ArchiveReader::FromFile(path);
  return ar.ok() ? ReadMegFrom(ar) : 0;
}

// Its callers check that the image is empty, because this method does not. Pixels are decoded into
// a local image, and this object changes only once every part has been read.
int CPlanarImage::ReadMegFrom(tesk::ArchiveReader& ar) {
  double mag = 0, psx = 0, psy = 0;
  int32_t w = 0, h = 0, c = 0, labels = 0;
  if (!ar.ReadDouble(mag) || !ar.ReadInt32(w) || !ar.ReadInt32(h) || !ar.ReadInt32(c) ||
      !ar.ReadInt32(labels) || !ar.ReadDouble(psx) || !ar.ReadDouble(psy)) {
    return 0;
  }
  psx *= 1000.0;
  psy *= 1000.0;
  // The label flag must be exactly 0 or 1, and every calibration figure must be finite.
  if (!IsValidImageShape(w, h, c) || (labels != 0 && labels != 1) || !std::isfinite(mag) ||
      !std::isfinite(psx) || !std::isfinite(psy)) {
    return 0;
  }
  const uint64_t n = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  // The payload must fit in what is left: for example, a 64x64 colour image with labels needs
  // 4096*3 + 4*4096 = 28672 bytes.
  if (n * static_cast<uint64_t>(c) + (labels ? 4 * n : 0) > ar.remaining()) return 0;
  CPlanarImage img(w, h, c, nullptr, psx, psy, mag);
  if (c == 1) {
    if (!ar.ReadBytes(img.GetPlane(0), n)) return 0;
  } else {
    std::vector<uint8_t> vsh;
    if (!ar.ReadBlock(vsh, 3 * n, 3 * n)) return 0;
    uint8_t* r = img.GetPlane(0);
    uint8_t* g = img.GetPlane(1);
    uint8_t* b = img.GetPlane(2);
    // The plane offsets mirror WriteMegBytes: V at 0, S at n and H at 2n.
    tesk::HsvPlanesToRgb(vsh.data() + 2 * n, vsh.data() + n, vsh.data(), r, g, b,
                         static_cast<int64_t>(n));
  }
  if (labels) {
    std::vector<uint8_t> words;
    if (!ar.ReadBlock(words, 4 * n, 4 * n)) return 0;
    uint8_t* l = img.GetLabelPlane();
    for (size_t i = 0; i < n; ++i) {
      int32_t v;
      std::memcpy(&v, &words[4 * i], 4);
      // Any nonzero word becomes label 1, so the label plane holds only 0 and 1.
      l[i] = v != 0 ? 1 : 0;
    }
  }
  Assign(img);
  return 1;
}

// ---------------------------------------------------------------------------------------
// Common formats

CImageFileIO::CImageFileIO() { tesk::EnsureFreeImage(); }

CImageFileIO::~CImageFileIO() = default;

int CImageFileIO::Load(const std::string& path, std::string* error, const DecodeRequest* request) {
  if (imageCount != 0) {
    SetError(error, "an image is already held");
    return 0;
  }
  // Files come from anywhere: the image-file library reads them in the decoder helper.
  tesk::DecodedImage img;
  const tesk::DecodeOutcome outcome =
      request ? tesk::DecodeInHelper(path, &img, error, *request) : tesk::DecodeInHelper(path, &img, error);
  if (outcome != tesk::DecodeOutcome::Ok) return 0;
  // The fields are set only after an Ok outcome, so a failed load leaves the adapter empty and
  // still able to load.
  imageCount = 1;
  widths = {img.width};
  heights = {img.height};
  channelCounts = {img.channels};
  pixels = std::move(img.pixels);
  pixelSizeX = img.pixelSizeX;
  pixelSizeY = img.pixelSizeY;
  return 1;
}

void CImageFileIO::GetPixelSize(double* x, double* y) const {
  if (x) *x = pixelSizeX;
  if (y) *y = pixelSizeY;
}

void CImageFileIO::SetPixelSize(double x, double y) {
  pixelSizeX = x;
  pixelSizeY = y;
}

// An image's offset is the sum of the sizes of the images before it; with one image held, index 0
// gives offset 0. *out points into the held buffer, not into a copy.
int CImageFileIO::GetImage(int* width, int* height, int* channels, uint8_t** out, int index) {
  if (index < 0 || index >= imageCount) return 0;
  size_t offset = 0;
  for (int i = 0; i < index; ++i) {
    offset += static_cast<size_t>(widths[i]) * heights[i] * channelCounts[i];
  }
  if (width) *width = widths[index];
  if (height) *height = heights[index];
  if (channels) *channels = channelCounts[index];
  if (out) *out = pixels.data() + offset;
  return 1;
}

int CImageFileIO::SetImage(const int* width, const int* height, const int* channels,
                           const uint8_t* const* in) {
  if (imageCount != 0 || !width || !height || !channels || !in || !*in ||
      !IsValidImageShape(*width, *height, *channels)) {
    return 0;
  }
  // The caller must supply at least w*h*c bytes: they are copied without any further check.
  const size_t n = static_cast<size_t>(*width) * *height * *channels;
  pixels.assign(*in, *in + n);
  widths = {*width};
  heights = {*height};
  channelCounts = {*channels};
  imageCount = 1;
  return 1;
}

int CImageFileIO::Save(const std::string& path, int jpegQuality, std::string* error) {
  if (imageCount == 0) {
    SetError(error, "no image to save");
    return 0;
  }
  const FREE_IMAGE_FORMAT fif = WriteFormatFor(path);
  if (fif < 0 || fif > kLastFormat || !FreeImage_FIFSupportsWriting(fif)) {
    SetError(error, "this file type cannot be written: \"" + GetFileExtension(path) + "\"");
    return 0;
  }
  const int w = widths[0], h = heights[0], c = channelCounts[0];
  // The bit depth is 8 for grey and 24 for colour. FreeImage stores scanline 0 as the bottom row,
  // which is why callers pass their rows bottom first.
  tesk::Dib dib(FreeImage_Allocate(w, h, c * 8));
  if (!dib) {
    SetError(error, "out of memory");
    return 0;
  }
  if (c == 1) {
    ::RGBQUAD* pal = FreeImage_GetPalette(dib.get());
    // A grey DIB needs an identity ramp, so that byte i displays as grey level i.
    for (int i = 0; i < 256; ++i) {
      pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = static_cast<BYTE>(i);
    }
  }
  // The rows are copied one at a time because FreeImage pads each scanline to 4 bytes: for
  // example, w=33 and c=3 give 99 bytes of data in a 100-byte pitch.
  const size_t rowBytes = static_cast<size_t>(w) * c;
  for (int i = 0; i < h; ++i) {
    std::memcpy(FreeImage_GetScanLine(dib.get(), i), pixels.data() + i * rowBytes, rowBytes);
  }
  // Grey and bilevel files get grey and bilevel data, not colour under their name.
  if ((fif == FIF_PGMRAW || fif == FIF_PBMRAW) && c == 3) {
    dib = tesk::Dib(FreeImage_ConvertToGreyscale(dib.get()));
  }
  // The grey data is thresholded at 128 into a 1-bit image before being written as a bitmap file.
  if (dib && fif == FIF_PBMRAW) {
    dib = tesk::Dib(FreeImage_Threshold(dib.get(), 128));
    // The bitmap writer stores the bits as they are, but in a bitmap file 1 is black.
    if (dib && !FreeImage_Invert(dib.get())) dib.reset();
  }
  // A failed greyscale conversion, threshold or invert all leave dib null, and each is reported
  // here as out of memory.
  if (!dib) {
    SetError(error, "out of memory");
    return 0;
  }
  // The check uses the bit depth after conversion (1, 8 or 24), since that is what the format must
  // accept.
  const int bpp = static_cast<int>(FreeImage_GetBPP(dib.get()));
  if (!FreeImage_FIFSupportsExportBPP(fif, bpp)) {
    SetError(error, "this file type cannot hold the picture: \"" + GetFileExtension(path) + "\"");
    return 0;
  }
  int flags = 0;
  if (fif == FIF_JPEG) flags = JpegSaveFlags(jpegQuality);
  // TIFF files are written uncompressed; JPEG gets the quality flags; every other format uses the
  // library's defaults.
  if (fif == FIF_TIFF) flags = TIFF_NONE;
  // Encoding into memory, rather than straight to the file, allows the TIFF resolution to be
  // patched and the file to be replaced in one atomic write.
  FIMEMORY* mem = FreeImage_OpenMemory();
  if (!mem) {
    SetError(error, "out of memory");
    return 0;
  }
  BYTE* bytes = nullptr;
  DWORD size = 0;
  // bytes belongs to mem, so each write below has to happen before FreeImage_CloseMemory.
  const bool encoded = FreeImage_SaveToMemory(fif, dib.get(), mem, flags) &&
                       FreeImage_AcquireMemory(mem, &bytes, &size) && bytes && size > 0;
  std::string why;
  bool written = false;
  // The resolution is patched only when both pixel sizes are positive; otherwise the encoder's
  // figures stay as they are.
  if (encoded && fif == FIF_TIFF && pixelSizeX > 0 && pixelSizeY > 0) {
    // The encoder states a printing density in whole dots per inch; the file gets the
    // calibration instead, in pixels per centimetre. A size no resolution can state
    // (far below a nanometre) leaves the encoder's figures.
    std::vector<uint8_t> tiff(bytes, bytes + size);
    tesk::SetTiffPixelSize(tiff, {pixelSizeX, pixelSizeY});
    written = tesk::AtomicWriteFile(path, tiff, &why);
  } else if (encoded) {
    written = tesk::AtomicWriteFile(path, std::span<const uint8_t>(bytes, size), &why);
  }
  FreeImage_CloseMemory(mem);
  // The encoding failure is reported only after the memory stream is closed, so the stream is
  // freed on every path.
  if (!encoded) {
    SetError(error, "the picture could not be encoded");
    return 0;
  }
  if (!written) {
    SetError(error, why);
    return 0;
  }
  return 1;
}

namespace {

// Bytes of the helper's output moved into the planes between two looks at Cancel: a
// fraction of a millisecond of copying.
constexpr size_t kFillBandBytes = size_t{1} << 20;

// A common file's picture straight into the engine's planes, band by band: each band of
// the helper's output is let go once copied, so the program holds the planes and a band,
// never two whole copies. A cancel before or while the planes fill stops at the next band,
// gives nothing back and lets everything go at once.
std::unique_ptr<CPlanarImage> LoadCommonPlanes(const std::string& path, std::string* error,
                                               const DecodeRequest& request, bool* truncated) {
  std::unique_ptr<CPlanarImage> img;
  bool partial = false;
  const auto cancelled = [&request] { return request.cancel && request.cancel->Cancelled(); };
  const tesk::DecodeOutcome outcome = tesk::DecodeInHelper(
      path,
      [&](const tesk::DecodedView& view) {
        if (cancelled()) return false;
        // The planes are allocated only once the helper reports the size, and no earlier.
        img = std::make_unique<CPlanarImage>(view.width, view.height, view.channels, nullptr);
        const size_t rowBytes = size_t(view.width) * size_t(view.channels);
        // Each band holds as many rows as fit in kFillBandBytes, with at least one row: for
        // example, width 4000 in colour gives 12000 bytes per row and 1048576/12000 = 87 rows per
        // band. A row wider than the limit still makes a band of one row.
        const int32_t band = static_cast<int32_t>(std::max<size_t>(1, kFillBandBytes / rowBytes));
        for (int32_t y = 0; y < view.height; y += band) {
          if (cancelled()) {
            img.reset();
            return false;
          }
          const int32_t rows = std::min(band, view.height - y);
          img->SetPackedRows(y, rows, view.pixels + size_t(y) * rowBytes);
          // Tells the helper it may let go of its output up to this row, so no second whole copy
          // is ever held.
          view.release(y + rows);
          if (request.progress) request.progress(y + rows, view.height);
        }
        if (cancelled()) {
          img.reset();
          return false;
        }
        // A file that states its calibration keeps it; others take the default one.
        double psx = view.pixelSizeX, psy = view.pixelSizeY;
        if (psx > 0 && psy > 0) img->SetCalibration(&psx, &psy, nullptr);
        // The truncation flag is passed to the caller only on success; a failed or cancelled load
        // leaves *truncated as it was.
        partial = view.truncated;
        return true;
      },
      error, request);
  // A false return from the callback, a decode failure and an empty image all give null.
  if (outcome != tesk::DecodeOutcome::Ok || !img || img->IsEmpty()) return nullptr;
  if (truncated) *truncated = partial;
  return img;
}

}  // namespace

int CPlanarImage::LoadWithFreeImage(const std::string& path, std::string* error,
                                    const DecodeRequest* request) {
  // Loads only into an empty image. On failure, Release leaves it empty. No truncation is reported
  // here.
  if (data) return 0;
  std::unique_ptr<CPlanarImage> img =
      LoadCommonPlanes(path, error, request ? *request : DecodeRequest{}, nullptr);
  if (!img) {
    Release();
    return 0;
  }
  // This image is empty: it takes img's pixels instead of a copy of them.
  CopyFieldsFrom(*img);
  data = std::move(img->data);
  return 1;
}

namespace {

// A 24-bit picture of the colour planes, bottom row first.
std::vector<uint8_t> BottomUpBgr(const CPlanarImage& img) {
  const int w = img.GetWidth(), h = img.GetHeight();
  const int c = img.GetChannels();
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
  const uint8_t* r = img.GetPlane(0);
  // A grey image takes plane 0 for all three channels, which makes three equal bytes per pixel.
  const uint8_t* g = img.GetPlane(c == 3 ? 1 : 0);
  const uint8_t* b = img.GetPlane(c == 3 ? 2 : 0);
  for (int y = 0; y < h; ++y) {
    // Row y goes to row h-1-y, so the bottom row comes first, as FreeImage's scanline order needs.
    uint8_t* d = out.data() + static_cast<size_t>(h - 1 - y) * w * 3;
    const size_t o = static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      d[3 * x] = b[o + x];
      d[3 * x + 1] = g[o + x];
      d[3 * x + 2] = r[o + x];
    }
  }
  return out;
}

int SaveBgr24(const std::vector<uint8_t>& bottomUp, int w, int h, const CPlanarImage& calibrated,
              const std::string& path, int jpegQuality, std::string* error) {
  // A fresh adapter is used for each save, so SetImage can refuse only a shape that is out of
  // range.
  CImageFileIO io;
  double psx = 0, psy = 0;
  calibrated.GetCalibration(&psx, &psy, nullptr);
  // The image's calibration is passed on, so a TIFF file gets it as its resolution.
  io.SetPixelSize(psx, psy);
  const int c = 3;
  const uint8_t* p = bottomUp.data();
  if (!io.SetImage(&w, &h, &c, &p)) {
    SetError(error, "no image to save");
    return 0;
  }
  return io.Save(path, jpegQuality, error);
}

}  // namespace

int CPlanarImage::SaveWithFreeImage(const std::string& path, int jpegQuality,
                                    std::string* error) const {
  if (!data) {
    SetError(error, "no image to save");
    return 0;
  }
  // The picture is saved from the planes alone; unlike SaveAs, it carries no rendered overlay.
  return SaveBgr24(BottomUpBgr(*this), width, height, *this, path, jpegQuality, error);
}

// ---------------------------------------------------------------------------------------
// Histories from files, Save As

std::unique_ptr<CImageHistory> LoadImageHistory(tesk::ArchiveReader& ar, int depth) {
  auto img = std::make_unique<CPlanarImage>();
  // A failed native read discards the empty image and gives null.
  if (img->Serialize(ar) != 1) return nullptr;
  return std::make_unique<CImageHistory>(depth, std::move(img));
}

std::unique_ptr<CImageHistory> OpenTkfFile(int depth, const std::string& path) {
  tesk::ArchiveReader ar = tesk::ArchiveReader::FromFile(path);
  if (!ar.ok()) return nullptr;
  return LoadImageHistory(ar, depth);
}

std::unique_ptr<CImageHistory> OpenImageHistory(std::string* title, int depth,
                                                const std::string& path, std::string* documentPath,
                                                std::string* error, const DecodeRequest* request,
                                                bool* truncated) {
  // The output fields are reset first, so every return leaves them in a known state.
  if (truncated) *truncated = false;
  if (title) *title = GetFileTitleFromPath(path);
  SetError(error, "");
  const std::string ext = GetFileExtension(path);
  if (ext == "tkf") {
    auto history = OpenTkfFile(depth, path);
    // documentPath is written only on this native branch; the other branches leave it as it is.
    if (documentPath) *documentPath = history ? path : std::string();
    if (!history) SetError(error, tesk::kCannotReadFile);
    return history;
  }
  std::unique_ptr<CPlanarImage> img;
  if (ext == "meg") {
    img = std::make_unique<CPlanarImage>();
    if (!img->ReadMeg(path)) img.reset();
  } else {
    // Only this path can set *truncated; a ".meg" read leaves it false.
    img = LoadCommonPlanes(path, error, request ? *request : DecodeRequest{}, truncated);
  }
  // Images that are too small are refused like unreadable ones, and any truncation they report is
  // cleared.
  if (!img || img->GetWidth() < kMinOpenSide || img->GetHeight() < kMinOpenSide) {
    if (truncated) *truncated = false;
    const bool cancelled = request && request->cancel && request->cancel->Cancelled();
    // A specific message from the decoder is kept; a cancelled request leaves *error empty.
    if (error && error->empty() && !cancelled) *error = tesk::kCannotReadFile;
    return nullptr;
  }
  return std::make_unique<CImageHistory>(depth, std::move(img));
}

int CImageHistory::SaveAs(const std::string& path, int jpegQuality, std::string* savedPath,
                          std::string* error, const OverlayPalette& colors) {
  if (savedPath) savedPath->clear();
  const CPlanarImage* img = GetCurrentImage();
  if (!img || img->IsEmpty()) {
    SetError(error, "no image to save");
    return 0;
  }
  const std::string ext = GetFileExtension(path);
  if (ext == "tkf") {
    tesk::ArchiveWriter ar;
    // Only the current image is stored, not the other slots of the ring.
    img->Serialize(ar);
    std::string why;
    if (!ar.SaveTo(path, &why)) {
      SetError(error, why);
      return 0;
    }
    if (savedPath) *savedPath = path;
    return 1;
  }
  // A ".meg" save leaves savedPath cleared, even when it succeeds.
  if (ext == "meg") {
    if (!img->WriteMeg(path)) {
      SetError(error, "the file could not be written");
      return 0;
    }
    return 1;
  }
  int w = 0, h = 0;
  // The rendered picture uses the current slot's label mode and graphics flag, so overlays are
  // saved with the image.
  const uint8_t* rgb = RenderRgb(&w, &h, colors);
  std::vector<uint8_t> bottomUp(static_cast<size_t>(w) * h * 3);
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  // The rendered rows are top first; they are reversed here into the bottom-up order the writer
  // expects, and the bytes within each row are kept as they are.
  for (int y = 0; y < h; ++y) {
    std::memcpy(bottomUp.data() + static_cast<size_t>(h - 1 - y) * rowBytes,
                rgb + static_cast<size_t>(y) * rowBytes, rowBytes);
  }
  return SaveBgr24(bottomUp, w, h, *img, path, jpegQuality, error);
}

}  // namespace tesk
