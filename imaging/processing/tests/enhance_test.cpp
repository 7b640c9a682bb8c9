/*
 * Checks the enhancement operations on grey planar images against library references, brute-force
 * sums or measurable properties. RunGrey wraps one plane as a source, runs an operation into a
 * same-shaped target, expects it to return 1 and hands back a copy of the result. ToUnit scales
 * bytes to floats in 0..1 for the tests that call the proc functions directly on a CImageMatrix.
 * The checks cover identity parameters, detail measured with the Laplacian, a whitening oracle
 * built on cv::dft, background flattening, the full-range stretch, and hue and saturation kept
 * when a colour image is stretched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <opencv2/imgproc.hpp>

#include "imaging/hsv_planes.h"
#include "imaging/processing/enhance_kernels.h"
#include "imaging/processing/planar_ops.h"
#include "imaging/processing/tests/test_images.h"

namespace tesk {
namespace {

using testing::ImageFromPlanes;
using testing::MaxAbsDiff;
using testing::PlaneMat;
using testing::RandomBytes;

// Runs a grey-image operation and returns the target's plane.
template <typename Op>
cv::Mat RunGrey(const cv::Mat& plane, Op op) {
  auto source = ImageFromPlanes({plane});
  CPlanarImage target(*source);
  EXPECT_EQ(op(*source, target), 1);
  // The clone gives the result its own storage, since target goes out of scope when the function
  // returns.
  return PlaneMat(target, 0).clone();
}

cv::Mat ToUnit(const cv::Mat& bytes) {
  cv::Mat f;
  // 0.003921569 is 1 / 255, so bytes 0..255 map to 0..1.
  bytes.convertTo(f, CV_32F, 0.003921569);
  return f;
}

TEST(SphericalAberration, UnitGainsAndExponentReproduceTheImage) {
  for (cv::Size size : {cv::Size(77, 53), cv::Size(64, 64), cv::Size(5, 130)}) {
    const cv::Mat in = RandomBytes(size.width, size.height, 7);
    // Four levels with both gains and the exponent at 1 should give the input back within one grey
    // level. The sizes cover odd, square and tall shapes.
    const cv::Mat out = RunGrey(in, [](const CPlanarImage& s, CPlanarImage& t) {
      return ops::SphericalAberrationCorrection(s, t, 4, 1.0f, 1.0f, 1.0f);
    });
    EXPECT_LE(MaxAbsDiff(in, out), 1) << size;
  }
}

// Sum of |Laplacian|: how much fine detail a plane carries.
double Detail(const cv::Mat& bytes) {
  cv::Mat l;
  // Kernel size 1 selects the 3 x 3 kernel with centre -4 and its four neighbours at 1.
  cv::Laplacian(bytes, l, CV_32F, 1);
  return cv::norm(l, cv::NORM_L1);
}

TEST(SphericalAberration, ExponentBelowOneLiftsDetailAndAboveOneSuppressesIt) {
  cv::Mat in = testing::TexturedBytes(96, 64, 3);
  in = in / 4 + 100;  // faint texture
  // Levels stay at 4 and both gains at 1, so only the exponent changes between the two runs.
  auto run = [&](float p) {
    return RunGrey(in, [p](const CPlanarImage& s, CPlanarImage& t) {
      return ops::SphericalAberrationCorrection(s, t, 4, 1.0f, 1.0f, p);
    });
  };
  EXPECT_GT(Detail(run(0.5f)), 1.2 * Detail(in));
  EXPECT_LT(Detail(run(2.0f)), 0.8 * Detail(in));
}

TEST(SphericalAberration, NoLevelsChangesNothing) {
  const cv::Mat in = RandomBytes(40, 30, 1);
  const cv::Mat out = RunGrey(in, [](const CPlanarImage& s, CPlanarImage& t) {
    // With zero levels, gains of 2 and exponent 0.5 must still leave every byte as it was.
    return ops::SphericalAberrationCorrection(s, t, 0, 2.0f, 2.0f, 0.5f);
  });
  EXPECT_TRUE(testing::Equal(in, out));
}

// Whitening built independently on the library's full complex transform.
cv::Mat WhitenOracle(const cv::Mat& bytes) {
  // Every frequency keeps its phase and gets unit magnitude. Components weaker than 1e-4 of the DC
  // term are zeroed, and the inverse is then min-max normalised to 0..1.
  cv::Mat f = ToUnit(bytes), spectrum;
  cv::dft(f, spectrum, cv::DFT_COMPLEX_OUTPUT);
  // For real input the DC term is real, and its real part is the sum of all pixels.
  const float dc = spectrum.at<cv::Vec2f>(0, 0)[0];
  for (auto it = spectrum.begin<cv::Vec2f>(); it != spectrum.end<cv::Vec2f>(); ++it) {
    const float m = std::hypot((*it)[0], (*it)[1]);
    *it = m >= dc * 0.0001f ? *it / m : cv::Vec2f(0, 0);
  }
  cv::Mat back;
  // The inverse is taken without DFT_SCALE, so its scale is off by the pixel count; the min-max
  // normalisation removes that.
  cv::idft(spectrum, back, cv::DFT_REAL_OUTPUT);
  cv::normalize(back, back, 0, 1, cv::NORM_MINMAX);
  return back;
}

TEST(AmplitudeDepletion, MatchesTheTransformOracle) {
  for (cv::Size size : {cv::Size(37, 24), cv::Size(64, 48)}) {
    const cv::Mat in = testing::TexturedBytes(size.width, size.height, 11);
    // WhitenSpectrum changes the float matrix in place; 37 x 24 gives an odd width alongside the
    // even 64 x 48.
    CImageMatrix f(ToUnit(in));
    proc::WhitenSpectrum(f);
    const cv::Mat expected = WhitenOracle(in);
    EXPECT_LT(cv::norm(f.Mat(), expected, cv::NORM_INF), 1e-3) << size;
  }
}

TEST(AmplitudeDepletion, BlackImageIsLeftAsItIs) {
  const cv::Mat black = cv::Mat::zeros(20, 30, CV_8U);
  const cv::Mat out = RunGrey(
      black, [](const CPlanarImage& s, CPlanarImage& t) { return ops::AmplitudeDepletion(s, t); });
  EXPECT_EQ(cv::countNonZero(out), 0);
}

TEST(FlatField, RemovesARampBackgroundAndKeepsTheFeatures) {
  const int w = 160, h = 120;
  cv::Mat in(h, w, CV_8U);
  cv::Mat feature = cv::Mat::zeros(h, w, CV_8U);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) in.at<uint8_t>(y, x) = uint8_t(40 + 120 * x / w);
  for (int k = 0; k < 6; ++k) {
    // Six 4 x 4 spots sit at x = 20, 42, ... 130, with y cycling through 30, 40 and 50; feature
    // marks them with 255.
    const cv::Rect spot(20 + 22 * k, 30 + 10 * (k % 3), 4, 4);
    in(spot) += 60;
    feature(spot) = 255;
  }
  const cv::Mat out = RunGrey(in, [](const CPlanarImage& s, CPlanarImage& t) {
    return ops::FlatFieldCorrection(s, t, 12);
  });
  // Contrast of the spots against the spread of the background around them.
  const cv::Rect inner(16, 16, w - 32, h - 32);
  auto ratio = [&](const cv::Mat& img) {
    cv::Mat background = feature(inner) == 0;
    cv::Mat dilated;
    cv::dilate(feature, dilated, cv::Mat::ones(9, 9, CV_8U));
    // Dilating with a 9 x 9 square grows each spot by 4 pixels on every side, so the pixels next
    // to a spot are left out of the background as well.
    background &= dilated(inner) == 0;
    cv::Scalar mean, spread;
    cv::meanStdDev(img(inner), mean, spread, background);
    const double spots = cv::mean(img, feature)[0];
    // This is the background's standard deviation over how far the spots' mean stands above the
    // background mean, so lower means clearer spots.
    return spread[0] / (spots - mean[0]);
  };
  // The correction must improve the ratio more than tenfold and keep the spots over 60 levels
  // above everything else.
  EXPECT_LT(ratio(out) * 10, ratio(in));
  EXPECT_GT(cv::mean(out, feature)[0], cv::mean(out, feature == 0)[0] + 60);
}

TEST(FlatField, WindowWiderThanTheImageGivesBlack) {
  const cv::Mat in = RandomBytes(20, 60, 2);
  const cv::Mat out = RunGrey(in, [](const CPlanarImage& s, CPlanarImage& t) {
    // With 31 the window is wider than the 20-pixel width, and the op then writes an all-zero
    // plane.
    return ops::FlatFieldCorrection(s, t, 31);
  });
  EXPECT_EQ(cv::countNonZero(out), 0);
}

TEST(MaxContrast, StretchesTheRangeToFullScale) {
  cv::Mat in = RandomBytes(30, 20, 4, 50, 151);
  // The pinned pixels fix the minimum at 50 and the maximum at 150, so the stretch maps 50 to 0
  // and 150 to 255 whatever the random values in between.
  in.at<uint8_t>(0, 0) = 50;
  in.at<uint8_t>(1, 1) = 150;
  // (100 - 50) * 255 / 100 = 127.5.
  in.at<uint8_t>(2, 2) = 100;
  const cv::Mat out =
      RunGrey(in, [](const CPlanarImage& s, CPlanarImage& t) { return ops::MaxContrast(s, t); });
  EXPECT_EQ(out.at<uint8_t>(0, 0), 0);
  EXPECT_EQ(out.at<uint8_t>(1, 1), 255);
  EXPECT_EQ(out.at<uint8_t>(2, 2), 127);  // 0.5 truncated
}

// The operations that end in a full-range stretch: on every image the darkest result is 0
// and the brightest 255 (a rounded scale used to leave it at 254 on about one in four).
TEST(FullRangeStretch, EveryOperationReachesBlackAndWhite) {
  using Op = std::function<int(const CPlanarImage&, CPlanarImage&)>;
  const std::pair<const char*, Op> table[] = {
      {"max contrast", [](const CPlanarImage& s, CPlanarImage& t) { return ops::MaxContrast(s, t); }},
      {"flat field",
       [](const CPlanarImage& s, CPlanarImage& t) { return ops::FlatFieldCorrection(s, t, 4); }},
      {"unsharp",
       [](const CPlanarImage& s, CPlanarImage& t) { return ops::Unsharp(s, t, 0.5f, 1.0f, 0.5f, 2); }},
      {"amplitude depletion",
       [](const CPlanarImage& s, CPlanarImage& t) { return ops::AmplitudeDepletion(s, t); }},
  };
  // Each operation runs on 12 seeds: seeds divisible by 3 use top 16, seeds with remainder 1 use
  // 102 and the rest 256.
  for (const auto& [name, op] : table) {
    for (uint64_t seed = 1; seed <= 12; ++seed) {
      // Narrow ranges too, where the stretch factor is large.
      const int top = seed % 3 == 0 ? 16 : seed % 3 == 1 ? 102 : 256;
      const cv::Mat out = RunGrey(testing::RandomBytes(24, 20, seed, 0, top), op);
      double lo = 0, hi = 0;
      // The extremes of the single plane are compared exactly, so 254 in place of 255 fails.
      cv::minMaxLoc(out, &lo, &hi);
      EXPECT_EQ(lo, 0) << name << ", seed " << seed;
      EXPECT_EQ(hi, 255) << name << ", seed " << seed;
    }
  }
}

TEST(Unsharp, NoBoostAndFullLatitudeGiveTheNormalisedBlur) {
  const cv::Mat in = RandomBytes(40, 30, 5);
  CImageMatrix f(ToUnit(in));
  // With these arguments the mask must equal a BoxBlur(3, 3) of the unit plane followed by
  // Normalize, within 1e-5.
  proc::UnsharpMask(f, 1.0f, 0.0f, 0.0f, 3);
  std::unique_ptr<CImageMatrix> blur = CImageMatrix(ToUnit(in)).BoxBlur(3, 3);
  blur->Normalize();
  EXPECT_LT(cv::norm(f.Mat(), blur->Mat(), cv::NORM_INF), 1e-5);
}

TEST(Unsharp, CombineWeightsTheDetailByBrightness) {
  // A dark and a bright half with the same fine pattern: with combine 1 the dark half keeps
  // less of its detail than the bright half.
  cv::Mat in(32, 64, CV_8U);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      in.at<uint8_t>(y, x) = uint8_t((x < 32 ? 30 : 200) + ((x + y) % 2) * 20);
  CImageMatrix f(ToUnit(in));
  proc::UnsharpMask(f, 0.0f, 1.0f, 1.0f, 2);
  cv::Scalar m, dark, bright;
  // Both windows keep at least 8 pixels from the x = 32 boundary and 4 from the image edge, so
  // each measures only its own half's pattern.
  cv::meanStdDev(f.Mat()(cv::Rect(4, 4, 20, 24)), m, dark);
  cv::meanStdDev(f.Mat()(cv::Rect(40, 4, 20, 24)), m, bright);
  // The bright half must keep over three times the dark half's spread.
  EXPECT_GT(bright[0], 3 * dark[0]);
}

TEST(Sketch, ParametersOutOfRangeChangeNothing) {
  const cv::Mat in = RandomBytes(20, 20, 6);
  // Kernels 8 and 0 and exponents 0.05 and 11 each lie outside the accepted range, paired with the
  // valid 3 and 0.5. RunGrey still expects 1, so the op reports success and leaves the source copy
  // in the target.
  for (const auto& p : {std::pair{8, 0.5}, {0, 0.5}, {3, 0.05}, {3, 11.0}}) {
    const int kernel = p.first;
    const double exponent = p.second;
    const cv::Mat out = RunGrey(in, [&](const CPlanarImage& s, CPlanarImage& t) {
      return ops::Sketch(s, t, kernel, exponent);
    });
    EXPECT_TRUE(testing::Equal(in, out)) << kernel << " " << exponent;
  }
}

TEST(Sketch, DrawsDarkStrokesOnWhite) {
  cv::Mat in(20, 20, CV_8U, cv::Scalar(50));
  in(cv::Rect(10, 0, 10, 20)) = 200;
  // Rows are identical, so the only edge is the vertical step between x = 9 and x = 10.
  const cv::Mat out =
      RunGrey(in, [](const CPlanarImage& s, CPlanarImage& t) { return ops::Sketch(s, t, 3, 0.5); });
  EXPECT_EQ(out.at<uint8_t>(10, 2), 255);  // flat: white
  EXPECT_EQ(out.at<uint8_t>(10, 9), 0);    // strongest edge: black
}

TEST(RemoveBadPixels, RemovesAHotPixelAndKeepsAStepEdge) {
  cv::Mat in(24, 24, CV_8U, cv::Scalar(40));
  in(cv::Rect(12, 0, 12, 24)) = 200;
  cv::Mat expected = in.clone();
  in.at<uint8_t>(5, 5) = 255;
  const cv::Mat out = RunGrey(
      in, [](const CPlanarImage& s, CPlanarImage& t) { return ops::RemoveBadPixels(s, t, 1, 26); });
  EXPECT_TRUE(testing::Equal(out, expected));
}

TEST(Denoise, EachKindMatchesItsReference) {
  const cv::Mat in = RandomBytes(31, 23, 8);
  {  // box: mean over the window on the float plane, truncated back
    cv::Mat f = ToUnit(in), expected;
    // Radii 1 and 2 give a window 2r + 1 wide: 3 columns by 5 rows.
    cv::blur(f, f, cv::Size(3, 5));
    // convertTo rounds, so subtracting just under 0.5 turns the rounding into truncation: 127.9
    // becomes 127.4001 and rounds to 127.
    f.convertTo(expected, CV_8U, 255.0, -0.5 + 1e-4);  // truncation of non-negative values
    const cv::Mat out = RunGrey(
        in, [](const CPlanarImage& s, CPlanarImage& t) { return ops::Denoise(s, t, 1, 2, 0); });
    EXPECT_LE(MaxAbsDiff(out, expected), 1);
  }
  {  // Gaussian: the library's kernel for the window on the float plane, truncated back
    cv::Mat f = ToUnit(in), expected;
    // A sigma of 0 lets the library derive sigma from the 5 x 3 kernel size, the window for radii
    // 2 and 1.
    cv::GaussianBlur(f, f, cv::Size(5, 3), 0, 0);
    f.convertTo(expected, CV_8U, 255.0, -0.5 + 1e-4);
    const cv::Mat out = RunGrey(
        in, [](const CPlanarImage& s, CPlanarImage& t) { return ops::Denoise(s, t, 2, 1, 1); });
    EXPECT_LE(MaxAbsDiff(out, expected), 1);
  }
  {  // square median: the library's filter
    cv::Mat expected;
    // Equal radii of 2 give the square 5 x 5 window that medianBlur takes as size 5.
    cv::medianBlur(in, expected, 5);
    const cv::Mat out = RunGrey(
        in, [](const CPlanarImage& s, CPlanarImage& t) { return ops::Denoise(s, t, 2, 2, 2); });
    EXPECT_TRUE(testing::Equal(out, expected));
  }
  {  // non-square median: brute force with replicated borders
    const int rx = 2, ry = 1;
    cv::Mat expected(in.size(), CV_8U);
    for (int y = 0; y < in.rows; ++y)
      for (int x = 0; x < in.cols; ++x) {
        std::vector<uint8_t> window;
        for (int j = -ry; j <= ry; ++j)
          for (int i = -rx; i <= rx; ++i)
            window.push_back(in.at<uint8_t>(std::clamp(y + j, 0, in.rows - 1),
                                            std::clamp(x + i, 0, in.cols - 1)));
        // The 5 x 3 window holds 15 values, so the median is the element at index 7 after partial
        // sorting.
        std::nth_element(window.begin(), window.begin() + window.size() / 2, window.end());
        expected.at<uint8_t>(y, x) = window[window.size() / 2];
      }
    const cv::Mat out = RunGrey(
        in, [](const CPlanarImage& s, CPlanarImage& t) { return ops::Denoise(s, t, rx, ry, 2); });
    EXPECT_TRUE(testing::Equal(out, expected));
  }
  {  // an unknown kind leaves the image
    const cv::Mat out = RunGrey(
        in, [](const CPlanarImage& s, CPlanarImage& t) { return ops::Denoise(s, t, 1, 1, 7); });
    // Kind 7 is not a known kind; the op still returns 1 and leaves the plane as it was.
    EXPECT_TRUE(testing::Equal(out, in));
  }
}

TEST(Darkfield, FlatImageIsBlackAndDetailReachesFullScale) {
  const cv::Mat flat(30, 40, CV_8U, cv::Scalar(120));
  EXPECT_EQ(
      cv::countNonZero(RunGrey(
          flat, [](const CPlanarImage& s, CPlanarImage& t) { return ops::Darkfield(s, t, 1); })),
      0);
  cv::Mat spot = flat.clone();
  spot(cv::Rect(18, 12, 3, 3)) = 250;
  const cv::Mat out =
      RunGrey(spot, [](const CPlanarImage& s, CPlanarImage& t) { return ops::Darkfield(s, t, 1); });
  double hi = 0;
  cv::Point at;
  cv::minMaxLoc(out, nullptr, &hi, nullptr, &at);
  EXPECT_GT(hi, 200);
  // The brightest output may lie on the 3 x 3 spot or one pixel beyond it, as the 5 x 5 rectangle
  // allows.
  EXPECT_TRUE(cv::Rect(17, 11, 5, 5).contains(at));
  // The point (2, 2) is far from the spot, so it must stay black.
  EXPECT_EQ(out.at<uint8_t>(2, 2), 0);
}

TEST(AdaptiveEdgeEmphasis, SteepensEdgesAndLeavesFlatGround) {
  cv::Mat in(20, 20, CV_8U, cv::Scalar(80));
  in(cv::Rect(10, 0, 10, 20)) = 160;
  const cv::Mat out = RunGrey(
      in, [](const CPlanarImage& s, CPlanarImage& t) { return ops::AdaptiveEdgeEmphasis(s, t); });
  // x = 2 lies in flat ground far from the step at x = 10, so it must keep its value.
  EXPECT_EQ(out.at<uint8_t>(10, 2), in.at<uint8_t>(10, 2));
  EXPECT_LT(out.at<uint8_t>(10, 9), 80);    // undershoot on the dark side
  EXPECT_GT(out.at<uint8_t>(10, 10), 160);  // overshoot on the bright side
}

TEST(IntensityAlgorithms, ColourImageKeepsHueAndSaturation) {
  // A saturated colour gradient in a narrow brightness range, stretched to full range.
  const int w = 64, h = 16;
  // The fill constructor copies one header, so all three Mats share one buffer; the next line
  // gives each plane its own.
  std::vector<cv::Mat> rgb(3, cv::Mat(h, w, CV_8U));
  for (auto& p : rgb) p = cv::Mat(h, w, CV_8U);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Red is v and is always the largest channel, since green is at most 23 / 32 of v and blue a
      // quarter, so V runs 100..163 along x. Green's share grows with y, which varies the hue.
      const int v = 100 + x;
      rgb[0].at<uint8_t>(y, x) = uint8_t(v);
      rgb[1].at<uint8_t>(y, x) = uint8_t(v * (8 + y) / 32);
      rgb[2].at<uint8_t>(y, x) = uint8_t(v / 4);
    }
  auto source = ImageFromPlanes(rgb);
  CPlanarImage target(*source);
  // MaxContrast on three planes must stretch V from 100..163 to the full range while hue and
  // saturation stay within 2 and 3.
  ASSERT_EQ(ops::MaxContrast(*source, target), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 24; x < w; ++x) {  // where the stretched value is large enough to hold a hue
      int r, g, b, h0, s0, v0, h1, s1, v1;
      auto at = [&](const CPlanarImage& im, int c) { return int(im.GetPlane(c)[y * w + x]); };
      auto hsv = [](int R, int G, int B, int* H, int* S, int* V) {
        const uint8_t r8 = uint8_t(R), g8 = uint8_t(G), b8 = uint8_t(B);
        uint8_t h8, s8, v8;
        RgbPlanesToHsv(&r8, &g8, &b8, &h8, &s8, &v8, 1);
        *H = h8, *S = s8, *V = v8;
      };
      // Source and target are converted with the same one-pixel plane call, so both hues come from
      // one formula.
      hsv(at(*source, 0), at(*source, 1), at(*source, 2), &h0, &s0, &v0);
      r = at(target, 0), g = at(target, 1), b = at(target, 2);
      hsv(r, g, b, &h1, &s1, &v1);
      EXPECT_LE(std::abs(h1 - h0), 2) << x << "," << y;
      EXPECT_LE(std::abs(s1 - s0), 3) << x << "," << y;
      EXPECT_EQ(v1, (v0 - 100) * 255 / 63) << x << "," << y;  // V stretched from 100..163
    }
}

TEST(IntensityAlgorithms, OtherChannelCountsAndMismatchedTargetsAreRefused) {
  CPlanarImage two(8, 8, 2), twoTarget(two);
  // Only one- and three-plane images are accepted, so two planes are refused.
  EXPECT_EQ(ops::MaxContrast(two, twoTarget), 0);
  CPlanarImage grey(8, 8, 1), small(4, 4, 1);
  EXPECT_EQ(ops::MaxContrast(grey, small), 0);
  // A target of the wrong size is refused, and so is the source passed as its own target.
  EXPECT_EQ(ops::MaxContrast(grey, grey), 0);
}

}  // namespace
}  // namespace tesk
