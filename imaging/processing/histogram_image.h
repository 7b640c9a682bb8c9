#pragma once
// The small histogram picture of the Histogram pane and the channel-combination dialog:
// bins x bins, one bar per bin rising from the bottom, a 5 % bin reaching the top.
#include <cstdint>
#include <vector>

#include "imaging/processing/draw_surface.h"
#include "platform/win_types.h"

namespace tesk {

class CHistogramImage {
 public:
  // Which colour the first block of counts holds for a 24-bit bitmap: the histogram's own
  // order follows the bytes (blue, green, red); the camera's frame statistics put red first.
  // The picture is the same either way: red bars in the red byte.
  enum class CountOrder { BlueFirst, RedFirst };

  // binWidth is clamped to 1..256; values past the last full bin count in the last bin.
  explicit CHistogramImage(int binWidth);

  void Clear();
  // Counts a 32-, 24- or 8-bit bitmap (any other depth: stays empty; 32 bits: blue, green,
  // red and a byte not counted) whose rows are rowStride bytes apart, and draws the picture.
  // channel picks the bar of a colour image: 2 red, 1 green, 0 blue, 3 all three. False when
  // nothing was counted.
  bool Compute(const BITMAPINFOHEADER* header, const uint8_t* bits, int64_t rowStride, int channel,
               CountOrder order = CountOrder::BlueFirst);
  // As above with the rows padded to 4 bytes, as device-independent bitmaps have them.
  bool Compute(const BITMAPINFOHEADER* header, const uint8_t* bits, int channel);

  // The picture at (x, y) of the surface, or centred in it when centred is set; clipped.
  void Draw(DrawSurface& surface, int x, int y, bool centred = false) const;

  int GetBinWidth() const { return m_binWidth; }
  int GetBinCount() const { return m_bins; }
  // Count of bin i in block c: blocks in the order of the last Compute (blue first: 0 blue,
  // 1 green, 2 red; red first: 0 red, 1 green, 2 blue); grey counts are in block 0.
  uint64_t GetCount(int c, int i) const { return m_counts[size_t(c) * m_bins + i]; }
  CountOrder GetCountOrder() const { return m_order; }
  int GetCountedChannels() const { return m_channels; }
  uint64_t GetPixelCount() const { return m_pixels; }
  // The picture: bins x bins, bottom row first, 24 bits, rows padded to 4 bytes.
  const BITMAPINFOHEADER& GetHeader() const { return m_header; }
  const uint8_t* GetBits() const { return m_picture.data(); }

 private:
  void DrawBars(int channel);
  // The block that counts byte b (0 blue, 1 green, 2 red) of a 24-bit pixel.
  int Block(int b) const { return m_order == CountOrder::BlueFirst ? b : 2 - b; }

  int32_t m_binWidth;
  int32_t m_bins;
  std::vector<uint64_t> m_counts;  // 3 x bins
  int32_t m_channels = 0;
  CountOrder m_order = CountOrder::BlueFirst;
  uint64_t m_pixels = 0;
  BITMAPINFOHEADER m_header{};
  std::vector<uint8_t> m_picture;
};

}  // namespace tesk
