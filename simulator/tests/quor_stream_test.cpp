// The Quor firmware's streaming: the field-order map, long exposures that send one field,
// and packing.
#include "simulator/quor_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace tesk::sim {
namespace {

CameraSpec ModelSpec(const char* model) { return *KnownModel(Family::Quor, model); }

std::array<uint32_t, 256> Bank0(uint32_t readout, bool longExposure, uint32_t frames = 0) {
  std::array<uint32_t, 256> bank{};
  bank[27] = readout;
  bank[96] = longExposure ? 24 : 0;
  bank[98] = frames | 0x1000;
  bank[99] = (500u << 12) | 499u;
  return bank;
}

constexpr std::array<uint16_t, 4> kUnity = {511, 511, 511, 511};

TEST(QuorFirmware, FieldOrderMap) {
  const struct {
    const char* model;
    uint32_t readout;
    bool longExposure;
    std::vector<int> order;
    int fieldRows;
  } cases[] = {
      {"2c1tq", 0, false, {0}, 1024},
      {"2c1tq", 0, true, {0}, 1024},
      {"2c2tq", 0x400008, false, {1, 0}, 768},
      {"2c2tq", 0x200000, false, {0}, 768},     // quarter frame -2: even rows
      {"2c2tq", 0x200001, false, {1}, 768},     // quarter frame 2: odd rows
      {"2c2tq", 0x200000, true, {1}, 768},      // still, field counter 0
      {"2c2tq", 0x200001, true, {0}, 768},      // still, field counter 1
      {"2c3tq", 0x600042, false, {1, 2, 0}, 640},
      {"2c3tq", 0x200001, false, {0}, 640},     // video: rows 0, 3, 6, ...
      {"2c3tq", 0x200000, true, {1}, 640},
      {"2c3tq", 0x200001, true, {2}, 640},
      {"2c3tq", 0x200002, true, {0}, 640},
      {"2c3tq", 0x400008, false, {}, 640},      // not a readout of this sensor: nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.model << " " << std::hex << c.readout << " " << c.longExposure);
    const QuorReadout r = QuorReadoutFor(ModelSpec(c.model), Bank0(c.readout, c.longExposure), kUnity);
    EXPECT_EQ(r.order, c.order);
    EXPECT_EQ(r.once, c.longExposure);
    EXPECT_EQ(r.fieldRows, c.fieldRows);
  }
}

TEST(QuorFirmware, ExposureFromShutterFieldTimesAndGains) {
  const QuorTiming t = QuorTimingOf(272);
  EXPECT_NEAR(t.FieldMs(), 1068 * 1790 * 1000.0 / 14318180, 1e-9);
  std::array<uint32_t, 256> bank = Bank0(0, false);
  bank[1] = 194 + 171;  // global gain 10^(171 x 0.001755)
  const QuorReadout streaming = QuorReadoutFor(ModelSpec("2c1tq"), bank, {1022, 511, 1533, 2044});
  EXPECT_NEAR(streaming.exposureMs, (1068 - 500) * t.LineMs(), 1e-9);
  EXPECT_NEAR(streaming.periodMs, t.FieldMs(), 1e-9);
  const double global = std::pow(10.0, 171 * 0.001755);
  EXPECT_NEAR(streaming.gains[0], 2.0 * global, 1e-9);
  EXPECT_NEAR(streaming.gains[1], 2.0 * global, 1e-9);  // the mean of the two greens
  EXPECT_NEAR(streaming.gains[2], 4.0 * global, 1e-9);
  bank[96] = 24;
  bank[98] = 75 | 0x1000;
  const QuorReadout still = QuorReadoutFor(ModelSpec("2c1tq"), bank, kUnity);
  EXPECT_NEAR(still.exposureMs, 75 * t.FieldMs() + (1068 - 500) * t.LineMs(), 1e-9);
}

TEST(QuorFirmware, LongExposureSendsOneFieldAfterItsExposure) {
  const CameraSpec cameraSpec = ModelSpec("2c3tq");
  QuorReadout r = QuorReadoutFor(cameraSpec, Bank0(0x200001, true, 2), kUnity);  // field 2
  const double timeScale = 0.05;
  QuorStream stream(cameraSpec, r, Scene{Scene::Kind::Coded}, timeScale, 1);
  std::vector<uint8_t> field(r.FieldBytes());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(stream.Read(field.data(), field.size(), std::chrono::seconds(5)));
  const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, r.periodMs * timeScale * 0.9);
  // Row j of field 2 is sensor row 2 + 3 j: its samples (past the first two) say so.
  for (int j : {0, 1, 639}) {
    const uint8_t* row = field.data() + static_cast<size_t>(j) * 2592 * 3 / 2;
    const int sample2 = (row[3] << 4) | (row[4] & 0x0F);
    EXPECT_EQ(sample2, 2 * (2 + 3 * j)) << j;
  }
  EXPECT_FALSE(stream.Read(field.data(), field.size(), std::chrono::milliseconds(30)));
  EXPECT_EQ(stream.FramesDelivered(), 1u);
}

TEST(QuorFirmware, StreamingGoesRoundTheFieldsAndStops) {
  const CameraSpec cameraSpec = ModelSpec("2c2tq");
  const QuorReadout r = QuorReadoutFor(cameraSpec, Bank0(0x400008, false), kUnity);
  QuorStream stream(cameraSpec, r, Scene{Scene::Kind::Coded}, 0.01, 1);
  std::vector<uint8_t> field(r.FieldBytes());
  for (int k = 0; k < 5; ++k) {
    ASSERT_TRUE(stream.Read(field.data(), field.size(), std::chrono::seconds(2)));
    const int sample2 = (field[3] << 4) | (field[4] & 0x0F);
    EXPECT_EQ(sample2 / 2, (k + 1) % 2) << k;  // first row of fields 1, 0, 1, 0, 1
  }
  stream.Stop();
  EXPECT_FALSE(stream.Read(field.data(), field.size(), std::chrono::seconds(2)));
}

// The sensor reads a field out over its period, as the other cameras do a frame: the first
// bytes of the next field are there long before the whole of it.
TEST(QuorFirmware, TheNextFieldStartsAsTheLastEnds) {
  const CameraSpec cameraSpec = ModelSpec("2c2tq");
  const QuorReadout r = QuorReadoutFor(cameraSpec, Bank0(0x400008, false), kUnity);
  const double timeScale = 2000.0 / r.periodMs;  // a field every 2 s
  QuorStream stream(cameraSpec, r, Scene{Scene::Kind::Coded}, timeScale, 1);
  stream.Prepare();
  std::vector<uint8_t> bytes(r.FieldBytes() + 256);
  ASSERT_TRUE(stream.Read(bytes.data(), r.FieldBytes(), std::chrono::seconds(30)));
  ASSERT_TRUE(stream.Read(bytes.data() + r.FieldBytes(), 256, std::chrono::seconds(1)));
  EXPECT_EQ(stream.FramesDelivered(), 1u);
  // The first two samples of a coded field name its delivery.
  EXPECT_EQ((bytes[r.FieldBytes()] << 4) | (bytes[r.FieldBytes() + 1] & 0x0F), 1);
}

// Every count, so that whole groups of four, the pair after them and an odd last sample
// (padded with 0) are all packed as the wire carries them: p0 = b0 << 4 | b1 & 0x0F,
// p1 = b2 << 4 | b1 >> 4. The bytes after the packed ones stay untouched.
TEST(QuorFirmware, PacksTwelveBitSamplesTwoInThreeBytes) {
  for (size_t count = 1; count <= 11; ++count) {
    SCOPED_TRACE(count);
    std::vector<uint16_t> samples(count);
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<uint16_t>((0x9A5 * (i + 3)) & 0xFFF);
    const size_t packedBytes = (count + 1) / 2 * 3;
    std::vector<uint8_t> packed(packedBytes + 4, 0xEE);
    PackTwelveBit(samples.data(), count, packed.data());
    for (size_t k = 0; k < (count + 1) / 2; ++k) {
      const uint8_t* b = &packed[3 * k];
      EXPECT_EQ((b[0] << 4) | (b[1] & 0x0F), samples[2 * k]) << k;
      EXPECT_EQ((b[2] << 4) | (b[1] >> 4), 2 * k + 1 < count ? samples[2 * k + 1] : 0) << k;
    }
    for (size_t i = packedBytes; i < packed.size(); ++i) EXPECT_EQ(packed[i], 0xEE) << i;
  }
}

}  // namespace
}  // namespace tesk::sim
