#include "imaging/decoder/common_decoder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <dlfcn.h>
#include <tiffio.h>

#include "imaging/decoder/image_shape.h"
#include "imaging/decoder/opencv_reader.h"
#include "imaging/decoder/tiff_resolution.h"

namespace tesk {
namespace {

constexpr int kLastFormat = FIF_XPM;

// A linear map of finite samples onto 0..255 (truncating); NaN and infinities give 0.
struct LinearToByte {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  void See(double v) {
    if (std::isfinite(v)) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  uint8_t Map(double v) const {
    if (!std::isfinite(v) || !(hi > lo)) return 0;
    const double u = (v - lo) / (hi - lo) * 255.0;
    return static_cast<uint8_t>(std::clamp(u, 0.0, 255.0));
  }
};

// Float and double grey images, and float RGB images, to 8 or 24 bits.
template <typename T>
Dib RealToBitmap(FIBITMAP* src, int samples) {
  const int w = static_cast<int>(FreeImage_GetWidth(src));
  const int h = static_cast<int>(FreeImage_GetHeight(src));
  LinearToByte map;
  for (int y = 0; y < h; ++y) {
    const T* s = reinterpret_cast<const T*>(FreeImage_GetScanLine(src, y));
    for (int i = 0; i < w * samples; ++i) map.See(static_cast<double>(s[i]));
  }
  Dib out(FreeImage_Allocate(w, h, samples == 1 ? 8 : 24));
  if (!out) return out;
  for (int y = 0; y < h; ++y) {
    const T* s = reinterpret_cast<const T*>(FreeImage_GetScanLine(src, y));
    BYTE* d = FreeImage_GetScanLine(out.get(), y);
    for (int x = 0; x < w; ++x) {
      if (samples == 1) {
        d[x] = map.Map(s[x]);
      } else {
        d[3 * x + FI_RGBA_RED] = map.Map(s[samples * x]);
        d[3 * x + FI_RGBA_GREEN] = map.Map(s[samples * x + 1]);
        d[3 * x + FI_RGBA_BLUE] = map.Map(s[samples * x + 2]);
      }
    }
  }
  return out;
}

// Any decoded picture as an 8-bit bitmap with a grey palette or a 24-bit one.
Dib ToStandardBitmap(Dib dib) {
  switch (FreeImage_GetImageType(dib.get())) {
    case FIT_BITMAP:
      break;
    case FIT_UINT16:
    case FIT_INT16:
    case FIT_UINT32:
    case FIT_INT32:
      return Dib(FreeImage_ConvertToStandardType(dib.get(), TRUE));
    case FIT_FLOAT:
      return RealToBitmap<float>(dib.get(), 1);
    case FIT_DOUBLE:
      return RealToBitmap<double>(dib.get(), 1);
    case FIT_RGB16:
    case FIT_RGBA16:
      return Dib(FreeImage_ConvertTo24Bits(dib.get()));
    case FIT_RGBF:
      return RealToBitmap<float>(dib.get(), 3);
    case FIT_RGBAF:
      return RealToBitmap<float>(dib.get(), 4);
    default:
      return nullptr;
  }
  const unsigned bpp = FreeImage_GetBPP(dib.get());
  if (bpp == 24) return dib;
  if (bpp == 1 || bpp == 4) return Dib(FreeImage_ConvertTo8Bits(dib.get()));
  if (bpp == 8) return dib;
  return Dib(FreeImage_ConvertTo24Bits(dib.get()));
}

// For an 8-bit bitmap: true with the grey value of every index when its palette is grey.
bool GreyPalette(FIBITMAP* dib, uint8_t table[256]) {
  const ::RGBQUAD* pal = FreeImage_GetPalette(dib);
  const unsigned colours = FreeImage_GetColorsUsed(dib);
  if (!pal) {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    return true;
  }
  for (unsigned i = 0; i < 256; ++i) {
    if (i >= colours) {
      table[i] = 0;
      continue;
    }
    if (pal[i].rgbRed != pal[i].rgbGreen || pal[i].rgbRed != pal[i].rgbBlue) return false;
    table[i] = pal[i].rgbRed;
  }
  return true;
}

// The library can hand back a bitmap whose scan lines it never allocated; such a bitmap
// is refused before anything reads its pixels.
bool HasPixels(FIBITMAP* dib) {
  return FreeImage_HasPixels(dib) && FreeImage_GetBits(dib) != nullptr &&
         FreeImage_GetPitch(dib) > 0;
}

struct Size {
  int64_t width;
  int64_t height;
};

uint32_t BigEndian(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// WBMP: type 0, a fixed header byte, then width and height as multi-byte integers (7 bits
// a byte, high bit set on all but the last).
std::optional<Size> WbmpSize(std::string_view b) {
  if (b.size() < 2 || b[0] != 0 || (b[1] & 0x80)) return std::nullopt;
  size_t at = 2;
  int64_t side[2] = {0, 0};
  for (int64_t& v : side) {
    for (int n = 0;; ++n) {
      if (at >= b.size() || n == 5) return Size{-1, -1};  // endless or cut-off integer
      const auto c = static_cast<uint8_t>(b[at++]);
      v = v << 7 | (c & 0x7F);
      if (!(c & 0x80)) break;
    }
  }
  return Size{side[0], side[1]};
}

// XBM: "#define <name>_width <n>" and "#define <name>_height <n>".
std::optional<Size> XbmSize(std::string_view b) {
  auto number = [&](std::string_view key) -> std::optional<int64_t> {
    const size_t at = b.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    size_t i = at + key.size();
    while (i < b.size() && (b[i] == ' ' || b[i] == '\t')) ++i;
    int64_t v = 0;
    size_t digits = 0;
    for (; i < b.size() && b[i] >= '0' && b[i] <= '9' && digits < 12; ++i, ++digits) v = v * 10 + (b[i] - '0');
    if (digits == 0) return std::nullopt;
    return digits == 12 ? std::numeric_limits<int64_t>::max() : v;
  };
  const auto w = number("_width"), h = number("_height");
  if (!w || !h) return std::nullopt;
  return Size{*w, *h};
}

// IFF/LBM: the BMHD chunk starts with big-endian width and height.
std::optional<Size> IffSize(std::string_view b) {
  const size_t at = b.find("BMHD");
  if (at == std::string_view::npos || at + 12 > b.size()) return std::nullopt;
  const auto* p = reinterpret_cast<const uint8_t*>(b.data()) + at + 8;
  return Size{BigEndian(p, 2), BigEndian(p + 2, 2)};
}

// MNG: the signature, then the MHDR chunk with big-endian frame width and height.
std::optional<Size> MngSize(std::string_view b) {
  if (b.size() < 24 || b.substr(12, 4) != "MHDR") return std::nullopt;
  const auto* p = reinterpret_cast<const uint8_t*>(b.data()) + 16;
  return Size{BigEndian(p, 4), BigEndian(p + 4, 4)};
}

uint32_t LittleEndian(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// BMP: the information header after the 14-byte file header; a 12-byte core header holds
// 16-bit sides, every later version 32-bit ones (a negative height: rows top first).
std::optional<Size> BmpSize(std::string_view b) {
  if (b.size() < 26 || b.substr(0, 2) != "BM") return std::nullopt;
  const auto* p = reinterpret_cast<const uint8_t*>(b.data());
  if (LittleEndian(p + 14, 4) == 12) return Size{LittleEndian(p + 18, 2), LittleEndian(p + 20, 2)};
  const auto height = static_cast<int32_t>(LittleEndian(p + 22, 4));
  return Size{static_cast<int32_t>(LittleEndian(p + 18, 4)),
              height < 0 ? -static_cast<int64_t>(height) : height};
}

std::optional<Size> PeekSize(std::optional<Size> (*peek)(std::string_view), const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  char head[4096];
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return peek(std::string_view(head, n));
}

// For the formats whose reader cannot stop after the header: the size the file claims,
// read from its first bytes; nullopt when it cannot be told.
std::optional<Size> ClaimedSize(FREE_IMAGE_FORMAT fif, const std::string& path) {
  std::optional<Size> (*peek)(std::string_view) = nullptr;
  switch (fif) {
    case FIF_WBMP: peek = &WbmpSize; break;
    case FIF_XBM: peek = &XbmSize; break;
    case FIF_IFF: peek = &IffSize; break;
    case FIF_MNG: peek = &MngSize; break;
    default: return std::nullopt;
  }
  return PeekSize(peek, path);
}

// What the image-file library said, on this thread, while it read the last file: it
// reports a file that ends early only as a message.
std::vector<std::string>& LibraryMessages() {
  thread_local std::vector<std::string> messages;
  return messages;
}

void KeepLibraryMessage(FREE_IMAGE_FORMAT, const char* message) {
  if (message && LibraryMessages().size() < 64) LibraryMessages().emplace_back(message);
}

// The readers' words for a file that ended before its picture did (the JPEG library's
// warnings among them); the reader filled the rest of the picture.
bool ReportsEarlyEnd(const std::vector<std::string>& messages) {
  for (const std::string& m : messages)
    for (const char* words :
         {"Premature end", "premature end", "Unexpected end", "unexpected end", "truncated"})
      if (m.find(words) != std::string::npos) return true;
  return false;
}

// The readers' words for memory that ran out or was refused. The image-file library says
// the same when a picture's size is no size at all, so they count only for a picture
// whose claimed size the engine can hold.
bool ReportsMemoryShortage(const std::vector<std::string>& messages) {
  for (std::string m : messages) {
    std::transform(m.begin(), m.end(), m.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    if (m.find("memory") != std::string::npos || m.find("allocation failed") != std::string::npos)
      return true;
  }
  return false;
}

uint64_t FileBytes(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<uint64_t>(n);
}

// A TIFF file whose directory is there but whose strips or tiles reach past its end.
bool TiffDataPastEnd(const std::string& path, uint64_t size) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return false;
  const bool tiled = TIFFIsTiled(tiff) != 0;
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  bool past = false;
  if (TIFFGetField(tiff, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) && offsets &&
      TIFFGetField(tiff, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) &&
      counts) {
    const uint32_t n = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (uint32_t i = 0; i < n && !past; ++i)
      past = offsets[i] > size || counts[i] > size - offsets[i];
  }
  TIFFClose(tiff);
  return past;
}

// An uncompressed Targa (colour-mapped, true-colour or grey) from its 18-byte header:
// header, identifier and palette come before the pixels, stored row after row.
struct TargaLayout {
  uint64_t pixelsAt;
  uint64_t rowBytes;
  uint64_t rows;
};
std::optional<TargaLayout> UncompressedTarga(const uint8_t* head, size_t n) {
  if (n < 18 || head[2] < 1 || head[2] > 3) return std::nullopt;
  const uint64_t palette = head[1] ? LittleEndian(head + 5, 2) * ((head[7] + 7) / 8) : 0;
  return TargaLayout{18 + head[0] + palette,
                     uint64_t(LittleEndian(head + 12, 2)) * ((head[16] + 7) / 8),
                     LittleEndian(head + 14, 2)};
}

// Uncompressed formats the library reads without a word when their pixels stop short,
// and TIFF strips: the bytes their header promises against the file's size.
bool ShorterThanItsPixels(FREE_IMAGE_FORMAT fif, const std::string& path) {
  if (fif == FIF_TIFF) return TiffDataPastEnd(path, FileBytes(path));
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t head[512];
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  const uint64_t size = FileBytes(path);
  uint64_t needed = 0;
  if (fif == FIF_BMP && n >= 34 && head[0] == 'B' && head[1] == 'M' &&
      LittleEndian(head + 14, 4) >= 40) {
    const uint32_t compression = LittleEndian(head + 30, 4);
    if (compression != 0 && compression != 3) return false;  // run-length data has no fixed size
    const int64_t w = static_cast<int32_t>(LittleEndian(head + 18, 4));
    const int64_t h =
        std::abs(static_cast<int64_t>(static_cast<int32_t>(LittleEndian(head + 22, 4))));
    const uint64_t bits = LittleEndian(head + 28, 2);
    const uint64_t row = (static_cast<uint64_t>(std::max<int64_t>(w, 0)) * bits + 31) / 32 * 4;
    needed = LittleEndian(head + 10, 4) + row * static_cast<uint64_t>(h);
  } else if (n >= 2 && head[0] == 'P' && (head[1] == '5' || head[1] == '6')) {
    // (The library names every portable map by one format of its family.)
    // "P5" or "P6", width, height and maximum, each after white space and comments, then
    // one white-space byte and the samples.
    size_t at = 2;
    uint64_t fields[3] = {0, 0, 0};
    for (uint64_t& v : fields) {
      for (;;) {
        while (at < n && std::isspace(head[at])) ++at;
        if (at < n && head[at] == '#') {
          while (at < n && head[at] != '\n') ++at;
          continue;
        }
        break;
      }
      if (at >= n || !std::isdigit(head[at])) return false;
      for (int digits = 0; at < n && std::isdigit(head[at]) && digits < 10; ++at, ++digits)
        v = v * 10 + (head[at] - '0');
    }
    if (at >= n) return false;
    const uint64_t sampleBytes = fields[2] > 255 ? 2 : 1;
    needed = at + 1 + fields[0] * fields[1] * (head[1] == '6' ? 3 : 1) * sampleBytes;
  } else if (const auto tga = fif == FIF_TARGA ? UncompressedTarga(head, n) : std::nullopt) {
    needed = tga->pixelsAt + tga->rowBytes * tga->rows;
  } else {
    return false;
  }
  return size < needed;
}

// Formats that keep something the reader needs at the end: a PNG closes with its end chunk,
// a TIFF file may keep its directory last, and a colour-mapped Targa needs its whole
// palette and a first row of indices. When that lies past the file's end, the file was
// cut, not written wrong.
bool EndsBeforeItsData(FREE_IMAGE_FORMAT fif, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  const uint64_t size = FileBytes(path);
  uint8_t head[18] = {};
  uint8_t tail[12] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  size_t t = 0;
  if (size >= sizeof tail && std::fseek(f, -static_cast<long>(sizeof tail), SEEK_END) == 0)
    t = std::fread(tail, 1, sizeof tail, f);
  std::fclose(f);
  if (fif == FIF_TARGA) {
    const auto tga = UncompressedTarga(head, n);
    return tga && head[2] == 1 && size < tga->pixelsAt + tga->rowBytes;
  }
  if (fif == FIF_PNG && n >= 8 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G')
    return t != sizeof tail || std::memcmp(tail + 4, "IEND", 4) != 0;
  const bool little = head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0;
  const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42;
  if (fif == FIF_TIFF && n >= 8 && (little || big)) {
    const uint32_t directory = little ? LittleEndian(head + 4, 4) : BigEndian(head + 4, 4);
    return directory >= size;
  }
  return false;
}

// How a decoder ended: a picture, a file it cannot read (the next decoder may), or a file
// refused by the rules (over the caps, too small, refused by the sink): no other decoder
// tries it.
enum class Result { Ok, Unreadable, Refused };

// Hands a decoded picture of fullW x fullH to the sink by the mode's rules. topRow(t)
// gives row t of the full picture, top first; grey (when given) maps each byte.
template <typename TopRow>
Result Deliver(int64_t fullW, int64_t fullH, int c, const DecodeOptions& options,
               DecodedSink* sink, TopRow topRow, const uint8_t* grey = nullptr) {
  int64_t w = fullW, h = fullH;
  if (options.mode == DecodeMode::Engine) {
    // Rounding keeps the leftmost columns and the bottom rows.
    w -= w % 8;
    h -= h % 8;
  }
  if (!IsShapeFor(options.mode, w, h, c)) return Result::Refused;
  if (!sink->Begin(static_cast<int32_t>(w), static_cast<int32_t>(h), c)) return Result::Refused;
  const size_t rowBytes = static_cast<size_t>(w) * c;
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* src = topRow(fullH - h + y);
    uint8_t* dst = sink->Row(static_cast<int32_t>(y));
    if (grey) {
      for (size_t x = 0; x < rowBytes; ++x) dst[x] = grey[src[x]];
    } else {
      std::memcpy(dst, src, rowBytes);
    }
  }
  return Result::Ok;
}

Result DecodeWithFreeImage(const std::string& path, const DecodeOptions& options, DecodedSink* sink) {
  EnsureFreeImage();
  FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
  if (fif == FIF_UNKNOWN)
    fif = FreeImage_GetFIFFromFilename((options.name.empty() ? path : options.name).c_str());
  if (fif < 0 || fif > kLastFormat || !FreeImage_FIFSupportsReading(fif)) return Result::Unreadable;
  int flags = 0;
  if (fif == FIF_JPEG) flags = JPEG_ACCURATE;
  if (fif == FIF_PCD || fif == FIF_PNG || fif == FIF_TARGA) flags = 1;
  if (fif == FIF_TARGA && EndsBeforeItsData(fif, path)) {
    // Nothing to show, yet the library would allocate and fill the whole picture the
    // header claims; no other reader reads a Targa.
    sink->EndsEarly();
    return Result::Refused;
  }
  bool sized = false;  // the picture's size is known, and one the engine can hold
  if (const auto claimed = ClaimedSize(fif, path); claimed) {
    if (!sink->Claim(claimed->width, claimed->height, 3) ||
        !IsValidImageShape(claimed->width, claimed->height, 3))
      return Result::Refused;
    sized = true;
  }
  if (FreeImage_FIFSupportsNoPixels(fif)) {
    // Read the header first so that a file claiming an enormous picture is refused
    // before its pixels are allocated.
    Dib header(FreeImage_Load(fif, path.c_str(), flags | FIF_LOAD_NOPIXELS));
    if (!header) {
      if (EndsBeforeItsData(fif, path)) sink->EndsEarly();
      return Result::Unreadable;
    }
    const int64_t w = FreeImage_GetWidth(header.get()), h = FreeImage_GetHeight(header.get());
    const FREE_IMAGE_COLOR_TYPE type = FreeImage_GetColorType(header.get());
    const int c = type == FIC_MINISBLACK || type == FIC_MINISWHITE ? 1 : 3;
    if (!sink->Claim(w, h, c) || !IsValidImageShape(w, h, 3)) return Result::Refused;
    sized = true;
  }
  LibraryMessages().clear();
  Dib dib(FreeImage_Load(fif, path.c_str(), flags));
  if (!dib || !HasPixels(dib.get())) {
    if (sized && ReportsMemoryShortage(LibraryMessages())) {
      // The second reader would need as much again.
      sink->OutOfMemory();
      return Result::Refused;
    }
    if (EndsBeforeItsData(fif, path)) sink->EndsEarly();
    return Result::Unreadable;
  }
  const bool truncated = ReportsEarlyEnd(LibraryMessages()) || ShorterThanItsPixels(fif, path);
  const int64_t fullW = FreeImage_GetWidth(dib.get());
  const int64_t fullH = FreeImage_GetHeight(dib.get());
  if (!IsValidImageShape(fullW, fullH, 3)) return Result::Refused;
  // Scan lines count from the bottom.
  auto topRow = [&dib, fullH](int64_t t) -> const uint8_t* {
    return FreeImage_GetScanLine(dib.get(), static_cast<int>(fullH - 1 - t));
  };
  if (options.mode == DecodeMode::Picture && FreeImage_GetImageType(dib.get()) == FIT_BITMAP &&
      FreeImage_GetBPP(dib.get()) == 32) {
    // B, G, R, A as the library keeps them.
    if (FreeImage_GetPitch(dib.get()) < fullW * 4) return Result::Unreadable;
    const Result delivered = Deliver(fullW, fullH, 4, options, sink, topRow);
    if (delivered == Result::Ok && truncated) sink->Truncated();
    return delivered;
  }
  dib = ToStandardBitmap(std::move(dib));
  if (!dib || !HasPixels(dib.get())) return Result::Unreadable;
  uint8_t grey[256];
  int c = 3;
  if (FreeImage_GetBPP(dib.get()) == 8) {
    if (GreyPalette(dib.get(), grey)) {
      c = 1;
    } else {
      // A colour palette: the picture is its colours, not its indices.
      dib = Dib(FreeImage_ConvertTo24Bits(dib.get()));
      if (!dib || !HasPixels(dib.get())) return Result::Unreadable;
    }
  }
  if (FreeImage_GetBPP(dib.get()) != static_cast<unsigned>(c * 8)) return Result::Unreadable;
  if (FreeImage_GetPitch(dib.get()) < static_cast<size_t>(fullW) * c) return Result::Unreadable;
  const Result delivered = Deliver(fullW, fullH, c, options, sink, topRow, c == 1 ? grey : nullptr);
  if (delivered == Result::Ok && fif == FIF_TIFF) {
    if (const auto size = ReadTiffPixelSizeFromFile(path.c_str())) sink->PixelSize(size->x, size->y);
  }
  if (delivered == Result::Ok && truncated) sink->Truncated();
  return delivered;
}

// The dynamic loader's words for a library it could not map or allocate for: its messages
// carry no error number. (Static TLS is a fixed area of its own, not memory that ran out.)
bool LoaderRanOutOfMemory(std::string message) {
  std::transform(message.begin(), message.end(), message.begin(),
                 [](unsigned char ch) { return std::tolower(ch); });
  if (message.find("static tls") != std::string::npos) return false;
  for (const char* words :
       {"failed to map segment", "cannot map zero-fill", "cannot allocate", "out of memory"})
    if (message.find(words) != std::string::npos) return true;
  return false;
}

struct SecondReaderModule {
  TeskOpenCvRead read = nullptr;
  // It did not load because memory ran out or was refused: it may well be there.
  bool outOfMemory = false;
};

// The second reader's module: beside the program that loads it (the build tree), else in
// the program's module folder as installed. Loaded at the first file that needs it, never
// unloaded.
const SecondReaderModule& OpenCvReader() {
  static const SecondReaderModule loaded = [] {
    std::error_code ec;
    const auto folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    std::string problems;
    SecondReaderModule module;
    for (const auto& path :
         {folder / kOpenCvReaderFile, folder / TESK_MODULES_FROM_PROGRAM / kOpenCvReaderFile}) {
      void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
      if (!handle) {
        const char* why = ::dlerror();
        problems += std::string("\n  ") + (why ? why : path.c_str());
        if (why && LoaderRanOutOfMemory(why)) module.outOfMemory = true;
        continue;
      }
      if (void* entry = ::dlsym(handle, kOpenCvReaderEntry)) {
        module.read = reinterpret_cast<TeskOpenCvRead>(entry);
        module.outOfMemory = false;
        return module;
      }
      problems += "\n  " + path.string() + ": no " + kOpenCvReaderEntry;
    }
    std::fprintf(stderr, "%s did not load:%s\n", kOpenCvReaderFile, problems.c_str());
    return module;
  }();
  return loaded;
}

double ProcessCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct OpenCvDelivery {
  const DecodeOptions* options;
  DecodedSink* sink;
};

// The second decoder, for files the first cannot read (a BMP with a version-5 header, for
// one). It reads from the content alone; a BMP's claimed size is checked first.
Result DecodeWithOpenCv(const std::string& path, const DecodeOptions& options, DecodedSink* sink) {
  if (const auto claimed = PeekSize(&BmpSize, path); claimed) {
    if (!sink->Claim(claimed->width, claimed->height, 3) ||
        !IsValidImageShape(claimed->width, claimed->height, 3))
      return Result::Refused;
  }
  const double before = ProcessCpuSeconds();
  const SecondReaderModule& module = OpenCvReader();
  const TeskOpenCvRead reader = module.read;
  sink->SecondReader(kOpenCvReaderFile, reader != nullptr, ProcessCpuSeconds() - before);
  if (!reader) {
    if (module.outOfMemory) sink->OutOfMemory();
    return Result::Unreadable;
  }
  OpenCvDelivery delivery{&options, sink};
  const auto deliver = [](void* context, int32_t width, int32_t height, int32_t channels,
                          const uint8_t* pixels, size_t stride) -> int {
    const auto& [opts, to] = *static_cast<OpenCvDelivery*>(context);
    if (!IsValidImageShape(width, height, 3)) return TESK_READER_REFUSED;
    const Result r = Deliver(width, height, channels, *opts, to, [pixels, stride](int64_t t) {
      return pixels + static_cast<size_t>(t) * stride;
    });
    return r == Result::Ok ? TESK_READER_OK : TESK_READER_REFUSED;
  };
  switch (reader(path.c_str(), options.mode == DecodeMode::Picture, deliver, &delivery)) {
    case TESK_READER_OK: return Result::Ok;
    case TESK_READER_REFUSED: return Result::Refused;
    default: return Result::Unreadable;
  }
}

}  // namespace

void EnsureFreeImage() {
  static std::once_flag once;
  std::call_once(once, [] {
    FreeImage_Initialise(FALSE);
    FreeImage_SetOutputMessage(&KeepLibraryMessage);
    // The image-file library asks the TIFF library about every tag it knows, and that one
    // prints a line for each it does not: over a hundred lines of noise per file.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

bool IsDecodedShape(int64_t width, int64_t height, int64_t channels) {
  return width % 8 == 0 && height % 8 == 0 && width >= kMinCommonSide &&
         height >= kMinCommonSide && IsValidImageShape(width, height, channels);
}

bool IsPictureShape(int64_t width, int64_t height, int64_t channels) {
  return (channels == 1 || channels == 3 || channels == 4) && IsValidImageShape(width, height, 1);
}

bool IsShapeFor(DecodeMode mode, int64_t width, int64_t height, int64_t channels) {
  return mode == DecodeMode::Engine ? IsDecodedShape(width, height, channels)
                                    : IsPictureShape(width, height, channels);
}

uint64_t KeptBytes(DecodeMode mode, int64_t width, int64_t height, int64_t channels) {
  const auto pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  return mode == DecodeMode::Engine ? pixels * static_cast<uint64_t>(channels + 2 + 3) : pixels * 4;
}

bool DecodeCommonFile(const std::string& path, DecodedSink* sink, const DecodeOptions& options) {
  const Result first = DecodeWithFreeImage(path, options, sink);
  if (first != Result::Unreadable) return first == Result::Ok;
  return DecodeWithOpenCv(path, options, sink) == Result::Ok;
}

bool DecodeCommonFile(const std::string& path, DecodedImage* out, const DecodeOptions& options) {
  class VectorSink : public DecodedSink {
   public:
    explicit VectorSink(DecodedImage* img) : img_(img) {}
    bool Begin(int32_t width, int32_t height, int32_t channels) override {
      img_->width = width;
      img_->height = height;
      img_->channels = channels;
      rowBytes_ = static_cast<size_t>(width) * static_cast<size_t>(channels);
      img_->pixels.resize(rowBytes_ * static_cast<size_t>(height));
      return true;
    }
    uint8_t* Row(int32_t y) override { return img_->pixels.data() + rowBytes_ * static_cast<size_t>(y); }
    void PixelSize(double x, double y) override {
      img_->pixelSizeX = x;
      img_->pixelSizeY = y;
    }

   private:
    DecodedImage* img_;
    size_t rowBytes_ = 0;
  };
  DecodedImage img;
  VectorSink sink(&img);
  if (!DecodeCommonFile(path, &sink, options)) return false;
  *out = std::move(img);
  return true;
}

}  // namespace tesk
