#include "simulator/sensor_noise.h"

#include <algorithm>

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

TESK_SENSOR_LOOP void ExposeRow8(const uint16_t* __restrict base, const uint16_t* __restrict factor,
                                 const int8_t* __restrict noise, uint8_t* __restrict out, int width) {
  for (int x = 0; x < width; ++x) {
    // Samples are 12 bits: shifted up by four they take the high half of a 16 x 16 product.
    const uint16_t lit = static_cast<uint16_t>((static_cast<uint32_t>(static_cast<uint16_t>(base[x] << 4)) * factor[x]) >> 16);
    const int v = lit + noise[x];
    out[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
}

TESK_SENSOR_LOOP void ExposeRow12(const uint16_t* __restrict base, const uint32_t* __restrict factor,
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
