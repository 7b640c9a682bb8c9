/*
 * Builds and reads packed device-independent bitmaps held in a shared byte vector. Create checks
 * size and depth, writes the 40-byte header and, for 1, 4 and 8 bits, a grey ramp colour table,
 * and leaves the pixel rows zeroed. The accessors derive stride, colour count and pixel offset
 * from the stored header. LogicalRow maps top-down row numbers onto bottom-up storage. Describe
 * turns the header into an ImageDescription with resolutions in dots per inch, and BmpFileBytes
 * puts a file header in front of the packed block.
 */
#include "twain_source/dib.h"

#include <cmath>
#include <cstring>

#include "twain_source/twain_defs.h"

namespace tesk::twain {
namespace {

// Sizes a bitmap may have: enough for any camera, small enough to allocate.
constexpr int kMaxSide = 65535;
// Caps the whole packed block at 1 GiB.
constexpr int64_t kMaxBytes = int64_t{1} << 30;

}  // namespace

bool CDib::Create(int width, int height, int bitsPerPixel, int xPelsPerMeter, int yPelsPerMeter) {
  // Resetting first means every failure below leaves the bitmap empty.
  m_block.reset();
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24)
    return false;
  // The sizes are computed in 64 bits: a 65535 x 65535 24-bit image needs about 12.9e9 bytes,
  // which would overflow 32 bits. It fails the kMaxBytes check instead.
  const int64_t stride = DibRowStride(width, bitsPerPixel);
  const int64_t image = stride * height;
  // Colour table entries: 2 for 1 bit, 16 for 4 bits, 256 for 8 bits, and none for 24 bits.
  const int64_t colours = bitsPerPixel <= 8 ? (int64_t{1} << bitsPerPixel) : 0;
  const int64_t total = 40 + colours * 4 + image;
  if (total > kMaxBytes) return false;

  BITMAPINFOHEADER h;
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<uint16_t>(bitsPerPixel);
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<uint32_t>(image);
  h.biXPelsPerMeter = xPelsPerMeter;
  // The default -1 copies the x value, giving square pixels.
  h.biYPelsPerMeter = yPelsPerMeter == -1 ? xPelsPerMeter : yPelsPerMeter;
  h.biClrUsed = 0;
  h.biClrImportant = 0;
  auto block = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(total), 0);
  std::memcpy(block->data(), &h, sizeof h);
  for (int64_t i = 0; i < colours; ++i) {
    // An evenly spaced grey ramp from 0 to 255. For example, 4 bits gives 0, 17, 34, ..., 255, and
    // 1 bit gives 0 and 255.
    const auto v = static_cast<uint8_t>(i * 255 / (colours - 1));
    const RGBQUAD q{v, v, v, 0};
    std::memcpy(block->data() + 40 + i * 4, &q, 4);
  }
  m_block = std::move(block);
  return true;
}

const BITMAPINFOHEADER& CDib::Header() const {
  // An empty bitmap reports an all-zero header, so Width, Height and BitCount are 0.
  static const BITMAPINFOHEADER empty{};
  if (!m_block) return empty;
  return *reinterpret_cast<const BITMAPINFOHEADER*>(m_block->data());
}

int CDib::Height() const { return std::abs(Header().biHeight); }

int64_t CDib::RowStride() const { return DibRowStride(Width(), BitCount()); }

size_t CDib::ColourCount() const {
  // A depth of 0 (empty) or 24 gives no colour table.
  return BitCount() <= 8 && BitCount() > 0 ? size_t{1} << BitCount() : 0;
}

size_t CDib::PixelOffset() const { return 40 + ColourCount() * 4; }

// Checks only that each entry has equal red, green and blue. With no table, as for 24 bits, the
// result is true.
bool CDib::HasGreyColourTable() const {
  for (size_t i = 0; i < ColourCount(); ++i) {
    RGBQUAD q;
    std::memcpy(&q, m_block->data() + 40 + i * 4, 4);
    if (q.rgbRed != q.rgbGreen || q.rgbGreen != q.rgbBlue) return false;
  }
  return true;
}

uint8_t* CDib::LogicalRow(int row) {
  return const_cast<uint8_t*>(static_cast<const CDib*>(this)->LogicalRow(row));
}

const uint8_t* CDib::LogicalRow(int row) const {
  const int h = Height();
  // A positive biHeight means bottom-up storage, which is what Create always writes. In a 3-row
  // image, logical row 0 is memory row 2.
  const int memoryRow = Header().biHeight > 0 ? h - 1 - row : row;
  return m_block->data() + PixelOffset() + static_cast<size_t>(memoryRow) * RowStride();
}

// Example: 11811 pixels per metre is 299.9994 dpi, which lies within 0.1 % of 300 and becomes 300.
// 1000 pixels per metre is 25.4 dpi; its nearest multiple, 50, is too far away, so 25.4 stays.
double DotsPerInch(int pixelsPerMetre) {
  const double dpi = pixelsPerMetre * 0.0254;
  const double nearest = std::round(dpi / 50.0) * 50.0;
  if (std::fabs(nearest - dpi) <= std::fabs(dpi) * 0.001) return nearest;
  return dpi;
}

ImageDescription CDib::Describe() const {
  ImageDescription d;
  if (IsEmpty()) return d;
  d.width = Width();
  d.height = Height();
  d.bitsPerPixel = BitCount();
  switch (BitCount()) {
    case 1:
      d.pixelType = TWPT_BW;
      d.bitsPerSample[0] = 1;
      break;
    case 4:
    case 8:
      // For 4 and 8 bits, a grey table reports grey and any other table reports palette.
      d.pixelType = HasGreyColourTable() ? TWPT_GRAY : TWPT_PALETTE;
      d.bitsPerSample[0] = BitCount();
      break;
    default:
      d.pixelType = TWPT_RGB;
      d.bitsPerSample[0] = d.bitsPerSample[1] = d.bitsPerSample[2] = 8;
      break;
  }
  d.planar = 0;
  d.compression = 0;
  d.xResolution = DotsPerInch(Header().biXPelsPerMeter);
  d.yResolution = DotsPerInch(Header().biYPelsPerMeter);
  return d;
}

std::vector<uint8_t> BmpFileBytes(const CDib& dib) {
  std::vector<uint8_t> out;
  if (dib.IsEmpty()) return out;
  const auto& packed = dib.Packed();
  BITMAPFILEHEADER fh;
  fh.bfSize = static_cast<uint32_t>(sizeof fh + packed.size());
  // The pixels start after the file header, the 40-byte info header and the table. For 8 bits that
  // is 14 + 40 + 1024 = 1078.
  fh.bfOffBits = static_cast<uint32_t>(sizeof fh + 40 + dib.ColourCount() * 4);
  out.resize(sizeof fh + packed.size());
  std::memcpy(out.data(), &fh, sizeof fh);
  std::memcpy(out.data() + sizeof fh, packed.data(), packed.size());
  return out;
}

}  // namespace tesk::twain
