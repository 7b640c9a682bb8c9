/*
 * Pins down the byte HSV conversions. RgbPlanesToHsv and HsvPlanesToRgb must equal a step-by-step
 * long double formula on all 16,777,216 inputs, and the forward conversion must stay within 2 of
 * OpenCV's full-range HSV. Slice feeds 65536 pixels at a time, with the first byte fixed and the
 * other two covering every pair. Further tests cover known colours, palette quads and CHsvImage,
 * whose planes hold V, S and H in that order, with hue shifts wrapping and V and S shifts
 * clamping.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "imaging/processing/hsv_image.h"
#include "imaging/hsv_planes.h"

namespace tesk {
namespace {

// The conversion formula step by step on byte / 255. Values the formula makes whole
// numbers come out a hair low in floating point, so each is nudged up before truncation
// (far less than the distance of any non-integral result from the next integer).
int Trunc(long double x) { return int(x + 1e-9L); }

// All three results are fractions of 0..1 scaled by 255 and truncated, with hue as a fraction of
// the full circle.
void FormulaRgbToHsv(int R, int G, int B, int& H, int& S, int& V) {
  const long double r = R / 255.0L, g = G / 255.0L, b = B / 255.0L;
  const long double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const long double s = mx != 0 ? (mx - mn) / mx : 0;
  long double h = 0;
  // Grey and black have zero saturation, and their hue is left at 0.
  if (s != 0) {
    const long double d = mx - mn;
    if (r == mx)
      h = (g - b) / d;
    else if (g == mx)
      h = 2 + (b - r) / d;
    else
      h = 4 + (r - g) / d;
    h *= 60;
    if (h < 0) h += 360;
    // The 60-degree sectors become a fraction of the circle: pure green gives h = 2, 120 degrees,
    // one third, and 255 / 3 = 85.
    h /= 360;
  }
  H = Trunc(h * 255), S = Trunc(s * 255), V = Trunc(mx * 255);
}

void FormulaHsvToRgb(int H, int S, int V, int& R, int& G, int& B) {
  long double h = H / 255.0L, s = S / 255.0L, v = V / 255.0L, r = v, g = v, b = v;
  if (s != 0) {
    // Hue 255 gives h = 1, which is the same angle as 0; folding it keeps the sector index in
    // 0..5.
    if (h == 1) h = 0;
    const long double h6 = h * 6;
    const int i = int(std::floor(h6));
    const long double f = h6 - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
      case 0: r = v, g = t, b = p; break;
      case 1: r = q, g = v, b = p; break;
      case 2: r = p, g = v, b = t; break;
      case 3: r = p, g = q, b = v; break;
      case 4: r = t, g = p, b = v; break;
      // The default branch is sector 5, magenta to red.
      default: r = v, g = p, b = q; break;
    }
  }
  R = Trunc(r * 255), G = Trunc(g * 255), B = Trunc(b * 255);
}

// All 65536 combinations of the second and third byte for a given first byte.
struct Slice {
  // The other five vectors are copied from a, so each has 65536 elements.
  std::vector<uint8_t> a = std::vector<uint8_t>(65536), b = a, c = a, x = a, y = a, z = a;
  explicit Slice(int first) {
    for (int i = 0; i < 65536; ++i)
      a[i] = uint8_t(first), b[i] = uint8_t(i >> 8), c[i] = uint8_t(i);
  }
};

TEST(ByteHsv, PlaneConversionEqualsTheFormulaOnEveryRgbValue) {
  int mismatches = 0;
  for (int r = 0; r < 256; ++r) {
    Slice s(r);
    RgbPlanesToHsv(s.a.data(), s.b.data(), s.c.data(), s.x.data(), s.y.data(), s.z.data(), 65536);
    for (int i = 0; i < 65536; ++i) {
      int H, S, V;
      FormulaRgbToHsv(r, s.b[i], s.c[i], H, S, V);
      // Each mismatching pixel adds 1 through the bool-to-int conversion.
      mismatches += H != s.x[i] || S != s.y[i] || V != s.z[i];
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ByteHsv, PlaneConversionEqualsTheFormulaOnEveryHsvValue) {
  int mismatches = 0;
  for (int h = 0; h < 256; ++h) {
    Slice s(h);
    HsvPlanesToRgb(s.a.data(), s.b.data(), s.c.data(), s.x.data(), s.y.data(), s.z.data(), 65536);
    for (int i = 0; i < 65536; ++i) {
      int R, G, B;
      FormulaHsvToRgb(h, s.b[i], s.c[i], R, G, B);
      mismatches += R != s.x[i] || G != s.y[i] || B != s.z[i];
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ByteHsv, AgreesWithTheLibraryFullRangeHsvWithinTwo) {
  int worst = 0;
  for (int r = 0; r < 256; ++r) {
    Slice s(r);
    cv::Mat rgb;
    // These Mats wrap the vectors' memory without copying, with row i >> 8 and column i & 255
    // matching the Slice index.
    cv::merge(std::vector<cv::Mat>{cv::Mat(256, 256, CV_8U, s.a.data()),
                                   cv::Mat(256, 256, CV_8U, s.b.data()),
                                   cv::Mat(256, 256, CV_8U, s.c.data())},
              rgb);
    cv::Mat hsv;
    // The _FULL code spreads hue over 0..255 for bytes, the same scale as the plane converter.
    cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV_FULL);
    RgbPlanesToHsv(s.a.data(), s.b.data(), s.c.data(), s.x.data(), s.y.data(), s.z.data(), 65536);
    for (int i = 0; i < 65536; ++i) {
      const cv::Vec3b ref = hsv.at<cv::Vec3b>(i >> 8, i & 255);
      const int dh = std::abs(int(ref[0]) - s.x[i]);
      // The hue difference is measured around the circle, so 0 against 255 counts as 1.
      worst = std::max({worst, std::min(dh, 256 - dh), std::abs(int(ref[1]) - s.y[i]),
                        std::abs(int(ref[2]) - s.z[i])});
    }
  }
  EXPECT_LE(worst, 2);
}

TEST(ByteHsv, KnownColours) {
  struct Case {
    uint8_t r, g, b, h, s, v;
  } cases[] = {{255, 0, 0, 0, 255, 255},
               {128, 128, 128, 0, 0, 128},
               {0, 255, 0, 85, 255, 255},
               {0, 0, 255, 170, 255, 255},
               {0, 0, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    uint8_t h, s, v, r, g, b;
    RgbPlanesToHsv(&c.r, &c.g, &c.b, &h, &s, &v, 1);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(v, c.v);
    HsvPlanesToRgb(&h, &s, &v, &r, &g, &b, 1);
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
  }
}

TEST(ByteHsv, PaletteQuadsKeepTheirOrder) {
  // RGBQUAD stores blue, green, red, then a reserved byte.
  RGBQUAD palette[2] = {{0, 0, 255, 9}, {10, 20, 30, 9}};  // red; B 10, G 20, R 30
  uint8_t quads[8];
  // Each output quad holds V, S, H, then 0.
  PaletteToHsv(palette, quads, 2);
  EXPECT_EQ(quads[0], 255);  // V
  EXPECT_EQ(quads[1], 255);  // S
  EXPECT_EQ(quads[2], 0);    // H
  EXPECT_EQ(quads[3], 0);
  RGBQUAD back[2];
  HsvToPalette(quads, back, 2);
  EXPECT_EQ(back[0].rgbRed, 255);
  EXPECT_EQ(back[0].rgbBlue, 0);
  // The reserved byte comes back as 0, not the input's 9.
  EXPECT_EQ(back[0].rgbReserved, 0);
  // The round trip through byte HSV may be off by one per channel.
  EXPECT_NEAR(back[1].rgbRed, 30, 1);
  EXPECT_NEAR(back[1].rgbGreen, 20, 1);
  EXPECT_NEAR(back[1].rgbBlue, 10, 1);
}

// One pixel through CHsvImage with the given H, S, V planes set directly.
CHsvImage OnePixel(uint8_t h, uint8_t s, uint8_t v) {
  uint8_t r = 0, g = 0, b = 0;
  // The pixel starts black, and its planes are then overwritten in V, S, H order.
  CHsvImage image(1, 1, &r, &g, &b);
  image.Plane(0).at<uint8_t>(0) = v;
  image.Plane(1).at<uint8_t>(0) = s;
  image.Plane(2).at<uint8_t>(0) = h;
  return image;
}

TEST(HsvImage, ShiftsWrapHueAndClampTheOthers) {
  struct Case {
    uint8_t h, s, v;
    int dV, dS, dH;
    uint8_t eh, es, ev;
  } cases[] = {
      {100, 50, 50, 0, 0, 200, 44, 50, 50},   // 300 wraps to 44
      {44, 50, 50, 0, 0, 200, 244, 50, 50},   // applied twice: 100 + 400 = 500 -> 244
      {10, 20, 230, 50, -50, 0, 10, 0, 255},  // V clamps at 255, S at 0
      {10, 20, 30, 0, 0, -20, 246, 20, 30},   // negative hue shifts wrap backwards
  };
  for (const Case& c : cases) {
    CHsvImage image = OnePixel(c.h, c.s, c.v);
    // The arguments are the V, S and H shifts in that order.
    image.Shift(c.dV, c.dS, c.dH);
    EXPECT_EQ(image.Plane(2).at<uint8_t>(0), c.eh);
    EXPECT_EQ(image.Plane(1).at<uint8_t>(0), c.es);
    EXPECT_EQ(image.Plane(0).at<uint8_t>(0), c.ev);
  }
}

TEST(HsvImage, PlaneMatricesCopyOutAndBack) {
  const uint8_t r[4] = {255, 0, 0, 10}, g[4] = {0, 255, 0, 10}, b[4] = {0, 0, 255, 10};
  // Pixels 0 to 2 are pure red, green and blue, and pixel 3 is grey 10, which has V 10 and S 0.
  CHsvImage image(2, 2, r, g, b);
  std::unique_ptr<CImageMatrix> v = image.GetPlaneMatrix(0);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Bytes()[3], 10);
  // This edits the copy; the image changes only when the matrix is set back.
  v->Bytes()[0] = 128;
  image.SetPlaneFromMatrix(*v, 0);
  uint8_t rr[4], gg[4], bb[4];
  image.ToRgb(rr, gg, bb);
  EXPECT_EQ(rr[0], 128);  // red at half brightness
  EXPECT_EQ(gg[0], 0);
  EXPECT_EQ(bb[3], 10);
  // Valid plane indices are 0 to 2, so 3 gives no matrix.
  EXPECT_EQ(image.GetPlaneMatrix(3), nullptr);
  image.SetPlaneFromMatrix(CImageMatrix(3, 1), 0);  // wrong size: ignored
  EXPECT_EQ(image.Plane(0).at<uint8_t>(0), 128);
}

}  // namespace
}  // namespace tesk
