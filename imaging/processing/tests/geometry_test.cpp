/*
 * Checks rotations, mirrors, graphics-plane edits and row profiles on planar images. Busy builds a
 * colour image with random label and graphics planes (3 and 4) and unequal x and y pixel sizes.
 * Each transform is compared plane by plane with cv::rotate or cv::flip, and quarter turns must
 * swap the pixel sizes. A round trip through CImageHistory checks that clockwise then
 * counterclockwise restores every plane and the calibration.
 */
#include <gtest/gtest.h>

#include <functional>

#include "imaging/processing/history_ops.h"
#include "imaging/processing/planar_ops.h"
#include "imaging/processing/tests/test_images.h"

namespace tesk {
namespace {

using testing::PlaneMat;
using testing::RandomBytes;

// A colour image with random colour, label and graphics planes and distinct pixel sizes.
std::unique_ptr<CPlanarImage> Busy(int w, int h) {
  auto image =
      testing::ImageFromPlanes({RandomBytes(w, h, 1), RandomBytes(w, h, 2), RandomBytes(w, h, 3)});
  RandomBytes(w, h, 4, 0, 13).copyTo(PlaneMat(*image, 3));
  RandomBytes(w, h, 5, 0, 2).copyTo(PlaneMat(*image, 4));
  const double px = 2.0, py = 3.0, mag = 40.0;
  // Pixel sizes of 2 and 3 show whether a transform swaps them, and magnification 40 must pass
  // through every case unchanged.
  image->SetCalibration(&px, &py, &mag);
  return image;
}

TEST(Geometry, EveryPlaneFollowsTheLibraryTransform) {
  using Op = int (*)(const CPlanarImage&, CPlanarImage&);
  struct Case {
    const char* name;
    Op op;
    std::function<void(const cv::Mat&, cv::Mat&)> reference;
    // Set for the quarter turns, which exchange the x and y pixel sizes.
    bool swaps;
  } cases[] = {
      {"clockwise", ops::RotateClockwise,
       [](const cv::Mat& s, cv::Mat& d) { cv::rotate(s, d, cv::ROTATE_90_CLOCKWISE); }, true},
      {"counterclockwise", ops::RotateCounterclockwise,
       [](const cv::Mat& s, cv::Mat& d) { cv::rotate(s, d, cv::ROTATE_90_COUNTERCLOCKWISE); },
       true},
      {"180", ops::Rotate180,
       [](const cv::Mat& s, cv::Mat& d) { cv::rotate(s, d, cv::ROTATE_180); }, false},
      {"horizontal", ops::MirrorHorizontal, [](const cv::Mat& s, cv::Mat& d) { cv::flip(s, d, 1); },
       false},
      {"vertical", ops::MirrorVertical, [](const cv::Mat& s, cv::Mat& d) { cv::flip(s, d, 0); },
       false},
      {"diagonal", ops::MirrorDiagonal, [](const cv::Mat& s, cv::Mat& d) { cv::flip(s, d, -1); },
       false},
  };
  // A 37 x 21 image has odd, unequal sides, so a swapped width and height or an off-by-one shows
  // in the comparison.
  auto source = Busy(37, 21);
  for (const Case& c : cases) {
    CPlanarImage target(*source);
    ASSERT_EQ(c.op(*source, target), 1) << c.name;
    ASSERT_EQ(target.GetChannels(), 3);
    // All five planes are compared: three colour, then label and graphics.
    for (int i = 0; i < 5; ++i) {
      cv::Mat expected;
      c.reference(PlaneMat(*source, i), expected);
      EXPECT_TRUE(testing::Equal(PlaneMat(target, i), expected)) << c.name << " plane " << i;
    }
    double px, py, mag;
    target.GetCalibration(&px, &py, &mag);
    EXPECT_EQ(px, c.swaps ? 3.0 : 2.0) << c.name;
    EXPECT_EQ(py, c.swaps ? 2.0 : 3.0) << c.name;
    EXPECT_EQ(mag, 40.0);
  }
}

TEST(Geometry, QuarterTurnsThroughTheHistoryRestoreTheImage) {
  auto original = Busy(640, 480);
  const CPlanarImage copy(*original);
  CImageHistory history(6, std::move(original));
  ASSERT_EQ(ops::RotateClockwise(history), 1);
  const CPlanarImage& turned = *history.GetCurrentImage();
  ASSERT_EQ(turned.GetWidth(), 480);
  ASSERT_EQ(turned.GetHeight(), 640);
  for (int i = 0; i < 5; ++i)  // top-left takes the source's bottom-left pixel
    EXPECT_EQ(turned.GetPlane(i)[0], copy.GetPlane(i)[size_t(479) * 640]);
  // Counterclockwise undoes clockwise, so this step must give back the width, every plane and the
  // unswapped calibration.
  ASSERT_EQ(ops::RotateCounterclockwise(history), 1);
  const CPlanarImage& back = *history.GetCurrentImage();
  ASSERT_EQ(back.GetWidth(), 640);
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(testing::Equal(PlaneMat(back, i), PlaneMat(copy, i))) << i;
  double px, py, mag;
  back.GetCalibration(&px, &py, &mag);
  EXPECT_EQ(px, 2.0);
  EXPECT_EQ(py, 3.0);
}

TEST(GraphicsEdits, WorkOnTheGraphicsPlaneAndKeepTheRest) {
  auto source = Busy(16, 16);
  cv::Mat g = PlaneMat(*source, 4);
  // g shares the graphics plane's storage, so these writes change the source: a cleared plane with
  // a 5 x 5 square at (4, 4).
  g = 0;
  g(cv::Rect(4, 4, 5, 5)) = 1;
  {
    CPlanarImage target(*source);
    ASSERT_EQ(ops::Erode(*source, target), 1);
    cv::Mat expected = cv::Mat::zeros(16, 16, CV_8U);
    expected(cv::Rect(5, 5, 3, 3)) = 1;  // the 3 x 3 ellipse is a cross: a square loses its rim
    EXPECT_TRUE(testing::Equal(PlaneMat(target, 4), expected));
    // Planes 0 to 3 must come through unchanged; only the graphics plane is edited.
    for (int i = 0; i < 4; ++i)
      EXPECT_TRUE(testing::Equal(PlaneMat(target, i), PlaneMat(*source, i)));
  }
  {
    CPlanarImage target(*source);
    ASSERT_EQ(ops::ClearGraphics(*source, target), 1);
    // ClearGraphics zeroes the graphics plane.
    EXPECT_EQ(cv::countNonZero(PlaneMat(target, 4)), 0);
  }
  {
    CPlanarImage target(*source);
    ASSERT_EQ(ops::Dilate(*source, target), 1);
    EXPECT_EQ(cv::countNonZero(PlaneMat(target, 4)), 49 - 4);  // 7 x 7 less the four corners
  }
}

TEST(RowProfile, TakesTheBrightestChannelAndZerosOutside) {
  auto image = testing::ImageFromPlanes({cv::Mat(2, 3, CV_8U, cv::Scalar(5)),
                                         cv::Mat(2, 3, CV_8U, cv::Scalar(9)),
                                         cv::Mat(2, 3, CV_8U, cv::Scalar(7))});
  // Index 3 + 1 is pixel (1, 1) in the 3-wide image.
  image->GetPlane(2)[3 + 1] = 200;
  CPointList profile;
  for (int i = 0; i < 9; ++i) profile.Add(50, 50);  // stale points are dropped
  profile.SetValue(7);
  // Each point takes the largest channel at its x: 9 from plane 1, except at x = 1, where plane
  // 2's 200 wins. The earlier points and the value 7 are discarded.
  ops::GetRowProfile(*image, 1, profile);
  ASSERT_EQ(profile.GetCount(), 3);
  EXPECT_EQ(profile.GetValue(), 0);
  int x = -1, v = -1;
  profile.GetAt(0, &x, &v);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(v, 9);
  profile.GetAt(1, &x, &v);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(v, 200);
  // Row 2 lies beyond the height of 2, so the list still gets three points, each with value 0.
  ops::GetRowProfile(*image, 2, profile);
  ASSERT_EQ(profile.GetCount(), 3);
  profile.GetAt(2, &x, &v);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(v, 0);
}

TEST(RowProfile, AWideRowFillsTheListToItsCapacity) {
  // The row is 100 pixels wider than the list holds, so the profile stops at kCapacity points.
  CPlanarImage wide(CPointList::kCapacity + 100, 2, 1);
  // The last pixel that still fits in the list is marked, so the test can see it is kept.
  wide.GetPlane(0)[CPointList::kCapacity - 1] = 77;
  CPointList profile;
  ops::GetRowProfile(wide, 0, profile);
  ASSERT_EQ(profile.GetCount(), CPointList::kCapacity);
  int x = 0, v = 0;
  profile.GetAt(CPointList::kCapacity - 1, &x, &v);
  EXPECT_EQ(x, CPointList::kCapacity - 1);
  EXPECT_EQ(v, 77);
}

}  // namespace
}  // namespace tesk
