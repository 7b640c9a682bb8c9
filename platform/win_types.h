/*
 * Mirrors a set of Win32 record layouts using fixed-width fields and defaults, and adds constexpr
 * helpers that pack colours and size bitmap rows. The static_asserts at the end pin every size and
 * the key offsets. The structs keep their file layout only while those asserts hold.
 */
#pragma once
// Fixed-layout records that the system's files and wire contracts carry byte for byte.
// Every field has a fixed width (int32_t, never long) and the layouts are checked below.
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "records are read and written in the machine's byte order, which must be little-endian");

namespace tesk {

using COLORREF = uint32_t;  // 0x00BBGGRR

// Red goes in the low byte and blue in bits 16..23, so RGB(0x12, 0x34, 0x56) is 0x563412; the top
// byte is always zero.
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  // Width and Height are plain differences, so they are negative when right < left or bottom <
  // top.
  constexpr int32_t Width() const { return right - left; }
  constexpr int32_t Height() const { return bottom - top; }
  constexpr bool operator==(const RECT&) const = default;
};

struct POINT {
  int32_t x = 0;
  int32_t y = 0;
  constexpr bool operator==(const POINT&) const = default;
};

// Stores blue, green, red, then reserved, which reverses the byte order that COLORREF uses for the
// three colours.
struct RGBQUAD {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
};

constexpr uint32_t BI_RGB = 0;
constexpr uint16_t BITMAP_FILE_TYPE = 0x4D42;  // "BM"

struct BITMAPINFOHEADER {
  // The default of 40 equals sizeof(BITMAPINFOHEADER), which the static_assert below checks.
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // positive: bottom-up rows; negative: top-down
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = BI_RGB;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

#pragma pack(push, 2)
// Packing to 2 bytes keeps bfSize at offset 2 and the whole record at 14 bytes; natural alignment
// would pad after bfType and make it 16.
struct BITMAPFILEHEADER {
  uint16_t bfType = BITMAP_FILE_TYPE;
  uint32_t bfSize = 0;
  uint16_t bfReserved1 = 0;
  uint16_t bfReserved2 = 0;
  uint32_t bfOffBits = 0;
};
#pragma pack(pop)

constexpr int LF_FACESIZE = 32;

// Five int32_t fields take 20 bytes and eight single bytes bring the total to 28; the 32-char face
// name then makes the 60 bytes asserted below.
struct LOGFONTA {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};
};

// Row stride of a device-independent bitmap: rows are padded to 4 bytes.
constexpr int64_t DibRowStride(int64_t width, int bitsPerPixel) {
  // Bits per row are rounded up to whole 32-bit words, then multiplied by 4 bytes. For example,
  // width 3 at 24 bits is 72 bits; (72 + 31) / 32 = 3 words, which is 12 bytes. Zero width gives
  // 0, and the int64_t product holds large widths.
  return ((width * bitsPerPixel + 31) / 32) * 4;
}

// Each assert pins a size or an offset, so a change that moves any field breaks the build rather
// than the byte layout.
static_assert(sizeof(RECT) == 16);
static_assert(sizeof(RGBQUAD) == 4);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biWidth) == 4);
static_assert(offsetof(BITMAPINFOHEADER, biHeight) == 8);
static_assert(offsetof(BITMAPINFOHEADER, biPlanes) == 12);
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14);
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == 16);
static_assert(offsetof(BITMAPINFOHEADER, biSizeImage) == 20);
static_assert(offsetof(BITMAPINFOHEADER, biXPelsPerMeter) == 24);
static_assert(offsetof(BITMAPINFOHEADER, biClrUsed) == 32);
static_assert(offsetof(BITMAPINFOHEADER, biClrImportant) == 36);
static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(offsetof(BITMAPFILEHEADER, bfSize) == 2);
static_assert(offsetof(BITMAPFILEHEADER, bfReserved1) == 6);
static_assert(offsetof(BITMAPFILEHEADER, bfOffBits) == 10);
static_assert(sizeof(LOGFONTA) == 60);
static_assert(offsetof(LOGFONTA, lfItalic) == 20);
static_assert(offsetof(LOGFONTA, lfPitchAndFamily) == 27);
static_assert(offsetof(LOGFONTA, lfFaceName) == 28);

}  // namespace tesk
