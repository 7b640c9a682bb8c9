// The sensor noise keeps the statistics of a real sensor's: uniform over its levels, the
// same spread in every frame, nothing carried from one frame to the next, nothing shared
// between neighbouring rows; hot pixels stay put.
#include "simulator/sensor_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "simulator/camera_list.h"
#include "simulator/frame_stream.h"
#include "simulator/quor_stream.h"

namespace tesk::sim {
namespace {

struct Moments {
  double mean = 0, variance = 0;
};

template <typename T>
Moments MomentsOf(const std::vector<T>& v) {
  Moments m;
  for (T x : v) m.mean += x;
  m.mean /= static_cast<double>(v.size());
  for (T x : v) m.variance += (x - m.mean) * (x - m.mean);
  m.variance /= static_cast<double>(v.size());
  return m;
}

// Correlation of two equally long sequences.
template <typename A, typename B>
double Correlation(const A* a, const B* b, size_t n) {
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= static_cast<double>(n), mb /= static_cast<double>(n);
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

TEST(SensorNoise, UniformOverItsLevelsAndIndependentBetweenRowsAndFrames) {
  const struct {
    int lowest, span;
  } cases[] = {{-3, 8}, {-16, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.span);
    const NoiseField field(9, c.lowest, c.span);
    const int w = 2592, rows = 400;
    std::vector<int> count(static_cast<size_t>(c.span), 0);
    std::vector<int> all;
    for (int y = 0; y < rows; ++y) {
      const int8_t* row = field.Row(3, y, w);
      for (int x = 0; x < w; ++x) {
        ASSERT_GE(row[x], c.lowest);
        ASSERT_LT(row[x], c.lowest + c.span);
        ++count[row[x] - c.lowest];
        all.push_back(row[x]);
      }
    }
    const double n = static_cast<double>(all.size());
    for (int k = 0; k < c.span; ++k) EXPECT_NEAR(count[k] / n, 1.0 / c.span, 0.1 / c.span) << k;
    const Moments m = MomentsOf(all);
    EXPECT_NEAR(m.mean, c.lowest + (c.span - 1) / 2.0, 0.02 * c.span);
    EXPECT_NEAR(m.variance, (c.span * c.span - 1) / 12.0, 0.03 * (c.span * c.span - 1) / 12.0);
    // The same row in the next frame, and the next row of the same frame, are unrelated.
    for (int y : {0, 17, 399}) {
      EXPECT_LT(std::fabs(Correlation(field.Row(3, y, w), field.Row(4, y, w), w)), 0.1) << y;
      EXPECT_LT(std::fabs(Correlation(field.Row(3, y, w), field.Row(3, y + 1, w), w)), 0.1) << y;
    }
  }
}

// The difference of two frames of an empty, evenly lit slide is the difference of their
// noise: mean 0 (the light is steady), the variance of two independent draws (a noise
// pattern that repeated between frames would cancel), and hot pixels in both.
TEST(SensorNoise, ConsecutiveFramesDifferByIndependentNoise) {
  const StreamGeometry geometry{2048, 1536, kWelkBayer};
  Scene emptySlide;
  emptySlide.cells = false;
  FrameStream stream(geometry, std::chrono::microseconds(100), emptySlide, 21);
  std::vector<uint8_t> a(geometry.FrameBytes()), b(a.size());
  ASSERT_TRUE(stream.Read(a.data(), a.size(), std::chrono::seconds(10)));
  ASSERT_TRUE(stream.Read(b.data(), b.size(), std::chrono::seconds(10)));
  std::vector<int> diff(a.size());
  int hot = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    diff[i] = b[i] - a[i];
    hot += a[i] == 255 && b[i] == 255;
  }
  const Moments m = MomentsOf(diff);
  EXPECT_NEAR(m.mean, 0.0, 0.05);
  EXPECT_NEAR(m.variance, 2 * 63 / 12.0, 0.05 * 2 * 63 / 12.0);
  EXPECT_EQ(hot, 6);
}

TEST(SensorNoise, ConsecutiveQuorFieldsDifferByIndependentNoise) {
  const CameraSpec cameraSpec = *KnownModel(Family::Quor, "2c1tq");
  std::array<uint32_t, 256> bank{};
  bank[99] = 500u << 12;
  const QuorReadout r = QuorReadoutFor(cameraSpec, bank, {511, 511, 511, 511});
  QuorStream stream(cameraSpec, r, Scene{}, 0.01, 4);
  const std::vector<uint16_t> a = stream.FieldSamples(0, 0), b = stream.FieldSamples(0, 1);
  ASSERT_EQ(a.size(), b.size());
  std::vector<int> diff(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_GT(a[i], 16);  // no sample clipped at the bottom (the noise would be skewed)
    diff[i] = b[i] - a[i];
  }
  const Moments m = MomentsOf(diff);
  EXPECT_NEAR(m.mean, 0.0, 0.3);
  EXPECT_NEAR(m.variance, 2 * (32 * 32 - 1) / 12.0, 0.05 * 2 * (32 * 32 - 1) / 12.0);
}

TEST(SensorNoise, LongExposureGainsSaturateAsTheFullProductWould) {
  const uint16_t base[] = {0, 1, 2, 15, 16, 255, 256, 4095, 4095, 3000};
  const uint32_t factor[] = {1u << 28, 1u << 28, 3u << 26, 1u << 20, 1u << 20, 65536, 65536 * 2, 65536, 1u << 28, 7u << 12};
  const int8_t noise[] = {-16, 0, 3, -16, 15, -16, 15, 15, -16, 5};
  constexpr int n = std::size(base);
  uint16_t limit[n], out[n];
  for (int i = 0; i < n; ++i) limit[i] = SaturationLimit(factor[i]);
  ExposeRow12(base, factor, limit, noise, out, n);
  for (int i = 0; i < n; ++i) {
    const int64_t full = static_cast<int64_t>((static_cast<uint64_t>(base[i]) * factor[i]) >> 16) + noise[i];
    EXPECT_EQ(out[i], std::clamp<int64_t>(full, 0, 4095)) << i;
  }
}

// The 8-bit sensor row against its per-sample rule, over widths around the vector blocks and
// the whole range of samples, factors and noise (products far past 255, sums below 0).
TEST(SensorNoise, EightBitRowsFollowTheRuleOfEverySample) {
  for (const int width : {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 2592}) {
    SCOPED_TRACE(width);
    const auto n = static_cast<size_t>(width);
    std::vector<uint16_t> base(n), factor(n);
    std::vector<int8_t> noise(n);
    std::vector<uint8_t> out(n + 1, 0xA5);
    uint32_t r = 12345u + uint32_t(width);
    for (int i = 0; i < width; ++i) {
      r = r * 1664525u + 1013904223u;
      base[size_t(i)] = uint16_t((r >> 8) % 4096);
      factor[size_t(i)] = i % 5 == 0 ? uint16_t(65535) : uint16_t(r >> 16);
      noise[size_t(i)] = int8_t(r >> 3);
    }
    ExposeRow8(base.data(), factor.data(), noise.data(), out.data(), width);
    for (int i = 0; i < width; ++i) {
      const int lit = int((uint32_t(uint16_t(base[size_t(i)] << 4)) * factor[size_t(i)]) >> 16);
      ASSERT_EQ(out[size_t(i)], std::clamp(lit + noise[size_t(i)], 0, 255)) << i;
    }
    EXPECT_EQ(out[n], 0xA5);  // nothing written past the row
  }
}

}  // namespace
}  // namespace tesk::sim
