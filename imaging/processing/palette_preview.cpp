/*
 * Turns a B, G, R picture into an 8-bit indexed copy with a 256-entry palette, and also keeps that
 * palette in HSV. Create must run first: it fills the indices, palette, header, HSV copy and
 * display rectangle. ShiftHsv and ApplyLut then rebuild only the palette from the HSV copy. Draw
 * maps the indices through the current palette into a 24-bit surface.
 */
#include "imaging/processing/palette_preview.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/hsv_planes.h"

namespace tesk {

namespace {

// Frees FreeImage bitmaps through FreeImage_Unload, so each early return in Create releases what
// was already made.
struct FiDeleter {
  void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using FiBitmap = std::unique_ptr<FIBITMAP, FiDeleter>;

}  // namespace

bool CPalettePreview::Create(int width, int height, const uint8_t* bgr, int clientWidth,
                             int clientHeight) {
  // Clearing first makes HasPicture false after any failed return below. The pixel count is capped
  // at 2^28.
  m_indices.clear();
  if (width <= 0 || height <= 0 || !bgr || int64_t(width) * height > (int64_t(1) << 28))
    return false;
  // The quantiser wants 24-bit rows padded to 4 bytes.
  const int pitch = static_cast<int>(DibRowStride(width, 24));
  std::vector<uint8_t> padded(size_t(pitch) * height);
  for (int y = 0; y < height; ++y)
    std::memcpy(padded.data() + size_t(y) * pitch, bgr + size_t(y) * width * 3, size_t(width) * 3);
  // The last argument marks the rows as top-down, which matches the input's top-row-first order.
  FiBitmap rgb(FreeImage_ConvertFromRawBits(padded.data(), width, height, pitch, 24,
                                            FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK,
                                            TRUE));
  if (!rgb) return false;
  FiBitmap quantised(FreeImage_ColorQuantize(rgb.get(), FIQ_WUQUANT));
  if (!quantised) return false;
  const ::RGBQUAD* pal = FreeImage_GetPalette(quantised.get());
  // FreeImage may report fewer than 256 colours, so the remaining entries are zeroed.
  const unsigned used = std::min(256u, FreeImage_GetColorsUsed(quantised.get()));
  for (unsigned i = 0; i < 256; ++i) {
    m_palette[i] =
        i < used ? RGBQUAD{pal[i].rgbBlue, pal[i].rgbGreen, pal[i].rgbRed, 0} : RGBQUAD{};
  }
  m_indices.resize(size_t(width) * height);
  // The indices come back one byte per pixel with a pitch of width and the top row first, so
  // m_indices has no padding.
  FreeImage_ConvertToRawBits(m_indices.data(), quantised.get(), width, 8, 0, 0, 0, TRUE);

  m_width = width;
  m_height = height;
  m_header = BITMAPINFOHEADER{};
  m_header.biWidth = width;
  // A negative height marks the DIB as top-down.
  m_header.biHeight = -height;
  m_header.biBitCount = 8;
  m_header.biClrUsed = 256;
  PaletteToHsv(m_palette.data(), m_hsv.data());
  m_hueShift = m_saturationShift = m_intensityShift = 0;

  m_displayWidth = m_displayHeight = 0;
  if (clientWidth > 0 && clientHeight > 0) {
    // Compares the aspect ratios by cross-multiplying. A 400 x 200 picture in a 300 x 300 client
    // gives 200 * 300 < 400 * 300, so it fills the width: 300 x 150, placed at (0, 75).
    if (int64_t(height) * clientWidth < int64_t(width) * clientHeight) {
      m_displayWidth = clientWidth;
      m_displayHeight = static_cast<int>(height / (double(width) / clientWidth));
    } else {
      m_displayHeight = clientHeight;
      m_displayWidth = static_cast<int>(width / (double(height) / clientHeight));
    }
  }
  // With no client area the display size stays 0, and Draw then draws nothing.
  m_displayX = (clientWidth - m_displayWidth) / 2;
  m_displayY = (clientHeight - m_displayHeight) / 2;
  return true;
}

void CPalettePreview::ShiftHsv(int hue, int saturation, int intensity) {
  // Starts from the untouched HSV copy each time, so the shifts are absolute, not cumulative.
  std::array<uint8_t, 256 * 4> shifted = m_hsv;
  for (int i = 0; i < 256; ++i) {
    uint8_t* e = &shifted[4 * i];
    e[2] = static_cast<uint8_t>(((e[2] + hue) % 256 + 256) % 256);
    e[1] = static_cast<uint8_t>(std::clamp(e[1] + saturation, 0, 255));
    e[0] = static_cast<uint8_t>(std::clamp(e[0] + intensity, 0, 255));
  }
  HsvToPalette(shifted.data(), m_palette.data());
  m_hueShift = hue;
  m_saturationShift = saturation;
  m_intensityShift = intensity;
}

void CPalettePreview::ApplyLut(const uint8_t* table) {
  // Also starts from the HSV copy, so the palette drops any earlier ShiftHsv while the Get...Shift
  // values still report it.
  std::array<uint8_t, 256 * 4> mapped = m_hsv;
  for (int i = 0; i < 256; ++i) mapped[4 * i] = table[mapped[4 * i]];
  HsvToPalette(mapped.data(), m_palette.data());
}

void CPalettePreview::Draw(DrawSurface& surface) const {
  if (!HasPicture() || !surface.bits || m_displayWidth <= 0 || m_displayHeight <= 0) return;
  for (int dy = 0; dy < m_displayHeight; ++dy) {
    const int sy = m_displayY + dy;
    if (sy < 0 || sy >= surface.height) continue;
    // Picks the nearest source row: with 200 rows shown in 150, dy = 149 gives row 149 * 200 / 150
    // = 198. Pixels falling outside the surface are skipped.
    const uint8_t* src = m_indices.data() + int64_t(dy) * m_height / m_displayHeight * m_width;
    uint8_t* dst = surface.bits + sy * surface.stride;
    for (int dx = 0; dx < m_displayWidth; ++dx) {
      const int sx = m_displayX + dx;
      if (sx < 0 || sx >= surface.width) continue;
      const RGBQUAD& c = m_palette[src[int64_t(dx) * m_width / m_displayWidth]];
      dst[3 * sx] = c.rgbBlue;
      dst[3 * sx + 1] = c.rgbGreen;
      dst[3 * sx + 2] = c.rgbRed;
    }
  }
}

}  // namespace tesk
