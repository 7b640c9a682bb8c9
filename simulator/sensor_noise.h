#pragma once
// The sensor's work per frame, made cheap enough that a simulated camera never costs more
// than the host's own processing of its frames: noise is drawn once per stream and each
// row of each frame reads it from a pseudo-random offset, and the exposure of a row is one
// vector loop (the 8-bit sensor's written for 16-bit lanes where the processor has AVX2).
#include <cstdint>
#include <vector>

namespace tesk::sim {

class NoiseField {
 public:
  // Values uniform over lowest .. lowest + span - 1 (span a power of two up to 256),
  // repeatable from the seed.
  NoiseField(uint64_t seed, int lowest, int span);
  // `width` noise values for row `row` of frame `frame` (width at most kValues).
  // Rows of one frame and the same row of consecutive frames start at unrelated offsets,
  // so neither a row pattern nor a frame pattern repeats where an eye would see it.
  const int8_t* Row(uint64_t frame, int row, int width) const;

  static constexpr int kValues = 1 << 16;  // small enough to stay in cache

 private:
  uint64_t m_seed;
  std::vector<int8_t> m_values;
};

// One row of exposed samples: clamp((base * factor) >> 16 + noise, 0, top), factor given
// per sample (the colour of its Bayer site). The 8-bit sensor's factors come in steps of
// 16 and are given divided by 16 (the row then works in 16-bit lanes; a factor of 2^20,
// which saturates every lit sample, is given as 65535).
void ExposeRow8(const uint16_t* base, const uint16_t* factor16, const int8_t* noise, uint8_t* out, int width);
// The 12-bit sensor's factors reach 2^28: each sample is first limited to the level at
// which its factor saturates the output anyway (SaturationLimit), so the product fits
// 32 bits and the result is the same.
void ExposeRow12(const uint16_t* base, const uint32_t* factor, const uint16_t* limit, const int8_t* noise,
                 uint16_t* out, int width);
uint16_t SaturationLimit(uint32_t factor);

}  // namespace tesk::sim
