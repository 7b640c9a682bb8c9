#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "imaging/image_matrix.h"
#include "imaging/point_list.h"

namespace tesk {

namespace {

void Fill(CPointList& list, std::initializer_list<std::pair<int, int>> points) {
  list.Clear();
  for (auto [x, y] : points) list.Add(x, y);
}

int At(const CImageMatrix& m, int x, int y) { return m.Mat().at<uint8_t>(y, x); }
int Marked(const CImageMatrix& m) { return cv::countNonZero(m.Mat()); }

// Everything drawn carries the value 1.
bool OnlyOnes(const CImageMatrix& m) {
  double lo = 0, hi = 0;
  cv::minMaxLoc(m.Mat(), &lo, &hi);
  return lo == 0 && hi <= 1;
}

TEST(MeasureDrawing, CountRingsEveryPointAndNumbersIt) {
  CImageMatrix m(140, 140);
  CPointList points;
  Fill(points, {{25, 25}, {95, 30}, {60, 100}});
  int count = -1;
  ASSERT_EQ(m.MeasureCount(points, &count, 1.0, 0.8, 1), 1);
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(OnlyOnes(m));
  int ringRadius = -1;
  for (int i = 0; i < 3; ++i) {
    int x, y;
    points.GetAt(i, &x, &y);
    const cv::Rect window = cv::Rect(x - 30, y - 30, 61, 61) & cv::Rect(0, 0, 140, 140);
    const cv::Rect box = cv::boundingRect(m.Mat()(window)) + window.tl();
    // The ring is centred on the point, and one size for every point.
    EXPECT_EQ(box.x + box.width / 2, x) << i;
    EXPECT_EQ(box.y + box.height / 2, y) << i;
    EXPECT_EQ(box.width, box.height) << i;
    if (i == 0) ringRadius = box.width / 2;
    EXPECT_EQ(box.width / 2, ringRadius) << i;
    // The number sits inside the ring.
    const int inner = ringRadius - 2;
    EXPECT_GT(cv::countNonZero(m.Mat()(cv::Rect(x - inner / 2, y - inner / 2, inner, inner))), 0)
        << i;
  }
  EXPECT_GT(ringRadius, 3);

  // Twelve points: the ring is sized for the two-digit number 11 and grows.
  CImageMatrix wide(420, 200);
  CPointList many;
  for (int i = 0; i < 12; ++i) many.Add(35 + 70 * (i % 6), 50 + 100 * (i / 6));
  ASSERT_EQ(wide.MeasureCount(many, &count, 1.0, 0.8, 1), 1);
  EXPECT_EQ(count, 12);
  const cv::Rect box = cv::boundingRect(wide.Mat()(cv::Rect(0, 0, 70, 100)));
  EXPECT_GT(box.width / 2, ringRadius);
}

TEST(MeasureDrawing, EmptyCountIsZeroAndDrawsNothing) {
  CImageMatrix m(20, 20);
  CPointList points;
  int count = -1;
  EXPECT_EQ(m.MeasureCount(points, &count, 1.0, 0.8, 2), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Marked(m), 0);
}

TEST(MeasureDrawing, AngleBetweenTheRays) {
  const struct {
    std::pair<int, int> p0, vertex, p2;
    double degrees;
  } cases[] = {
      {{20, 10}, {10, 10}, {10, 0}, 90.0},    // 270 between the ray directions
      {{10, 0}, {10, 10}, {20, 10}, 90.0},
      {{20, 10}, {10, 10}, {20, 0}, 45.0},
      {{20, 10}, {10, 10}, {0, 0}, 135.0},
      {{0, 10}, {10, 10}, {20, 10}, 180.0},
      {{20, 10}, {10, 10}, {30, 10}, 0.0},
      {{40, 17}, {10, 10}, {40, 3}, 2 * std::atan2(7.0, 30.0) * 180.0 / std::numbers::pi},  // across 0
  };
  for (const auto& c : cases) {
    CImageMatrix m(48, 24);
    CPointList points;
    Fill(points, {c.p0, c.vertex, c.p2});
    double angle = -1;
    ASSERT_EQ(m.MeasureAngle(points, &angle, 1.0, 1), 1);
    EXPECT_NEAR(angle, c.degrees, 1e-6) << c.p0.first << "," << c.p0.second;
  }
  // The two rays from the vertex are drawn, the chord between their ends is not.
  CImageMatrix m(48, 24);
  CPointList points;
  Fill(points, {{30, 10}, {10, 10}, {10, 0}});
  double angle = 0;
  ASSERT_EQ(m.MeasureAngle(points, &angle, 1.0, 1), 1);
  EXPECT_EQ(At(m, 20, 10), 1);
  EXPECT_EQ(At(m, 10, 5), 1);
  EXPECT_EQ(At(m, 20, 5), 0);
  EXPECT_TRUE(OnlyOnes(m));
}

TEST(MeasureDrawing, PolylineLengthsInMicrometres) {
  CImageMatrix m(20, 20);
  CPointList points;
  Fill(points, {{0, 0}, {3, 4}, {3, 10}});  // segments of 5 and 6 pixels
  double total = 0, mean = 0;
  ASSERT_EQ(m.MeasurePolyline(points, &total, &mean, 2.0, 4.0, 1.0, 1), 1);
  EXPECT_DOUBLE_EQ(total, 33.0);  // 11 pixels of (2 + 4) / 2 micrometres
  EXPECT_DOUBLE_EQ(mean, 16.5);
  EXPECT_EQ(At(m, 3, 7), 1);
  EXPECT_EQ(At(m, 10, 10), 0);
}

TEST(MeasureDrawing, CircleThroughThreePoints) {
  CImageMatrix m(40, 40);
  CPointList points;
  Fill(points, {{25, 20}, {23, 24}, {16, 17}});  // radius 5 around (20, 20)
  double radius = 0;
  ASSERT_EQ(m.MeasureRadius(points, &radius, 1.0, 3.0, 1.0, 1), 1);
  EXPECT_NEAR(radius, 10.0, 1e-9);
  for (auto [x, y] : {std::pair{25, 20}, {15, 20}, {20, 25}, {20, 15}}) EXPECT_EQ(At(m, x, y), 1);
  EXPECT_EQ(At(m, 20, 20), 0);
  EXPECT_TRUE(OnlyOnes(m));

  // Radius = abc / (4 x area) of the triangle.
  Fill(points, {{0, 0}, {5, 5}, {10, 1}});
  const double a = std::hypot(5, 5), b = std::hypot(5, 4), c = std::hypot(10, 1);
  const double area = std::abs(0 * (5 - 1) + 5 * (1 - 0) + 10 * (0 - 5)) / 2.0;
  ASSERT_EQ(m.MeasureRadius(points, &radius, 1.0, 1.0, 1.0, 1), 1);
  EXPECT_NEAR(radius, a * b * c / (4 * area), 1e-9);

  // The left, top and right of a circle: the two edge products are equal and opposite.
  Fill(points, {{0, 0}, {5, 5}, {10, 0}});
  ASSERT_EQ(m.MeasureRadius(points, &radius, 1.0, 1.0, 1.0, 1), 1);
  EXPECT_NEAR(radius, 5.0, 1e-9);
}

TEST(MeasureDrawing, UnusableCirclePointsAreRefused) {
  const std::initializer_list<std::pair<int, int>> refused[] = {
      {{0, 0}, {2, 2}, {4, 4}},          // collinear
      {{3, 3}, {3, 3}, {7, 1}},          // a repeated point
      {{0, 0}, {3000, 1}, {6001, 1}},    // a centre millions of pixels away
      {{0, 0}, {5, 5}},                  // too few
      {{0, 0}, {5, 5}, {10, 1}, {3, 3}}, // too many
  };
  for (const auto& list : refused) {
    CImageMatrix m(40, 40);
    CPointList points;
    Fill(points, list);
    double radius = -7;
    EXPECT_EQ(m.MeasureRadius(points, &radius, 1.0, 1.0, 1.0, 2), 0) << points.GetCount();
    EXPECT_EQ(radius, -7);
    EXPECT_EQ(Marked(m), 0);
  }
}

TEST(MeasureDrawing, AreaAndPerimeterOfAClosedPolygon) {
  CImageMatrix m(40, 40);
  CPointList points;
  Fill(points, {{10, 10}, {30, 10}, {30, 30}, {10, 30}});
  double area = 0, perimeter = 0;
  ASSERT_EQ(m.MeasureArea(points, &area, &perimeter, 0.5, 0.5, 1.0, 1), 1);
  EXPECT_DOUBLE_EQ(area, 100.0);  // 400 square pixels of 0.25
  EXPECT_DOUBLE_EQ(perimeter, 40.0);
  EXPECT_EQ(At(m, 20, 10), 1);
  EXPECT_EQ(At(m, 10, 20), 1);  // the closing edge
  EXPECT_EQ(At(m, 20, 20), 0);

  // A 3-4-5 triangle in either orientation; the list is closed with its first point.
  for (auto tri : {std::initializer_list<std::pair<int, int>>{{0, 0}, {3, 0}, {3, 4}},
                   std::initializer_list<std::pair<int, int>>{{3, 4}, {3, 0}, {0, 0}}}) {
    Fill(points, tri);
    ASSERT_EQ(m.MeasureArea(points, &area, &perimeter, 1.0, 1.0, 1.0, 1), 1);
    EXPECT_DOUBLE_EQ(area, 6.0);
    EXPECT_DOUBLE_EQ(perimeter, 12.0);
    ASSERT_EQ(points.GetCount(), 4);
    int x0, y0, x3, y3;
    points.GetAt(0, &x0, &y0);
    points.GetAt(3, &x3, &y3);
    EXPECT_EQ(std::pair(x3, y3), std::pair(x0, y0));
  }

  Fill(points, {{0, 0}, {3, 0}});
  area = perimeter = -1;
  EXPECT_EQ(m.MeasureArea(points, &area, &perimeter, 1.0, 1.0, 1.0, 1), 0);
  EXPECT_EQ(points.GetCount(), 2);
  EXPECT_EQ(area, -1);
  EXPECT_EQ(perimeter, -1);
}

TEST(MeasureDrawing, AFullListStillClosesOnItsFirstPoint) {
  // 4096 points round the border of a 1024-pixel square: no room for the closing copy.
  CPointList points;
  for (int i = 0; i < 1024; ++i) points.Add(i, 0);
  for (int i = 0; i < 1024; ++i) points.Add(1024, i);
  for (int i = 0; i < 1024; ++i) points.Add(1024 - i, 1024);
  for (int i = 0; i < 1024; ++i) points.Add(0, 1024 - i);
  ASSERT_EQ(points.GetCount(), CPointList::kCapacity);
  CImageMatrix m(1030, 1030);
  double area = 0, perimeter = 0;
  ASSERT_EQ(m.MeasureArea(points, &area, &perimeter, 1.0, 1.0, 1.0, 1), 1);
  EXPECT_DOUBLE_EQ(area, 1024.0 * 1024.0);
  EXPECT_DOUBLE_EQ(perimeter, 4096.0);
  EXPECT_EQ(points.GetCount(), CPointList::kCapacity);
}

TEST(MeasureDrawing, CaliperLineWithEndTicks) {
  CImageMatrix m(100, 100);
  CPointList points;
  Fill(points, {{20, 50}, {70, 50}});
  double length = 0;
  ASSERT_EQ(m.MeasureLength(points, &length, 1.0, 3.0, 1.0, 1), 1);
  EXPECT_DOUBLE_EQ(length, 100.0);  // 50 pixels of 2 micrometres
  for (int x : {20, 70}) {
    EXPECT_EQ(At(m, x, 18), 1) << x;  // ticks reach 32 pixels to either side
    EXPECT_EQ(At(m, x, 82), 1) << x;
    EXPECT_EQ(At(m, x, 17), 0) << x;
    EXPECT_EQ(At(m, x, 83), 0) << x;
  }
  EXPECT_EQ(At(m, 45, 50), 1);
  EXPECT_TRUE(OnlyOnes(m));

  Fill(points, {{10, 10}, {13, 14}});
  ASSERT_EQ(m.MeasureLength(points, &length, 1.0, 1.0, 1.0, 1), 1);
  EXPECT_DOUBLE_EQ(length, 5.0);

  const std::initializer_list<std::pair<int, int>> refused[] = {
      {{5, 5}, {5, 5}}, {{5, 5}}, {{5, 5}, {6, 6}, {7, 7}}};
  for (const auto& list : refused) {
    CImageMatrix blank(20, 20);
    Fill(points, list);
    length = -1;
    EXPECT_EQ(blank.MeasureLength(points, &length, 1.0, 1.0, 1.0, 1), 0);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(Marked(blank), 0);
  }
}

TEST(MeasureDrawing, PointsOutsideTheImageAreClippedOrRefused) {
  // Beyond the edge: measured in full, drawn as far as the image goes.
  CImageMatrix m(100, 100);
  CPointList points;
  Fill(points, {{-50, 10}, {150, 10}});
  double length = 0;
  ASSERT_EQ(m.MeasureLength(points, &length, 1.0, 1.0, 1.0, 1), 1);
  EXPECT_DOUBLE_EQ(length, 200.0);
  EXPECT_EQ(cv::countNonZero(m.Mat().row(10)), 100);

  // Coordinates no image reaches: every measurement refuses and draws nothing.
  const int far = 1 << 30;
  CImageMatrix blank(50, 50);
  double value = -1, second = -1;
  int count = -1;
  Fill(points, {{far, 5}, {5, 5}, {9, -far}});
  EXPECT_EQ(blank.MeasureCount(points, &count, 1.0, 0.8, 2), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(blank.MeasureAngle(points, &value, 1.0, 2), 0);
  EXPECT_EQ(blank.MeasurePolyline(points, &value, &second, 1.0, 1.0, 1.0, 2), 0);
  EXPECT_EQ(blank.MeasureRadius(points, &value, 1.0, 1.0, 1.0, 2), 0);
  EXPECT_EQ(blank.MeasureArea(points, &value, &second, 1.0, 1.0, 1.0, 2), 0);
  Fill(points, {{INT32_MIN, 5}, {INT32_MAX, 5}});
  EXPECT_EQ(blank.MeasureLength(points, &value, 1.0, 1.0, 1.0, 2), 0);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(Marked(blank), 0);
}

TEST(MeasureDrawing, ThicknessIsTheZoomedWidthRoundedUp) {
  const struct {
    int lineWidth;
    double scale;
    int thickness;
  } cases[] = {{1, 1.0, 1}, {1, 2.5, 3}, {2, 1.5, 3}, {3, 1.0, 3}, {2, 0.25, 1}, {0, 1.0, 1}};
  for (const auto& c : cases) {
    CImageMatrix m(60, 40);
    CPointList points;
    Fill(points, {{10, 20}, {50, 20}});
    double length = 0;
    ASSERT_EQ(m.MeasureLength(points, &length, 1.0, 1.0, c.scale, c.lineWidth), 1);
    cv::Mat reference = cv::Mat::zeros(40, 60, CV_8U);
    cv::line(reference, {10, 20}, {50, 20}, 1, c.thickness, cv::LINE_8);
    EXPECT_EQ(cv::countNonZero(m.Mat().col(30)), cv::countNonZero(reference.col(30)))
        << c.lineWidth << " x " << c.scale;
  }
}

cv::Mat Grid(int w, int h, int kind, int ox, int oy, int spacing, int lineWidth) {
  CImageMatrix m(w, h);
  m.DrawGrid(kind, ox, oy, spacing, lineWidth);
  EXPECT_TRUE(OnlyOnes(m));
  return m.Mat().clone();
}

bool Same(const cv::Mat& a, const cv::Mat& b) { return cv::countNonZero(a != b) == 0; }

TEST(MeasureDrawing, RectangularGridFromTheOriginBothWays) {
  const cv::Mat g = Grid(32, 24, 0, 15, 15, 10, 1);
  cv::Mat expected = cv::Mat::zeros(24, 32, CV_8U);
  for (int x : {5, 15, 25}) expected.col(x) = 1;
  for (int y : {5, 15}) expected.row(y) = 1;
  EXPECT_TRUE(Same(g, expected));

  // Spacings below 2 are drawn as 2; an origin outside the image keeps its phase.
  EXPECT_TRUE(Same(Grid(32, 24, 0, 3, 4, 0, 1), Grid(32, 24, 0, 3, 4, 2, 1)));
  EXPECT_TRUE(Same(Grid(32, 24, 0, 3, 4, 1, 1), Grid(32, 24, 0, 3, 4, 2, 1)));
  EXPECT_EQ(cv::countNonZero(Grid(32, 24, 0, 3, 4, 2, 1).row(1)), 16);
  EXPECT_TRUE(Same(Grid(32, 24, 0, -3, 27, 10, 1), Grid(32, 24, 0, 7, 7, 10, 1)));
  EXPECT_TRUE(Same(Grid(32, 24, 0, 2000000000, -2000000000, 10, 1), Grid(32, 24, 0, 0, 0, 10, 1)));
  EXPECT_TRUE(Same(Grid(32, 24, 0, INT32_MAX, INT32_MIN, INT32_MAX, 1),
                   Grid(32, 24, 0, 0, -1, INT32_MAX, 1)));
  // A thick line just outside the left edge still reaches into it.
  EXPECT_EQ(cv::countNonZero(Grid(32, 24, 0, -2, -1000, 10, 5).col(0)), 24);
  EXPECT_LT(cv::countNonZero(Grid(32, 24, 0, 8, -1000, 10, 5).col(0)), 24);
  // Other kinds draw nothing.
  EXPECT_EQ(cv::countNonZero(Grid(32, 24, 2, 5, 5, 10, 1)), 0);
}

TEST(MeasureDrawing, CircularGridRings) {
  const cv::Mat g = Grid(33, 33, 1, 16, 16, 5, 1);
  for (auto [x, y] : {std::pair{21, 16}, {26, 16}, {31, 16}, {16, 21}, {28, 32}})
    EXPECT_EQ(g.at<uint8_t>(y, x), 1) << x << "," << y;
  EXPECT_EQ(g.at<uint8_t>(16, 19), 0);
  EXPECT_EQ(g.at<uint8_t>(16, 16), 0);
  // Radii stop at the larger side: a ring of 40 would cross a 30 x 30 image from its corner.
  EXPECT_EQ(cv::countNonZero(Grid(30, 30, 1, 0, 0, 40, 1)), 0);
  EXPECT_GT(cv::countNonZero(Grid(30, 30, 1, 0, 0, 30, 1)), 0);
  // An origin far away draws nothing and returns at once.
  EXPECT_EQ(cv::countNonZero(Grid(30, 30, 1, INT32_MAX, INT32_MIN, 2, 3)), 0);
}

TEST(MeasureDrawing, GridLinesAndRingsShareTheirThickness) {
  for (int lineWidth : {1, 3, 6}) {
    // One vertical line at x = 50 (the next one would lie beyond the image).
    const cv::Mat lines = Grid(101, 101, 0, 50, -1000, 1000, lineWidth);
    const int across = cv::countNonZero(lines.row(10));
    // The ring of radius 30 crosses column 50 at row 80.
    const cv::Mat rings = Grid(101, 101, 1, 50, 50, 30, lineWidth);
    const int ring = cv::countNonZero(rings.col(50)(cv::Range(65, 95), cv::Range::all()));
    EXPECT_EQ(across, ring) << lineWidth;
    EXPECT_GE(across, lineWidth) << lineWidth;
  }
}

TEST(MeasureDrawing, ProfileRisesAboveItsZeroLine) {
  CPointList samples;
  for (int i = 0; i < 20; ++i) samples.Add(i, 12 * i);
  CImageMatrix m(20, 200);
  m.DrawProfile(10, samples, 1.0, 1);
  EXPECT_TRUE(OnlyOnes(m));
  EXPECT_EQ(cv::countNonZero(m.Mat().row(10)), 20);
  EXPECT_EQ(cv::countNonZero(m.Mat().row(138)), 20);  // the zero line, 128 below
  for (int i = 0; i < 12; ++i) EXPECT_EQ(At(m, i, 138 - 12 * i), 1) << i;
  EXPECT_EQ(At(m, 5, 100), 0);

  // Near the bottom: no zero line, the curve still drawn and clipped.
  CImageMatrix low(20, 200);
  low.DrawProfile(150, samples, 1.0, 1);
  int fullRows = 0;
  for (int y = 0; y < 200; ++y) fullRows += cv::countNonZero(low.Mat().row(y)) == 20;
  EXPECT_EQ(fullRows, 1);
  EXPECT_EQ(At(low, 8, 278 - 96), 1);

  // Rows outside draw nothing; samples short of the width end the curve early.
  for (int row : {-1, 200, INT32_MAX}) {
    CImageMatrix none(20, 200);
    none.DrawProfile(row, samples, 1.0, 1);
    EXPECT_EQ(Marked(none), 0) << row;
  }
  Fill(samples, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
  CImageMatrix shortCurve(20, 300);
  shortCurve.DrawProfile(10, samples, 1.0, 1);
  EXPECT_EQ(cv::countNonZero(shortCurve.Mat().col(10)), 2);  // only the two lines
  EXPECT_EQ(At(shortCurve, 4, 138), 1);
  // Samples at the ends of the integer range neither overflow nor crash.
  Fill(samples, {{0, INT32_MIN}, {1, INT32_MAX}, {2, 128}});
  CImageMatrix extreme(20, 300);
  extreme.DrawProfile(10, samples, 1.0, 1);
  EXPECT_EQ(At(extreme, 2, 10), 1);
}

}  // namespace

}  // namespace tesk
