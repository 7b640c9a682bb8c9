// The 8-bit frame pipeline: demosaic rules at every site and border, mirroring, tone,
// contrast and saturation.
#include "drivers/common/pipeline8.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

namespace tesk::darv {
namespace {

struct Layout {
  const char* name;
  BayerCell bayer;
};
const Layout kLayouts[] = {{"Welk", kWelkBayer}, {"Tarn", kTarnBayer}, {"Quor", {0, 1, 1, 2}}};

// The rules written out literally, with the first and last column rules as stated
// (single right neighbour, right diagonal pair, green from right and the vertical mean).
std::array<int, 3> Reference(const std::vector<uint8_t>& raw, int w, int h, const BayerCell& bayer,
                             int x, int y) {
  auto P = [&](int xx, int yy) {
    if (yy < 0) yy = 1;
    if (yy >= h) yy = h - 2;
    return static_cast<int>(raw[static_cast<size_t>(yy) * w + xx]);
  };
  auto colour = [&](int xx, int yy) { return bayer[((yy & 1) * 2) + (xx & 1)]; };
  const bool first = x == 0, last = x == w - 1;
  const int side = first ? x + 1 : x - 1;  // the one horizontal neighbour at a border
  int diag, horizontal, vertical = (P(x, y - 1) + P(x, y + 1)) / 2;
  if (first || last) {
    diag = (P(side, y - 1) + P(side, y + 1)) / 2;
    horizontal = P(side, y);
  } else {
    diag = (P(x - 1, y - 1) + P(x + 1, y - 1) + P(x - 1, y + 1) + P(x + 1, y + 1)) / 4;
    horizontal = (P(x - 1, y) + P(x + 1, y)) / 2;
  }
  std::array<int, 3> rgb{};
  const int c = colour(x, y);
  if (c != 1) {
    rgb[c] = P(x, y);
    rgb[2 - c] = diag;
    rgb[1] = (first || last) ? (P(side, y) + vertical) / 2
                             : (P(x - 1, y) + P(x + 1, y) + P(x, y - 1) + P(x, y + 1)) / 4;
  } else {
    rgb[1] = (P(x, y) + diag) / 2;
    rgb[colour(x + 1, y)] = horizontal;
    rgb[colour(x, y + 1)] = vertical;
  }
  return rgb;
}

TEST(DarvPipeline8, DemosaicFollowsTheRulesAtEverySiteAndBorder) {
  std::mt19937 rng(7);
  for (const Layout& layout : kLayouts) {
    for (int flip = 0; flip < 4; ++flip) {
      SCOPED_TRACE(std::string(layout.name) + " flip " + std::to_string(flip));
      const int w = 8, h = 6;
      std::vector<uint8_t> raw(w * h);
      for (auto& v : raw) v = static_cast<uint8_t>(rng());
      std::vector<uint8_t> bgr(w * h * 3);
      const bool H = flip & 1, V = flip & 2;
      Demosaic8(raw.data(), w, h, layout.bayer, H, V, bgr.data());
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const auto rgb = Reference(raw, w, h, layout.bayer, x, y);
          const int ox = H ? w - 1 - x : x, oy = V ? h - 1 - y : y;
          const uint8_t* p = &bgr[(static_cast<size_t>(oy) * w + ox) * 3];
          EXPECT_EQ(p[0], rgb[2]) << "blue at " << x << "," << y;
          EXPECT_EQ(p[1], rgb[1]) << "green at " << x << "," << y;
          EXPECT_EQ(p[2], rgb[0]) << "red at " << x << "," << y;
        }
      }
    }
  }
}

TEST(DarvPipeline8, HandComputedCornerOfAWelkFrame) {
  // G R G R / B G B G / G R G R / B G B G, values chosen so the means are easy.
  const int w = 4, h = 4;
  const std::vector<uint8_t> raw = {100, 200, 104, 208,  //
                                    40,  80,  44,  84,   //
                                    108, 216, 112, 224,  //
                                    48,  88,  52,  92};
  std::vector<uint8_t> bgr(w * h * 3);
  Demosaic8(raw.data(), w, h, kWelkBayer, false, false, bgr.data());
  // (0,0) green site, first row and column: above = row 1; diagonals = right pair of row 1
  // twice: (80 + 80) / 2 = 80; green = (100 + 80) / 2 = 90; red = right = 200; blue =
  // (40 + 40) / 2 = 40.
  EXPECT_EQ(bgr[0], 40);
  EXPECT_EQ(bgr[1], 90);
  EXPECT_EQ(bgr[2], 200);
  // (1,0) red site: green = (100 + 104 + 80 + 80) / 4 = 91; blue = (40 + 44 + 40 + 44) / 4 = 42.
  EXPECT_EQ(bgr[3], 42);
  EXPECT_EQ(bgr[4], 91);
  EXPECT_EQ(bgr[5], 200);
  // (3,3) last row and column, green site: below = row 2; diagonal = (112 + 112) / 2;
  // green = (92 + 112) / 2 = 102; blue = left 52; red = (224 + 224) / 2 = 224.
  const uint8_t* p = &bgr[(3 * w + 3) * 3];
  EXPECT_EQ(p[0], 52);
  EXPECT_EQ(p[1], 102);
  EXPECT_EQ(p[2], 224);
}

TEST(DarvPipeline8, UniformColourIsExactEverywhereUnderEveryFlip) {
  for (const Layout& layout : kLayouts) {
    const int w = 16, h = 10;
    const uint8_t colour[3] = {201, 117, 33};  // red, green, blue
    std::vector<uint8_t> raw(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) raw[y * w + x] = colour[layout.bayer[(y & 1) * 2 + (x & 1)]];
    for (int flip = 0; flip < 4; ++flip) {
      std::vector<uint8_t> bgr(w * h * 3), copy = raw;
      RunPipeline8(copy.data(), w, h, layout.bayer, PipelineSettings{nullptr, 0, nullptr, bool(flip & 1), bool(flip & 2)}, bgr.data());
      for (size_t i = 0; i < bgr.size(); i += 3) {
        ASSERT_EQ(bgr[i], 33) << layout.name << " flip " << flip;
        ASSERT_EQ(bgr[i + 1], 117);
        ASSERT_EQ(bgr[i + 2], 201);
      }
    }
  }
}

TEST(DarvPipeline8, SmoothGradientInteriorMatchesOpenCv) {
  const struct {
    const Layout* layout;
    int code;
  } cases[] = {{&kLayouts[0], cv::COLOR_BayerGB2BGR}, {&kLayouts[1], cv::COLOR_BayerRG2BGR}};
  for (const auto& c : cases) {
    const int w = 64, h = 48;
    cv::Mat raw(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int colour = c.layout->bayer[(y & 1) * 2 + (x & 1)];
        const int v[3] = {40 + 2 * x, 30 + 3 * y, 200 - x - y};
        raw.at<uint8_t>(y, x) = static_cast<uint8_t>(v[colour]);
      }
    cv::Mat ours(h, w, CV_8UC3), theirs;
    Demosaic8(raw.data, w, h, c.layout->bayer, false, false, ours.data);
    cv::cvtColor(raw, theirs, c.code);
    for (int y = 2; y < h - 2; ++y)
      for (int x = 2; x < w - 2; ++x)
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_NEAR(ours.at<cv::Vec3b>(y, x)[ch], theirs.at<cv::Vec3b>(y, x)[ch], 2)
              << c.layout->name << " at " << x << "," << y << " channel " << ch;
  }
}

TEST(DarvPipeline8, LutAndToneTables) {
  std::array<int32_t, 256> lut{};
  ASSERT_TRUE(BuildLutCurve(0, 0, 1, 1, &lut));
  for (int i = 0; i < 256; ++i) EXPECT_EQ(lut[i], i);
  auto tone = BuildToneTable(lut, 1.0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(tone[i], i);
  EXPECT_EQ(tone[256], 255);
  EXPECT_EQ(tone[65535], 255);

  // Through (0,0), (51,102), (204,153), (255,255).
  ASSERT_TRUE(BuildLutCurve(0.2f, 0.4f, 0.8f, 0.6f, &lut));
  EXPECT_EQ(lut[0], 0);
  EXPECT_EQ(lut[51], 102);
  EXPECT_EQ(lut[25], 102 * 25 / 51);
  EXPECT_EQ(lut[100], 102 + 51 * 49 / 153);
  EXPECT_EQ(lut[204], 153);
  EXPECT_EQ(lut[230], 153 + 26 * 102 / 51);
  EXPECT_EQ(lut[255], 255);
  // X1 = 0 starts the curve at Y1.
  ASSERT_TRUE(BuildLutCurve(0, 0.2f, 1, 1, &lut));
  EXPECT_EQ(lut[0], 51);
  EXPECT_FALSE(BuildLutCurve(-0.1f, 0, 1, 1, &lut));
  EXPECT_FALSE(BuildLutCurve(0, 0, 1.1f, 1, &lut));
  EXPECT_FALSE(BuildLutCurve(0, std::nanf(""), 1, 1, &lut));

  ASSERT_TRUE(BuildLutCurve(0, 0, 1, 1, &lut));
  tone = BuildToneTable(lut, 2.0);
  EXPECT_EQ(tone[128], static_cast<int>(255 * (128 / 255.0) * (128 / 255.0)));
  EXPECT_EQ(tone[255], 255);
}

TEST(DarvPipeline8, ContrastCurveAroundTheMean) {
  // c = 50, mean 100: b = truncate(0.5 · 155) = 77; d(i) = 77 · |i − 100| / 100.
  auto curve = BuildContrastCurve(50, 100);
  EXPECT_EQ(curve[100], 100);
  EXPECT_EQ(curve[0], 0);           // 0 − 77 clamps at 0
  EXPECT_EQ(curve[50], 50 - 38);    // d = 3850 / 100 = 38
  EXPECT_EQ(curve[200], 255);       // 200 + 77 clamps at 255
  EXPECT_EQ(curve[150], 150 + 38);
  // Negative contrast pulls toward the mean and never past it.
  curve = BuildContrastCurve(-100, 100);
  EXPECT_EQ(curve[0], 100);
  EXPECT_EQ(curve[255], 100);
  EXPECT_EQ(curve[60], std::min(100, 60 + 155 * 40 / 100));
}

TEST(DarvPipeline8, NeutralSettingsAndGreyFramesStayAsTheyAre) {
  std::mt19937 rng(3);
  const int w = 12, h = 8;
  std::vector<uint8_t> raw(w * h);
  for (auto& v : raw) v = static_cast<uint8_t>(rng());
  std::vector<uint8_t> plain(w * h * 3), shaped(w * h * 3);
  Demosaic8(raw.data(), w, h, kWelkBayer, false, false, plain.data());
  auto neutral = BuildSaturationTables(256);
  std::vector<uint8_t> copy = raw;
  RunPipeline8(copy.data(), w, h, kWelkBayer, PipelineSettings{nullptr, 0, neutral.get(), false, false},
               shaped.data());
  EXPECT_EQ(plain, shaped);

  // A uniform grey frame stays grey at any saturation, with and without contrast.
  for (int S : {1, 100, 256, 400, 511}) {
    for (int c : {0, 60, -60}) {
      std::vector<uint8_t> grey(w * h, static_cast<uint8_t>(37 + S % 200));
      auto sat = BuildSaturationTables(S);
      std::vector<uint8_t> out(w * h * 3);
      RunPipeline8(grey.data(), w, h, kTarnBayer, PipelineSettings{nullptr, c, sat.get(), false, false},
                   out.data());
      for (size_t i = 0; i < out.size(); i += 3) {
        ASSERT_EQ(out[i], out[i + 1]) << "S " << S << " c " << c;
        ASSERT_EQ(out[i + 1], out[i + 2]);
      }
    }
  }

  // A black frame takes mean 1 for its contrast (no division by zero).
  std::vector<uint8_t> black(w * h, 0), out(w * h * 3);
  RunPipeline8(black.data(), w, h, kWelkBayer, PipelineSettings{nullptr, 100, nullptr, false, false},
               out.data());
  for (uint8_t v : out) ASSERT_EQ(v, 0);
}

TEST(DarvPipeline8, SaturationScalesAwayFromGrey) {
  // S = 511 doubles the distance from the pixel's grey level (clamped); S = 1 removes it.
  auto full = BuildSaturationTables(511);
  auto none = BuildSaturationTables(1);
  const int w = 4, h = 4;
  const uint8_t colour[3] = {150, 100, 50};
  std::vector<uint8_t> raw(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) raw[y * w + x] = colour[kWelkBayer[(y & 1) * 2 + (x & 1)]];
  std::vector<uint8_t> out(w * h * 3), copy = raw;
  RunPipeline8(copy.data(), w, h, kWelkBayer, PipelineSettings{nullptr, 0, full.get(), false, false},
               out.data());
  // m = 100; scale[x] = 511x >> 8; L = 100 − (511·100 >> 8) = −99.
  EXPECT_EQ(out[2], std::clamp((511 * 150 >> 8) - 99, 0, 255));
  EXPECT_EQ(out[1], (511 * 100 >> 8) - 99);
  EXPECT_EQ(out[0], std::clamp((511 * 50 >> 8) - 99, 0, 255));
  copy = raw;
  RunPipeline8(copy.data(), w, h, kWelkBayer, PipelineSettings{nullptr, 0, none.get(), false, false},
               out.data());
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[1], 100);
  EXPECT_EQ(out[2], 100);
}

}  // namespace
}  // namespace tesk::darv
