/*
 * Tests measurement and drawing operations that run through an image history. Each case checks
 * that a successful call adds exactly one undo step, writes its figure only into the graphics
 * plane (plane 4 of a colour image) and leaves the colour and label planes as they were. Specimen
 * builds a fresh calibrated image for every case, and a copy is taken before the history takes
 * ownership so planes can be compared afterwards. Further tests cover refused measurements, the
 * row profile against known pixel values, and the closing of an area's point list.
 */
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <utility>

#include "imaging/processing/history_ops.h"
#include "imaging/processing/planar_ops.h"
#include "imaging/processing/tests/test_images.h"

namespace tesk {
namespace {

using testing::PlaneMat;

// The list is shared by every case lambda, so it is cleared first and each case measures only its
// own points.
void Fill(CPointList& list, std::initializer_list<std::pair<int, int>> points) {
  list.Clear();
  for (auto [x, y] : points) list.Add(x, y);
}

// A colour image 160 x 160 with random planes, one graphics mark at (1, 1) and pixel sizes
// 2 and 4 (a mean of 3 micrometres per pixel).
std::unique_ptr<CPlanarImage> Specimen() {
  const int n = 160;
  auto image = testing::ImageFromPlanes(
      {testing::RandomBytes(n, n, 1), testing::RandomBytes(n, n, 2), testing::RandomBytes(n, n, 3)});
  // The fourth plane gets values in [0, 13) instead of full random bytes; it must come through
  // every operation unchanged.
  testing::RandomBytes(n, n, 4, 0, 13).copyTo(PlaneMat(*image, 3));
  // Index n + 1 is row 1, column 1 of a row-major plane of width n. This pre-existing mark is
  // checked later to show that figures are added to the graphics, not written over them.
  image->GetGraphicsPlane()[n + 1] = 1;
  const double px = 2.0, py = 4.0, mag = 20.0;
  // With x size 2 and y size 4, the expected values below scale pixel lengths by 3 and pixel areas
  // by 9.
  image->SetCalibration(&px, &py, &mag);
  return image;
}

TEST(MeasureOps, EachIsOneUndoStepOnTheGraphicsPlane) {
  CPointList points;
  int count = 0;
  double value = 0, second = 0;
  // An expected value of 0 means only the undo behaviour is checked, as for the grid and profile
  // cases.
  const struct {
    const char* name;
    std::function<int(CImageHistory&)> run;
    double expected;  // the first output, from the image's own pixel sizes
  } cases[] = {
      {"grid", [&](CImageHistory& h) { return ops::DrawGrid(h, 0, 10, 10, 40, 1); }, 0},
      {"profile", [&](CImageHistory& h) { return ops::DrawProfile(h, 5, 1.0, 1); }, 0},
      {"count",
       [&](CImageHistory& h) {
         Fill(points, {{40, 40}, {100, 40}, {70, 110}, {120, 120}});
         return ops::MeasureCount(h, points, &count, 1.0, 0.8, 2);
       },
       4},
      {"angle",
       [&](CImageHistory& h) {
         Fill(points, {{80, 40}, {40, 40}, {40, 80}});
         return ops::MeasureAngle(h, points, &value, 1.0, 2);
       },
       90},
      {"polyline",
       [&](CImageHistory& h) {
         // (10,10) to (40,50) has dx 30 and dy 40, so 50 pixels; adding 20 more gives 70 pixels,
         // and 70 x 3 = 210.
         Fill(points, {{10, 10}, {40, 50}, {40, 70}});  // 50 + 20 pixels
         return ops::MeasurePolyline(h, points, &value, &second, 1.0, 2);
       },
       210},
      {"radius",
       [&](CImageHistory& h) {
         // (80,70) is 10 above the centre, (86,88) is offset 6 and 8, and (72,86) is offset 8 and
         // 6, so all three lie at distance 10; 10 x 3 = 30.
         Fill(points, {{80, 70}, {86, 88}, {72, 86}});  // radius 10 around (80, 80)
         return ops::MeasureRadius(h, points, &value, 1.0, 2);
       },
       30},
      {"area",
       [&](CImageHistory& h) {
         // The right triangle covers 40 x 30 / 2 = 600 square pixels, and each square pixel is 9
         // square micrometres.
         Fill(points, {{20, 20}, {60, 20}, {60, 50}});  // legs of 40 and 30 pixels
         return ops::MeasureArea(h, points, &value, &second, 1.0, 2);
       },
       600 * 9},
      {"length",
       [&](CImageHistory& h) {
         Fill(points, {{30, 30}, {60, 70}});  // 50 pixels
         return ops::MeasureLength(h, points, &value, 1.0, 2);
       },
       150},
  };
  for (const auto& c : cases) {
    auto image = Specimen();
    const CPlanarImage before(*image);
    // The copy `before` has to be made here, because after the move the history owns the image.
    CImageHistory history(6, std::move(image));
    // The -1 sentinels make a result the operation never wrote fail the comparison.
    count = -1;
    value = second = -1;
    ASSERT_EQ(c.run(history), 1) << c.name;
    EXPECT_EQ(history.GetCurrentIndex(), 1) << c.name;
    const CPlanarImage& after = *history.GetCurrentImage();
    if (c.expected != 0) {
      // Only the count case writes to an int; every other case reports through `value`.
      const double got = std::string(c.name) == "count" ? count : value;
      EXPECT_NEAR(got, c.expected, 1e-6) << c.name;
    }
    // Colour and label planes untouched; the figure added to the graphics already there.
    for (int i = 0; i < 4; ++i)
      EXPECT_TRUE(testing::Equal(PlaneMat(after, i), PlaneMat(before, i))) << c.name << " " << i;
    // PlaneMat wraps the plane's memory without copying it. The clone keeps the drawn graphics
    // even after Undo and Redo change the current image.
    const cv::Mat drawn = PlaneMat(after, 4).clone();
    EXPECT_EQ(drawn.at<uint8_t>(1, 1), 1) << c.name;
    // More than the single pre-existing mark must be set, so the operation must really have drawn
    // something.
    EXPECT_GT(cv::countNonZero(drawn), 1) << c.name;
    // Undo brings the previous graphics back, Redo the figure.
    ASSERT_TRUE(history.CanUndo());
    history.Undo();
    EXPECT_TRUE(testing::Equal(PlaneMat(*history.GetCurrentImage(), 4), PlaneMat(before, 4)))
        << c.name;
    history.Redo();
    EXPECT_TRUE(testing::Equal(PlaneMat(*history.GetCurrentImage(), 4), drawn)) << c.name;
  }
}

// Each refused call still costs one history step, so after three refusals the index is 3 and the
// graphics match the original.
TEST(MeasureOps, RefusedMeasurementsStillMakeAStepThatChangesNothing) {
  auto image = Specimen();
  const CPlanarImage before(*image);
  CImageHistory history(6, std::move(image));
  CPointList points;
  // Three points on one line define no circle, so the radius must stay untouched.
  Fill(points, {{0, 0}, {2, 2}, {4, 4}});  // collinear
  double radius = -1;
  EXPECT_EQ(ops::MeasureRadius(history, points, &radius, 1.0, 2), 0);
  EXPECT_EQ(radius, -1);
  points.Clear();
  int count = -1;
  EXPECT_EQ(ops::MeasureCount(history, points, &count, 1.0, 0.8, 2), 0);
  // Even though it is refused, an empty list still reports a count of 0.
  EXPECT_EQ(count, 0);
  // The image has rows 0..159, so row 160 is out of range.
  EXPECT_EQ(ops::DrawProfile(history, 160, 1.0, 1), 0);  // a row below the image
  EXPECT_EQ(history.GetCurrentIndex(), 3);
  EXPECT_TRUE(testing::Equal(PlaneMat(*history.GetCurrentImage(), 4), PlaneMat(before, 4)));
}

TEST(MeasureOps, ProfileDrawsTheBrightestChannelOfTheRow) {
  // Row 2 of a colour image: red 10, green rising 0, 20, 40, ..., blue 5.
  const int w = 8, h = 200, row = 2;
  auto image = testing::ImageFromPlanes({cv::Mat(h, w, CV_8U, cv::Scalar(10)),
                                         cv::Mat(h, w, CV_8U, cv::Scalar(0)),
                                         cv::Mat(h, w, CV_8U, cv::Scalar(5))});
  // The green plane rises 20 per column, reaching 140 at column 7, while red stays at 10 and blue
  // at 5.
  for (int x = 0; x < w; ++x) image->GetPlane(1)[row * w + x] = uint8_t(20 * x);
  CPlanarImage target(*image);
  // This overload reads from `image` and draws into `target`, without any history.
  ASSERT_EQ(ops::DrawProfile(*image, target, row, 1.0, 1), 1);
  const cv::Mat g = PlaneMat(target, 4);
  // Both the profiled row and row + 128 are set across the whole width.
  EXPECT_EQ(cv::countNonZero(g.row(row)), w);
  EXPECT_EQ(cv::countNonZero(g.row(row + 128)), w);
  // The profile is plotted upward from row 130 (row + 128). Column 0 takes max(10, 0, 5) = 10, so
  // it lands at row 120.
  EXPECT_EQ(g.at<uint8_t>(row + 128 - 10, 0), 1);  // column 0: red 10 is the largest
  // Column x plots green 20x at row 130 - 20x. The loop stops at 6 because x = 7 would give row
  // -10, above the image.
  for (int x = 1; x < 7; ++x) EXPECT_EQ(g.at<uint8_t>(row + 128 - 20 * x, x), 1) << x;

  // The same through a grey image and the history's read-only profile.
  CImageHistory history(4, testing::ImageFromPlanes({PlaneMat(*image, 1).clone()}));
  CPointList samples;
  // The samples are (x, value) pairs along the row, one for each column.
  ops::GetRowProfile(history, row, samples);
  ASSERT_EQ(samples.GetCount(), w);
  int x = 0, v = 0;
  samples.GetAt(3, &x, &v);
  EXPECT_EQ(v, 60);
  ASSERT_EQ(ops::DrawProfile(history, row, 1.0, 1), 1);
  // In this one-channel image the graphics are plane 2, so green 60 at column 3 lands at row 130 -
  // 60 = 70.
  EXPECT_EQ(PlaneMat(*history.GetCurrentImage(), 2).at<uint8_t>(row + 128 - 60, 3), 1);  // grey: plane 2
}

// The 3-4-5 triangle has area 6 and perimeter 12 in pixels, which becomes 54 and 36 at a mean
// pixel size of 3.
TEST(MeasureOps, AreaClosesTheCallersList) {
  auto image = Specimen();
  CPlanarImage target(*image);
  CPointList points;
  Fill(points, {{0, 0}, {3, 0}, {3, 4}});
  double area = 0, perimeter = 0;
  ASSERT_EQ(ops::MeasureArea(*image, target, points, &area, &perimeter, 1.0, 1), 1);
  EXPECT_DOUBLE_EQ(area, 6.0 * 9.0);
  EXPECT_DOUBLE_EQ(perimeter, 12.0 * 3.0);
  // A fourth point equal to the first is appended to the caller's own list.
  ASSERT_EQ(points.GetCount(), 4);
  int x = -1, y = -1;
  points.GetAt(3, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

}  // namespace
}  // namespace tesk
