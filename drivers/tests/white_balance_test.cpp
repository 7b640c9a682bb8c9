// Colour temperature setting and the one-shot white balance, driven by a camera model:
// raw value = scene grey x colour cast of the channel x sensor gain of the channel.
#include "drivers/common/white_balance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "drivers/common/black_body.h"
#include "drivers/common/pipeline8.h"

namespace tesk::darv {
namespace {

constexpr BayerCell kQuorCell = {0, 1, 1, 2};  // R G / G B

// The cases pin down KelvinFromSetter: values strictly between -1 and 1 mean off and store 0; 3000
// to 9000 is accepted and truncated, so 6500.7 stores 6500; 9000.5 is refused although truncation
// would give 9000, so the range test runs on the float; 1, -1, 2999, 9001, NaN and both infinities
// are refused.
TEST(DarvWhiteBalance, KelvinSetterRule) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    CAM_RESULT expected;
    int stored;
  } cases[] = {
      {0.5f, CAM_OK, 0},     {0.0f, CAM_OK, 0},         {-0.9f, CAM_OK, 0},
      {3000.0f, CAM_OK, 3000}, {6500.7f, CAM_OK, 6500}, {9000.0f, CAM_OK, 9000},
      {2999.0f, CAM_E_OUT_OF_RANGE, -1}, {9001.0f, CAM_E_OUT_OF_RANGE, -1},
      {9000.5f, CAM_E_OUT_OF_RANGE, -1}, {1.0f, CAM_E_OUT_OF_RANGE, -1},
      {-1.0f, CAM_E_OUT_OF_RANGE, -1},   {nan, CAM_E_OUT_OF_RANGE, -1},
      {inf, CAM_E_OUT_OF_RANGE, -1},     {-inf, CAM_E_OUT_OF_RANGE, -1},
  };
  for (const auto& c : cases) {
    // Starts at -1, so a refused call is seen to leave the output untouched.
    int stored = -1;
    EXPECT_EQ(KelvinFromSetter(c.value, &stored), c.expected) << c.value;
    EXPECT_EQ(stored, c.stored) << c.value;
  }
}

// A temperature of 0 gives equal channels, a neutral target; any other temperature reads the
// black-body row 1000 K lower, with rows 100 K apart, so 5000 reads row 30 (4000 K) and 3050 reads
// 2050 K, the integer mean of rows 10 and 11.
TEST(DarvWhiteBalance, TargetReadsTheRowAThousandKelvinBelow) {
  const TargetColour off = WhiteBalanceTarget(0);
  EXPECT_EQ(off.red, 1);
  EXPECT_EQ(off.green, 1);
  EXPECT_EQ(off.blue, 1);

  const BlackBodyColour k4000 = BlackBodyRow(30);
  const TargetColour t5000 = WhiteBalanceTarget(5000);
  EXPECT_EQ(t5000.red, k4000.red);
  EXPECT_EQ(t5000.green, k4000.green);
  EXPECT_EQ(t5000.blue, k4000.blue);
  EXPECT_LT(t5000.blue, 206);  // warmer than the 5000 K row (255, 228, 206)

  // 3050 lies halfway between the 2000 K and 2100 K rows.
  const BlackBodyColour a = BlackBodyRow(10), b = BlackBodyRow(11);
  const TargetColour t3050 = WhiteBalanceTarget(3050);
  EXPECT_EQ(t3050.red, (a.red + b.red) / 2);
  EXPECT_EQ(t3050.green, (a.green + b.green) / 2);
  EXPECT_EQ(t3050.blue, (a.blue + b.blue) / 2);
  // With equal greens the midpoint check would pass even if either row were taken unblended.
  EXPECT_NE(a.green, b.green);
}

// Linear sensor: green sites respond with castGreen and take no gain, red and blue sites take cast
// times gain, so a white balance result can be checked by capturing again with it.
struct CameraModel {
  BayerCell layout;
  bool twelveBit;
  double castRed, castGreen, castBlue;  // sensor response per channel at gain 1
  double grey;                          // scene level at unit response

  // A grey scene through the current gains; a little structure so the means are not
  // single values.
  RawFrame Capture(const WhiteBalanceGains& gains, int w, int h) {
    const BayerSite r = RedSite(layout), b = BlueSite(layout);
    // Capture refills these member buffers and builds the RawFrame on their data, so a later
    // Capture on the same model writes over the storage an earlier frame was built on.
    bytes.assign(static_cast<size_t>(w) * h, 0);
    samples.assign(static_cast<size_t>(w) * h, 0);
    const int top = twelveBit ? 4095 : 255;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double response = castGreen;
        if ((y & 1) == r.row && (x & 1) == r.column) response = castRed * gains.red;
        if ((y & 1) == b.row && (x & 1) == b.column) response = castBlue * gains.blue;
        // Each 2x2 cell sees one level, grey times 1.0, 1.05 or 1.10, shared by its four colours;
        // for x = 2, y = 0 the index is (1 + 0) % 3 = 1, giving 1.05 x grey.
        const double scene = grey * (1.0 + 0.05 * ((x / 2 + y / 2) % 3));
        const long v = std::lround(std::min<double>(top, scene * response));
        // Clamped again because a 12-bit value can reach 4095; only 8-bit models return this
        // buffer.
        bytes[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::min<long>(v, 255));
        samples[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(v);
      }
    return twelveBit ? RawFrame::Samples(samples.data(), w, h) : RawFrame::Bytes(bytes.data(), w, h);
  }
  // Mean of each colour over the frame: red, green, blue.
  std::array<double, 3> Means(const RawFrame& f) const {
    const BayerSite r = RedSite(layout), b = BlueSite(layout);
    // Sums per 2x2 position; in an even-sized frame each position holds the same count, so the
    // ratios the tests compare equal those of means.
    const BayerSums s = SumBayerPositions(f, RECT{0, 0, f.width, f.height});
    const double red = static_cast<double>(s.sum[r.row][r.column]);
    const double blue = static_cast<double>(s.sum[b.row][b.column]);
    const double green = static_cast<double>(s.sum[r.row][b.column] + s.sum[b.row][r.column]) / 2.0;
    return {red, green, blue};
  }
  std::vector<uint8_t> bytes = {};
  std::vector<uint16_t> samples = {};
};

// From gains 1.5 and 2.0, one call must bring the red/green and blue/green ratios to the target's
// within 0.01; the model is linear in gain, so one correction suffices.
TEST(DarvWhiteBalance, NeutralGreyTakesTheTargetColourInEveryFamily) {
  const struct {
    const char* name;
    CameraModel camera;
  } cameras[] = {
      {"Welk", {kWelkBayer, false, 0.6, 1.0, 0.8, 120}},
      {"Tarn", {kTarnBayer, false, 1.3, 1.0, 0.55, 100}},
      {"Quor", {kQuorCell, true, 0.45, 1.0, 0.7, 2000}},
  };
  const int w = 64, h = 48;
  for (auto c : cameras) {
    for (int kelvin : {0, 3050, 5000, 6500, 9000}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(kelvin));
      const WhiteBalanceGains start{1.5, 2.0};
      WhiteBalanceGains gains;
      ASSERT_EQ(ComputeWhiteBalance(c.camera.Capture(start, w, h), RECT{0, 0, w, h}, c.camera.layout, kelvin,
                                    start, &gains),
                CAM_OK);
      const auto means = c.camera.Means(c.camera.Capture(gains, w, h));
      const TargetColour t = WhiteBalanceTarget(kelvin);
      EXPECT_NEAR(means[0] / means[1], static_cast<double>(t.red) / t.green, 0.01);
      EXPECT_NEAR(means[2] / means[1], static_cast<double>(t.blue) / t.green, 0.01);
    }
  }
}

// The result is relative to the gains the frame was taken with: red comes out as 90 x (1/1.25) x
// 1.25 = 90, equal to green, so the red gain stays 1.25 rather than becoming 1.
TEST(DarvWhiteBalance, GreyFrameWithoutTemperatureKeepsTheGains) {
  CameraModel grey{kTarnBayer, false, 1.0, 1.0, 1.0, 90};
  const WhiteBalanceGains start{1.25, 0.75};
  // At these gains the scene comes out grey: the red and blue responses cancel them.
  grey.castRed = 1.0 / start.red;
  grey.castBlue = 1.0 / start.blue;
  WhiteBalanceGains out;
  ASSERT_EQ(ComputeWhiteBalance(grey.Capture(start, 16, 16), RECT{0, 0, 16, 16}, kTarnBayer, 0, start, &out),
            CAM_OK);
  EXPECT_DOUBLE_EQ(out.red, start.red);
  EXPECT_DOUBLE_EQ(out.blue, start.blue);
}

// Both regions span 24 by 24; red sits behind a cast of 0.5 at gain 1, so it needs a gain of about
// 2.0 whether the region starts on an even or an odd site.
TEST(DarvWhiteBalance, RegionParityIsAbsolute) {
  // A region starting at an odd row and column reads the same colours as one at 0, 0.
  CameraModel c{kWelkBayer, false, 0.5, 1.0, 0.8, 150};
  const WhiteBalanceGains start{1.0, 1.0};
  const RawFrame f = c.Capture(start, 32, 32);
  WhiteBalanceGains even, odd;
  ASSERT_EQ(ComputeWhiteBalance(f, RECT{0, 0, 24, 24}, kWelkBayer, 0, start, &even), CAM_OK);
  ASSERT_EQ(ComputeWhiteBalance(f, RECT{1, 1, 25, 25}, kWelkBayer, 0, start, &odd), CAM_OK);
  EXPECT_NEAR(even.red, 2.0, 0.05);
  EXPECT_NEAR(odd.red, even.red, 0.05);
  EXPECT_NEAR(odd.blue, even.blue, 0.05);
}

// Each case must give CAM_E_INVALID_ARG: an all-zero frame, a colour with zero response, a red
// mean of 0.75 counted as dark, a single-pixel region and one right of the frame; the output
// preset to -3 and -4 shows nothing is written.
TEST(DarvWhiteBalance, DarkRegionIsRefusedAndChangesNothing) {
  const int w = 16, h = 16;
  const struct {
    const char* name;
    CameraModel camera;
    RECT region;
  } cases[] = {
      {"black frame", {kWelkBayer, false, 1, 1, 1, 0}, {0, 0, w, h}},
      {"no blue", {kTarnBayer, false, 1, 1, 0, 100}, {0, 0, w, h}},
      {"red mean 0.75", {kQuorCell, true, 0.0024, 1, 1, 200}, {4, 4, 8, 8}},
      {"one pixel", {kWelkBayer, false, 1, 1, 1, 100}, {2, 2, 3, 3}},
      {"outside the frame", {kWelkBayer, false, 1, 1, 1, 100}, {w, 0, w + 8, 8}},
  };
  for (auto c : cases) {
    const WhiteBalanceGains start{1.0, 1.0};
    WhiteBalanceGains out{-3.0, -4.0};
    EXPECT_EQ(ComputeWhiteBalance(c.camera.Capture(start, w, h), c.region, c.camera.layout, 0, start, &out),
              CAM_E_INVALID_ARG)
        << c.name;
    EXPECT_EQ(out.red, -3.0) << c.name;
    EXPECT_EQ(out.blue, -4.0) << c.name;
  }
}

// Nonzero temperatures outside 3000 to 9000 and current gains that are NaN, infinite or zero give
// CAM_E_OUT_OF_RANGE, a code apart from the dark-region refusals.
TEST(DarvWhiteBalance, OutOfRangeInputsAreRefused) {
  CameraModel c{kWelkBayer, false, 1, 1, 1, 100};
  const WhiteBalanceGains ok{1.0, 1.0};
  const RawFrame f = c.Capture(ok, 8, 8);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    int kelvin;
    WhiteBalanceGains current;
  } cases[] = {{2999, ok}, {9001, ok}, {-1, ok}, {0, {nan, 1.0}}, {0, {1.0, INFINITY}}, {0, {0.0, 1.0}}};
  for (const auto& k : cases) {
    WhiteBalanceGains out{-3.0, -4.0};
    EXPECT_EQ(ComputeWhiteBalance(f, RECT{0, 0, 8, 8}, kWelkBayer, k.kelvin, k.current, &out),
              CAM_E_OUT_OF_RANGE)
        << k.kelvin;
    EXPECT_EQ(out.red, -3.0);
  }
}

}  // namespace
}  // namespace tesk::darv
