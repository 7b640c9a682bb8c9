#pragma once
// The Enhance menu's algorithms on single matrices. The intensity algorithms take a float
// matrix (byte / 255) and rewrite it; the per-plane ones take an 8-bit matrix.
#include "imaging/image_matrix.h"

namespace tesk::proc {

void FlatField(CImageMatrix& f, int radius);
void MaxContrast(CImageMatrix& f);
void AdaptiveEdgeEmphasis(CImageMatrix& f, float strength = 1.0f);
void UnsharpMask(CImageMatrix& f, float latitude, float highBoost, float combine, int radius);
void CorrectSphericalAberration(CImageMatrix& f, int levels, float coarseGain, float fineGain,
                                float exponent);
void DarkfieldFilter(CImageMatrix& f, int levels);
void WhitenSpectrum(CImageMatrix& f);
void SketchFilter(CImageMatrix& f, int kernel, double exponent);

// Kind 0 box, 1 Gaussian, 2 median over (2rx+1) x (2ry+1); another kind or a negative
// radius leaves the plane as it is.
void Denoise(CImageMatrix& bytes, int radiusX, int radiusY, int kind);
// Pixels further than threshold from the median of size 2r+1 take the median's value.
void RemoveBadPixels(CImageMatrix& bytes, int radius, int threshold);

}  // namespace tesk::proc
