/*
 * Tests the panorama alignment and pixel arithmetic of planar images against hand-worked numbers
 * or against exhaustive scans. The ops calls take CPlanarImage objects built from cv::Mat planes
 * by ImageFromPlanes, while the proc kernels take vectors of planes directly. Scene makes three
 * textured planes once and hands out crops of them, so a crop taken at a known shift from another
 * gives a known alignment answer. Besides exact results, the tests check that reads past the
 * image, mismatched channel counts or no overlap give the no-comparison value 0x10000, and that
 * pruned scans keep the winner a full BlockDifference scan picks.
 */
#include <gtest/gtest.h>

#include "imaging/image_matrix.h"
#include "imaging/processing/alignment_kernels.h"
#include "imaging/processing/planar_ops.h"
#include "imaging/processing/tests/test_images.h"

namespace tesk {
namespace {

using testing::ImageFromPlanes;
using testing::PlaneMat;

// Three textured planes of one scene, and crops of it as images.
struct Scene {
  std::vector<cv::Mat> planes;
  explicit Scene(int w, int h) {
    // Each plane gets its own seed (100, 101, 102), so the channels differ from one another while
    // staying aligned.
    for (int c = 0; c < 3; ++c) planes.push_back(testing::TexturedBytes(w, h, 100 + c));
  }
  // Every plane is cut at the same rectangle, so a crop's channels come from one place in the
  // scene; the rectangle must lie inside w by h or OpenCV rejects it.
  std::unique_ptr<CPlanarImage> Crop(int x, int y, int w, int h) const {
    std::vector<cv::Mat> crop;
    for (const cv::Mat& p : planes) crop.push_back(p(cv::Rect(x, y, w, h)));
    return ImageFromPlanes(crop);
  }
};

TEST(BlockDifference, MeanSquaredDifferenceOrNoComparison) {
  const Scene scene(40, 30);
  auto image = scene.Crop(0, 0, 40, 30);
  auto block = scene.Crop(10, 5, 8, 6);
  // The block was cut from (10, 5) of the same scene, so comparing it there matches exactly.
  EXPECT_EQ(ops::BlockDifference(*image, *block, 10, 5), 0);
  auto flat =
      ImageFromPlanes({cv::Mat(6, 8, CV_8U, cv::Scalar(10)), cv::Mat(6, 8, CV_8U, cv::Scalar(13)),
                       cv::Mat(6, 8, CV_8U, cv::Scalar(16))});
  auto base = ImageFromPlanes({cv::Mat(30, 40, CV_8U, cv::Scalar(10)),
                               cv::Mat(30, 40, CV_8U, cv::Scalar(10)),
                               cv::Mat(30, 40, CV_8U, cv::Scalar(10))});
  // Per channel the squared differences are 0, 9 and 36 at every pixel; their mean over the
  // channels is 45 / 3 = 15.
  EXPECT_EQ(ops::BlockDifference(*base, *flat, 0, 0), (0 + 9 + 36) / 3);
  // Positions that would read outside the image, and a block of another channel count.
  for (cv::Point p : {cv::Point(-1, 0), cv::Point(0, -1), cv::Point(33, 0), cv::Point(0, 25)})
    EXPECT_EQ(ops::BlockDifference(*image, *block, p.x, p.y), 0x10000) << p;
  EXPECT_LT(ops::BlockDifference(*image, *block, 32, 24), 0x10000);  // the last position inside
  auto grey = ImageFromPlanes({scene.planes[0](cv::Rect(0, 0, 8, 6))});
  // A one-plane block against a three-plane image is refused even at a position inside.
  EXPECT_EQ(ops::BlockDifference(*image, *grey, 0, 0), 0x10000);
}

// Rows summed 16 bytes at a time and the rest byte by byte, in 32-bit lanes up to a row's
// bound and in 64 bits past it: the mean of any width is the plain sum's, random or black
// against white.
TEST(BlockDifference, AnyWidthGivesThePlainMean) {
  // Short rows, exactly 16, 16s with leftover bytes (37 = 2 * 16 + 5) and long rows exercise both
  // the 16-byte and byte-by-byte paths.
  for (const int width : {5, 16, 37, 300, 21845, 30000}) {
    for (const bool extreme : {false, true}) {
      SCOPED_TRACE(::testing::Message() << width << (extreme ? " black on white" : " random"));
      std::vector<cv::Mat> image, block;
      double sum = 0;
      for (int c = 0; c < 3; ++c) {
        // The image is two columns wider and one row taller than needed, so the block placed at
        // (1, 1) has a border on the left, top and right.
        image.push_back(extreme ? cv::Mat(3, width + 2, CV_8U, cv::Scalar(255))
                                : testing::RandomBytes(width + 2, 3, uint64_t(width + c)));
        block.push_back(extreme ? cv::Mat::zeros(2, width, CV_8U)
                                : testing::RandomBytes(width, 2, uint64_t(7 * width + c)));
        // NORM_L2SQR sums the squared differences of region and block in double, the reference the
        // kernel must match.
        sum += cv::norm(image.back()(cv::Rect(1, 1, width, 2)), block.back(), cv::NORM_L2SQR);
      }
      // The expected mean is truncated over 3 channels, 2 rows and width pixels; black on white
      // gives exactly 255^2 = 65025.
      EXPECT_EQ(proc::BlockDifference(image, block, 1, 1), int(int64_t(sum) / (3 * 2 * width)));
    }
  }
}

TEST(OverlapDifference, FullSizeBlackAgainstWhiteDoesNotOverflow) {
  const int w = 2048, h = 2048;  // 3 * 2048^2 * 255^2 is far beyond 32 bits
  auto black = ImageFromPlanes(
      {cv::Mat::zeros(h, w, CV_8U), cv::Mat::zeros(h, w, CV_8U), cv::Mat::zeros(h, w, CV_8U)});
  CPlanarImage white(*black);
  for (int c = 0; c < 3; ++c) PlaneMat(white, c) = 255;
  // Every pixel differs by 255 in every channel, so the mean must be 65025 even though the sum
  // would wrap a 32-bit integer.
  EXPECT_EQ(ops::OverlapDifference(*black, white, 0, 0), 65025);
  // This shift leaves only a one-pixel corner overlap, which must still yield the full 65025.
  EXPECT_EQ(ops::OverlapDifference(*black, white, -(w - 1), h - 1), 65025);
}

TEST(OverlapDifference, ShiftsWithoutOverlapOrMismatchedImagesGiveNoComparison) {
  const Scene scene(30, 20);
  auto a = scene.Crop(0, 0, 30, 20);
  auto b = scene.Crop(0, 0, 29, 20);
  // A shift of the full width or height in any direction leaves no pixel in common.
  for (cv::Point d : {cv::Point(30, 0), cv::Point(-30, 0), cv::Point(0, 20), cv::Point(0, -20)})
    EXPECT_EQ(ops::OverlapDifference(*a, *a, d.x, d.y), 0x10000) << d;
  // Images that differ by one column are refused even at zero shift.
  EXPECT_EQ(ops::OverlapDifference(*a, *b, 0, 0), 0x10000);
  int corner = 0;  // the one-pixel overlap: this(29, 19) against other(0, 0)
  for (const cv::Mat& p : scene.planes) {
    const int d = p.at<uint8_t>(19, 29) - p.at<uint8_t>(0, 0);
    corner += d * d;
  }
  // The one-pixel mean is the sum over channels divided by 3, truncated like the kernel's.
  EXPECT_EQ(ops::OverlapDifference(*a, *a, 29, 19), corner / 3);
}

TEST(FindOffset, RecoversKnownShiftsByBlockAndByOverlap) {
  const Scene scene(200, 160);
  auto reference = scene.Crop(30, 30, 120, 100);
  for (cv::Point shift : {cv::Point(0, 0), cv::Point(7, -4), cv::Point(-9, 6), cv::Point(3, 10)}) {
    // other(p) = reference(p + shift)
    auto other = scene.Crop(30 + shift.x, 30 + shift.y, 120, 100);
    // Size 24 searches with a block; size 0 compares the whole overlap.
    for (int blockSize : {24, 0}) {
      // Starting from 99 shows that the search writes both outputs.
      int dx = 99, dy = 99;
      // Search limits of 10 in each direction cover every shift tried; the margin is 4.
      ops::FindOffset(*reference, *other, &dx, &dy, 10, 10, blockSize, 4);
      EXPECT_EQ(cv::Point(dx, dy), shift) << "block " << blockSize;
    }
  }
  int dx = 5, dy = 5;
  // With zero search range only the zero shift is possible, so the starting 5s must be replaced by
  // (0, 0).
  ops::FindOffset(*reference, *reference, &dx, &dy, 0, 0, 24, 4);
  EXPECT_EQ(cv::Point(dx, dy), cv::Point(0, 0));
}

TEST(FindOffset, TinyImagesNeverReadOutside) {
  const Scene scene(12, 10);
  auto a = scene.Crop(0, 0, 12, 10);
  auto b = scene.Crop(1, 1, 11, 9);
  int dx = 0, dy = 0;
  ops::FindOffset(*a, *b, &dx, &dy, 20, 20, 8, 10);  // the block cannot keep its distance
  ops::FindOffset(*a, *b, &dx, &dy, 20, 20, 40, 0);  // the block is larger than the image
  ops::FindOffset(*a, *b, &dx, &dy, 20, 20, 0, 0);   // sizes differ: no overlap is valid
  // Whatever the three calls do, they must not read outside, and they end at (0, 0) here.
  EXPECT_EQ(cv::Point(dx, dy), cv::Point(0, 0));
}

TEST(FindHorizontalOffset, FindsTheRightImageInTheLeftOne) {
  const Scene scene(220, 140);
  auto left = scene.Crop(0, 20, 120, 100);
  for (int shift : {0, 5, -6}) {
    // Right starts at scene column 80 and shift rows lower, so its column 0 lies at left's column
    // 80 with its rows offset by shift.
    auto right = scene.Crop(80, 20 + shift, 120, 100);
    int x = -1, dy = -99;
    // Search from column 40 with a vertical shift of up to 8 and a block of 16.
    ASSERT_EQ(ops::FindHorizontalOffset(*left, *right, 40, 8, 16, &x, &dy), 1);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(dy, shift);
  }
}

TEST(FindVerticalOffset, FindsTheLowerImageInTheUpperOne) {
  const Scene scene(140, 220);
  auto upper = scene.Crop(20, 0, 100, 120);
  for (int shift : {0, 4, -7}) {
    // Lower starts at scene row 90 and shift columns to the right, so the answer is row 90 with a
    // horizontal offset of shift.
    auto lower = scene.Crop(20 + shift, 90, 100, 120);
    int dx = -99, y = -1;
    ASSERT_EQ(ops::FindVerticalOffset(*upper, *lower, 40, 8, 16, &dx, &y), 1);
    EXPECT_EQ(y, 90);
    EXPECT_EQ(dx, shift);
  }
}

TEST(FindHorizontalOffset, RefusesBandsThatDoNotFit) {
  const Scene scene(40, 30);
  auto a = scene.Crop(0, 0, 40, 30);
  int x = 7, dy = 7;
  EXPECT_EQ(ops::FindHorizontalOffset(*a, *a, 0, 10, 16, &x, &dy), 0);  // 30 - 20 rows < 16
  // A block size of 0 is refused.
  EXPECT_EQ(ops::FindHorizontalOffset(*a, *a, 0, 2, 0, &x, &dy), 0);
  // 40 columns minus twice 15 leaves 10, fewer than the block's 16.
  EXPECT_EQ(ops::FindVerticalOffset(*a, *a, 0, 15, 16, &x, &dy), 0);
  // A refused search leaves both outputs as they were.
  EXPECT_EQ(x, 7);
  EXPECT_EQ(dy, 7);
}

TEST(PastePlane, CopiesOneClippedPlane) {
  auto image = ImageFromPlanes({cv::Mat::zeros(10, 10, CV_8U), cv::Mat::zeros(10, 10, CV_8U),
                                cv::Mat::zeros(10, 10, CV_8U)});
  auto other =
      ImageFromPlanes({cv::Mat(4, 6, CV_8U, cv::Scalar(1)), cv::Mat(4, 6, CV_8U, cv::Scalar(2)),
                       cv::Mat(4, 6, CV_8U, cv::Scalar(3))});
  // The 6 by 4 source at (7, -1) clips to columns 7 to 9 and rows 0 to 2 of the 10 by 10 target,
  // so 3 * 3 pixels are written.
  EXPECT_EQ(ops::PastePlane(*image, *other, 7, -1, 1), 3 * 3);
  EXPECT_EQ(cv::countNonZero(PlaneMat(*image, 1)), 9);
  // Target row 0 receives source row 1, since the source starts one row above the image; the other
  // planes stay black.
  EXPECT_EQ(PlaneMat(*image, 1).at<uint8_t>(0, 7), 2);
  EXPECT_EQ(cv::countNonZero(PlaneMat(*image, 0)), 0);
  // A paste starting at x 10 lies wholly past the right edge and writes nothing.
  EXPECT_EQ(ops::PastePlane(*image, *other, 10, 0, 0), 0);
  // Channel 3 does not exist in three planes.
  EXPECT_EQ(ops::PastePlane(*image, *other, 0, 0, 3), 0);
  auto grey = ImageFromPlanes({cv::Mat(4, 6, CV_8U, cv::Scalar(1))});
  // A one-plane source into a three-plane image pastes nothing, even for channel 0.
  EXPECT_EQ(ops::PastePlane(*image, *grey, 0, 0, 0), 0);
}

TEST(Blend, RampWeightsRiseAcrossTheOverlap) {
  struct Case {
    bool vertical;
    int ramp;
    std::vector<int> expected;  // along the overlap
  } cases[] = {{false, 1, {0, 50, 100, 150}},
               {false, 0, {200, 200, 200, 200}},
               {true, 1, {0, 50, 100, 150}}};
  for (const Case& c : cases) {
    const cv::Size size = c.vertical ? cv::Size(3, 10) : cv::Size(10, 3);
    auto image = ImageFromPlanes({cv::Mat::zeros(size, CV_8U)});
    auto other = ImageFromPlanes({cv::Mat(size, CV_8U, cv::Scalar(200))});
    (c.vertical ? other->originY : other->originX) = 6;  // overlap 6..9, ramp up to 10
    const int done = c.vertical ? ops::BlendVertical(*image, *other, 10, c.ramp)
                                : ops::BlendHorizontal(*image, *other, 10, c.ramp);
    ASSERT_EQ(done, 1);
    // The middle row or column is checked; positions before the overlap must keep image's 0.
    const cv::Mat line = c.vertical ? PlaneMat(*image, 0).col(1) : PlaneMat(*image, 0).row(1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(line.at<uint8_t>(i), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(line.at<uint8_t>(6 + i), c.expected[i]) << i;
  }
  auto a = ImageFromPlanes({cv::Mat::zeros(3, 3, CV_8U)});
  auto far = ImageFromPlanes({cv::Mat::zeros(3, 3, CV_8U)});
  far->originX = 3;
  // At origin 3 other begins just past the 3-pixel-wide image, so nothing overlaps and the blend
  // reports 0.
  EXPECT_EQ(ops::BlendHorizontal(*a, *far, 10, 1), 0);
}

TEST(Arithmetic, SubtractClampsAtZero) {
  auto a = ImageFromPlanes({cv::Mat(2, 2, CV_8U, cv::Scalar(100))});
  auto brighter = ImageFromPlanes({cv::Mat(2, 2, CV_8U, cv::Scalar(150))});
  CPlanarImage self(*a);
  // An image minus itself is all zero.
  ASSERT_EQ(ops::Subtract(self, *a), 1);
  EXPECT_EQ(cv::countNonZero(PlaneMat(self, 0)), 0);
  CPlanarImage b(*a);
  // 100 minus 150 clamps at 0 rather than wrapping to 206.
  ASSERT_EQ(ops::Subtract(b, *brighter), 1);
  EXPECT_EQ(cv::countNonZero(PlaneMat(b, 0)), 0);
  ASSERT_EQ(ops::Subtract(*brighter, *a), 1);
  EXPECT_EQ(PlaneMat(*brighter, 0).at<uint8_t>(1, 1), 50);
  auto colour = ImageFromPlanes({cv::Mat(2, 2, CV_8U), cv::Mat(2, 2, CV_8U), cv::Mat(2, 2, CV_8U)});
  // A grey image and a three-plane image are refused.
  EXPECT_EQ(ops::Subtract(*a, *colour), 0);
}

TEST(Arithmetic, DivideByItselfGivesAConstantAndRefusesBlack) {
  cv::Mat values = testing::RandomBytes(9, 7, 3, 1, 256);
  values.at<uint8_t>(0, 0) = 200;  // the brightest
  values.at<uint8_t>(1, 0) = 255;
  auto image = ImageFromPlanes({values});
  CPlanarImage quotient(*image);
  // Each pixel divided by itself gives the same quotient, so the plane becomes a single constant.
  ASSERT_EQ(ops::Divide(quotient, *image), 1);
  double lo, hi;
  cv::minMaxLoc(PlaneMat(quotient, 0), &lo, &hi);
  EXPECT_EQ(lo, 229);  // truncate(0.9 * 255)
  EXPECT_EQ(hi, 229);

  auto divisor = ImageFromPlanes({values.clone(), values.clone(), values.clone()});
  PlaneMat(*divisor, 0).at<uint8_t>(3, 3) = 0;  // one channel black is still a divisor
  CPlanarImage grey(*image);
  EXPECT_EQ(ops::Divide(grey, *divisor), 1);
  // With all three channels black at one pixel the divisor is refused and the image keeps its
  // values.
  for (int c = 0; c < 3; ++c) PlaneMat(*divisor, c).at<uint8_t>(2, 2) = 0;
  CPlanarImage untouched(*image);
  EXPECT_EQ(ops::Divide(untouched, *divisor), 0);
  EXPECT_TRUE(testing::Equal(PlaneMat(untouched, 0), values));
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

TEST(TexturedBlock, FindsTheTexturedPatchOrFallsBackToTheCentre) {
  cv::Mat flat(80, 100, CV_8U, cv::Scalar(90));
  const std::vector<cv::Mat> plain = {flat};
  // Nothing textured: the block centred on the image centre.
  EXPECT_EQ(proc::FindTexturedBlock(plain, 4, 4, 16, 2), cv::Point(50 - 8, 40 - 8));
  cv::Mat patched = flat.clone();
  testing::TexturedBytes(12, 12, 5).copyTo(patched(cv::Rect(60, 30, 12, 12)));
  const std::vector<cv::Mat> patch = {patched};
  const cv::Point at = proc::FindTexturedBlock(patch, 4, 4, 16, 2);
  // The chosen block's corner must lie within 8 pixels of the patch's corner, so the block covers
  // part of the patch.
  EXPECT_TRUE(cv::Rect(60 - 8, 30 - 8, 16, 16).contains(at)) << at;
  // A patch too near the edge for the distance kept is not chosen.
  cv::Mat edge = flat.clone();
  // Its energy, blurred over 7 pixels, stops short of the 14 pixels kept from the edge.
  testing::TexturedBytes(4, 4, 5).copyTo(edge(cv::Rect(0, 0, 4, 4)));
  const std::vector<cv::Mat> edged = {edge};
  EXPECT_EQ(proc::FindTexturedBlock(edged, 4, 4, 16, 2), cv::Point(50 - 8, 40 - 8));
}

// The energy is made in bands of rows on several threads: it must equal, to the bit, the
// sum over the planes of the squared derivatives of each whole plane.
TEST(TexturedBlock, EnergyInBandsEqualsTheWholePlaneSumBitForBit) {
  // A tall plane, odd sizes and only 5 rows check the band boundaries.
  for (const cv::Size size : {cv::Size(300, 700), cv::Size(97, 33), cv::Size(64, 5)}) {
    SCOPED_TRACE(::testing::Message() << size);
    std::vector<cv::Mat> planes;
    for (int c = 0; c < 3; ++c) planes.push_back(testing::TexturedBytes(size.width, size.height, 40 + c));
    cv::Mat want = cv::Mat::zeros(size, CV_32F), gx, gy;
    for (const cv::Mat& p : planes) {
      // Converting to float before Sobel makes the reference use the same arithmetic as the
      // kernel.
      const std::unique_ptr<CImageMatrix> f = CImageMatrix(p.clone()).ToFloat();
      cv::Sobel(f->Mat(), gx, CV_32F, 1, 0, 3);
      cv::Sobel(f->Mat(), gy, CV_32F, 0, 1, 3);
      want += gx.mul(gx) + gy.mul(gy);
    }
    const cv::Mat got = proc::TextureEnergy(planes);
    ASSERT_EQ(got.size(), size);
    // A zero infinity norm means every element is identical, not merely close.
    EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0.0);
    // Guards against both sides being zero, which would pass trivially.
    EXPECT_GT(cv::norm(want, cv::NORM_INF), 0.0);
  }
}

TEST(TexturedBlock, RowAndColumnBandsPickTheirBusiestWindow) {
  cv::Mat band(60, 8, CV_8U, cv::Scalar(90));
  // The flat 60 by 8 band has texture only in rows 40 to 47.
  testing::TexturedBytes(8, 8, 6).copyTo(band(cv::Rect(0, 40, 8, 8)));
  const std::vector<cv::Mat> rows = {band};
  const int first = proc::FindTexturedRows(rows);  // windows of 8 rows
  EXPECT_GE(first, 33);
  EXPECT_LE(first, 41);
  const std::vector<cv::Mat> cols = {band.t()};
  // The transposed band must give the same index through columns.
  EXPECT_EQ(proc::FindTexturedColumns(cols), first);
  const std::vector<cv::Mat> short_band = {band(cv::Rect(0, 0, 8, 5))};
  // Five rows cannot hold a window of 8, so the result is 0.
  EXPECT_EQ(proc::FindTexturedRows(short_band), 0);  // no window fits
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

// The block scan gives a position up once its sum cannot win; the winner must stay the one an
// exhaustive scan picks, ties included (pixels of four levels make many equal means).
TEST(BestBlockShift, SameWinnerAsAnExhaustiveScan) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::vector<cv::Mat> image, block;
    for (int c = 0; c < 3; ++c) {
      // Values are drawn from four levels, so many positions tie and the tie rule is tested.
      image.push_back(testing::RandomBytes(48, 40, seed * 3 + c, 0, 4));
      block.push_back(testing::RandomBytes(8, 8, seed * 7 + c, 0, 4));
    }
    const cv::Point at(20, 16);
    int best = proc::kNoComparison;
    cv::Point expected(0, 0);
    // Row order with dy outer and a strict less-than keeps the first of equal means; the expected
    // shift is relative to at.
    for (int dy = -6; dy <= 6; ++dy)
      for (int dx = -6; dx <= 6; ++dx) {
        const int d = proc::BlockDifference(image, block, at.x + dx, at.y + dy);
        if (d < best) best = d, expected = {dx, dy};
      }
    EXPECT_EQ(proc::BestBlockShift(image, block, at, 6, 6), expected);
  }
}

// The offset searches too: across the search band (edge to edge or across) the winner is the
// first smallest mean in row order, as an exhaustive scan of BlockDifference finds it.
TEST(OffsetSearch, SameWinnerAsAnExhaustiveScanEitherWay) {
  constexpr int kShift = 6, kBlock = 8, kStart = 20;
  for (const bool vertical : {false, true}) {
    for (uint64_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(::testing::Message() << (vertical ? "vertical " : "horizontal ") << seed);
      std::vector<cv::Mat> image, other, band;
      for (int c = 0; c < 3; ++c) {
        image.push_back(testing::RandomBytes(60, 52, seed * 5 + c, 0, 6));
        other.push_back(testing::RandomBytes(60, 52, seed * 11 + c, 0, 6));
        // The band is the strip of other searched across: 8 wide and inset by kShift at both ends
        // along its length.
        band.push_back(vertical ? other.back()(cv::Rect(kShift, 0, 60 - 2 * kShift, kBlock))
                                : other.back()(cv::Rect(0, kShift, kBlock, 52 - 2 * kShift)));
      }
      // k is where the busiest window starts in the band, so the block is taken kShift + k into
      // other.
      const int k = vertical ? proc::FindTexturedColumns(band) : proc::FindTexturedRows(band);
      std::vector<cv::Mat> block;
      for (const cv::Mat& p : other)
        block.push_back(vertical ? p(cv::Rect(kShift + k, 0, kBlock, kBlock))
                                 : p(cv::Rect(0, kShift + k, kBlock, kBlock)));
      // Positions as (x, y); across is the band's 2 kShift + 1, along runs from kStart on.
      const cv::Rect area = vertical
                                ? cv::Rect(k, kStart, 2 * kShift + 1, 52 - kBlock + 1 - kStart)
                                : cv::Rect(kStart, k, 60 - kBlock + 1 - kStart, 2 * kShift + 1);
      int best = proc::kNoComparison;
      cv::Point at = area.tl();
      for (int y = area.y; y < area.br().y; ++y)
        for (int x = area.x; x < area.br().x; ++x) {
          const int d = proc::BlockDifference(image, block, x, y);
          // Strict less-than in row order keeps the first smallest mean.
          if (d < best) best = d, at = {x, y};
        }
      proc::OffsetResult got;
      if (vertical) {
        ASSERT_TRUE(proc::FindVerticalOffset(image, other, kStart, kShift, kBlock, got));
        // The block came from kShift + k along the band, so the cross offset is where it was found
        // minus kShift + k; got.a holds the along position and got.b the cross offset.
        EXPECT_EQ(cv::Point(got.b, got.a), cv::Point(at.x - k - kShift, at.y));
      } else {
        ASSERT_TRUE(proc::FindHorizontalOffset(image, other, kStart, kShift, kBlock, got));
        EXPECT_EQ(cv::Point(got.a, got.b), cv::Point(at.x, at.y - k - kShift));
      }
    }
  }
}

}  // namespace
}  // namespace tesk
