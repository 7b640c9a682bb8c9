#pragma once
// The editing operations as undo steps of a document's history: each copies the current
// image into the next slot and runs the operation from the current image into that slot.
// The step exists even when the operation could not run (the slot then holds the copy).
#include "imaging/image_history.h"
#include "imaging/processing/planar_ops.h"

namespace tesk::ops {

int FlatFieldCorrection(CImageHistory& history, int radius);
int MaxContrast(CImageHistory& history);
int Equalize(CImageHistory& history);
int AdaptiveEdgeEmphasis(CImageHistory& history);
int Unsharp(CImageHistory& history, float latitude, float highBoost, float combine, int radius);
int SphericalAberrationCorrection(CImageHistory& history, int levels, float coarseGain,
                                  float fineGain, float exponent);
int Darkfield(CImageHistory& history, int levels);
int AmplitudeDepletion(CImageHistory& history);
int Sketch(CImageHistory& history, int kernel, double exponent);
int Denoise(CImageHistory& history, int radiusX, int radiusY, int kind);
int RemoveBadPixels(CImageHistory& history, int radius, int threshold);
int AdjustHsv(CImageHistory& history, int intensity, int saturation, int hue);
int ApplyGammaLut(CImageHistory& history, const uint8_t* table);
int Negative(CImageHistory& history);
int Monochrome(CImageHistory& history, int mode);
int WhiteBalanceAtPixel(CImageHistory& history, int x, int y, int percent, double* gainR,
                        double* gainG, double* gainB);
int RotateClockwise(CImageHistory& history);
int RotateCounterclockwise(CImageHistory& history);
int Rotate180(CImageHistory& history);
int MirrorHorizontal(CImageHistory& history);
int MirrorVertical(CImageHistory& history);
int MirrorDiagonal(CImageHistory& history);
int ClearGraphics(CImageHistory& history);
int Erode(CImageHistory& history);
int Dilate(CImageHistory& history);
int MorphGradient(CImageHistory& history);
int FillContours(CImageHistory& history);
int EquivalentEllipses(CImageHistory& history);
int BoundingCircles(CImageHistory& history);
int BoundingRectangles(CImageHistory& history);
int ConvexHulls(CImageHistory& history);

int DrawGrid(CImageHistory& history, int kind, int originX, int originY, int spacing,
             int lineWidth);
int DrawProfile(CImageHistory& history, int row, double scale, int lineWidth);
// The measurements: the collected points, the outputs and the view's drawing values; the
// current image's pixel sizes convert the lengths. Each returns the drawing's result.
int MeasureCount(CImageHistory& history, const CPointList& points, int* count, double scale,
                 double textSize, int lineWidth);
int MeasureAngle(CImageHistory& history, const CPointList& points, double* angle, double scale,
                 int lineWidth);
int MeasurePolyline(CImageHistory& history, const CPointList& points, double* total,
                    double* mean, double scale, int lineWidth);
int MeasureRadius(CImageHistory& history, const CPointList& points, double* radius,
                  double scale, int lineWidth);
int MeasureArea(CImageHistory& history, CPointList& points, double* area, double* perimeter,
                double scale, int lineWidth);
int MeasureLength(CImageHistory& history, const CPointList& points, double* length,
                  double scale, int lineWidth);

// Read-only: the row profile of the current image.
void GetRowProfile(const CImageHistory& history, int row, CPointList& out);

}  // namespace tesk::ops
