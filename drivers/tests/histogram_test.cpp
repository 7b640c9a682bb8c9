// Raw frame statistics: the region rule, Bayer-position sums and the three-block histogram.
#include "drivers/common/histogram.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "drivers/common/pipeline8.h"

namespace tesk::darv {
namespace {

constexpr BayerCell kQuorCell = {0, 1, 1, 2};  // R G / G B

// A frame of one colour in the family's mosaic: red, blue and two different greens (the
// green of the even row and the green of the odd row).
template <typename Sample>
std::vector<Sample> UniformMosaic(BayerCell layout, int w, int h, int red, int greenEven, int greenOdd,
                                  int blue) {
  // RedSite and BlueSite give the row and column parity of red and blue inside the 2 x 2 cell.
  // Every other position keeps the green of its row, so the two greens differ only by row parity.
  const BayerSite r = RedSite(layout), b = BlueSite(layout);
  std::vector<Sample> f(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v = (y & 1) ? greenOdd : greenEven;
      if ((y & 1) == r.row && (x & 1) == r.column) v = red;
      if ((y & 1) == b.row && (x & 1) == b.column) v = blue;
      // The cast would truncate out-of-range values. The cases stay within 0 to 255 for bytes and
      // 0 to 4095 for twelve-bit samples.
      f[static_cast<size_t>(y) * w + x] = static_cast<Sample>(v);
    }
  return f;
}

// Both sizes are three blocks of 32-bit bins: 3 x 256 x 4 = 3072 bytes for 8-bit frames and 3 x
// 4096 x 4 = 49152 for twelve-bit ones, matching the int32_t buffers used below.
TEST(DarvHistogram, SizesOfTheBuffer) {
  EXPECT_EQ(HistogramBytes(false), 3072);
  EXPECT_EQ(HistogramBytes(true), 49152);
}

TEST(DarvHistogram, UniformColourGivesOnePeakPerBlockHoldingEveryPixel) {
  const struct {
    const char* name;
    BayerCell layout;
    bool twelveBit;
    int red, greenEven, greenOdd, blue;
  } cases[] = {
      {"Welk", kWelkBayer, false, 200, 90, 97, 30},
      {"Tarn", kTarnBayer, false, 17, 250, 251, 128},
      {"Quor", kQuorCell, true, 4000, 1201, 1300, 7},
      {"Quor 8-bit", kQuorCell, false, 255, 0, 1, 60},
  };
  // At 12 x 6 the frame holds whole 2 x 2 cells, so every block is expected to count all 72
  // pixels, not only the samples of its own colour.
  const int w = 12, h = 6;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> samples;
    RawFrame frame;
    if (c.twelveBit) {
      samples = UniformMosaic<uint16_t>(c.layout, w, h, c.red, c.greenEven, c.greenOdd, c.blue);
      frame = RawFrame::Samples(samples.data(), w, h);
    } else {
      bytes = UniformMosaic<uint8_t>(c.layout, w, h, c.red, c.greenEven, c.greenOdd, c.blue);
      frame = RawFrame::Bytes(bytes.data(), w, h);
    }
    const int bins = HistogramBins(c.twelveBit);
    // Every bin starts at 12345, so a bin that FillHistogram leaves uncleared fails the zero check
    // below.
    std::vector<int32_t> hist(3 * bins, 12345);  // the buffer is cleared first
    FillHistogram(frame, c.layout, hist.data());
    // The blocks run blue, green, red. The green peak is the truncated mean of the two greens:
    // Welk (90 + 97) / 2 = 93, Tarn 250, Quor 1250, and Quor 8-bit (0 + 1) / 2 = 0.
    const int peaks[3] = {c.blue, (c.greenEven + c.greenOdd) / 2, c.red};
    for (int block = 0; block < 3; ++block) {
      int64_t total = 0;
      for (int i = 0; i < bins; ++i) {
        const int32_t n = hist[block * bins + i];
        total += n;
        if (i == peaks[block]) EXPECT_EQ(n, w * h) << "block " << block;
        else EXPECT_EQ(n, 0) << "block " << block << " value " << i;
      }
      EXPECT_EQ(total, w * h);
    }
  }
}

TEST(DarvHistogram, EveryBlockSumsToThePixelCountOnAnyFrame) {
  const int w = 64, h = 48;
  std::vector<uint16_t> samples(w * h);
  // The product is taken in size_t, and the remainder keeps each value in 0 to 4095. Only the
  // totals are checked, so the scattered values need no known peaks.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>((i * 2654435761u) % 4096);
  std::vector<int32_t> hist(3 * 4096);
  FillHistogram(RawFrame::Samples(samples.data(), w, h), kQuorCell, hist.data());
  for (int block = 0; block < 3; ++block) {
    int64_t total = 0;
    for (int i = 0; i < 4096; ++i) total += hist[block * 4096 + i];
    EXPECT_EQ(total, w * h) << "block " << block;
  }
}

TEST(DarvHistogram, RegionRule) {
  // The cases treat right and bottom as exclusive: right 640 passes for a 640-wide image, and 641
  // fails. Widths or heights below 4 also fail.
  const RECT ok{2, 3, 6, 7};
  const struct {
    const char* name;
    RECT region;
    CAM_RESULT expected;
  } cases[] = {
      {"4 x 4", ok, CAM_OK},
      {"whole image", {0, 0, 640, 480}, CAM_OK},
      {"3 wide", {2, 3, 5, 7}, CAM_E_OUT_OF_RANGE},
      {"3 high", {2, 3, 6, 6}, CAM_E_OUT_OF_RANGE},
      {"negative left", {-1, 0, 10, 10}, CAM_E_OUT_OF_RANGE},
      {"negative top", {0, -1, 10, 10}, CAM_E_OUT_OF_RANGE},
      {"past the right", {600, 0, 641, 10}, CAM_E_OUT_OF_RANGE},
      {"past the bottom", {0, 400, 10, 481}, CAM_E_OUT_OF_RANGE},
      {"inverted", {10, 10, 2, 2}, CAM_E_OUT_OF_RANGE},
      {"extreme values", {0, 0, INT_MAX, INT_MAX}, CAM_E_OUT_OF_RANGE},
  };
  for (const auto& c : cases) {
    // The -7 fill shows that a rejected region leaves the output untouched.
    RECT out{-7, -7, -7, -7};
    EXPECT_EQ(ResolveRegion(&c.region, 640, 480, &out), c.expected) << c.name;
    if (c.expected == CAM_OK) EXPECT_EQ(out, c.region) << c.name;
    else EXPECT_EQ(out, (RECT{-7, -7, -7, -7})) << c.name;
  }
  RECT whole;
  // A null region resolves to the whole image.
  ASSERT_EQ(ResolveRegion(nullptr, 640, 480, &whole), CAM_OK);
  EXPECT_EQ(whole, (RECT{0, 0, 640, 480}));
}

TEST(DarvHistogram, VideoRegionMapsOntoTheField) {
  EXPECT_EQ(MapRegionToVideoField(RECT{0, 0, 1296, 960}), (RECT{0, 0, 2592, 640}));
  // left and width doubled; top and height each times 2/3, rounded down
  EXPECT_EQ(MapRegionToVideoField(RECT{10, 31, 110, 62}), (RECT{20, 20, 220, 40}));
}

// Sums are indexed [row parity][column parity] of absolute frame coordinates, not relative to the
// region start. Columns and rows 1 to 5 hold three odd and two even of each, so sum[0][0] = 2 x 2
// x 1.
TEST(DarvHistogram, RegionSumsUseAbsoluteParity) {
  // Each sample is 1 to 4 by its (row, column) parity.
  const int w = 10, h = 8;
  std::vector<uint8_t> f(w * h);
  const int value[2][2] = {{1, 2}, {3, 4}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f[y * w + x] = static_cast<uint8_t>(value[y & 1][x & 1]);
  // Region of 5 x 5 starting at an odd column and row: 3 odd and 2 even of each.
  const BayerSums s = SumBayerPositions(RawFrame::Bytes(f.data(), w, h), RECT{1, 1, 6, 6});
  EXPECT_EQ(s.sum[0][0], 2 * 2 * 1);
  EXPECT_EQ(s.sum[0][1], 2 * 3 * 2);
  EXPECT_EQ(s.sum[1][0], 3 * 2 * 3);
  EXPECT_EQ(s.sum[1][1], 3 * 3 * 4);
}

TEST(DarvHistogram, RegionSumsReadOnlyInsideTheFrame) {
  const int w = 6, h = 4;
  // Every sample is 5, so the four sums together must equal 5 times the area of the clipped
  // region.
  std::vector<uint8_t> f(w * h, 5);
  const RawFrame frame = RawFrame::Bytes(f.data(), w, h);
  const struct {
    const char* name;
    RECT region;
    RECT inside;
  } cases[] = {
      {"overhanging every side", {-3, -2, 9, 7}, {0, 0, 6, 4}},
      {"overhanging the bottom right", {4, 2, 100, 100}, {4, 2, 6, 4}},
      {"beside the frame", {6, 0, 10, 4}, {}},
      {"inverted", {4, 3, 2, 1}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClipToFrame(frame, c.region), c.inside) << c.name;
    const BayerSums s = SumBayerPositions(frame, c.region);
    EXPECT_EQ(s.sum[0][0] + s.sum[0][1] + s.sum[1][0] + s.sum[1][1],
              5 * int64_t{c.inside.Width()} * c.inside.Height())
        << c.name;
  }
}

TEST(DarvHistogram, RegionSumsOfAFullTwelveBitFramePassThirtyTwoBits) {
  // Each of the four positions covers 2592 x 1944 / 4 = 1259712 samples. At 4095 each that is
  // 5158520640, more than a 32-bit unsigned value holds.
  const int w = 2592, h = 1944;
  std::vector<uint16_t> f(static_cast<size_t>(w) * h, 4095);
  const BayerSums s = SumBayerPositions(RawFrame::Samples(f.data(), w, h), RECT{0, 0, w, h});
  for (const auto& row : s.sum)
    for (int64_t v : row) EXPECT_EQ(v, int64_t{w} * h / 4 * 4095);
}

// Rows far wider than a sensor (sums go by runs of columns): every parity counted once,
// each at full 16-bit scale, from even and odd starts and ends.
TEST(DarvHistogram, RegionSumsOfVeryWideRowsKeepParityAndScale) {
  // Odd columns hold 65535 and even columns hold 1 + y, so a parity counted twice, missed or
  // swapped changes the sums.
  const int w = 70001, h = 3;
  std::vector<uint16_t> f(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(x & 1 ? 65535 : 1 + y);
  const RawFrame frame = RawFrame::Samples(f.data(), w, h);
  // The regions start and end on both parities. Two of them have widths of 65537 and 32769, one
  // past powers of two. The expected sums come from a plain loop over the same region.
  for (const RECT& region : {RECT{0, 0, w, h}, RECT{3, 1, 69998, 3}, RECT{1, 0, 65538, 2}, RECT{2, 0, 32771, 1}}) {
    int64_t expected[2][2] = {};
    for (int y = region.top; y < region.bottom; ++y)
      for (int x = region.left; x < region.right; ++x) expected[y & 1][x & 1] += f[static_cast<size_t>(y) * w + x];
    const BayerSums s = SumBayerPositions(frame, region);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c)
        EXPECT_EQ(s.sum[r][c], expected[r][c]) << region.left << ".." << region.right << " " << r << c;
  }
}

}  // namespace
}  // namespace tesk::darv
