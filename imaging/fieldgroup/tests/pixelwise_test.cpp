// Max, Min, Average and CombineLastThree of the Field Group against OpenCV on the same
// planes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "imaging/fieldgroup/field_group_store.h"

namespace tesk {

namespace {

// Writes every byte of all c planes from an mt19937 seeded by seed, and gives the image a
// calibration whose first value is 1 + seed, so a result's calibration shows which input it came
// from: seed 1 reads back 2.0 and seed 3 reads back 4.0.
CPlanarImage Random(int w, int h, int c, uint32_t seed) {
  CPlanarImage img(w, h, c, nullptr, 1.0 + seed, 2.0, 40.0);
  std::mt19937 rng(seed);
  const size_t n = img.GetPlaneSize() * static_cast<size_t>(c);
  for (size_t i = 0; i < n; ++i) img.GetData()[i] = static_cast<uint8_t>(rng());
  return img;
}

// Sets every byte of all c planes to v, so an average over such images has a known exact answer.
CPlanarImage Filled(int w, int h, int c, uint8_t v) {
  CPlanarImage img(w, h, c);
  std::memset(img.GetData(), v, img.GetPlaneSize() * static_cast<size_t>(c));
  return img;
}

// Wraps plane p in a cv::Mat over the image's own bytes; the const_cast is needed only because the
// constructor takes a non-const pointer, and the Mat must not outlive img.
cv::Mat Plane(const CPlanarImage& img, int p) {
  return cv::Mat(img.GetHeight(), img.GetWidth(), CV_8UC1,
                 const_cast<uint8_t*>(img.GetPlane(p)));
}

// a != b is 255 wherever the bytes differ, so a zero count means the planes are equal.
bool SamePlane(const cv::Mat& a, const cv::Mat& b) { return cv::countNonZero(a != b) == 0; }

struct Group {
  CFieldGroupStore store;
  std::vector<CPlanarImage> images;
  // One slot more than the images is allocated; each image is copied into the vector and appended
  // to the store.
  explicit Group(std::vector<CPlanarImage> imgs) : images(std::move(imgs)) {
    EXPECT_TRUE(store.Allocate(static_cast<int>(images.size()) + 1, 8));
    for (const auto& img : images) EXPECT_GE(store.Append(img), 0);
  }
};

TEST(Pixelwise, MaxMinAverageMatchOpenCv) {
  struct Case {
    const char* name;
    int w, h, c, count;
  };
  // Odd widths leave a tail after any vector step; 3, 7 and 300 images exercise the
  // division by counts that are not powers of two, 300 the 32-bit sums.
  const Case cases[] = {{"grey pair", 33, 7, 1, 2},
                        {"colour three", 61, 5, 3, 3},
                        {"grey seven", 129, 3, 1, 7},
                        {"colour many", 17, 3, 3, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CPlanarImage> imgs;
    for (int j = 0; j < c.count; ++j) imgs.push_back(Random(c.w, c.h, c.c, 100 + j));
    Group g(imgs);
    auto mx = g.store.Maximum();
    auto mn = g.store.Minimum();
    auto av = g.store.Average();
    ASSERT_TRUE(mx && mn && av);
    for (int p = 0; p < c.c; ++p) {
      // The reference starts from a clone, because cv::max writing into the wrapped plane would
      // change imgs[0] itself.
      cv::Mat refMax = Plane(imgs[0], p).clone();
      cv::Mat refMin = refMax.clone();
      cv::Mat sum;
      // Sums are 32-bit because 300 images of 255 reach 76500, beyond 16 bits.
      Plane(imgs[0], p).convertTo(sum, CV_32S);
      for (int j = 1; j < c.count; ++j) {
        cv::max(refMax, Plane(imgs[j], p), refMax);
        cv::min(refMin, Plane(imgs[j], p), refMin);
        cv::Mat s;
        Plane(imgs[j], p).convertTo(s, CV_32S);
        sum += s;
      }
      // The truncated mean, in integers.
      cv::Mat refAvg(c.h, c.w, CV_8UC1);
      for (int k = 0; k < c.w * c.h; ++k) {
        // Integer division truncates, so sums of 201 over two images give 100.
        refAvg.data[k] = static_cast<uint8_t>(sum.ptr<int32_t>()[k] / c.count);
      }
      EXPECT_TRUE(SamePlane(Plane(*mx, p), refMax)) << "plane " << p;
      EXPECT_TRUE(SamePlane(Plane(*mn, p), refMin)) << "plane " << p;
      EXPECT_TRUE(SamePlane(Plane(*av, p), refAvg)) << "plane " << p;
    }
  }
}

// Means that are whole numbers come out whole, where byte / 255 in float would drop
// some of them by one.
TEST(Pixelwise, AverageTruncatesExactly) {
  struct Case {
    std::vector<uint8_t> values;
    uint8_t mean;
  };
  // Each mean is the truncated sum: {0, 255} gives 255 / 2 = 127, and {50, 51, 53} gives 154 / 3 =
  // 51.
  const Case cases[] = {{{100, 101}, 100}, {{0, 255}, 127}, {{255, 255, 255}, 255},
                        {{1, 2, 3}, 2},    {{7, 8, 9}, 8},   {{50, 51, 53}, 51}};
  for (const Case& c : cases) {
    std::vector<CPlanarImage> imgs;
    for (uint8_t v : c.values) imgs.push_back(Filled(9, 1, 1, v));
    Group g(imgs);
    auto av = g.store.Average();
    ASSERT_TRUE(av);
    EXPECT_EQ(av->GetPlane(0)[8], c.mean) << testing::PrintToString(c.values);
  }
  // Every triple sum s of 0..765 gives floor(s / 3).
  for (int s = 0; s <= 765; ++s) {
    // Fills the first byte before the second: s = 600 gives 255, 255 and 90, so every sum up to
    // 765 is reachable.
    const int a = std::min(s, 255), b = std::min(s - a, 255), d = s - a - b;
    Group g({Filled(1, 1, 1, uint8_t(a)), Filled(1, 1, 1, uint8_t(b)), Filled(1, 1, 1, uint8_t(d))});
    ASSERT_EQ(g.store.Average()->GetPlane(0)[0], s / 3) << s;
  }
}

TEST(Pixelwise, ResultKeepsImageZerosExtraPlanesAndCalibration) {
  CPlanarImage first = Random(8, 4, 1, 1);
  // Only the first image carries a label; each result keeps it at index 3, keeps the first image's
  // graphics at index 5, drops the second image's at index 6, and keeps the first image's
  // calibration of 2.0.
  first.GetLabelPlane()[3] = 2;
  first.GetGraphicsPlane()[5] = 1;
  CPlanarImage second = Random(8, 4, 1, 2);
  second.GetGraphicsPlane()[6] = 1;
  Group g({first, second});
  std::unique_ptr<CPlanarImage> results[] = {g.store.Maximum(), g.store.Minimum(),
                                             g.store.Average()};
  for (const auto& result : results) {
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetLabelPlane()[3], 2);
    EXPECT_EQ(result->GetGraphicsPlane()[5], 1);
    EXPECT_EQ(result->GetGraphicsPlane()[6], 0);
    double x, y, m;
    result->GetCalibration(&x, &y, &m);
    EXPECT_EQ(x, 2.0);
  }
}

TEST(Pixelwise, NeedTwoImagesOfOneShape) {
  // A single image, a height mismatch and a channel mismatch are each refused by all three
  // operations.
  Group one({Random(4, 4, 1, 1)});
  Group sizes({Random(4, 4, 1, 1), Random(4, 5, 1, 2)});
  Group channels({Random(4, 4, 1, 1), Random(4, 4, 3, 2)});
  for (Group* g : {&one, &sizes, &channels}) {
    EXPECT_FALSE(g->store.Maximum());
    EXPECT_FALSE(g->store.Minimum());
    EXPECT_FALSE(g->store.Average());
  }
}

TEST(Pixelwise, CombineLastThreeTakesPlaneZeroOfEach) {
  // The earliest image lies outside the last three, so its shape plays no part in the result.
  const CPlanarImage early = Random(6, 3, 1, 9);
  const CPlanarImage r = Random(6, 3, 1, 1);
  const CPlanarImage g = Random(6, 3, 3, 2);  // a colour image gives its red plane
  CPlanarImage b = Random(6, 3, 1, 3);
  b.GetGraphicsPlane()[0] = 1;
  Group grp({early, r, g, b});
  auto out = grp.store.CombineLastThree();
  ASSERT_TRUE(out);
  ASSERT_EQ(out->GetChannels(), 3);
  EXPECT_TRUE(SamePlane(Plane(*out, 0), Plane(r, 0)));
  EXPECT_TRUE(SamePlane(Plane(*out, 1), Plane(g, 0)));
  EXPECT_TRUE(SamePlane(Plane(*out, 2), Plane(b, 0)));
  // The blue source's graphics mark is not carried into the combined image.
  EXPECT_FALSE(out->HasGraphics());
  double x, y, m;
  out->GetCalibration(&x, &y, &m);
  EXPECT_EQ(x, 4.0) << "the last image's calibration";

  Group two({r, b});
  EXPECT_FALSE(two.store.CombineLastThree());
  // The middle image is 6 x 4 while the others are 6 x 3, so the three disagree.
  Group mixed({r, Random(6, 4, 1, 2), b});
  EXPECT_FALSE(mixed.store.CombineLastThree());
  Group earlyOdd({Random(2, 2, 1, 5), r, g, b});
  EXPECT_TRUE(earlyOdd.store.CombineLastThree()) << "only the last three must agree";
}

}  // namespace

}  // namespace tesk
