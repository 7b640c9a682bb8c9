// The 12-bit pipeline: unpacking as the firmware packs, the demosaic and the video and
// quarter-frame arrangements on hand-computed fixtures, and the tone step at the end.
#include "drivers/common/pipeline12.h"

#include <gtest/gtest.h>

#include <mutex>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "simulator/quor_stream.h"

namespace tesk::darv {
namespace {

// Tone tables that keep the 12-bit values visible in the bytes.
std::vector<int32_t> LowByteTone() {
  std::vector<int32_t> t(4096);
  for (int i = 0; i < 4096; ++i) t[i] = i & 0xFF;
  return t;
}

std::vector<uint8_t> Process(const std::vector<uint16_t>& samples, int w, int h, Arrangement a,
                         const int32_t* tone, bool flipH = false, bool flipV = false) {
  const ImageSize size = ArrangedSize(a, w, h);
  std::vector<uint8_t> bgr(static_cast<size_t>(size.width) * size.height * 3, 0xEE);
  Pipeline12Settings s;
  s.tone = tone;
  s.flipH = flipH;
  s.flipV = flipV;
  RunPipeline12(samples.data(), w, h, a, s, bgr.data());
  return bgr;
}

TEST(QuorPipeline, UnpacksWhatTheFirmwarePacks) {
  const uint8_t packed[6] = {0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56};
  uint16_t out[4];
  UnpackTwelveBit(packed, 4, out);
  EXPECT_EQ(out[0], 0xABD);
  EXPECT_EQ(out[1], 0xEFC);
  EXPECT_EQ(out[2], 0x124);
  EXPECT_EQ(out[3], 0x563);
  uint16_t halved[2];
  UnpackTwelveBitHalving(packed, 4, halved);
  EXPECT_EQ(halved[0], (0xABD + 0x124) / 2);
  EXPECT_EQ(halved[1], (0xEFC + 0x563) / 2);

  std::mt19937 rng(7);
  std::vector<uint16_t> samples(1000);
  for (auto& v : samples) v = static_cast<uint16_t>(rng() & 0xFFF);
  std::vector<uint8_t> bytes(samples.size() * 3 / 2);
  sim::PackTwelveBit(samples.data(), samples.size(), bytes.data());
  std::vector<uint16_t> back(samples.size());
  UnpackTwelveBit(bytes.data(), samples.size(), back.data());
  EXPECT_EQ(back, samples);
}

TEST(QuorPipeline, UniformColourIsExactUnderEveryFlip) {
  const int w = 8, h = 6;
  std::vector<uint16_t> mosaic(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mosaic[y * w + x] = (y & 1) + (x & 1) == 0 ? 1000 : (y & 1) + (x & 1) == 1 ? 2000 : 3000;
  std::vector<int32_t> tone(4096);
  for (int i = 0; i < 4096; ++i) tone[i] = i * 255 / 4095;
  for (int flip = 0; flip < 4; ++flip) {
    const std::vector<uint8_t> bgr = Process(mosaic, w, h, Arrangement::Mosaic, tone.data(), flip & 1, flip & 2);
    for (size_t i = 0; i < bgr.size(); i += 3) {
      ASSERT_EQ(bgr[i], 3000 * 255 / 4095) << flip << " " << i;
      ASSERT_EQ(bgr[i + 1], 2000 * 255 / 4095) << flip << " " << i;
      ASSERT_EQ(bgr[i + 2], 1000 * 255 / 4095) << flip << " " << i;
    }
  }
}

TEST(QuorPipeline, VideoFieldGivesThreeRowsForEveryTwo) {
  // Rows: red-green, green-blue, red-green, green-blue; pairs (even, odd column).
  const std::vector<uint16_t> field = {100, 200, 300, 400, 500, 600, 700, 800,
                                       900, 1000, 1100, 1200, 1300, 1400, 1500, 1600};
  // Expected (red, green, blue) per output pixel, hand-computed from the rules.
  const int expected[6][2][3] = {
      {{100, 200, 600}, {300, 400, 800}},      // first row: blue from the row below
      {{366, 400, 600}, {566, 600, 800}},      // green-blue row, upper of its two
      {{633, 666, 600}, {833, 866, 800}},      // green-blue row, lower of its two
      {{900, 1000, 1000}, {1100, 1200, 1200}}, // red-green row: blue from above and below
      {{900, 1200, 1400}, {1100, 1400, 1600}}, // last row, twice
      {{900, 1200, 1400}, {1100, 1400, 1600}},
  };
  const std::vector<int32_t> tone = LowByteTone();
  ASSERT_EQ(ArrangedSize(Arrangement::Video, 4, 4), (ImageSize{2, 6}));
  ASSERT_EQ(ArrangedSize(Arrangement::Video, 2592, 640), (ImageSize{1296, 960}));
  for (int flip = 0; flip < 4; ++flip) {
    const bool fh = flip & 1, fv = flip & 2;
    const std::vector<uint8_t> bgr = Process(field, 4, 4, Arrangement::Video, tone.data(), fh, fv);
    for (int y = 0; y < 6; ++y)
      for (int c = 0; c < 2; ++c) {
        const uint8_t* p = &bgr[((fv ? 5 - y : y) * 2 + (fh ? 1 - c : c)) * 3];
        EXPECT_EQ(p[2], expected[y][c][0] & 0xFF) << flip << " row " << y << " pair " << c;
        EXPECT_EQ(p[1], expected[y][c][1] & 0xFF) << flip << " row " << y << " pair " << c;
        EXPECT_EQ(p[0], expected[y][c][2] & 0xFF) << flip << " row " << y << " pair " << c;
      }
  }
}

TEST(QuorPipeline, QuarterFramePairsShowTwoColours) {
  const std::vector<uint16_t> row = {10, 20, 30, 40};
  const std::vector<int32_t> tone = LowByteTone();
  const std::vector<uint8_t> redGreen = Process(row, 4, 1, Arrangement::QuarterRedGreen, tone.data());
  EXPECT_EQ(redGreen, (std::vector<uint8_t>{0, 20, 10, 0, 20, 10, 0, 40, 30, 0, 40, 30}));
  const std::vector<uint8_t> greenBlue = Process(row, 4, 1, Arrangement::QuarterGreenBlue, tone.data(), true);
  EXPECT_EQ(greenBlue, (std::vector<uint8_t>{40, 30, 0, 40, 30, 0, 20, 10, 0, 20, 10, 0}));
}

TEST(QuorPipeline, InteriorAgreesWithTheLibraryDemosaic) {
  // A smooth gradient: the 12-bit demosaic against OpenCV's 16-bit one, compared on the
  // 12-bit scale through a tone table that keeps the top eight bits.
  const int w = 64, h = 48;
  cv::Mat raw(h, w, CV_16UC1);
  std::vector<uint16_t> samples(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int colour = (y & 1) + (x & 1);  // 0 red, 1 green, 2 blue
      const double v = colour == 0 ? 400 + 40.0 * x : colour == 1 ? 300 + 50.0 * y : 3800 - 30.0 * x - 10.0 * y;
      samples[y * w + x] = static_cast<uint16_t>(v);
      raw.at<uint16_t>(y, x) = static_cast<uint16_t>(v);
    }
  std::vector<int32_t> tone(4096);
  for (int i = 0; i < 4096; ++i) tone[i] = i >> 4;
  const std::vector<uint8_t> ours = Process(samples, w, h, Arrangement::Mosaic, tone.data());
  cv::Mat reference;
  cv::cvtColor(raw, reference, cv::COLOR_BayerBG2BGR);  // R G / G B from the top-left
  for (int y = 2; y < h - 2; ++y)
    for (int x = 2; x < w - 2; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(ours[(y * w + x) * 3 + c], reference.at<cv::Vec3w>(y, x)[c] >> 4, 2)
            << x << "," << y << " channel " << c;
}

TEST(QuorPipeline, NeutralSettingsAndGreyStayAsTheyAre) {
  Processing12 p;
  ASSERT_TRUE(p.Open());
  Mutex lock;
  const int w = 16, h = 8;
  std::vector<uint16_t> grey(w * h, 2345), colour(w * h);
  for (int i = 0; i < w * h; ++i) colour[i] = static_cast<uint16_t>((i * 97) % 4096);
  auto run = [&](const std::vector<uint16_t>& in) {
    std::vector<uint8_t> out(w * h * 3);
    std::lock_guard l(lock);
    RunPipeline12(in.data(), w, h, Arrangement::Mosaic, p.SettingsLocked(), out.data());
    return out;
  };
  const std::vector<uint8_t> plain = run(colour);
  ASSERT_EQ(p.SetContrast(0, lock), CAM_OK);
  ASSERT_EQ(p.SetSaturation(0.5f, lock), CAM_OK);  // S = 4096
  EXPECT_EQ(p.Saturation(), 4096);
  EXPECT_EQ(run(colour), plain);
  for (float s : {0.0f, 0.2f, 0.9f, 1.0f}) {
    ASSERT_EQ(p.SetSaturation(s, lock), CAM_OK);
    for (float c : {0.0f, 0.5f, -0.5f}) {
      ASSERT_EQ(p.SetContrast(c, lock), CAM_OK);
      const std::vector<uint8_t> out = run(grey);
      for (size_t i = 0; i < out.size(); i += 3) {
        ASSERT_EQ(out[i], out[i + 1]) << s << " " << c;
        ASSERT_EQ(out[i], out[i + 2]) << s << " " << c;
      }
    }
  }
  // Gamma acts in the tone step, the last one: v becomes 255 (v / 4095)^gamma.
  ASSERT_EQ(p.SetSaturation(0.5f, lock), CAM_OK);
  ASSERT_EQ(p.SetContrast(0, lock), CAM_OK);
  ASSERT_EQ(p.SetGamma(2.0f, lock), CAM_OK);
  EXPECT_EQ(run(grey)[0], static_cast<int>(255 * std::pow(2345 / 4095.0, 2.0)));
  ASSERT_EQ(p.SetGamma(1.0f, lock), CAM_OK);
  ASSERT_EQ(p.SetLut(0.5f, 0.25f, 0.75f, 0.8f, lock), CAM_OK);
  // X1 = 2047, Y1 = 1023: below X1 the curve is Y1 i / X1.
  EXPECT_EQ(run(std::vector<uint16_t>(w * h, 1000))[0], static_cast<int>(255 * ((1023 * 1000 / 2047) / 4095.0)));
  EXPECT_EQ(p.SetLut(0.5f, 0.5f, 0.5f, 0.6f, lock), CAM_E_INVALID_ARG);
  EXPECT_EQ(p.SetLut(0.5f, 0.5f, 1.1f, 0.6f, lock), CAM_E_OUT_OF_RANGE);
  EXPECT_EQ(p.SetGamma(0.004f, lock), CAM_E_OUT_OF_RANGE);
}

}  // namespace
}  // namespace tesk::darv
