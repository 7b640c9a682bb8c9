#pragma once
// The editing, arithmetic and alignment operations of planar images. Edits read source
// and write target, which the undo history hands over as an exact copy of source; an
// edit that cannot run leaves target as that copy and returns 0. The arithmetic and
// alignment operations work in place on images the caller owns. None shows a message.
#include <cstdint>

#include "imaging/planar_image.h"
#include "imaging/point_list.h"

namespace tesk::ops {

// Enhancement. Intensity algorithms run on a grey plane or on the V plane of a colour
// image (through byte HSV); the per-plane ones on every colour plane.
int FlatFieldCorrection(const CPlanarImage& source, CPlanarImage& target, int radius);
int MaxContrast(const CPlanarImage& source, CPlanarImage& target);
int Equalize(const CPlanarImage& source, CPlanarImage& target);
int AdaptiveEdgeEmphasis(const CPlanarImage& source, CPlanarImage& target);
int Unsharp(const CPlanarImage& source, CPlanarImage& target, float latitude, float highBoost,
            float combine, int radius);
int SphericalAberrationCorrection(const CPlanarImage& source, CPlanarImage& target, int levels,
                                  float coarseGain, float fineGain, float exponent);
int Darkfield(const CPlanarImage& source, CPlanarImage& target, int levels);
int AmplitudeDepletion(const CPlanarImage& source, CPlanarImage& target);
int Sketch(const CPlanarImage& source, CPlanarImage& target, int kernel, double exponent);
int Denoise(const CPlanarImage& source, CPlanarImage& target, int radiusX, int radiusY, int kind);
int RemoveBadPixels(const CPlanarImage& source, CPlanarImage& target, int radius, int threshold);

// Colour and intensity.
int AdjustHsv(const CPlanarImage& source, CPlanarImage& target, int intensity, int saturation,
              int hue);
int ApplyGammaLut(const CPlanarImage& source, CPlanarImage& target, const uint8_t* table);
int Negative(const CPlanarImage& source, CPlanarImage& target);
int Monochrome(const CPlanarImage& source, CPlanarImage& target, int mode);
// Balances the whole image so that pixel (x, y) becomes a grey at percent % of its
// brightest channel. When all three gains are given and *gainG is not 0 they carry in a
// tint (red, green, blue) and receive the gains used; left untouched when nothing ran.
int WhiteBalanceAtPixel(const CPlanarImage& source, CPlanarImage& target, int x, int y, int percent,
                        double* gainR, double* gainG, double* gainB);

// Geometry of every plane (colour, label, graphics).
int RotateClockwise(const CPlanarImage& source, CPlanarImage& target);
int RotateCounterclockwise(const CPlanarImage& source, CPlanarImage& target);
int Rotate180(const CPlanarImage& source, CPlanarImage& target);
int MirrorHorizontal(const CPlanarImage& source, CPlanarImage& target);
int MirrorVertical(const CPlanarImage& source, CPlanarImage& target);
int MirrorDiagonal(const CPlanarImage& source, CPlanarImage& target);

// Graphics-plane edits: the source's graphics plane through the shape operation into the
// target's graphics plane.
int ClearGraphics(const CPlanarImage& source, CPlanarImage& target);
int Erode(const CPlanarImage& source, CPlanarImage& target);
int Dilate(const CPlanarImage& source, CPlanarImage& target);
int MorphGradient(const CPlanarImage& source, CPlanarImage& target);
int FillContours(const CPlanarImage& source, CPlanarImage& target);
int EquivalentEllipses(const CPlanarImage& source, CPlanarImage& target);
int BoundingCircles(const CPlanarImage& source, CPlanarImage& target);
int BoundingRectangles(const CPlanarImage& source, CPlanarImage& target);
int ConvexHulls(const CPlanarImage& source, CPlanarImage& target);

// Measurement drawing: the source's graphics plane with the figure drawn (value 1) into the
// target's graphics plane; lengths and areas use the source's pixel sizes. The drawing
// values (scale, text size, line width) come from the view; see CImageMatrix for the
// figures and the results.
int DrawGrid(const CPlanarImage& source, CPlanarImage& target, int kind, int originX, int originY,
             int spacing, int lineWidth);
// The profile of the row with its zero line; 0 (nothing drawn) for a row outside the image.
int DrawProfile(const CPlanarImage& source, CPlanarImage& target, int row, double scale,
                int lineWidth);
int MeasureCount(const CPlanarImage& source, CPlanarImage& target, const CPointList& points,
                 int* count, double scale, double textSize, int lineWidth);
int MeasureAngle(const CPlanarImage& source, CPlanarImage& target, const CPointList& points,
                 double* angle, double scale, int lineWidth);
int MeasurePolyline(const CPlanarImage& source, CPlanarImage& target, const CPointList& points,
                    double* total, double* mean, double scale, int lineWidth);
int MeasureRadius(const CPlanarImage& source, CPlanarImage& target, const CPointList& points,
                  double* radius, double scale, int lineWidth);
// Appends the first point to the list to close the polygon.
int MeasureArea(const CPlanarImage& source, CPlanarImage& target, CPointList& points,
                double* area, double* perimeter, double scale, int lineWidth);
int MeasureLength(const CPlanarImage& source, CPlanarImage& target, const CPointList& points,
                  double* length, double scale, int lineWidth);

// Clears the list, then (column, max(R, G, B) or the grey value) for every column of the row
// (as many as the list holds); all values 0 for a row outside the image.
void GetRowProfile(const CPlanarImage& image, int row, CPointList& out);

// Pixel arithmetic in place on image.
int Subtract(CPlanarImage& image, const CPlanarImage& other);
int Divide(CPlanarImage& image, const CPlanarImage& other);

// Panorama alignment and composition. Differences are mean squared byte differences,
// 65536 standing for no valid comparison.
int BlockDifference(const CPlanarImage& image, const CPlanarImage& block, int x, int y);
int OverlapDifference(const CPlanarImage& image, const CPlanarImage& other, int dx, int dy);
int FindHorizontalOffset(const CPlanarImage& image, const CPlanarImage& other, int startColumn,
                         int maxShift, int blockSize, int* x, int* dy);
int FindVerticalOffset(const CPlanarImage& image, const CPlanarImage& other, int startRow,
                       int maxShift, int blockSize, int* dx, int* y);
void FindOffset(const CPlanarImage& image, const CPlanarImage& other, int* dx, int* dy, int maxX,
                int maxY, int blockSize, int margin);
int64_t PastePlane(CPlanarImage& image, const CPlanarImage& other, int x, int y, int channel);
int BlendHorizontal(CPlanarImage& image, const CPlanarImage& other, int limit, int ramp);
int BlendVertical(CPlanarImage& image, const CPlanarImage& other, int limit, int ramp);

}  // namespace tesk::ops
