/*
 * Tests a float and byte image matrix against brute-force references computed in double and
 * against OpenCV. The areas covered are conversions between bytes and floats, box and Gaussian
 * background filters, mirrored padding, equalisation and normalisation, byte operations,
 * morphology, contour-based shape fitting, FFT, pyramids and derivatives. Seeded random planes
 * make every run see the same data. Edge cases include NaN and infinity on conversion, filter
 * windows larger than the plane, histogram counts past 32 bits, and FFT calls from several threads
 * at once.
 */
#include "imaging/image_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace tesk {

namespace {

// Fills a w x h float matrix with uniform values in [0,1) from a Mersenne twister seeded by seed,
// so each test gets the same plane on every run.
std::unique_ptr<CImageMatrix> RandomFloat(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  auto m = CImageMatrix::CreateFloat(w, h);
  for (int i = 0; i < w * h; ++i) m->Floats()[i] = u(rng);
  return m;
}

TEST(ImageMatrix, FromFloatTruncatesAndClamps) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each pair is an input and the byte it must become, by scaling by 255 and truncating. For
  // example, 0.5 gives 127.5 and so 127, 0.999 gives 254.745 and so 254, 0.003921569 lands just
  // over 1 and gives 1, and 0.0039 gives 0.9945 and so 0. NaN of either sign maps to 0, and
  // infinities clamp to the ends.
  const std::pair<float, int> table[] = {
      {-1.0f, 0}, {0.0f, 0}, {0.5f, 127}, {0.999f, 254}, {1.0f, 255}, {2.0f, 255},
      {0.003921569f, 1}, {nan, 0}, {-nan, 0}, {inf, 255}, {-inf, 0}, {0.0039f, 0}};
  // The table repeated over 103 elements reaches both the sixteen-wide path and the tail.
  const int n = 103;
  auto f = CImageMatrix::CreateFloat(n, 1);
  for (int i = 0; i < n; ++i) f->Floats()[i] = table[i % std::size(table)].first;
  CImageMatrix b(n, 1);
  ASSERT_TRUE(b.FromFloat(*f));
  for (int i = 0; i < n; ++i) {
    const auto& [in, want] = table[i % std::size(table)];
    EXPECT_EQ(b.Bytes()[i], want) << "input " << in << " at " << i;
  }
  // A 3x1 target has a different size from the 103-element source, and the conversion is expected
  // to report failure.
  EXPECT_FALSE(CImageMatrix(3, 1).FromFloat(*f));
}

TEST(ImageMatrix, EveryByteSurvivesTheFloatRoundTrip) {
  CImageMatrix b(256, 1);
  for (int i = 0; i < 256; ++i) b.Bytes()[i] = static_cast<uint8_t>(i);
  auto f = b.ToFloat();
  // Byte 255 maps to 1.0. Truncation on the way back must still recover every byte exactly, so
  // k/255 scaled by 255 must not fall just below k.
  EXPECT_NEAR(f->Floats()[255], 1.0f, 1e-6);
  CImageMatrix back(256, 1);
  ASSERT_TRUE(back.FromFloat(*f));
  for (int i = 0; i < 256; ++i) EXPECT_EQ(back.Bytes()[i], i);
}

// Averages over the window clipped to the image, so border pixels average fewer samples. At the
// corner (0,0) with rx 3 and ry 2, the window covers 4 columns by 3 rows, which is 12 values.
double BruteBox(const CImageMatrix& m, int x, int y, int rx, int ry) {
  double sum = 0;
  int n = 0;
  for (int j = std::max(0, y - ry); j <= std::min(m.GetHeight() - 1, y + ry); ++j) {
    for (int i = std::max(0, x - rx); i <= std::min(m.GetWidth() - 1, x + rx); ++i) {
      sum += m.Floats()[j * m.GetWidth() + i];
      ++n;
    }
  }
  return sum / n;
}

TEST(ImageMatrix, BoxBlurMatchesBruteForce) {
  const struct {
    int w, h, rx, ry;
  } cases[] = {{31, 17, 3, 2}, {12, 9, 5, 1}, {40, 40, 1, 6}};
  for (const auto& k : cases) {
    auto m = RandomFloat(k.w, k.h, 7);
    auto out = m->BoxBlur(k.rx, k.ry);
    for (int y = 0; y < k.h; ++y) {
      for (int x = 0; x < k.w; ++x) {
        ASSERT_NEAR(out->Floats()[y * k.w + x], BruteBox(*m, x, y, k.rx, k.ry), 1e-5)
            << k.w << "x" << k.h << " at " << x << "," << y;
      }
    }
  }
}

TEST(ImageMatrix, FiltersThatDoNotFitReturnACopy) {
  auto m = RandomFloat(10, 30, 3);
  const struct {
    int rx, ry;
  } box[] = {{5, 5}, {0, 3}, {3, 0}, {4, 15}};
  // On this 10x30 plane, rx 5 spans 11 columns and ry 15 spans 31 rows, more than the plane has. A
  // zero radius on either axis is also expected to give an unchanged copy.
  for (const auto& k : box) {
    auto out = m->BoxBlur(k.rx, k.ry);
    EXPECT_EQ(0, cv::norm(out->Mat(), m->Mat(), cv::NORM_INF)) << k.rx << "," << k.ry;
  }
  // A half-width of 5 spans 11 of the 10 columns, so the window does not fit. The next two calls
  // use a zero and a negative sigma, and all three are expected to return a copy.
  EXPECT_EQ(0, cv::norm(m->GaussianBackground(5, 3, 2, 2)->Mat(), m->Mat(), cv::NORM_INF));
  EXPECT_EQ(0, cv::norm(m->GaussianBackground(2, 3, 0, 2)->Mat(), m->Mat(), cv::NORM_INF));
  EXPECT_EQ(0, cv::norm(m->GaussianBackground(2, 3, 2, -1)->Mat(), m->Mat(), cv::NORM_INF));
}

// Returns Gaussian taps for offsets -h to h, normalised to sum to 1. For h 1 and s 1 the raw
// weights are exp(-0.5), 1 and exp(-0.5), which normalise to about 0.274, 0.452 and 0.274.
std::vector<double> Taps(int h, double s) {
  std::vector<double> k(2 * h + 1);
  double sum = 0;
  for (int j = 0; j <= 2 * h; ++j) {
    k[j] = std::exp(-double(j - h) * (j - h) / (2 * s * s));
    sum += k[j];
  }
  for (double& v : k) v /= sum;
  return k;
}

TEST(ImageMatrix, GaussianBackgroundMatchesBruteForce) {
  const int w = 29, h = 23, hx = 6, hy = 4;
  const double sx = 3.5, sy = 2.0;
  auto m = RandomFloat(w, h, 11);
  auto out = m->GaussianBackground(hx, hy, sx, sy);
  const auto kx = Taps(hx, sx), ky = Taps(hy, sy);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double sum = 0, wx = 0, wy = 0;
      for (int j = -hy; j <= hy; ++j) {
        if (y + j < 0 || y + j >= h) continue;
        for (int i = -hx; i <= hx; ++i) {
          if (x + i < 0 || x + i >= w) continue;
          sum += kx[i + hx] * ky[j + hy] * m->Floats()[(y + j) * w + x + i];
        }
      }
      for (int i = -hx; i <= hx; ++i) wx += (x + i >= 0 && x + i < w) ? kx[i + hx] : 0;
      for (int j = -hy; j <= hy; ++j) wy += (y + j >= 0 && y + j < h) ? ky[j + hy] : 0;
      // The 2D kernel is the product of the two axis kernels, so dividing by the product of the
      // in-image weights on each axis renormalises at the borders just as the separable form does.
      ASSERT_NEAR(out->Floats()[y * w + x], sum / (wx * wy), 2e-5) << x << "," << y;
    }
  }
}

// The background filter in double, one axis after the other, each renormalised over the
// taps inside the line: what the filter must give whichever way it computes it.
std::vector<double> SeparableBackground(const CImageMatrix& m, int hx, int hy, double sx, double sy) {
  const int w = m.GetWidth(), h = m.GetHeight();
  const auto kx = Taps(hx, sx), ky = Taps(hy, sy);
  std::vector<double> across(static_cast<size_t>(w) * h), out(across.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double sum = 0, weight = 0;
      // Limits the offsets to columns inside the row, so each border pixel divides by the tap
      // weight it actually used.
      for (int i = std::max(-hx, -x); i <= std::min(hx, w - 1 - x); ++i) {
        sum += kx[i + hx] * m.Floats()[y * w + x + i];
        weight += kx[i + hx];
      }
      across[y * w + x] = sum / weight;
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double sum = 0, weight = 0;
      // The second pass filters the row-filtered values down each column, again renormalised over
      // the rows that exist.
      for (int j = std::max(-hy, -y); j <= std::min(hy, h - 1 - y); ++j) {
        sum += ky[j + hy] * across[(y + j) * w + x];
        weight += ky[j + hy];
      }
      out[y * w + x] = sum / weight;
    }
  }
  return out;
}

// Large windows take another route than small ones; the border renormalisation, each axis
// on its own and windows just past the switch-over must come out as the filter defines them.
TEST(ImageMatrix, LargeGaussianBackgroundMatchesTheFilter) {
  const struct {
    int w, h, hx, hy;
    double sx, sy;
  } cases[] = {
      {200, 150, 70, 40, 47, 27},   // both axes large
      {180, 120, 50, 5, 33, 3.5},   // wide only
      {90, 160, 3, 60, 2, 40},      // tall only
      {68, 68, 33, 33, 22, 22},     // a window that nearly fills the image
      {67, 130, 32, 33, 21, 22},    // either side of the switch-over
      {301, 97, 120, 8, 2, 6},      // a narrow sigma in a wide window
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " h " << c.hx << "," << c.hy);
    auto m = RandomFloat(c.w, c.h, 5);
    auto out = m->GaussianBackground(c.hx, c.hy, c.sx, c.sy);
    ASSERT_EQ(out->GetWidth(), c.w);
    ASSERT_EQ(out->GetHeight(), c.h);
    const auto want = SeparableBackground(*m, c.hx, c.hy, c.sx, c.sy);
    double worst = 0;
    for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::fabs(out->Floats()[i] - want[i]));
    // On values in [0,1], 2e-5 is about a two-hundredth of one grey level of 1/255.
    EXPECT_LT(worst, 2e-5);
  }
}

// A microscope-like plane: uneven illumination, textured cells with hard edges, grain, and
// a saturated corner. The flat-field background at a large radius stays far within one grey
// level of the tap-by-tap filter everywhere, borders included.
TEST(ImageMatrix, LargeGaussianBackgroundOnANaturalPlane) {
  const int w = 640, h = 480;
  cv::Mat plane(h, w, CV_32F);
  cv::Mat grain(h, w, CV_32F), texture(h, w, CV_32F);
  cv::RNG rng(3);
  rng.fill(grain, cv::RNG::NORMAL, 0.0, 0.02);
  rng.fill(texture, cv::RNG::UNIFORM, -0.2, 0.2);
  cv::GaussianBlur(texture, texture, cv::Size(0, 0), 6);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Uneven illumination: a quadratic fall-off from 0.85 at the point (0.4w, 0.6h).
      const double dx = (x - w * 0.4) / w, dy = (y - h * 0.6) / h;
      plane.at<float>(y, x) = static_cast<float>(0.85 - 0.6 * (dx * dx + dy * dy));
    }
  // Forty discs with random centres, radii from 8 up to 60 and levels from 0.1 to 0.5 give hard
  // edges on top of the illumination.
  for (int i = 0; i < 40; ++i) {
    const cv::Point centre(rng.uniform(0, w), rng.uniform(0, h));
    cv::circle(plane, centre, rng.uniform(8, 60), cv::Scalar(rng.uniform(0.1, 0.5)), cv::FILLED);
  }
  plane += texture + grain;
  // A 90x70 block in the top-right corner is set to full scale to form the saturated region.
  plane(cv::Rect(w - 90, 0, 90, 70)).setTo(1.0);
  cv::Mat clipped = cv::min(cv::max(plane, 0.0), 1.0);
  const auto m = CImageMatrix::CreateFloat(w, h, clipped.ptr<float>());
  // The half-width is 150 + 75 = 225, so the window spans 451 pixels. That is just under the 480
  // rows and well under the 640 columns.
  const int radius = 150, half = radius + radius / 2;
  auto out = m->GaussianBackground(half, half, radius, radius);
  const auto want = SeparableBackground(*m, half, half, radius, radius);
  double worst = 0;
  for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::fabs(out->Floats()[i] - want[i]));
  EXPECT_LT(worst, 1e-4) << "one grey level is " << 1.0 / 255;
}

// Index of the sample that reflection with the edge repeated puts at i.
int Reflect(int i, int len) {
  // With len 3, i from 0 to 5 maps to 0, 1, 2, 2, 1, 0. For example, i 4 gives p 4 and then 6 - 1
  // - 4 = 1, and i 6 wraps back to 0.
  const int p = i % (2 * len);
  return p < len ? p : 2 * len - 1 - p;
}

TEST(ImageMatrix, PadMirroredIdentities) {
  const struct {
    int w, h, n, outW, outH;
  } cases[] = {{100, 60, 4, 224, 128}, {64, 32, 3, 128, 64}, {3, 5, 3, 16, 16}, {1, 9, 2, 8, 24}};
  for (const auto& k : cases) {
    auto m = RandomFloat(k.w, k.h, 5);
    auto p = m->PadMirrored(k.n);
    ASSERT_EQ(p->GetWidth(), k.outW) << k.w;
    ASSERT_EQ(p->GetHeight(), k.outH) << k.h;
    const int c = k.outW / 2, b = k.outH / 2;
    for (int y = 0; y < k.outH; ++y) {
      for (int x = 0; x < k.outW; ++x) {
        // The outer doubling mirrors the c x b block, which mirrors the input.
        const int bx = x < c ? x : 2 * c - 1 - x;
        const int by = y < b ? y : 2 * b - 1 - y;
        const float want = m->Floats()[Reflect(by, k.h) * k.w + Reflect(bx, k.w)];
        ASSERT_EQ(p->Floats()[y * k.outW + x], want) << k.w << "x" << k.h << " at " << x << "," << y;
      }
    }
    auto back = CImageMatrix::CreateFloat(k.w, k.h);
    // The top-left w x h corner of the padded plane is the input itself, so copying that region
    // back must reproduce it exactly.
    back->CopyRegion(*p);
    EXPECT_EQ(0, cv::norm(back->Mat(), m->Mat(), cv::NORM_INF));
  }
}

TEST(ImageMatrix, Equalize) {
  CImageMatrix two(4, 1);
  const uint8_t v[] = {10, 200, 10, 200};
  two.SetData(v);
  two.Equalize();
  // With only levels 10 and 200, the lower stays at 10 and the upper goes to 255.
  EXPECT_EQ((std::vector<int>(two.Bytes(), two.Bytes() + 4)), (std::vector<int>{10, 255, 10, 255}));

  CImageMatrix one(3, 3);
  std::fill(one.Bytes(), one.Bytes() + 9, 77);
  one.Equalize();
  // A plane with a single level maps every pixel to 0.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(one.Bytes()[i], 0);
}

TEST(ImageMatrix, EqualizeCountsPast32Bits) {
  // 255 times 8 million pixels does not fit in 32 bits.
  CImageMatrix big(4096, 4096);
  // Half the pixels are 0 and half are 100. The dark half must stay 0 and the bright half must
  // reach 255, even though the running totals pass 32 bits.
  std::fill(big.Bytes(), big.Bytes() + 4096 * 2048, 0);
  std::fill(big.Bytes() + 4096 * 2048, big.Bytes() + 4096 * 4096, 100);
  big.Equalize();
  EXPECT_EQ(big.Bytes()[0], 0);
  EXPECT_EQ(big.Bytes()[4096 * 4096 - 1], 255);
}

// Every pair of 8-bit levels: the darkest becomes exactly 0 and the brightest exactly 1, so
// that a full-range stretch always reaches 255.
TEST(ImageMatrix, NormalizeReachesBothEndsForEveryPairOfLevels) {
  for (int lo = 0; lo < 256; ++lo) {
    for (int hi = lo + 1; hi < 256; ++hi) {
      // Stores the brightest first and the darkest last, with their midpoint between them, so
      // indices 0 and 2 are the two ends.
      const uint8_t levels[3] = {uint8_t(hi), uint8_t((lo + hi) / 2), uint8_t(lo)};
      CImageMatrix bytes(3, 1, levels);
      auto f = bytes.ToFloat();
      f->Normalize();
      ASSERT_EQ(f->Floats()[0], 1.0f) << lo << ".." << hi;
      ASSERT_EQ(f->Floats()[2], 0.0f) << lo << ".." << hi;
      bytes.Stretch();
      ASSERT_EQ(bytes.Bytes()[0], 255) << lo << ".." << hi;
      ASSERT_EQ(bytes.Bytes()[2], 0) << lo << ".." << hi;
    }
  }
}

TEST(ImageMatrix, NormalisationsAndSignedPower) {
  auto flat = CImageMatrix::CreateFloat(3, 2);
  flat->Fill(0.3);
  flat->Normalize();
  // A constant plane has no range, and normalising it is expected to give all zeros.
  EXPECT_EQ(cv::countNonZero(flat->Mat()), 0);

  const float v[] = {-1.0f, 0.25f, 0.5f, 3.0f};
  auto m = CImageMatrix::CreateFloat(4, 1, v);
  m->Normalize();
  EXPECT_FLOAT_EQ(m->Floats()[0], 0.0f);
  // The minimum is -1 and the maximum is 3, a range of 4, so 0.25 maps to (0.25 + 1) / 4 = 0.3125.
  EXPECT_FLOAT_EQ(m->Floats()[1], 0.3125f);
  EXPECT_FLOAT_EQ(m->Floats()[3], 1.0f);

  auto pos = CImageMatrix::CreateFloat(4, 1, v);
  pos->NormalizePositive();
  EXPECT_FLOAT_EQ(pos->Floats()[0], 0.0f);
  // The expected values match dividing by the maximum 3 with the negative -1 ending at 0.
  EXPECT_FLOAT_EQ(pos->Floats()[2], 0.5f / 3.0f);

  const float s[] = {-1.0f, 0.25f, 0.0f, 0.5f};
  auto sp = CImageMatrix::CreateFloat(4, 1, s);
  auto scratch = CImageMatrix::CreateFloat(4, 1);
  sp->SignedPower(*scratch, 0.5);
  // The sign is kept and the power applies to the magnitude: -1 stays -1, and 0.25 to the power
  // 0.5 gives 0.5.
  EXPECT_FLOAT_EQ(sp->Floats()[0], -1.0f);
  EXPECT_FLOAT_EQ(sp->Floats()[1], 0.5f);
  EXPECT_FLOAT_EQ(sp->Floats()[2], 0.0f);
  EXPECT_NEAR(sp->Floats()[3], std::sqrt(0.5f), 1e-6);
  auto tiny = CImageMatrix::CreateFloat(2, 1);
  tiny->Fill(0.00001);
  tiny->SignedPower(*scratch, 2.0);
  // 0.00001 squared is 1e-10, and the result is expected to be exactly zero.
  EXPECT_EQ(cv::countNonZero(tiny->Mat()), 0);

  const float a[] = {1.0f, -3.0f, 0.5f};
  const float b[] = {-2.0f, 2.0f, 0.5f};
  auto ma = CImageMatrix::CreateFloat(3, 1, a);
  ma->MaxAbs(*CImageMatrix::CreateFloat(3, 1, b));
  // The element with the larger magnitude wins, sign included: 1 against -2 gives -2, -3 against 2
  // gives -3, and the tie of 0.5 stays 0.5.
  EXPECT_EQ((std::vector<float>(ma->Floats(), ma->Floats() + 3)),
            (std::vector<float>{-2.0f, -3.0f, 0.5f}));
}

TEST(ImageMatrix, ByteOperations) {
  CImageMatrix m(4, 1);
  const uint8_t v[] = {0, 10, 250, 128};
  m.SetData(v);
  m.AddOffset(10);
  // Adding saturates at 255, so 250 + 10 becomes 255.
  EXPECT_EQ((std::vector<int>(m.Bytes(), m.Bytes() + 4)), (std::vector<int>{10, 20, 255, 138}));
  m.AddOffset(-15);
  // Subtracting saturates at 0, so 10 - 15 becomes 0 while 255 - 15 becomes 240.
  EXPECT_EQ((std::vector<int>(m.Bytes(), m.Bytes() + 4)), (std::vector<int>{0, 5, 240, 123}));
  uint8_t lut[256];
  // The table inverts each level, so 0 becomes 255 and 240 becomes 15.
  for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(255 - i);
  m.ApplyLut(lut);
  EXPECT_EQ(m.Bytes()[0], 255);
  EXPECT_EQ(m.Bytes()[2], 15);

  CImageMatrix stretch(3, 1);
  const uint8_t s[] = {50, 100, 150};
  stretch.SetData(s);
  stretch.Stretch();
  // Levels 50 to 150 stretch to the full range: 100 sits halfway, giving 127.5, which truncates to
  // 127.
  EXPECT_EQ((std::vector<int>(stretch.Bytes(), stretch.Bytes() + 3)), (std::vector<int>{0, 127, 255}));

  CImageMatrix salt(5, 5);
  std::fill(salt.Bytes(), salt.Bytes() + 25, 40);
  salt.Bytes()[12] = 255;
  CImageMatrix median(5, 5);
  salt.MedianInto(median, 1);
  // The 3x3 window around the centre holds eight 40s and one 255, so the median removes the
  // outlier.
  EXPECT_EQ(median.Bytes()[12], 40);

  CImageMatrix f(3, 2);
  const uint8_t fv[] = {1, 2, 3, 4, 5, 6};
  f.SetData(fv);
  f.FlipHorizontal();
  // The rows are 1 2 3 and 4 5 6. A horizontal flip puts 3 first, a vertical flip then puts 6
  // first, and flipping both restores 1.
  EXPECT_EQ(f.Bytes()[0], 3);
  f.FlipVertical();
  EXPECT_EQ(f.Bytes()[0], 6);
  f.FlipBoth();
  EXPECT_EQ(f.Bytes()[0], 1);
}

int Count(const CImageMatrix& m) { return cv::countNonZero(m.Mat()); }

TEST(ImageMatrix, MorphologyElements) {
  const struct {
    int size, shape, expect;
  } cases[] = {{3, 1, 9}, {3, 3, 5}, {5, 2, 17}, {3, 0, 9}, {5, 9, 9}};
  for (const auto& k : cases) {
    CImageMatrix m(11, 11);
    m.Bytes()[5 * 11 + 5] = 1;
    m.Dilate(1, k.size, k.shape);
    EXPECT_EQ(Count(m), k.expect) << k.size << "/" << k.shape;
    m.Erode(0, k.size, k.shape);  // iterations below 1 count as 1
    EXPECT_EQ(Count(m), 1) << k.size << "/" << k.shape;
  }
  CImageMatrix block(9, 9);
  block.Mat()(cv::Rect(2, 2, 5, 5)).setTo(1);
  // The 5x5 block dilates to 7x7 and erodes to 3x3, so the gradient keeps 49 - 9 = 40 pixels.
  block.MorphGradient(1, 3, 1);
  EXPECT_EQ(Count(block), 7 * 7 - 3 * 3);
}

TEST(ImageMatrix, ShapeOperations) {
  // A filled disc and an isolated pixel: ellipses keep only contours of more than 6
  // points, so the pixel disappears. (An upright square's simple contour has 4 points
  // and goes too.)
  CImageMatrix m(60, 60);
  cv::circle(m.Mat(), cv::Point(20, 20), 9, cv::Scalar(1), cv::FILLED);
  m.Bytes()[50 * 60 + 50] = 1;
  CImageMatrix ellipses(m);
  ellipses.FitEllipses();
  EXPECT_EQ(ellipses.Bytes()[50 * 60 + 50], 0);
  EXPECT_EQ(ellipses.Bytes()[20 * 60 + 20], 1);
  // Axes are truncated, so the refit is a little smaller than the disc.
  EXPECT_NEAR(Count(ellipses), Count(m) - 1, Count(m) / 5);
  CImageMatrix square(30, 30);
  square.Mat()(cv::Rect(5, 5, 10, 10)).setTo(1);
  square.FitEllipses();
  EXPECT_EQ(Count(square), 0);

  // Enclosing circles hold the marks (centre and radius truncated).
  CImageMatrix circles(30, 30);
  circles.Mat()(cv::Rect(5, 5, 10, 10)).setTo(1);
  circles.FitBoundingCircles();
  // Both the square's corner and its centre must lie inside the drawn circle, which covers more
  // than the 100 marked pixels.
  EXPECT_EQ(circles.Bytes()[5 * 30 + 5], 1);
  EXPECT_EQ(circles.Bytes()[10 * 30 + 10], 1);
  EXPECT_GT(Count(circles), 100);

  // A ring fills in.
  CImageMatrix ring(40, 40);
  cv::circle(ring.Mat(), cv::Point(20, 20), 10, cv::Scalar(1), 1);
  // The one-pixel outline of radius 10 is filled, so its centre is set.
  ring.FillContours();
  EXPECT_EQ(ring.Bytes()[20 * 40 + 20], 1);

  // An L shape's hull fills the corner the L leaves open.
  CImageMatrix hull(40, 40);
  hull.Mat()(cv::Rect(5, 5, 5, 30)).setTo(1);
  hull.Mat()(cv::Rect(5, 30, 30, 5)).setTo(1);
  CImageMatrix filled(hull);
  filled.FillContours();
  // Filling contours keeps the L shape itself, leaving the open corner point (15,25) empty.
  EXPECT_EQ(filled.Bytes()[25 * 40 + 15], 0);
  hull.FitConvexHulls();
  EXPECT_EQ(hull.Bytes()[25 * 40 + 15], 1);
  // The point (30,8) lies beyond the hull's diagonal and stays empty.
  EXPECT_EQ(hull.Bytes()[8 * 40 + 30], 0);

  // A rotated thin bar: its minimum-area rectangle hugs it, far less than the upright box.
  CImageMatrix bar(60, 60);
  cv::line(bar.Mat(), cv::Point(10, 10), cv::Point(50, 50), cv::Scalar(1), 3);
  const int before = Count(bar);
  bar.FitBoundingRectangles();
  EXPECT_GE(Count(bar), before * 9 / 10);
  // The 3-pixel line spans 40x40, so a rectangle that hugs it must cover less than a quarter of
  // that upright box.
  EXPECT_LT(Count(bar), 40 * 40 / 4);

  CImageMatrix empty(8, 8);
  empty.FitEllipses();
  EXPECT_EQ(Count(empty), 0);
}

TEST(ImageMatrix, RefittedEllipseOverlapsTheDrawnOne) {
  for (double angle : {0.0, 30.0, 75.0, 120.0}) {
    CImageMatrix m(120, 120);
    cv::ellipse(m.Mat(), cv::Point(60, 55), cv::Size(40, 15), angle, 0, 360, cv::Scalar(1),
                cv::FILLED);
    const cv::Mat drawn = m.Mat().clone();
    m.FitEllipses();
    const int both = cv::countNonZero(drawn & m.Mat());
    const int either = cv::countNonZero(drawn | m.Mat());
    // The intersection over the union of the drawn and refitted ellipses must exceed 0.9 at every
    // angle.
    EXPECT_GT(static_cast<double>(both) / either, 0.9) << angle;
  }
}

TEST(ImageMatrix, RenderContoursFlags) {
  CImageMatrix m(20, 20);
  m.Mat()(cv::Rect(5, 5, 8, 8)).setTo(7);
  CImageMatrix fill(m);
  fill.RenderContours(1 | 2 | 4);
  EXPECT_EQ(fill.Bytes()[0], 2);                // outside
  EXPECT_EQ(fill.Bytes()[8 * 20 + 8], 1);       // inside
  EXPECT_EQ(fill.Bytes()[5 * 20 + 8], 3);       // on the outline
  CImageMatrix plain(m);
  plain.RenderContours(0);
  // Flag 0 draws nothing, so the plane ends empty.
  EXPECT_EQ(Count(plain), 0);
  // A ring holds a hole: the walk reaches the inner contour too, and with flag 8 the
  // contours carry their numbers.
  CImageMatrix ring(40, 40);
  ring.Mat()(cv::Rect(8, 10, 24, 24)).setTo(1);
  ring.Mat()(cv::Rect(14, 16, 12, 12)).setTo(0);
  ring.RenderContours(4 | 8);
  EXPECT_EQ(ring.Bytes()[10 * 40 + 20], 3);  // outer outline
  EXPECT_EQ(ring.Bytes()[15 * 40 + 20], 3);  // the hole's outline, one pixel outside it
  EXPECT_EQ(ring.Bytes()[20 * 40 + 20], 0);
  // At least one pixel must carry the value 4 once contours are numbered.
  EXPECT_GT(cv::countNonZero(ring.Mat() == 4), 0);
  CImageMatrix none(6, 6);
  none.RenderContours(1);  // no contour: nothing at all
  EXPECT_EQ(Count(none), 0);
}

TEST(ImageMatrix, FftRoundTripAndAgreementWithCvDft) {
  for (auto [w, h] : {std::pair{37, 20}, std::pair{64, 48}, std::pair{1, 7}}) {
    auto m = RandomFloat(w, h, 23);
    auto spectrum = m->Fft();
    // The spectrum row holds real and imaginary pairs for frequency bins 0 to w/2. For w 37 that
    // is 19 bins, giving a width of 38.
    ASSERT_EQ(spectrum->GetWidth(), (w / 2) * 2 + 2);
    ASSERT_EQ(spectrum->GetHeight(), h);

    cv::Mat ref;
    cv::dft(m->Mat(), ref, cv::DFT_COMPLEX_OUTPUT);
    for (int y = 0; y < h; ++y) {
      for (int k = 0; k <= w / 2; ++k) {
        const auto c = ref.at<cv::Vec2f>(y, k);
        ASSERT_NEAR(spectrum->Floats()[y * spectrum->GetWidth() + 2 * k], c[0], 1e-3) << w << "," << y << "," << k;
        ASSERT_NEAR(spectrum->Floats()[y * spectrum->GetWidth() + 2 * k + 1], c[1], 1e-3);
      }
    }

    const cv::Mat keep = spectrum->Mat().clone();
    auto back = CImageMatrix::CreateFloat(w, h);
    spectrum->InverseFftInto(*back);
    EXPECT_EQ(0, cv::norm(keep, spectrum->Mat(), cv::NORM_INF));  // the spectrum is kept
    // Dividing by w*h (for example 37 * 20 = 740) undoes the unnormalised scaling of the inverse
    // transform.
    back->DivScalar(static_cast<double>(w) * h);  // the inverse is unnormalised
    EXPECT_LT(cv::norm(back->Mat(), m->Mat(), cv::NORM_INF), 1e-5);
  }
}

TEST(ImageMatrix, FftFromSeveralThreads) {
  auto m = RandomFloat(48, 40, 9);
  const cv::Mat want = m->Fft()->Mat().clone();
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // Four threads each run 40 transform and inverse pairs on the shared input and count any
    // spectrum that differs from the single-threaded one.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        auto spectrum = m->Fft();
        if (cv::norm(spectrum->Mat(), want, cv::NORM_INF) != 0) ++mismatches[t];
        auto back = CImageMatrix::CreateFloat(48, 40);
        spectrum->InverseFftInto(*back);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
  float dummy = 0;
  FftReal2d(0, &dummy, &dummy, 1, 1);  // any other direction does nothing
  EXPECT_EQ(dummy, 0.0f);
}

TEST(ImageMatrix, PyramidsAndDerivatives) {
  auto m = RandomFloat(33, 20, 4);
  auto down = m->PyrDown();
  // 33x20 halves to 16x10, so an odd size rounds down.
  EXPECT_EQ(down->GetWidth(), 16);
  EXPECT_EQ(down->GetHeight(), 10);
  auto up = down->PyrUp();
  // PyrUp doubles to 32, not back to 33, which is why PyrUpInto is given an explicit 33x20 target.
  EXPECT_EQ(up->GetWidth(), 32);
  auto into = CImageMatrix::CreateFloat(33, 20);
  down->PyrUpInto(*into);
  EXPECT_GT(cv::countNonZero(into->Mat()), 0);

  auto ramp = CImageMatrix::CreateFloat(8, 8);
  for (int y = 0; y < 8; ++y) {
    // A ramp rising 0.1 per column has the same slope everywhere. Its normalised gradient is 1 at
    // the centre, and its Laplacian is zero.
    for (int x = 0; x < 8; ++x) ramp->Floats()[y * 8 + x] = 0.1f * x;
  }
  auto g = ramp->GradientMagnitude();
  EXPECT_FLOAT_EQ(g->Floats()[4 * 8 + 4], 1.0f);  // uniform slope, normalised to 1
  auto l = ramp->Laplace();
  EXPECT_NEAR(l->Floats()[4 * 8 + 4], 0.0f, 1e-6);
}

}  // namespace

}  // namespace tesk
