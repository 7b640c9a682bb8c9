#pragma once
// The 8-bit demosaic with SSSE3 where the processor has it: the same integers as the
// per-pixel rules (borders read the mirrored neighbour, averages round down), sixteen
// pixels at a time.
#include <array>
#include <cstdint>

namespace tesk::darv {

// Demosaics raw (w × h, w and h at least 2) into bgr with the mirror flags. With S other
// than 256 each pixel is then saturated: x' = clamp((S·x >> 8) + m − (S·m >> 8), 0, 255)
// with m = (B + G + R) div 3; a contrast curve, when given, maps every value last. False,
// with nothing written, when the processor lacks SSSE3.
bool DemosaicSimd8(const uint8_t* raw, int w, int h, const std::array<uint8_t, 4>& bayer,
                   bool flipH, bool flipV, uint8_t* bgr, int S = 256,
                   const int32_t* contrastCurve = nullptr);

}  // namespace tesk::darv
