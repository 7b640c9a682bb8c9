#include "imaging/processing/histogram_image.h"

#include <algorithm>
#include <cstring>

namespace tesk {

CHistogramImage::CHistogramImage(int binWidth)
    : m_binWidth(std::clamp(binWidth, 1, 256)), m_bins(256 / m_binWidth) {
  m_counts.assign(size_t(3) * m_bins, 0);
  m_header.biWidth = m_bins;
  m_header.biHeight = m_bins;
  m_header.biBitCount = 24;
  const int64_t stride = DibRowStride(m_bins, 24);
  m_header.biSizeImage = static_cast<uint32_t>(stride * m_bins);
  m_picture.assign(size_t(stride) * m_bins, 0);
}

void CHistogramImage::Clear() {
  std::fill(m_counts.begin(), m_counts.end(), 0);
  std::fill(m_picture.begin(), m_picture.end(), 0);
  m_channels = 0;
  m_pixels = 0;
}

bool CHistogramImage::Compute(const BITMAPINFOHEADER* header, const uint8_t* bits, int channel) {
  if (!header) return false;
  return Compute(header, bits, DibRowStride(header->biWidth, header->biBitCount), channel);
}

namespace {

// Counts of every byte value, per channel. Each channel keeps two tables that alternate
// pixel by pixel, so that two neighbours of one value do not wait for each other's
// increment; 32-bit counters, emptied into the record before they can overflow.
struct ValueCounts {
  uint32_t c[3][2][256];
};

// Pixels counted between two emptyings: a table entry never passes 2^31.
constexpr int64_t kFlushPixels = int64_t(1) << 30;

void CountRows(ValueCounts& v, const uint8_t* bits, int64_t rowStride, int64_t width, int64_t rows,
               int bytesPerPixel) {
  for (int64_t y = 0; y < rows; ++y) {
    const uint8_t* p = bits + y * rowStride;
    if (bytesPerPixel == 1) {
      int64_t x = 0;
      for (; x + 1 < width; x += 2) {
        ++v.c[0][0][p[x]];
        ++v.c[0][1][p[x + 1]];
      }
      if (x < width) ++v.c[0][0][p[x]];
      continue;
    }
    const int64_t step = bytesPerPixel;
    int64_t x = 0;
    for (; x + 1 < width; x += 2, p += 2 * step) {
      ++v.c[0][0][p[0]];
      ++v.c[1][0][p[1]];
      ++v.c[2][0][p[2]];
      ++v.c[0][1][p[step]];
      ++v.c[1][1][p[step + 1]];
      ++v.c[2][1][p[step + 2]];
    }
    if (x < width) {
      ++v.c[0][0][p[0]];
      ++v.c[1][0][p[1]];
      ++v.c[2][0][p[2]];
    }
  }
}

}  // namespace

bool CHistogramImage::Compute(const BITMAPINFOHEADER* header, const uint8_t* bits,
                              int64_t rowStride, int channel, CountOrder order) {
  Clear();
  m_order = order;
  if (!header || (header->biBitCount != 32 && header->biBitCount != 24 && header->biBitCount != 8))
    return false;
  const int bytesPerPixel = header->biBitCount / 8;
  const int64_t width = header->biWidth;
  const int64_t height = header->biHeight < 0 ? -int64_t(header->biHeight) : header->biHeight;
  if (width <= 0 || height <= 0 || !bits || rowStride < width * bytesPerPixel) return false;
  m_channels = bytesPerPixel == 1 ? 1 : 3;
  m_pixels = uint64_t(width) * uint64_t(height);
  // Values are counted as they are; a table gives each value its bin when they are added up.
  uint8_t binOf[256];
  for (int v = 0; v < 256; ++v) binOf[v] = uint8_t(std::min(v / m_binWidth, m_bins - 1));
  ValueCounts counts;  // 6 KB, on the stack: nothing is allocated per picture
  const int64_t rowsPerFlush = std::max<int64_t>(1, kFlushPixels / width);
  // Byte b of a pixel goes to block Block(b); grey to block 0.
  for (int64_t y = 0; y < height; y += rowsPerFlush) {
    std::memset(&counts, 0, sizeof counts);
    CountRows(counts, bits + y * rowStride, rowStride, width, std::min(rowsPerFlush, height - y),
              bytesPerPixel);
    for (int b = 0; b < m_channels; ++b) {
      uint64_t* block = &m_counts[size_t(m_channels == 1 ? 0 : Block(b)) * m_bins];
      for (int v = 0; v < 256; ++v)
        block[binOf[v]] += uint64_t(counts.c[b][0][v]) + counts.c[b][1][v];
    }
  }
  DrawBars(channel);
  return true;
}

void CHistogramImage::DrawBars(int channel) {
  const int64_t stride = DibRowStride(m_bins, 24);
  // A bin holding 5 % of the pixels reaches the top row.
  const double scale = double(m_bins) * 20.0 / double(m_pixels);
  auto bar = [&](int c, int i, int byteMask) {
    const double h = scale * double(GetCount(c, i));
    const int top = static_cast<int>(std::min<double>(m_bins - 1, h));
    for (int row = 0; row < top; ++row) {  // bottom-up picture: row 0 is the bottom
      uint8_t* px = m_picture.data() + row * stride + 3 * i;
      for (int k = 0; k < 3; ++k)
        if (byteMask & (1 << k)) px[k] = 255;
    }
  };
  for (int i = 0; i < m_bins; ++i) {
    if (m_channels == 1) {
      bar(0, i, 7);
    } else if (channel == 3) {
      for (int b = 0; b < 3; ++b) bar(Block(b), i, 1 << b);
    } else if (channel >= 0 && channel <= 2) {
      bar(Block(channel), i, 1 << channel);
    }
  }
}

void CHistogramImage::Draw(DrawSurface& surface, int x, int y, bool centred) const {
  if (!surface.bits) return;
  if (centred) {
    x = (surface.width - m_bins) / 2;
    y = (surface.height - m_bins) / 2;
  }
  const int64_t stride = DibRowStride(m_bins, 24);
  for (int row = 0; row < m_bins; ++row) {
    const int sy = y + row;
    if (sy < 0 || sy >= surface.height) continue;
    const uint8_t* src = m_picture.data() + int64_t(m_bins - 1 - row) * stride;  // top row last
    for (int col = 0; col < m_bins; ++col) {
      const int sx = x + col;
      if (sx < 0 || sx >= surface.width) continue;
      std::memcpy(surface.bits + sy * surface.stride + 3 * int64_t(sx), src + 3 * col, 3);
    }
  }
}

}  // namespace tesk
