#pragma once
// The 12-bit demosaic, unpacking and sample sum with the vector loops of demosaic8_simd.h
// (SSSE3, AVX2, AVX-512): the same integers as the per-pixel rules.
#include <cstddef>
#include <cstdint>

#include "drivers/common/demosaic.h"
#include "drivers/common/demosaic8_simd.h"

namespace tesk::darv {

// One pair of packed samples: p0 = (b0 << 4) | (b1 & 0x0F), p1 = (b2 << 4) | (b1 >> 4).
inline void UnpackTwelveBitPair(const uint8_t* packed, uint16_t* samples) {
  samples[0] = static_cast<uint16_t>((packed[0] << 4) | (packed[1] & 0x0F));
  samples[1] = static_cast<uint16_t>((packed[2] << 4) | (packed[1] >> 4));
}

// Demosaics samples (0..4095, w × h, w and h at least 2) into bgr with the mirror flags.
// With S other than 4096 each value is saturated: x' = clamp((S·x >> 12) + m − (S·m >> 12),
// 0, 4095) with m = (B + G + R) div 3. Every value then becomes table[x'] (4096 entries of
// 0..255).
// False, with nothing written, when the processor lacks the level or it is kNone.
bool DemosaicSimd12At(SimdLevel level, const uint16_t* samples, int w, int h, const BayerCell& bayer,
                      bool flipH, bool flipV, int S, const int32_t* table, uint8_t* bgr);

// `count` (even) samples from their packed pairs, with vector loops up to `level`.
void UnpackTwelveBitAt(SimdLevel level, const uint8_t* packed, size_t count, uint16_t* samples);

// The sum of n samples of at most 4095, with vector loops up to `level`.
uint64_t SumSamples12(const uint16_t* samples, size_t n, SimdLevel level = BestSimdLevel());

}  // namespace tesk::darv
