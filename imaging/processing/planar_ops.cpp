/*
 * Implements the editing operations on planar images. Most read a source and write a separate
 * target of the same shape, through helpers that choose what gets processed. Intensity operations
 * run on the grey plane or on the V plane of an HSV conversion, and per-plane operations run on
 * each colour plane. Graphics operations transform or draw on the graphics plane, and flips and
 * turns move every plane. The later functions (subtract, divide, offsets, paste, blend) work in
 * place or only read, wrapping planes as OpenCV matrices.
 */
#include "imaging/processing/planar_ops.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "imaging/image_matrix.h"
#include "imaging/processing/alignment_kernels.h"
#include "imaging/processing/color_kernels.h"
#include "imaging/processing/enhance_kernels.h"
#include "imaging/processing/hsv_image.h"

namespace tesk::ops {

namespace {

// Wraps plane i without copying: the matrix points into the image's buffer, so writes through it
// change the image. The const_cast lets source planes be wrapped; the callers only read them.
cv::Mat PlaneOf(const CPlanarImage& image, int i) {
  return cv::Mat(image.GetHeight(), image.GetWidth(), CV_8U,
                 const_cast<uint8_t*>(image.GetPlane(i)));
}

// Returns only the colour planes, never the label or graphics planes, and nothing for an empty
// image.
std::vector<cv::Mat> ColourPlanes(const CPlanarImage& image) {
  std::vector<cv::Mat> planes;
  if (image.IsEmpty()) return planes;
  for (int i = 0; i < image.GetChannels(); ++i) planes.push_back(PlaneOf(image, i));
  return planes;
}

// Empty images never match, so every edit guarded by this rejects an empty source or target.
bool SameShape(const CPlanarImage& a, const CPlanarImage& b) {
  return !a.IsEmpty() && !b.IsEmpty() && a.GetWidth() == b.GetWidth() &&
         a.GetHeight() == b.GetHeight() && a.GetChannels() == b.GetChannels();
}

// A target that can take the result: a separate image of the source's shape.
bool CanEdit(const CPlanarImage& source, const CPlanarImage& target) {
  // Rejecting the same object matters because the helpers read source planes while they write
  // target planes.
  return &source != &target && SameShape(source, target);
}

// Runs fn on the 8-bit intensity: the grey plane, or the V plane of a colour image
// converted back to R, G, B in the target. Other channel counts are left alone.
template <typename Fn>
int OnIntensityBytes(const CPlanarImage& source, CPlanarImage& target, Fn&& fn) {
  // For a grey image, the plane goes through fn and is written to target plane 0.
  if (!CanEdit(source, target)) return 0;
  const int w = source.GetWidth(), h = source.GetHeight();
  if (source.GetChannels() == 1) {
    CImageMatrix plane(w, h, source.GetPlane(0));
    fn(plane);
    plane.GetDataCopy(target.GetPlane(0));
    return 1;
  }
  // For a colour image, planes 0, 1, 2 are taken as R, G, B. If fn leaves V as float or resized,
  // SetPlaneFromMatrix ignores it and the target receives the unchanged colours, while 1 is still
  // returned.
  if (source.GetChannels() != 3) return 0;
  CHsvImage hsv(w, h, source.GetPlane(0), source.GetPlane(1), source.GetPlane(2));
  std::unique_ptr<CImageMatrix> v = hsv.GetPlaneMatrix(0);
  fn(*v);
  hsv.SetPlaneFromMatrix(*v, 0);
  hsv.ToRgb(target.GetPlane(0), target.GetPlane(1), target.GetPlane(2));
  return 1;
}

// The same for an algorithm on the float intensity (byte / 255).
template <typename Fn>
int OnIntensity(const CPlanarImage& source, CPlanarImage& target, Fn&& fn) {
  return OnIntensityBytes(source, target, [&](CImageMatrix& bytes) {
    // fn works on a float copy, and FromFloat brings its result back into the byte matrix before
    // that matrix is written out.
    std::unique_ptr<CImageMatrix> f = bytes.ToFloat();
    fn(*f);
    bytes.FromFloat(*f);
  });
}

// Runs fn on every 8-bit colour plane by itself.
template <typename Fn>
int OnEachPlane(const CPlanarImage& source, CPlanarImage& target, Fn&& fn) {
  // Only the GetChannels() colour planes go through fn; the target's label and graphics planes are
  // not written here.
  if (!CanEdit(source, target)) return 0;
  for (int i = 0; i < source.GetChannels(); ++i) {
    CImageMatrix plane(source.GetWidth(), source.GetHeight(), source.GetPlane(i));
    fn(plane);
    plane.GetDataCopy(target.GetPlane(i));
  }
  return 1;
}

// The source's graphics plane through a drawing into the target's; the drawing's result.
template <typename Fn>
int DrawOnGraphics(const CPlanarImage& source, CPlanarImage& target, Fn&& fn) {
  if (!CanEdit(source, target)) return 0;
  // A source without a graphics matrix gives 0 and leaves the target alone.
  std::unique_ptr<CImageMatrix> g = source.GetGraphicsMatrix();
  if (!g) return 0;
  // The drawing's result is returned even when it is 0, and the plane has already been stored in
  // the target by then.
  const int result = fn(*g);
  target.SetGraphicsPlane(*g);
  return result;
}

template <typename Fn>
int OnGraphics(const CPlanarImage& source, CPlanarImage& target, Fn&& fn) {
  // Adapts graphics operations that return nothing, and always reports 1.
  return DrawOnGraphics(source, target, [&](CImageMatrix& g) {
    fn(g);
    return 1;
  });
}

// Every plane (colour, label, graphics) through a flip or quarter turn.
template <typename Fn>
int OnAllPlanes(const CPlanarImage& source, CPlanarImage& target, bool swapsSides, Fn&& fn) {
  // Only the source's emptiness is checked here; for quarter turns the target is reallocated
  // rather than required to match.
  if (source.IsEmpty() || &source == &target) return 0;
  if (swapsSides) {
    if (!target.Allocate(source.GetHeight(), source.GetWidth(), source.GetChannels())) return 0;
    double px = 1, py = 1, mag = 100;
    source.GetCalibration(&px, &py, &mag);
    // Quarter turns swap the pixel sizes along with the axes. The defaults 1, 1 and 100 apply if
    // GetCalibration leaves the values as they are.
    target.SetCalibration(&py, &px, &mag);
  } else if (!SameShape(source, target)) {
    return 0;
  }
  // The two indices past the colour planes are the extra planes. The target planes are wrapped so
  // that OpenCV finds a matrix of the right size and type and writes into the target's buffer
  // instead of allocating a new one.
  for (int i = 0; i < source.GetChannels() + 2; ++i) {
    cv::Mat dst = PlaneOf(target, i);
    fn(PlaneOf(source, i), dst);
  }
  return 1;
}

}  // namespace

int FlatFieldCorrection(const CPlanarImage& source, CPlanarImage& target, int radius) {
  return OnIntensity(source, target, [&](CImageMatrix& f) { proc::FlatField(f, radius); });
}

int MaxContrast(const CPlanarImage& source, CPlanarImage& target) {
  return OnIntensityBytes(source, target, [](CImageMatrix& b) { b.Stretch(); });
}

int Equalize(const CPlanarImage& source, CPlanarImage& target) {
  return OnIntensityBytes(source, target, [](CImageMatrix& b) { b.Equalize(); });
}

int AdaptiveEdgeEmphasis(const CPlanarImage& source, CPlanarImage& target) {
  // The edge emphasis strength is fixed at 1.
  return OnIntensity(source, target, [](CImageMatrix& f) { proc::AdaptiveEdgeEmphasis(f, 1.0f); });
}

int Unsharp(const CPlanarImage& source, CPlanarImage& target, float latitude, float highBoost,
            float combine, int radius) {
  return OnIntensity(source, target, [&](CImageMatrix& f) {
    proc::UnsharpMask(f, latitude, highBoost, combine, radius);
  });
}

int SphericalAberrationCorrection(const CPlanarImage& source, CPlanarImage& target, int levels,
                                  float coarseGain, float fineGain, float exponent) {
  return OnIntensity(source, target, [&](CImageMatrix& f) {
    proc::CorrectSphericalAberration(f, levels, coarseGain, fineGain, exponent);
  });
}

int Darkfield(const CPlanarImage& source, CPlanarImage& target, int levels) {
  return OnIntensity(source, target, [&](CImageMatrix& f) { proc::DarkfieldFilter(f, levels); });
}

int AmplitudeDepletion(const CPlanarImage& source, CPlanarImage& target) {
  return OnIntensity(source, target, [](CImageMatrix& f) { proc::WhitenSpectrum(f); });
}

// Sketch works plane by plane on float copies, so a colour image is filtered in R, G and B rather
// than through V.
int Sketch(const CPlanarImage& source, CPlanarImage& target, int kernel, double exponent) {
  return OnEachPlane(source, target, [&](CImageMatrix& b) {
    std::unique_ptr<CImageMatrix> f = b.ToFloat();
    proc::SketchFilter(*f, kernel, exponent);
    b.FromFloat(*f);
  });
}

int Denoise(const CPlanarImage& source, CPlanarImage& target, int radiusX, int radiusY, int kind) {
  return OnEachPlane(source, target,
                     [&](CImageMatrix& b) { proc::Denoise(b, radiusX, radiusY, kind); });
}

int RemoveBadPixels(const CPlanarImage& source, CPlanarImage& target, int radius, int threshold) {
  return OnEachPlane(source, target,
                     [&](CImageMatrix& b) { proc::RemoveBadPixels(b, radius, threshold); });
}

int AdjustHsv(const CPlanarImage& source, CPlanarImage& target, int intensity, int saturation,
              int hue) {
  // Grey images take only the intensity offset; saturation and hue do not apply.
  if (!CanEdit(source, target)) return 0;
  const int w = source.GetWidth(), h = source.GetHeight();
  if (source.GetChannels() == 1) {
    CImageMatrix plane(w, h, source.GetPlane(0));
    plane.AddOffset(intensity);
    plane.GetDataCopy(target.GetPlane(0));
    return 1;
  }
  if (source.GetChannels() != 3) return 0;
  CHsvImage hsv(w, h, source.GetPlane(0), source.GetPlane(1), source.GetPlane(2));
  // Shift takes V, S, H order, which here matches intensity, saturation, hue.
  hsv.Shift(intensity, saturation, hue);
  hsv.ToRgb(target.GetPlane(0), target.GetPlane(1), target.GetPlane(2));
  return 1;
}

int ApplyGammaLut(const CPlanarImage& source, CPlanarImage& target, const uint8_t* table) {
  // A null table is rejected before any image check.
  if (!table) return 0;
  return OnIntensityBytes(source, target, [&](CImageMatrix& b) { b.ApplyLut(table); });
}

int Negative(const CPlanarImage& source, CPlanarImage& target) {
  return OnEachPlane(source, target, [](CImageMatrix& b) { proc::NegateBytes(b.Mat()); });
}

int Monochrome(const CPlanarImage& source, CPlanarImage& target, int mode) {
  // The colour planes are copied first so that MonochromePlanes can work in place on the target.
  // The label and graphics planes are not written.
  if (!CanEdit(source, target) || source.GetChannels() != 3 || mode < 0 || mode > 2) return 0;
  for (int i = 0; i < 3; ++i)
    std::memcpy(target.GetPlane(i), source.GetPlane(i), source.GetPlaneSize());
  cv::Mat r = PlaneOf(target, 0), g = PlaneOf(target, 1), b = PlaneOf(target, 2);
  proc::MonochromePlanes(r, g, b, mode);
  return 1;
}

int WhiteBalanceAtPixel(const CPlanarImage& source, CPlanarImage& target, int x, int y, int percent,
                        double* gainR, double* gainG, double* gainB) {
  if (!CanEdit(source, target) || source.GetChannels() != 3 || x < 0 || y < 0 ||
      x >= source.GetWidth() || y >= source.GetHeight())
    return 0;
  // The pixel is read from the target, which still is the copy of the source.
  const size_t at = size_t(y) * target.GetWidth() + x;
  // The incoming gains act as a tint only when all three pointers are set and *gainG is non-zero;
  // otherwise no tint is passed.
  const bool tinted = gainR && gainG && gainB && *gainG != 0;
  const proc::WhiteBalanceGains tint{tinted ? *gainR : 1.0, tinted ? *gainG : 1.0,
                                     tinted ? *gainB : 1.0};
  proc::WhiteBalanceGains gains;
  // On failure the outputs keep their incoming values and the target is not changed here.
  if (!proc::ComputeWhiteBalanceGains(target.GetPlane(0)[at], target.GetPlane(1)[at],
                                      target.GetPlane(2)[at], percent, tinted ? &tint : nullptr,
                                      gains))
    return 0;
  // The gains are applied in place to the target's three colour planes and then reported through
  // every non-null pointer.
  cv::Mat r = PlaneOf(target, 0), g = PlaneOf(target, 1), b = PlaneOf(target, 2);
  proc::ApplyGains(r, g, b, gains);
  if (gainR) *gainR = gains.r;
  if (gainG) *gainG = gains.g;
  if (gainB) *gainB = gains.b;
  return 1;
}

int RotateClockwise(const CPlanarImage& source, CPlanarImage& target) {
  // cv::rotate turns a height x width source into a width x height result, which is why the target
  // was reallocated with turned sides.
  return OnAllPlanes(source, target, true, [](const cv::Mat& s, cv::Mat& d) {
    cv::rotate(s, d, cv::ROTATE_90_CLOCKWISE);
  });
}

int RotateCounterclockwise(const CPlanarImage& source, CPlanarImage& target) {
  return OnAllPlanes(source, target, true, [](const cv::Mat& s, cv::Mat& d) {
    cv::rotate(s, d, cv::ROTATE_90_COUNTERCLOCKWISE);
  });
}

int Rotate180(const CPlanarImage& source, CPlanarImage& target) {
  return OnAllPlanes(source, target, false,
                     [](const cv::Mat& s, cv::Mat& d) { cv::flip(s, d, -1); });
}

int MirrorHorizontal(const CPlanarImage& source, CPlanarImage& target) {
  return OnAllPlanes(source, target, false,
                     [](const cv::Mat& s, cv::Mat& d) { cv::flip(s, d, 1); });
}

int MirrorVertical(const CPlanarImage& source, CPlanarImage& target) {
  return OnAllPlanes(source, target, false,
                     [](const cv::Mat& s, cv::Mat& d) { cv::flip(s, d, 0); });
}

int MirrorDiagonal(const CPlanarImage& source, CPlanarImage& target) {
  return OnAllPlanes(source, target, false,
                     [](const cv::Mat& s, cv::Mat& d) { cv::flip(s, d, -1); });
}

int ClearGraphics(const CPlanarImage& source, CPlanarImage& target) {
  if (!CanEdit(source, target)) return 0;
  // Zeroes GetPlaneSize() bytes of the target's graphics plane; the source's graphics are not
  // read.
  std::memset(target.GetGraphicsPlane(), 0, target.GetPlaneSize());
  return 1;
}

// One iteration of a 3 x 3 ellipse.
int Erode(const CPlanarImage& source, CPlanarImage& target) {
  return OnGraphics(source, target, [](CImageMatrix& g) { g.Erode(1, 3, 2); });
}
// Uses the same element and iteration count as Erode.
int Dilate(const CPlanarImage& source, CPlanarImage& target) {
  return OnGraphics(source, target, [](CImageMatrix& g) { g.Dilate(1, 3, 2); });
}
int MorphGradient(const CPlanarImage& source, CPlanarImage& target) {
  return OnGraphics(source, target, [](CImageMatrix& g) { g.MorphGradient(1, 3, 2); });
}
// These go through OnGraphics as well, so each reports 1 whenever a graphics matrix exists.
int FillContours(const CPlanarImage& source, CPlanarImage& target) {
  return OnGraphics(source, target, [](CImageMatrix& g) { g.FillContours(); });
}
int EquivalentEllipses(const CPlanarImage& source, CPlanarImage& target) {
  return OnGraphics(source, target, [](CImageMatrix& g) { g.FitEllipses(); });
}
int BoundingCircles(const CPlanarImage& source, CPlanarImage& target) {
  return OnGraphics(source, target, [](CImageMatrix& g) { g.FitBoundingCircles(); });
}
int BoundingRectangles(const CPlanarImage& source, CPlanarImage& target) {
  return OnGraphics(source, target, [](CImageMatrix& g) { g.FitBoundingRectangles(); });
}
int ConvexHulls(const CPlanarImage& source, CPlanarImage& target) {
  return OnGraphics(source, target, [](CImageMatrix& g) { g.FitConvexHulls(); });
}

namespace {

// A drawing on the graphics plane that measures: it also gets the source's pixel sizes.
template <typename Fn>
int MeasureOnGraphics(const CPlanarImage& source, CPlanarImage& target, Fn&& fn) {
  // The defaults of a 1 x 1 pixel and magnification 100 apply if GetCalibration leaves the values
  // as they are; only px and py reach fn.
  double px = 1.0, py = 1.0, mag = 100.0;
  source.GetCalibration(&px, &py, &mag);
  return DrawOnGraphics(source, target, [&](CImageMatrix& g) { return fn(g, px, py); });
}

}  // namespace

int DrawGrid(const CPlanarImage& source, CPlanarImage& target, int kind, int originX, int originY,
             int spacing, int lineWidth) {
  // The grid drawing's own result is dropped, so this reports 1 whenever the graphics plane is
  // available.
  return DrawOnGraphics(source, target, [&](CImageMatrix& g) {
    g.DrawGrid(kind, originX, originY, spacing, lineWidth);
    return 1;
  });
}

int DrawProfile(const CPlanarImage& source, CPlanarImage& target, int row, double scale,
                int lineWidth) {
  // A row outside the source returns 0 and leaves the target. The profile is sampled from the
  // source before drawing.
  if (row < 0 || row >= source.GetHeight()) return 0;
  CPointList samples;
  GetRowProfile(source, row, samples);
  return DrawOnGraphics(source, target, [&](CImageMatrix& g) {
    g.DrawProfile(row, samples, scale, lineWidth);
    return 1;
  });
}

int MeasureCount(const CPlanarImage& source, CPlanarImage& target, const CPointList& points,
                 int* count, double scale, double textSize, int lineWidth) {
  if (count) *count = points.GetCount();  // written even when nothing can be drawn
  // count is passed on, so the drawing may replace the point count written above.
  return DrawOnGraphics(source, target, [&](CImageMatrix& g) {
    return g.MeasureCount(points, count, scale, textSize, lineWidth);
  });
}

int MeasureAngle(const CPlanarImage& source, CPlanarImage& target, const CPointList& points,
                 double* angle, double scale, int lineWidth) {
  // Unlike the length-based measurements below, MeasureAngle and MeasureCount take no pixel sizes.
  return DrawOnGraphics(source, target, [&](CImageMatrix& g) {
    return g.MeasureAngle(points, angle, scale, lineWidth);
  });
}

int MeasurePolyline(const CPlanarImage& source, CPlanarImage& target, const CPointList& points,
                    double* total, double* mean, double scale, int lineWidth) {
  // The pixel sizes come from the source's calibration through MeasureOnGraphics.
  return MeasureOnGraphics(source, target, [&](CImageMatrix& g, double px, double py) {
    return g.MeasurePolyline(points, total, mean, px, py, scale, lineWidth);
  });
}

int MeasureRadius(const CPlanarImage& source, CPlanarImage& target, const CPointList& points,
                  double* radius, double scale, int lineWidth) {
  return MeasureOnGraphics(source, target, [&](CImageMatrix& g, double px, double py) {
    return g.MeasureRadius(points, radius, px, py, scale, lineWidth);
  });
}

int MeasureArea(const CPlanarImage& source, CPlanarImage& target, CPointList& points,
                double* area, double* perimeter, double scale, int lineWidth) {
  return MeasureOnGraphics(source, target, [&](CImageMatrix& g, double px, double py) {
    return g.MeasureArea(points, area, perimeter, px, py, scale, lineWidth);
  });
}

int MeasureLength(const CPlanarImage& source, CPlanarImage& target, const CPointList& points,
                  double* length, double scale, int lineWidth) {
  return MeasureOnGraphics(source, target, [&](CImageMatrix& g, double px, double py) {
    return g.MeasureLength(points, length, px, py, scale, lineWidth);
  });
}

void GetRowProfile(const CPlanarImage& image, int row, CPointList& out) {
  // out is cleared even for an empty image or a row outside it.
  out.Clear();
  const int w = image.IsEmpty() ? 0 : image.GetWidth();
  // A row out of range still gives one point per column, each with value 0. The count stops at
  // kCapacity.
  const bool inside = row >= 0 && row < image.GetHeight();
  for (int x = 0; x < w && out.GetCount() < CPointList::kCapacity; ++x) {
    int v = 0;
    // The value is the brightest channel: R 10, G 200, B 50 gives 200.
    for (int c = 0; inside && c < image.GetChannels(); ++c)
      v = std::max<int>(v, image.GetPlane(c)[size_t(row) * w + x]);
    out.Add(x, v);
  }
}

int Subtract(CPlanarImage& image, const CPlanarImage& other) {
  // The image's planes are edited in place through the wrapped matrices, and the channel counts
  // must match.
  if (!SameShape(image, other)) return 0;
  std::vector<cv::Mat> planes = ColourPlanes(image);
  return proc::SubtractPlanes(planes, ColourPlanes(other)) ? 1 : 0;
}

int Divide(CPlanarImage& image, const CPlanarImage& other) {
  // Only width and height must match. A divisor with any black pixel is refused before anything is
  // changed.
  if (image.IsEmpty() || other.IsEmpty() || image.GetWidth() != other.GetWidth() ||
      image.GetHeight() != other.GetHeight() || other.HasBlackPixel())
    return 0;
  std::vector<cv::Mat> planes = ColourPlanes(image);
  return proc::DividePlanes(planes, ColourPlanes(other)) ? 1 : 0;
}

int BlockDifference(const CPlanarImage& image, const CPlanarImage& block, int x, int y) {
  // There is no size or emptiness check here; the difference routine gets the colour planes as
  // they are.
  return proc::BlockDifference(ColourPlanes(image), ColourPlanes(block), x, y);
}

int OverlapDifference(const CPlanarImage& image, const CPlanarImage& other, int dx, int dy) {
  return proc::OverlapDifference(ColourPlanes(image), ColourPlanes(other), dx, dy);
}

int FindHorizontalOffset(const CPlanarImage& image, const CPlanarImage& other, int startColumn,
                         int maxShift, int blockSize, int* x, int* dy) {
  proc::OffsetResult r;
  // On failure the outputs are not written. r.a is the column and r.b the vertical shift.
  if (!proc::FindHorizontalOffset(ColourPlanes(image), ColourPlanes(other), startColumn, maxShift,
                                  blockSize, r))
    return 0;
  if (x) *x = r.a;
  if (dy) *dy = r.b;
  return 1;
}

int FindVerticalOffset(const CPlanarImage& image, const CPlanarImage& other, int startRow,
                       int maxShift, int blockSize, int* dx, int* y) {
  proc::OffsetResult r;
  // Here r.a is the row and r.b the horizontal shift, the reverse of their roles in
  // FindHorizontalOffset.
  if (!proc::FindVerticalOffset(ColourPlanes(image), ColourPlanes(other), startRow, maxShift,
                                blockSize, r))
    return 0;
  if (dx) *dx = r.b;
  if (y) *y = r.a;
  return 1;
}

void FindOffset(const CPlanarImage& image, const CPlanarImage& other, int* dx, int* dy, int maxX,
                int maxY, int blockSize, int margin) {
  // There is no success flag: the found offset is written to each non-null output.
  const cv::Point d =
      proc::FindOffset(ColourPlanes(image), ColourPlanes(other), maxX, maxY, blockSize, margin);
  if (dx) *dx = d.x;
  if (dy) *dy = d.y;
}

int64_t PastePlane(CPlanarImage& image, const CPlanarImage& other, int x, int y, int channel) {
  // The sizes may differ; only the channel count and the channel index are checked. The returned
  // count comes from proc::PastePlane.
  if (image.IsEmpty() || other.IsEmpty() || image.GetChannels() != other.GetChannels() ||
      channel < 0 || channel >= image.GetChannels())
    return 0;
  cv::Mat plane = PlaneOf(image, channel);
  return proc::PastePlane(plane, PlaneOf(other, channel), x, y);
}

namespace {

int Blend(CPlanarImage& image, const CPlanarImage& other, int limit, int ramp, bool vertical) {
  if (image.IsEmpty() || other.IsEmpty() || image.GetChannels() != other.GetChannels()) return 0;
  std::vector<cv::Mat> planes = ColourPlanes(image);
  // Each image's originX and originY place it for the blend, and any non-zero ramp turns the ramp
  // on.
  return proc::BlendPlanes(planes, {image.originX, image.originY}, ColourPlanes(other),
                           {other.originX, other.originY}, limit, ramp != 0, vertical)
             ? 1
             : 0;
}

}  // namespace

int BlendHorizontal(CPlanarImage& image, const CPlanarImage& other, int limit, int ramp) {
  return Blend(image, other, limit, ramp, false);
}

int BlendVertical(CPlanarImage& image, const CPlanarImage& other, int limit, int ramp) {
  return Blend(image, other, limit, ramp, true);
}

}  // namespace tesk::ops
