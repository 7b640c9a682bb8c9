#pragma once
// A quick preview for the Image Gamma and Interactive Adjustment dialogs: the picture is
// quantised once to 256 colours, so each slider change only recolours the palette.
#include <array>
#include <cstdint>
#include <vector>

#include "imaging/processing/draw_surface.h"
#include "platform/win_types.h"

namespace tesk {

class CPalettePreview {
 public:
  CPalettePreview() = default;

  // Quantises width x height packed B, G, R pixels (top row first) and fits the picture,
  // centred and keeping its aspect ratio, into a client area of the given size. False
  // (and no picture) for an empty or unreadable input.
  bool Create(int width, int height, const uint8_t* bgr, int clientWidth, int clientHeight);

  // Every palette entry from the kept HSV copy: H + hue wrapping, S and V clamped.
  void ShiftHsv(int hue, int saturation, int intensity);
  // Every entry keeps H and S and takes V = table[V].
  void ApplyLut(const uint8_t* table);
  // The picture stretched (nearest pixel) into the display rectangle of the surface.
  void Draw(DrawSurface& surface) const;

  bool HasPicture() const { return !m_indices.empty(); }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  RECT GetDisplayRect() const {
    return {m_displayX, m_displayY, m_displayX + m_displayWidth, m_displayY + m_displayHeight};
  }
  const BITMAPINFOHEADER& GetHeader() const { return m_header; }
  const RGBQUAD* GetPalette() const { return m_palette.data(); }
  const uint8_t* GetIndices() const { return m_indices.data(); }
  int GetHueShift() const { return m_hueShift; }
  int GetSaturationShift() const { return m_saturationShift; }
  int GetIntensityShift() const { return m_intensityShift; }

 private:
  BITMAPINFOHEADER m_header{};           // 8-bit, top-down, width x height
  std::array<RGBQUAD, 256> m_palette{};  // displayed
  std::vector<uint8_t> m_indices;        // width * height
  std::array<uint8_t, 256 * 4> m_hsv{};  // quantised palette as V, S, H, 0
  int32_t m_width = 0, m_height = 0;
  int32_t m_displayWidth = 0, m_displayHeight = 0, m_displayX = 0, m_displayY = 0;
  int32_t m_hueShift = 0, m_saturationShift = 0, m_intensityShift = 0;
};

}  // namespace tesk
