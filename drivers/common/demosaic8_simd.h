#pragma once
// The 8-bit demosaic with SSSE3, AVX2 or AVX-512 where the processor has it: the same
// integers as the per-pixel rules (borders read the mirrored neighbour, averages round
// down), sixteen, thirty-two or sixty-four pixels at a time.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tesk::darv {

// Instruction sets of the vector loops, in rising order. kAvx512 needs the byte and the
// byte-permute extensions.
enum class SimdLevel { kNone, kSsse3, kAvx2, kAvx512 };

// The widest level this processor runs.
SimdLevel BestSimdLevel();

// Demosaics raw (w × h, w and h at least 2) into bgr with the mirror flags. With S other
// than 256 each pixel is then saturated: x' = clamp((S·x >> 8) + m − (S·m >> 8), 0, 255)
// with m = (B + G + R) div 3; a contrast curve, when given, maps every value last. False,
// with nothing written, when the processor lacks SSSE3.
bool DemosaicSimd8(const uint8_t* raw, int w, int h, const std::array<uint8_t, 4>& bayer,
                   bool flipH, bool flipV, uint8_t* bgr, int S = 256,
                   const int32_t* contrastCurve = nullptr);

// A frame's contrast curve over 0..255 with the mean and slope b it was built from
// (BuildContrastCurve and ContrastSlope), so that loops without a fast byte lookup can
// compute it instead.
struct ContrastStep {
  const int32_t* curve = nullptr;
  int mean = 1;
  int b = 0;
};

// DemosaicSimd8 at one given level (tests compare every level the processor runs), the
// contrast given with its mean and slope; false, with nothing written, when the processor
// lacks the level or it is kNone.
bool DemosaicSimd8At(SimdLevel level, const uint8_t* raw, int w, int h,
                     const std::array<uint8_t, 4>& bayer, bool flipH, bool flipV, uint8_t* bgr,
                     int S = 256, const ContrastStep* contrast = nullptr);

// p[i] = contrast.curve[p[i]] over n bytes, with vector loops up to `level`.
void ApplyContrast8(uint8_t* p, size_t n, const ContrastStep& contrast,
                    SimdLevel level = BestSimdLevel());

// p[i] = table[p[i]] over n bytes (no table: p unchanged), returning the sum of the
// resulting bytes when `sum` is set (else 0). Vector loops up to `level`.
uint64_t MapAndSumBytes(uint8_t* p, size_t n, const uint8_t* table, bool sum,
                        SimdLevel level = BestSimdLevel());

}  // namespace tesk::darv
