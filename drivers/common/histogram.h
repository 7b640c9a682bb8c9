#pragma once
// Statistics of the raw Bayer frame that white balance, auto exposure and the histogram
// read: the region rule of the exports, the four Bayer-position sums of a region and the
// three-block histogram. Plain functions over a borrowed frame; no device, no state.
#include <cstddef>
#include <cstdint>

#include "drivers/Darv_Common.h"
#include "drivers/common/demosaic.h"
#include "platform/win_types.h"

namespace tesk::darv {

// A raw frame as the working slot holds it: one byte a sample (Tarn, Welk) or one 16-bit
// sample of 0..4095 (Quor, after unpacking). Rows follow each other without padding.
struct RawFrame {
  const uint8_t* bytes = nullptr;     // set for 8-bit frames
  const uint16_t* samples = nullptr;  // set for 16-bit frames
  int width = 0;
  int height = 0;

  static RawFrame Bytes(const uint8_t* p, int w, int h) { return {p, nullptr, w, h}; }
  static RawFrame Samples(const uint16_t* p, int w, int h) { return {nullptr, p, w, h}; }
  bool IsTwelveBit() const { return samples != nullptr; }
  // The largest value a sample can take: 255 or 4095.
  int MaxValue() const { return IsTwelveBit() ? 4095 : 255; }
  int At(int x, int y) const {
    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    return bytes ? bytes[i] : samples[i];
  }
};

// A family's mosaic is its BayerCell (demosaic.h): red and blue sit on opposite corners of
// the 2 x 2 cell, green on the other two. Where red and blue sit, by (row parity, column
// parity):
struct BayerSite {
  int row;     // 0 even, 1 odd
  int column;  // 0 even, 1 odd
};
BayerSite RedSite(const BayerCell& cell);
BayerSite BlueSite(const BayerCell& cell);

// The region rule of WhiteBalance and AutoExposure. NULL means the whole output image;
// otherwise the rectangle must lie inside it and span at least 4 x 4 pixels, else
// CAM_E_OUT_OF_RANGE and *out is left alone.
CAM_RESULT ResolveRegion(const RECT* region, int outputWidth, int outputHeight, RECT* out);

// The Quor video mode shows 1296 x 960 pixels made from a 2592 x 640 field: a region of
// the displayed image becomes a region of the field (columns doubled, rows times 2/3).
RECT MapRegionToVideoField(const RECT& displayed);

// Sums of the raw samples of a region by Bayer position, indexed [row parity][column
// parity] of the absolute sample position. 64-bit: a full 12-bit frame passes 32 bits.
struct BayerSums {
  int64_t sum[2][2] = {{0, 0}, {0, 0}};
};
// Only the part of the region inside the frame is read (ResolveRegion's result for the
// frame's size lies wholly inside).
BayerSums SumBayerPositions(const RawFrame& frame, const RECT& region);
// The part of a region inside the frame; empty (all 0) when they do not meet.
RECT ClipToFrame(const RawFrame& frame, const RECT& region);

// Histogram: three blocks of counters, blue, green, red; 256 a block for 8-bit frames,
// 4096 for 12-bit ones. Every 2 x 2 cell adds 4 to one counter of each block: blue and
// red from their sites, green the rounded-down mean of the cell's two greens.
int HistogramBins(bool twelveBit);
// Size of the histogram buffer in bytes: 3072 (8-bit) or 49,152 (12-bit).
int HistogramBytes(bool twelveBit);
// Clears and fills the 3 * HistogramBins(frame) counters.
void FillHistogram(const RawFrame& frame, const BayerCell& cell, int32_t* histogram);

}  // namespace tesk::darv
