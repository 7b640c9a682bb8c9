// The measurement drawing of CImageMatrix: figures drawn with the value 1 into an 8-bit
// graphics plane, and the quantities measured from the same points.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "imaging/image_matrix.h"
#include "imaging/point_list.h"

namespace tesk {

namespace {

constexpr int kMaxThickness = 32767;  // the drawing library's own limit
const cv::Scalar kMark(1);
constexpr int kFontFace = cv::FONT_HERSHEY_SIMPLEX;

// ceil(width), at least 1 (a zero, negative or undefined width still draws the thinnest
// line instead of failing) and at most what the drawing library takes.
int Thickness(double width) {
  const double t = std::ceil(width);
  if (!(t >= 1.0)) return 1;
  return t >= kMaxThickness ? kMaxThickness : static_cast<int>(t);
}

bool Drawable(const cv::Mat& m) { return m.type() == CV_8UC1 && !m.empty(); }

cv::Point At(const CPointList& points, int i) {
  int x = 0, y = 0;
  points.GetAt(i, &x, &y);
  return {x, y};
}

// Every point within the coordinates whose products and drawing stay exact; a point beyond
// them cannot come from an image and makes the list unusable.
bool WithinReach(const CPointList& points) {
  const int64_t limit = CImageMatrix::kMaxMeasureCoordinate;
  for (int i = 0; i < points.GetCount(); ++i) {
    const cv::Point p = At(points, i);
    if (std::abs(int64_t{p.x}) > limit || std::abs(int64_t{p.y}) > limit) return false;
  }
  return true;
}

double Distance(cv::Point a, cv::Point b) {
  return std::hypot(double(b.x) - double(a.x), double(b.y) - double(a.y));
}

double MeanPixelSize(double pixelSizeX, double pixelSizeY) {
  return (pixelSizeX + pixelSizeY) / 2.0;
}

// Grid positions origin + k * spacing: upward from the origin while below extent, then
// downward from origin - spacing while not negative. Positions farther than margin outside
// 0..extent cannot touch the matrix and are skipped without being walked.
template <typename Draw>
void ForGridPositions(int64_t origin, int64_t spacing, int64_t extent, int64_t margin,
                      Draw&& draw) {
  int64_t p = origin;
  if (p < -margin) p += (-margin - p + spacing - 1) / spacing * spacing;
  for (; p < extent; p += spacing) draw(static_cast<int>(p));
  p = origin - spacing;
  if (p > extent + margin) p -= (p - extent - margin + spacing - 1) / spacing * spacing;
  for (; p >= 0; p -= spacing) draw(static_cast<int>(p));
}

}  // namespace

void CImageMatrix::DrawGrid(int kind, int originX, int originY, int spacing, int lineWidth) {
  if (!Drawable(m) || (kind != 0 && kind != 1)) return;
  const int64_t step = std::max(spacing, 2);
  const int t = Thickness(lineWidth);
  const int w = m.cols, h = m.rows;
  if (kind == 0) {
    ForGridPositions(originX, step, w, t, [&](int x) {
      cv::line(m, {x, 0}, {x, h}, kMark, t, cv::LINE_8);
    });
    ForGridPositions(originY, step, h, t, [&](int y) {
      cv::line(m, {0, y}, {w, y}, kMark, t, cv::LINE_8);
    });
    return;
  }
  // A ring of radius r covers the distances r - t .. r + t from the origin; rings that
  // cannot reach the matrix are skipped, so an origin far outside costs nothing.
  const double ox = originX, oy = originY;
  const double nearX = ox < 0 ? -ox : (ox > w - 1 ? ox - (w - 1) : 0.0);
  const double nearY = oy < 0 ? -oy : (oy > h - 1 ? oy - (h - 1) : 0.0);
  const double nearest = std::hypot(nearX, nearY);
  const double farthest = std::hypot(std::max(std::abs(ox), std::abs(ox - (w - 1))),
                                     std::max(std::abs(oy), std::abs(oy - (h - 1))));
  const int64_t last = std::max(w, h);
  for (int64_t r = step; r <= last; r += step) {
    if (double(r) + t < nearest || double(r) - t > farthest) continue;
    cv::circle(m, {originX, originY}, static_cast<int>(r), kMark, t, cv::LINE_8);
  }
}

void CImageMatrix::DrawProfile(int row, const CPointList& samples, double scale,
                               int lineWidth) {
  if (!Drawable(m) || row < 0 || row >= m.rows) return;
  const int t = Thickness(lineWidth * scale);
  const int w = m.cols;
  cv::line(m, {0, row}, {w, row}, kMark, t, cv::LINE_8);
  const int zero = row + 128;
  if (zero < m.rows) cv::line(m, {0, zero}, {w, zero}, kMark, t, cv::LINE_8);
  // A row wider than the list holds is drawn as far as its samples go.
  const int n = std::min(samples.GetCount(), w);
  if (n < 1) return;
  const int64_t limit = kMaxMeasureCoordinate;
  std::vector<cv::Point> curve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int64_t y = int64_t{zero} - At(samples, i).y;
    curve[static_cast<size_t>(i)] = {i, static_cast<int>(std::clamp(y, -limit, limit))};
  }
  cv::polylines(m, curve, false, kMark, t, cv::LINE_8);
}

int CImageMatrix::MeasureCount(const CPointList& points, int* count, double scale,
                               double textSize, int lineWidth) {
  const int n = points.GetCount();
  if (count) *count = n;
  if (n == 0 || !Drawable(m) || !WithinReach(points)) return 0;
  const int t = Thickness(lineWidth * scale);
  const double fontScale = scale * textSize;
  int baseline = 0;
  // One ring size for all marks: the one that holds the number count - 1.
  const cv::Size widest = cv::getTextSize(std::to_string(n - 1), kFontFace, fontScale, t, &baseline);
  const double ring = 3.0 + std::floor(std::hypot(double(widest.width), double(widest.height)) / 2.0);
  const int radius = static_cast<int>(std::clamp(ring, 3.0, double(kMaxMeasureCoordinate)));
  for (int i = 0; i < n; ++i) {
    const cv::Point p = At(points, i);
    cv::circle(m, p, radius, kMark, t, cv::LINE_8);
    const std::string text = std::to_string(i + 1);
    const cv::Size extent = cv::getTextSize(text, kFontFace, fontScale, t, &baseline);
    cv::putText(m, text, {p.x - extent.width / 2, p.y + extent.height / 2}, kFontFace,
                fontScale, kMark, t, cv::LINE_8);
  }
  return 1;
}

int CImageMatrix::MeasureAngle(const CPointList& points, double* angle, double scale,
                               int lineWidth) {
  if (points.GetCount() != 3 || !Drawable(m) || !WithinReach(points)) return 0;
  const cv::Point p0 = At(points, 0), vertex = At(points, 1), p2 = At(points, 2);
  constexpr double kTwoPi = 6.283185307;
  // 180 / 3.1415926535: the factor the angle has always been reported with.
  constexpr double kDegreesPerRadian = 57.29577951471995;
  double a1 = std::atan2(double(p0.y) - vertex.y, double(p0.x) - vertex.x);
  double a2 = std::atan2(double(p2.y) - vertex.y, double(p2.x) - vertex.x);
  if (a1 < 0) a1 += kTwoPi;
  if (a2 < 0) a2 += kTwoPi;
  double degrees = std::abs((a1 - a2) * kDegreesPerRadian);
  if (degrees > 180.0) degrees = 360.0 - degrees;
  const int t = Thickness(lineWidth * scale);
  cv::line(m, vertex, p0, kMark, t, cv::LINE_8);
  cv::line(m, vertex, p2, kMark, t, cv::LINE_8);
  if (angle) *angle = degrees;
  return 1;
}

int CImageMatrix::MeasurePolyline(const CPointList& points, double* total, double* mean,
                                  double pixelSizeX, double pixelSizeY, double scale,
                                  int lineWidth) {
  const int n = points.GetCount();
  if (n < 2 || !Drawable(m) || !WithinReach(points)) return 0;
  const int t = Thickness(lineWidth * scale);
  double sum = 0.0;
  for (int i = 0; i + 1 < n; ++i) {
    const cv::Point a = At(points, i), b = At(points, i + 1);
    cv::line(m, a, b, kMark, t, cv::LINE_8);
    sum += Distance(a, b);
  }
  const double scaleToMicrons = MeanPixelSize(pixelSizeX, pixelSizeY);
  if (total) *total = sum * scaleToMicrons;
  if (mean) *mean = sum / (n - 1) * scaleToMicrons;
  return 1;
}

int CImageMatrix::MeasureRadius(const CPointList& points, double* radius, double pixelSizeX,
                                double pixelSizeY, double scale, int lineWidth) {
  if (points.GetCount() != 3 || !Drawable(m) || !WithinReach(points)) return 0;
  const cv::Point p0 = At(points, 0), p1 = At(points, 1), p2 = At(points, 2);
  // Exact integer products: the coordinates are bounded, so they cannot overflow.
  const int64_t ax = int64_t{p1.x} - p0.x, ay = int64_t{p1.y} - p0.y;
  const int64_t bx = int64_t{p2.x} - p1.x, by = int64_t{p2.y} - p1.y;
  // Only collinear points are refused (which also keeps the division below defined). Points
  // whose products are equal and opposite, such as the left, top and right of a circle, lie on
  // a circle like any others.
  if (ax * by == bx * ay) return 0;
  const double m01x = (double(p0.x) + p1.x) / 2.0, m01y = (double(p0.y) + p1.y) / 2.0;
  const double m12x = (double(p1.x) + p2.x) / 2.0, m12y = (double(p1.y) + p2.y) / 2.0;
  const double lambda = (double(ax) * (m01x - m12x) + double(ay) * (m01y - m12y)) /
                        (double(ax) * double(-by) + double(ay) * double(bx));
  const double cx = m12x + lambda * double(-by);
  const double cy = m12y + lambda * double(bx);
  const double r = std::hypot(cx - p1.x, cy - p1.y);
  // Nearly collinear points put the centre so far away that it has no pixel position.
  const double limit = kMaxMeasureCoordinate;
  if (!(std::abs(cx) <= limit && std::abs(cy) <= limit && r <= limit)) return 0;
  const int t = Thickness(lineWidth * scale);
  cv::circle(m, {static_cast<int>(cx), static_cast<int>(cy)}, static_cast<int>(r), kMark, t,
             cv::LINE_8);
  if (radius) *radius = r * MeanPixelSize(pixelSizeX, pixelSizeY);
  return 1;
}

int CImageMatrix::MeasureArea(CPointList& points, double* area, double* perimeter,
                              double pixelSizeX, double pixelSizeY, double scale,
                              int lineWidth) {
  const int n = points.GetCount();
  if (n < 3 || !Drawable(m) || !WithinReach(points)) return 0;
  const cv::Point first = At(points, 0);
  points.Add(first.x, first.y);
  const int t = Thickness(lineWidth * scale);
  int64_t twiceArea = 0;  // exact: bounded coordinates, at most 4096 terms
  double length = 0.0;
  for (int i = 0; i < n; ++i) {
    // The closing edge returns to the first point even when a full list had no room for
    // the appended copy.
    const cv::Point a = At(points, i), b = At(points, (i + 1) % n);
    cv::line(m, a, b, kMark, t, cv::LINE_8);
    length += Distance(a, b);
    twiceArea += int64_t{a.x} * b.y - int64_t{a.y} * b.x;
  }
  const double s = MeanPixelSize(pixelSizeX, pixelSizeY);
  if (area) *area = std::abs(double(twiceArea)) / 2.0 * s * s;
  if (perimeter) *perimeter = length * s;
  return 1;
}

int CImageMatrix::MeasureLength(const CPointList& points, double* length, double pixelSizeX,
                                double pixelSizeY, double scale, int lineWidth) {
  if (points.GetCount() != 2 || !Drawable(m) || !WithinReach(points)) return 0;
  const cv::Point p0 = At(points, 0), p1 = At(points, 1);
  if (p0 == p1) return 0;
  const double d = Distance(p0, p1);
  const double nx = (double(p0.y) - p1.y) / d, ny = (double(p1.x) - p0.x) / d;
  const cv::Point tick(static_cast<int>(32.0 * nx), static_cast<int>(32.0 * ny));
  const int t = Thickness(lineWidth * scale);
  cv::line(m, p0, p1, kMark, t, cv::LINE_8);
  cv::line(m, p0 + tick, p0 - tick, kMark, t, cv::LINE_8);
  cv::line(m, p1 + tick, p1 - tick, kMark, t, cv::LINE_8);
  if (length) *length = d * MeanPixelSize(pixelSizeX, pixelSizeY);
  return 1;
}

}  // namespace tesk
