// The bulk stream's timing: a sensor reads each frame out over its period, so a read that
// ends a packet into the next frame waits only for those bytes. The periods are long and
// the waits generous, so that a loaded machine changes nothing.
#include "simulator/frame_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace tesk::sim {
namespace {

TEST(SimFrameStream, TheNextFrameStartsAsTheLastEnds) {
  const StreamGeometry geometry{256, 64, kWelkBayer};
  const size_t frame = geometry.FrameBytes();
  FrameStream stream(geometry, std::chrono::seconds(2), Scene{Scene::Kind::Coded}, 1);
  stream.Prepare();
  std::vector<uint8_t> bytes(frame + 256);
  ASSERT_TRUE(stream.Read(bytes.data(), frame, std::chrono::seconds(30)));
  // The first 256 bytes of the next frame are read out 1/64 of a period after it starts;
  // the whole next frame would take another 2 s.
  ASSERT_TRUE(stream.Read(bytes.data() + frame, 256, std::chrono::seconds(1)));
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[frame], 1);  // a coded frame starts with its number
  EXPECT_EQ(stream.FramesDelivered(), 1u);
}

}  // namespace
}  // namespace tesk::sim
