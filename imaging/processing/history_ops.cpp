/*
 * Binds each planar operation to an image history. Every wrapper hands CImageHistory::Edit a
 * lambda that receives the current image as s and the slot being written as t, and forwards its
 * own arguments to the planar overload of the same name. Wrappers without arguments use
 * capture-less lambdas and the others capture by reference, so output pointers such as gains,
 * counts and measurements fill the caller's variables before Edit returns. The value returned is
 * whatever Edit passes back. GetRowProfile alone goes through Read and adds no step.
 */
#include "imaging/processing/history_ops.h"

namespace tesk::ops {

int FlatFieldCorrection(CImageHistory& history, int radius) {
  // The inner call resolves to the (const CPlanarImage&, CPlanarImage&, int) overload from
  // planar_ops.h, not to this function, because its first argument is an image rather than a
  // history. radius is read by reference while Edit runs the lambda.
  return history.Edit(
      [&](const CPlanarImage& s, CPlanarImage& t) { return FlatFieldCorrection(s, t, radius); });
}

int MaxContrast(CImageHistory& history) {
  // There is nothing to capture. The planar MaxContrast returns 0 when the slot's shape differs
  // from the current image, and that result goes to Edit.
  return history.Edit([](const CPlanarImage& s, CPlanarImage& t) { return MaxContrast(s, t); });
}

int Equalize(CImageHistory& history) {
  return history.Edit([](const CPlanarImage& s, CPlanarImage& t) { return Equalize(s, t); });
}

int AdaptiveEdgeEmphasis(CImageHistory& history) {
  return history.Edit(
      [](const CPlanarImage& s, CPlanarImage& t) { return AdaptiveEdgeEmphasis(s, t); });
}

// All four filter settings are forwarded unchanged; no range check is done here or in the planar
// Unsharp.
int Unsharp(CImageHistory& history, float latitude, float highBoost, float combine, int radius) {
  return history.Edit([&](const CPlanarImage& s, CPlanarImage& t) {
    return Unsharp(s, t, latitude, highBoost, combine, radius);
  });
}

// levels, the two gains and exponent pass straight through to the planar version, which applies
// them to the intensity only.
int SphericalAberrationCorrection(CImageHistory& history, int levels, float coarseGain,
                                  float fineGain, float exponent) {
  return history.Edit([&](const CPlanarImage& s, CPlanarImage& t) {
    return SphericalAberrationCorrection(s, t, levels, coarseGain, fineGain, exponent);
  });
}

int Darkfield(CImageHistory& history, int levels) {
  return history.Edit(
      [&](const CPlanarImage& s, CPlanarImage& t) { return Darkfield(s, t, levels); });
}

int AmplitudeDepletion(CImageHistory& history) {
  return history.Edit(
      [](const CPlanarImage& s, CPlanarImage& t) { return AmplitudeDepletion(s, t); });
}

int Sketch(CImageHistory& history, int kernel, double exponent) {
  return history.Edit(
      [&](const CPlanarImage& s, CPlanarImage& t) { return Sketch(s, t, kernel, exponent); });
}

// The planar Denoise applies radiusX, radiusY and kind to each colour plane separately.
int Denoise(CImageHistory& history, int radiusX, int radiusY, int kind) {
  return history.Edit([&](const CPlanarImage& s, CPlanarImage& t) {
    return Denoise(s, t, radiusX, radiusY, kind);
  });
}

int RemoveBadPixels(CImageHistory& history, int radius, int threshold) {
  return history.Edit([&](const CPlanarImage& s, CPlanarImage& t) {
    return RemoveBadPixels(s, t, radius, threshold);
  });
}

// The argument order is intensity, saturation, hue both here and in the planar call. For a grey
// image the planar version uses only intensity.
int AdjustHsv(CImageHistory& history, int intensity, int saturation, int hue) {
  return history.Edit([&](const CPlanarImage& s, CPlanarImage& t) {
    return AdjustHsv(s, t, intensity, saturation, hue);
  });
}

// The table pointer is forwarded as is, and a null table makes the planar ApplyGammaLut return 0
// before touching the slot. A non-null table is indexed by byte values, so it needs 256 entries.
int ApplyGammaLut(CImageHistory& history, const uint8_t* table) {
  return history.Edit(
      [&](const CPlanarImage& s, CPlanarImage& t) { return ApplyGammaLut(s, t, table); });
}

int Negative(CImageHistory& history) {
  return history.Edit([](const CPlanarImage& s, CPlanarImage& t) { return Negative(s, t); });
}

// If mode is outside 0..2, or the image does not have three channels, the planar version returns 0
// without writing the slot.
int Monochrome(CImageHistory& history, int mode) {
  return history.Edit(
      [&](const CPlanarImage& s, CPlanarImage& t) { return Monochrome(s, t, mode); });
}

// The three gain pointers work in both directions. When all are set and *gainG is non-zero, their
// values serve as the tint. After success, each non-null one receives the computed gain. x and y
// address the current image.
int WhiteBalanceAtPixel(CImageHistory& history, int x, int y, int percent, double* gainR,
                        double* gainG, double* gainB) {
  return history.Edit([&](const CPlanarImage& s, CPlanarImage& t) {
    return WhiteBalanceAtPixel(s, t, x, y, percent, gainR, gainG, gainB);
  });
}

// The quarter turns swap width and height, so the planar version reallocates the slot to the
// turned size and swaps the pixel sizes.
int RotateClockwise(CImageHistory& history) {
  return history.Edit([](const CPlanarImage& s, CPlanarImage& t) { return RotateClockwise(s, t); });
}

int RotateCounterclockwise(CImageHistory& history) {
  return history.Edit(
      [](const CPlanarImage& s, CPlanarImage& t) { return RotateCounterclockwise(s, t); });
}

int Rotate180(CImageHistory& history) {
  return history.Edit([](const CPlanarImage& s, CPlanarImage& t) { return Rotate180(s, t); });
}

int MirrorHorizontal(CImageHistory& history) {
  return history.Edit(
      [](const CPlanarImage& s, CPlanarImage& t) { return MirrorHorizontal(s, t); });
}

int MirrorVertical(CImageHistory& history) {
  return history.Edit([](const CPlanarImage& s, CPlanarImage& t) { return MirrorVertical(s, t); });
}

int MirrorDiagonal(CImageHistory& history) {
  return history.Edit([](const CPlanarImage& s, CPlanarImage& t) { return MirrorDiagonal(s, t); });
}

// Only the slot's graphics plane is zeroed; the other planes stay as the slot already holds them.
int ClearGraphics(CImageHistory& history) {
  return history.Edit([](const CPlanarImage& s, CPlanarImage& t) { return ClearGraphics(s, t); });
}

// The morphology and shape-fitting wrappers from here on work on the graphics plane alone.
int Erode(CImageHistory& history) {
  return history.Edit([](const CPlanarImage& s, CPlanarImage& t) { return Erode(s, t); });
}

int Dilate(CImageHistory& history) {
  return history.Edit([](const CPlanarImage& s, CPlanarImage& t) { return Dilate(s, t); });
}

int MorphGradient(CImageHistory& history) {
  return history.Edit([](const CPlanarImage& s, CPlanarImage& t) { return MorphGradient(s, t); });
}

int FillContours(CImageHistory& history) {
  return history.Edit([](const CPlanarImage& s, CPlanarImage& t) { return FillContours(s, t); });
}

int EquivalentEllipses(CImageHistory& history) {
  return history.Edit(
      [](const CPlanarImage& s, CPlanarImage& t) { return EquivalentEllipses(s, t); });
}

int BoundingCircles(CImageHistory& history) {
  return history.Edit([](const CPlanarImage& s, CPlanarImage& t) { return BoundingCircles(s, t); });
}

int BoundingRectangles(CImageHistory& history) {
  return history.Edit(
      [](const CPlanarImage& s, CPlanarImage& t) { return BoundingRectangles(s, t); });
}

int ConvexHulls(CImageHistory& history) {
  return history.Edit([](const CPlanarImage& s, CPlanarImage& t) { return ConvexHulls(s, t); });
}

// kind, origin, spacing and line width go to the graphics drawing as given. The planar version
// reports 1 whenever a graphics matrix is available, whatever the drawing did.
int DrawGrid(CImageHistory& history, int kind, int originX, int originY, int spacing,
             int lineWidth) {
  return history.Edit([&](const CPlanarImage& s, CPlanarImage& t) {
    return DrawGrid(s, t, kind, originX, originY, spacing, lineWidth);
  });
}

// The planar version checks row against the current image's height. It samples the drawn profile
// from the current image, not from the slot.
int DrawProfile(CImageHistory& history, int row, double scale, int lineWidth) {
  return history.Edit([&](const CPlanarImage& s, CPlanarImage& t) {
    return DrawProfile(s, t, row, scale, lineWidth);
  });
}

// *count receives the number of collected points even when the drawing cannot run; the drawing may
// then overwrite it.
int MeasureCount(CImageHistory& history, const CPointList& points, int* count, double scale,
                 double textSize, int lineWidth) {
  return history.Edit([&](const CPlanarImage& s, CPlanarImage& t) {
    return MeasureCount(s, t, points, count, scale, textSize, lineWidth);
  });
}

int MeasureAngle(CImageHistory& history, const CPointList& points, double* angle, double scale,
                 int lineWidth) {
  return history.Edit([&](const CPlanarImage& s, CPlanarImage& t) {
    return MeasureAngle(s, t, points, angle, scale, lineWidth);
  });
}

int MeasurePolyline(CImageHistory& history, const CPointList& points, double* total,
                    double* mean, double scale, int lineWidth) {
  return history.Edit([&](const CPlanarImage& s, CPlanarImage& t) {
    return MeasurePolyline(s, t, points, total, mean, scale, lineWidth);
  });
}

int MeasureRadius(CImageHistory& history, const CPointList& points, double* radius,
                  double scale, int lineWidth) {
  return history.Edit([&](const CPlanarImage& s, CPlanarImage& t) {
    return MeasureRadius(s, t, points, radius, scale, lineWidth);
  });
}

// points is the only non-const point list among the measurements, because the planar MeasureArea
// takes it by non-const reference.
int MeasureArea(CImageHistory& history, CPointList& points, double* area, double* perimeter,
                double scale, int lineWidth) {
  return history.Edit([&](const CPlanarImage& s, CPlanarImage& t) {
    return MeasureArea(s, t, points, area, perimeter, scale, lineWidth);
  });
}

int MeasureLength(CImageHistory& history, const CPointList& points, double* length,
                  double scale, int lineWidth) {
  return history.Edit([&](const CPlanarImage& s, CPlanarImage& t) {
    return MeasureLength(s, t, points, length, scale, lineWidth);
  });
}

// Read gives const access to the current image, so the profile comes out without an undo step. The
// planar version clears out first.
void GetRowProfile(const CImageHistory& history, int row, CPointList& out) {
  history.Read([&](const CPlanarImage& image) { GetRowProfile(image, row, out); });
}

}  // namespace tesk::ops
