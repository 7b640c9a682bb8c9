// The values a measurement records agree with the geometry of the figure measured and with
// OpenCV's own measures of the same points.
//
// Tolerances. Where the clicked points are the exact vertices of the figure, the analytic
// values and cv::contourArea are exact in double precision, so Tesk must agree to 1e-9
// relative (far above rounding, far below any real fault such as a missed edge, an extra
// point or a wrong pixel-size factor). cv::arcLength sums in single precision (1e-6 relative) and cv::minEnclosingCircle
// works in single precision (1e-5 relative). The angle uses
// 180 / 3.1415926535 for degrees, which differs from 180 / pi by 3e-11 relative.
// The freehand trace of a drawn disc runs through the centres of its boundary pixels: its
// enclosed area lies half a pixel inside the drawn radius, about 2 (r - 0.5) / r^2 = 1.3 %
// below pi r^2 for r = 80 (allowed: 3 %), and an 8-connected trace is longer than the circle
// by about 5 % on average over directions (allowed: 8 %).
#include "imaging/image_history.h"  // before Qt

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>

#include "shell/core/settings_groups.h"
#include "shell/document/tests/measure_fixture.h"

namespace tesk {
namespace {

using testing::GreyHistory;
using testing::MeasureHost;
using testing::MeasureWindow;

constexpr double kPixelSize = 0.25;  // micrometres per pixel
constexpr double kSame = 1e-9;
constexpr double kSingle = 1e-6;  // OpenCV's arcLength

std::vector<cv::Point> Cv(const std::vector<QPoint>& points) {
  std::vector<cv::Point> out;
  for (const QPoint& p : points) out.push_back({p.x(), p.y()});
  return out;
}

double Value(const MeasureWindow& w, int32_t param) {
  for (const MEASUREITEMINFO& m : w.Doc().m_measurements)
    if (m.paramID == param) return m.value;
  ADD_FAILURE() << "no value " << param;
  return std::nan("");
}

void ExpectClose(double actual, double expected, double relative, const char* what) {
  EXPECT_NEAR(actual, expected, std::fabs(expected) * relative) << what;
}

class MeasureAgreement : public ::testing::Test {
 protected:
  MeasureAgreement() { host.groups.measure.generate = 0; }
  MeasureHost host;
};

TEST_F(MeasureAgreement, ClickedFiguresAgreeWithGeometryAndOpenCv) {
  MeasureWindow w(host, GreyHistory(320, 300, kPixelSize));
  struct Case {
    const char* name;
    uint32_t command;
    std::vector<QPoint> points;
    bool rightDoubleClick;
  };
  // A 3-4-5 line of 200 pixels; a trapezoid of bases 200 and 250 and height 150; three points
  // 125 pixels from (150, 150), none two more than 180 degrees apart, so that the smallest
  // enclosing circle is the circle through them; a right-angled polyline.
  const std::vector<QPoint> line{{20, 30}, {140, 190}};
  const std::vector<QPoint> trapezoid{{10, 10}, {210, 10}, {260, 160}, {10, 160}};
  const std::vector<QPoint> circle{{275, 150}, {75, 250}, {50, 75}};
  const std::vector<QPoint> polyline{{10, 200}, {130, 200}, {130, 290}, {300, 290}};

  const auto run = [&](uint32_t command, const std::vector<QPoint>& points, bool rightDoubleClick) {
    w.Doc().m_measurements.clear();
    w.Command(command);
    for (const QPoint& p : points) w.Click(p);
    if (rightDoubleClick) w.RightDoubleClick(points.back());
  };

  run(32847, line, false);  // Caliper
  const double caliper = Value(w, kParamCaliperLength);
  ExpectClose(caliper, 200.0 * kPixelSize, kSame, "caliper, analytic");
  ExpectClose(caliper, cv::arcLength(Cv(line), false) * kPixelSize, kSingle, "caliper, arcLength");

  run(32873, trapezoid, true);  // Polygon
  const double area = Value(w, kParamArea), perimeter = Value(w, kParamPerimeter);
  ExpectClose(area, (200.0 + 250.0) / 2 * 150.0 * kPixelSize * kPixelSize, kSame, "area, analytic");
  ExpectClose(area, cv::contourArea(Cv(trapezoid)) * kPixelSize * kPixelSize, kSame, "area, contourArea");
  ExpectClose(perimeter, (200.0 + std::hypot(50.0, 150.0) + 250.0 + 150.0) * kPixelSize, kSame,
              "perimeter, analytic");
  ExpectClose(perimeter, cv::arcLength(Cv(trapezoid), true) * kPixelSize, kSingle, "perimeter, arcLength");

  run(32845, circle, false);  // Circle from 3 Points
  const double radius = Value(w, kParamRadius), diameter = Value(w, kParamDiameter);
  cv::Point2f centre;
  float enclosing = 0;
  cv::minEnclosingCircle(Cv(circle), centre, enclosing);
  ExpectClose(radius, 125.0 * kPixelSize, kSame, "radius, analytic");
  ExpectClose(radius, double(enclosing) * kPixelSize, 1e-5, "radius, minEnclosingCircle");
  ExpectClose(diameter, 250.0 * kPixelSize, kSame, "diameter, analytic");

  run(32844, polyline, true);  // Polyline
  ExpectClose(Value(w, kParamTotalLength), 380.0 * kPixelSize, kSame, "total, analytic");
  ExpectClose(Value(w, kParamTotalLength), cv::arcLength(Cv(polyline), false) * kPixelSize, kSingle,
              "total, arcLength");
  ExpectClose(Value(w, kParamMeanLength), 380.0 / 3 * kPixelSize, kSame, "mean, analytic");

  // Rays (100, 0) and (60, -80) from the vertex: acos(0.6).
  run(32843, {{200, 100}, {100, 100}, {160, 20}}, false);  // Angle
  ExpectClose(Value(w, kParamAngle), std::acos(0.6) * 180.0 / std::numbers::pi, 1e-10, "angle, analytic");
}

TEST_F(MeasureAgreement, UserUnitsDivideLengthsAndAreas) {
  host.groups.meter.micronsPerUnit = 1000.0;  // mm
  MeasureWindow w(host, GreyHistory(320, 300, kPixelSize));
  w.Command(32873);
  for (QPoint p : {QPoint(10, 10), QPoint(210, 10), QPoint(210, 110)}) w.Click(p);
  w.RightDoubleClick({0, 0});
  const double areaPixels = 200.0 * 100.0 / 2;
  ExpectClose(Value(w, kParamArea), areaPixels * kPixelSize * kPixelSize / 1e6, kSame, "area in mm2");
  ExpectClose(Value(w, kParamPerimeter), (300.0 + std::hypot(200.0, 100.0)) * kPixelSize / 1e3, kSame,
              "perimeter in mm");
}

TEST_F(MeasureAgreement, TracedDrawnDiscAgreesWithOpenCvAndTheDisc) {
  constexpr int kRadius = 80;
  const int size = 220;
  // The disc drawn into the image, its outline found by OpenCV, then traced with the mouse.
  cv::Mat disc(size, size, CV_8UC1, cv::Scalar(0));
  cv::circle(disc, {110, 110}, kRadius, cv::Scalar(255), cv::FILLED, cv::LINE_8);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(disc, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
  ASSERT_EQ(contours.size(), 1u);
  const std::vector<cv::Point>& outline = contours[0];
  ASSERT_GT(outline.size(), 400u);

  std::vector<uint8_t> bgr(size_t(size) * size * 3);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      for (int c = 0; c < 3; ++c) bgr[(size_t(y) * size + x) * 3 + c] = disc.at<uint8_t>(y, x);
  auto image = std::make_unique<CPlanarImage>(size, size, 3, bgr.data());
  const double ps = kPixelSize;
  image->SetCalibration(&ps, &ps, nullptr);
  MeasureWindow w(host, std::make_unique<CImageHistory>(6, std::move(image)));

  w.Command(32846);  // Area Perimeter
  w.Send(QEvent::MouseButtonPress, {outline[0].x, outline[0].y}, Qt::LeftButton, Qt::LeftButton);
  for (size_t i = 1; i < outline.size(); ++i) w.Move({outline[i].x, outline[i].y}, Qt::LeftButton);
  w.Send(QEvent::MouseButtonRelease, {outline.back().x, outline.back().y});

  const double area = Value(w, kParamArea), perimeter = Value(w, kParamPerimeter);
  ExpectClose(area, cv::contourArea(outline) * ps * ps, kSame, "area, contourArea");
  ExpectClose(perimeter, cv::arcLength(outline, true) * ps, kSingle, "perimeter, arcLength");
  const double r = kRadius * ps;
  ExpectClose(area, std::numbers::pi * r * r, 0.03, "area, pi r^2");
  ExpectClose(perimeter, 2 * std::numbers::pi * r, 0.08, "perimeter, 2 pi r");
  cv::Point2f centre;
  float enclosing = 0;
  cv::minEnclosingCircle(outline, centre, enclosing);
  EXPECT_NEAR(enclosing, kRadius, 1.0);

  // Three clicks on the drawn outline give the disc's radius to within the pixel grid.
  w.Command(32845);
  for (size_t i : {size_t(0), outline.size() / 3, 2 * outline.size() / 3}) w.Click({outline[i].x, outline[i].y});
  EXPECT_NEAR(Value(w, kParamRadius), enclosing * ps, 1.0 * ps);
}

}  // namespace
}  // namespace tesk
