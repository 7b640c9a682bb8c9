// The order in which each family's sensor reads the scene out: Tarn sends the scene as it
// lies, Welk and Quor see it turned by 180 degrees (inverting optics), so that the raw frame
// holds the scene's mark in the corner that the family's default driver flips and the row
// order every user reads the drivers' bitmaps in turn back to the top left.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "simulator/camera_list.h"
#include "simulator/quor_stream.h"
#include "simulator/testing/mark_probe.h"

namespace tesk::sim {
namespace {

using testing::MarkReading;
using testing::Mirror;
using testing::ReadMark;

// A raw frame of the gradient.
struct RawFrame {
  int width = 0, height = 0;
  std::vector<int> samples;
};

RawFrame EightBitFrame(const BayerCell& bayer, Readout readout) {
  const StreamGeometry geometry{320, 240, bayer, readout};
  FrameStream stream(geometry, std::chrono::milliseconds(1), Scene{Scene::Kind::Gradient}, 1);
  stream.SetBrightness(0.9, {1, 1, 1});
  std::vector<uint8_t> bytes(geometry.FrameBytes());
  EXPECT_TRUE(stream.Read(bytes.data(), bytes.size(), std::chrono::seconds(30)));
  return {geometry.width, geometry.height, std::vector<int>(bytes.begin(), bytes.end())};
}

RawFrame QuorFrame() {
  const auto model = *KnownModel(Family::Quor, "2c1tq");
  std::array<uint32_t, 256> bank{};
  bank[99] = 0;
  const QuorReadout r = QuorReadoutFor(model, bank, {511, 511, 511, 511});
  QuorStream stream(model, r, Scene{Scene::Kind::Gradient}, 0.01, 1);
  const std::vector<uint16_t> field = stream.FieldSamples(0, 0);
  return {model.columns, model.rows, std::vector<int>(field.begin(), field.end())};
}

TEST(SensorReadout, EachFamilyReadsTheSceneOutAsItsDefaultFlipsUndo) {
  const struct {
    const char* family;
    RawFrame frame;
    Mirror raw;  // the mirror of the scene in the raw frame
  } cases[] = {
      {"Welk", EightBitFrame(kWelkBayer, kWelkReadout), {true, true}},
      {"Tarn", EightBitFrame(kTarnBayer, kTarnReadout), {false, false}},
      {"Quor", QuorFrame(), {true, true}},
      {"rows only", EightBitFrame(kWelkBayer, Readout{false, true}), {false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    const RawFrame& f = c.frame;
    ASSERT_EQ(f.samples.size(), size_t(f.width) * f.height);
    // Whole Bayer cells: the gradient's red and blue make up for each other in them, so that
    // the mark is what tells its box apart.
    const MarkReading reading = ReadMark(f.width / 2, f.height / 2, [&](int x, int y) {
      int sum = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) sum += f.samples[size_t(2 * y + dy) * f.width + 2 * x + dx];
      return sum;
    });
    EXPECT_TRUE(reading.Clear()) << reading;
    EXPECT_EQ(reading.mirror, c.raw) << reading;
  }
}

}  // namespace
}  // namespace tesk::sim
