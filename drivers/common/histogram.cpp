/*
 * Computes the raw-frame statistics the header declares: where red and blue sit in a cell, region
 * checks and mapping, per-parity sums and the three-block histogram. The sum and histogram entry
 * points choose the 8-bit or 16-bit path by whether bytes is set. Sums go through clipping, then a
 * vector-cloned wrapper around one inlined template. The histogram zeroes its buffer, then runs a
 * per-cell counting template. Nothing is kept between calls.
 */
#include "drivers/common/histogram.h"

#include <algorithm>
#include <cstring>

#include "platform/hot_loop.h"

namespace tesk::darv {

// The first entry of the cell that is 0 marks red; entry i is row i / 2, column i % 2, so index 2
// gives (1, 0). A cell with no 0 falls back to (0, 0).
BayerSite RedSite(const BayerCell& cell) {
  for (int i = 0; i < 4; ++i)
    if (cell[i] == 0) return {i / 2, i % 2};
  return {0, 0};
}

BayerSite BlueSite(const BayerCell& cell) {
  // Blue is the opposite corner: red at (1, 0) gives blue at (0, 1).
  const BayerSite red = RedSite(cell);
  return {1 - red.row, 1 - red.column};
}

CAM_RESULT ResolveRegion(const RECT* region, int outputWidth, int outputHeight, RECT* out) {
  if (!region) {
    *out = RECT{0, 0, outputWidth, outputHeight};
    return CAM_OK;
  }
  const RECT& r = *region;
  // Widths in 64 bits: right - left of two far-apart int32 values would overflow.
  const int64_t w = static_cast<int64_t>(r.right) - r.left;
  const int64_t h = static_cast<int64_t>(r.bottom) - r.top;
  // Right below left gives a negative width, which fails the 4-pixel minimum along with the
  // bounds.
  if (r.left < 0 || r.top < 0 || r.right > outputWidth || r.bottom > outputHeight || w < 4 || h < 4)
    return CAM_E_OUT_OF_RANGE;
  *out = r;
  return CAM_OK;
}

RECT MapRegionToVideoField(const RECT& displayed) {
  const int32_t width = 2 * displayed.Width();
  const int32_t height = displayed.Height() * 2 / 3;
  const int32_t left = 2 * displayed.left;
  // Top and height are each scaled with integer division, rounding down separately: top 3 and
  // height 10 give top 2 and height 6.
  const int32_t top = displayed.top * 2 / 3;
  return RECT{left, top, left + width, top + height};
}

namespace {

// Runs of up to 32,768 columns sum in 32 bits (16-bit samples: at most 2^31 a run), which
// vectorises far better than 64-bit sums.
template <typename Sample>
[[gnu::always_inline]] inline BayerSums SumRows(const Sample* data, int width, const RECT& region) {
  BayerSums s;
  constexpr int kRun = 32768;
  for (int y = region.top; y < region.bottom; ++y) {
    const Sample* row = data + static_cast<size_t>(y) * static_cast<size_t>(width);
    int64_t even = 0, odd = 0;
    int x = region.left;
    // An odd left edge counts its first sample as odd, so the paired loop starts on an even
    // column.
    if (x & 1) odd += row[x++];
    while (x + 1 < region.right) {
      // Each run covers an even number of columns, at most kRun, so the pair x, x + 1 always lies
      // in the region: left 0 and right 7 pair up to column 6 and leave it for the tail.
      const int end = x + std::min(kRun, (region.right - x) & ~1);
      uint32_t e = 0, o = 0;
      for (; x < end; x += 2) {
        e += row[x];
        o += row[x + 1];
      }
      even += e;
      odd += o;
    }
    // With an odd number of columns left, one even-column sample remains after the pairs.
    if (x < region.right) even += row[x];
    s.sum[y & 1][0] += even;
    s.sum[y & 1][1] += odd;
  }
  return s;
}

template <typename Sample>
void CountCells(const Sample* data, int width, int height, const BayerCell& cell, int bins,
                int32_t* histogram) {
  const BayerSite red = RedSite(cell);
  const BayerSite blue = BlueSite(cell);
  // The green of the cell's even row sits in the red site's column on the blue row and
  // vice versa; the two greens are the other diagonal of the cell.
  const int greenTopColumn = red.row == 0 ? blue.column : red.column;
  int32_t* blueBlock = histogram;
  int32_t* greenBlock = histogram + bins;
  int32_t* redBlock = histogram + 2 * bins;
  const int top = bins - 1;
  // Only whole 2 x 2 cells are counted; an odd last row or column is skipped.
  for (int y = 0; y + 1 < height; y += 2) {
    const Sample* rows[2] = {data + static_cast<size_t>(y) * static_cast<size_t>(width),
                             data + static_cast<size_t>(y + 1) * static_cast<size_t>(width)};
    for (int x = 0; x + 1 < width; x += 2) {
      const int b = rows[blue.row][x + blue.column];
      const int r = rows[red.row][x + red.column];
      // Green is the rounded-down mean of the top row's green and the green diagonally opposite it
      // on the bottom row.
      const int g = (rows[0][x + greenTopColumn] + rows[1][x + 1 - greenTopColumn]) / 2;
      // Values above the last bin land in it; each cell adds 4, one per pixel it covers.
      blueBlock[std::min(b, top)] += 4;
      greenBlock[std::min(g, top)] += 4;
      redBlock[std::min(r, top)] += 4;
    }
  }
}

}  // namespace

RECT ClipToFrame(const RawFrame& frame, const RECT& region) {
  const RECT r{std::max(region.left, 0), std::max(region.top, 0), std::min(region.right, frame.width),
               std::min(region.bottom, frame.height)};
  // With no overlap the result is all zero, so SumRows runs no rows and the sums stay 0.
  return r.left < r.right && r.top < r.bottom ? r : RECT{};
}

namespace {

TESK_HOT_LOOP BayerSums SumRows8(const uint8_t* data, int width, const RECT& region) {
  return SumRows(data, width, region);
}

TESK_HOT_LOOP BayerSums SumRows16(const uint16_t* data, int width, const RECT& region) {
  return SumRows(data, width, region);
}

}  // namespace

BayerSums SumBayerPositions(const RawFrame& frame, const RECT& region) {
  const RECT inside = ClipToFrame(frame, region);
  return frame.bytes ? SumRows8(frame.bytes, frame.width, inside) : SumRows16(frame.samples, frame.width, inside);
}

int HistogramBins(bool twelveBit) { return twelveBit ? 4096 : 256; }

int HistogramBytes(bool twelveBit) { return 3 * HistogramBins(twelveBit) * static_cast<int>(sizeof(int32_t)); }

void FillHistogram(const RawFrame& frame, const BayerCell& cell, int32_t* histogram) {
  const int bins = HistogramBins(frame.IsTwelveBit());
  // The whole buffer is cleared first, so counts never carry over from an earlier frame.
  std::memset(histogram, 0, static_cast<size_t>(HistogramBytes(frame.IsTwelveBit())));
  if (frame.bytes)
    CountCells(frame.bytes, frame.width, frame.height, cell, bins, histogram);
  else
    CountCells(frame.samples, frame.width, frame.height, cell, bins, histogram);
}

}  // namespace tesk::darv
