#include "simulator/sensor_noise.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/hot_loop.h"
#include "simulator/frame_stream.h"

// Thread-sanitized builds, the only ones where leaving out the sanitizer matters, have no
// multiversioning (and clang refuses the two attributes together).
#if TESK_MULTIVERSIONED
#define TESK_SENSOR_LOOP TESK_HOT_LOOP
#else
#define TESK_SENSOR_LOOP TESK_SENSOR_WORK
#endif

namespace tesk::sim {
namespace {

uint64_t Scatter(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

TESK_SENSOR_WORK NoiseField::NoiseField(uint64_t seed, int lowest, int span)
    : m_seed(seed), m_values(kValues) {
  uint64_t state = Scatter(seed) | 1;
  const uint64_t mask = static_cast<uint64_t>(std::clamp(span, 1, 256) - 1);
  for (int8_t& v : m_values) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    v = static_cast<int8_t>(lowest + static_cast<int>((state >> 32) & mask));
  }
}

const int8_t* NoiseField::Row(uint64_t frame, int row, int width) const {
  const uint64_t room = static_cast<uint64_t>(kValues - std::clamp(width, 0, kValues));
  const uint64_t pick = Scatter(m_seed ^ Scatter(frame * 0xD1B54A32D192ED03ull + static_cast<uint64_t>(row)));
  return m_values.data() + pick % (room + 1);
}

namespace {

// Samples are 12 bits: shifted up by four they take the high half of a 16 x 16 product.
inline uint16_t Lit(uint16_t base, uint16_t factor) {
  return static_cast<uint16_t>((uint32_t{static_cast<uint16_t>(base << 4)} * factor) >> 16);
}

TESK_SENSOR_WORK void ExposeRow8Plain(const uint16_t* base, const uint16_t* factor,
                                      const int8_t* noise, uint8_t* out, int from, int width) {
  for (int x = from; x < width; ++x)
    out[x] = static_cast<uint8_t>(std::clamp(Lit(base[x], factor[x]) + noise[x], 0, 255));
}

#if defined(__x86_64__)
// The compiler widens the loop above to 32-bit lanes; in 16-bit lanes it is a high-half
// product, a minimum and a saturating pack. From 383 up every noise value gives 255, so
// the sum of a product capped there and the noise fits 16 bits, and the pack clamps it.
__attribute__((target("avx2"))) TESK_SENSOR_WORK void ExposeRow8Avx2(const uint16_t* base,
                                                                     const uint16_t* factor,
                                                                     const int8_t* noise,
                                                                     uint8_t* out, int width) {
  const __m256i cap = _mm256_set1_epi16(383);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i v[2];
    for (int h = 0; h < 2; ++h) {
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + x + 16 * h));
      const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(factor + x + 16 * h));
      const __m256i n = _mm256_cvtepi8_epi16(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(noise + x + 16 * h)));
      const __m256i lit = _mm256_min_epu16(_mm256_mulhi_epu16(_mm256_slli_epi16(b, 4), f), cap);
      v[h] = _mm256_add_epi16(lit, n);
    }
    // The pack interleaves the halves' 128-bit lanes: put back in order.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v[0], v[1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), bytes);
  }
  ExposeRow8Plain(base, factor, noise, out, x, width);
}
#endif

}  // namespace

void ExposeRow8(const uint16_t* base, const uint16_t* factor, const int8_t* noise, uint8_t* out,
                int width) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return ExposeRow8Avx2(base, factor, noise, out, width);
#endif
  ExposeRow8Plain(base, factor, noise, out, 0, width);
}

TESK_SENSOR_LOOP void ExposeRow12(const uint16_t* __restrict base,
                                  const uint32_t* __restrict factor,
                                  const uint16_t* __restrict limit, const int8_t* __restrict noise,
                                  uint16_t* __restrict out, int width) {
  for (int x = 0; x < width; ++x) {
    const uint32_t lit = (std::min(base[x], limit[x]) * factor[x]) >> 16;
    const int v = static_cast<int>(lit) + noise[x];
    out[x] = static_cast<uint16_t>(std::clamp(v, 0, 4095));
  }
}

uint16_t SaturationLimit(uint32_t factor) {
  if (factor == 0) return 4095;
  // (8192 << 16) / factor + 1 samples and more give at least 8192, which no noise brings
  // back below the top; the product of a limited sample stays below 2^30.
  return static_cast<uint16_t>(std::min<uint64_t>(4095, (uint64_t{8192} << 16) / factor + 1));
}

}  // namespace tesk::sim
