#pragma once
// The captured image of the data source: a packed device-independent bitmap (40-byte
// header, grey colour table for 8 bits or fewer, rows padded to 4 bytes, bottom-up), and
// the image description that DAT_IMAGEINFO reports.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win_types.h"

namespace tesk::twain {

struct ImageDescription {
  int width = 0;
  int height = 0;
  int pixelType = 0;
  double xResolution = 0;  // dots per inch
  double yResolution = 0;
  int planar = 0;
  int bitsPerPixel = 0;
  int bitsPerSample[4] = {};
  int compression = 0;
};

// Copies share the block; the block goes when its last holder lets go.
class CDib {
 public:
  CDib() = default;

  // False (and empty) for a size or depth that cannot be held.
  bool Create(int width, int height, int bitsPerPixel, int xPelsPerMeter, int yPelsPerMeter = -1);
  void Empty() { m_block.reset(); }
  bool IsEmpty() const { return !m_block; }

  const BITMAPINFOHEADER& Header() const;
  int Width() const { return Header().biWidth; }
  int Height() const;  // absolute
  int BitCount() const { return Header().biBitCount; }
  int64_t RowStride() const;
  size_t ColourCount() const;
  bool HasGreyColourTable() const;
  // Logical row 0 is the top row; for a bottom-up bitmap it lies last in memory.
  uint8_t* LogicalRow(int row);
  const uint8_t* LogicalRow(int row) const;
  // The packed bitmap: header, colour table, rows.
  const std::vector<uint8_t>& Packed() const { return *m_block; }

  ImageDescription Describe() const;

 private:
  size_t PixelOffset() const;
  std::shared_ptr<std::vector<uint8_t>> m_block;
};

// Dots per inch from pixels per metre: x 0.0254, replaced by the nearest multiple of 50 when
// that lies within 0.1 % of it.
double DotsPerInch(int pixelsPerMetre);

// A BMP file of the bitmap: 14-byte file header, then the packed bitmap.
std::vector<uint8_t> BmpFileBytes(const CDib& dib);

}  // namespace tesk::twain
