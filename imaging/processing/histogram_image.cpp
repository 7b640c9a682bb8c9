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

bool CHistogramImage::Compute(const BITMAPINFOHEADER* header, const uint8_t* bits,
                              int64_t rowStride, int channel, CountOrder order) {
  Clear();
  m_order = order;
  if (!header || (header->biBitCount != 24 && header->biBitCount != 8)) return false;
  const int bytesPerPixel = header->biBitCount / 8;
  const int64_t width = header->biWidth;
  const int64_t height = header->biHeight < 0 ? -int64_t(header->biHeight) : header->biHeight;
  if (width <= 0 || height <= 0 || !bits || rowStride < width * bytesPerPixel) return false;
  m_channels = bytesPerPixel == 3 ? 3 : 1;
  m_pixels = uint64_t(width) * uint64_t(height);
  auto bin = [this](uint8_t v) { return std::min(v / m_binWidth, m_bins - 1); };
  uint64_t* const blue = &m_counts[size_t(Block(0)) * m_bins];
  uint64_t* const green = &m_counts[size_t(m_bins)];
  uint64_t* const red = &m_counts[size_t(Block(2)) * m_bins];
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* row = bits + y * rowStride;
    if (bytesPerPixel == 3) {
      for (int64_t x = 0; x < width; ++x) {
        ++blue[bin(row[3 * x])];
        ++green[bin(row[3 * x + 1])];
        ++red[bin(row[3 * x + 2])];
      }
    } else {
      for (int64_t x = 0; x < width; ++x) ++m_counts[bin(row[x])];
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
