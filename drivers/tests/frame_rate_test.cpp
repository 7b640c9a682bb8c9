// The frame rate of the driver libraries: what GetFrameRate does before the first
// measuring window has ended, and what a holder of the frame lock costs.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "drivers/tests/darv_test_support.h"

namespace tesk::darv::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_sleepsMutex;
std::vector<int> g_sleeps;

void RecordSleep(int ms) {
  std::lock_guard lock(g_sleepsMutex);
  g_sleeps.push_back(ms);
}

std::vector<int> TakeSleeps() {
  std::lock_guard lock(g_sleepsMutex);
  return std::exchange(g_sleeps, {});
}

struct RateCase {
  sim::Family family;
  const char* camera;
  CAM_RESULT (*getFrameRate)(float*);
  bool sleepsWhileUnknown;      // Welk waits 1200 ms for a first window
  bool signalsDroppedFrames;    // Tarn sets the event whether or not the frame was copied
  bool storesWhileDropping;     // Tarn stores the rate every frame, Welk only on a copied one
};

const RateCase kCases[] = {
    {sim::Family::Tarn, "tarn:2a1tq", &Tarn_GetFrameRate, false, true, true},
    {sim::Family::Welk, "welk:2b1tq", &Welk_GetFrameRate, true, false, false},
};

float Rate(const RateCase& c) {
  float fps = -1;
  EXPECT_EQ(c.getFrameRate(&fps), CAM_OK);
  return fps;
}

// Waits for a condition the library or the simulated camera brings about; the deadline
// only ends a test that would otherwise hang.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(DarvFrameRate, HeldFrameLockDropsFramesThatTheRateStillCounts) {
  for (const RateCase& c : kCases) {
    const FamilyApi& api = FamilyOf(c.family);
    SCOPED_TRACE(api.name);
    PrivateRuntimeFolder runtime;
    Rig rig(api, c.camera);
    ModuleCore& core = api.core;
    ASSERT_EQ(api.initialize(0), CAM_OK);
    core.UseSleep(&RecordSleep);

    // The frame lock is taken at once and kept (bitmap readers hold it only to take a
    // frame; a setter or a measuring export may hold it longer): nothing is copied from now
    // on.
    std::unique_lock held(core.frameLock);
    const uint64_t droppedBefore = core.Counts().dropped;
    const auto heldSince = Clock::now();
    const uint64_t deliveredBefore = rig.bus->FramesDelivered(0);
    TakeSleeps();
    // No window has ended yet (Welk stores a rate only with a copied frame).
    if (!c.storesWhileDropping) {
      EXPECT_EQ(Rate(c), 0.0f);
      EXPECT_EQ(TakeSleeps(), std::vector<int>{1200});
    }
    core.frameEvent->Wait(std::chrono::milliseconds(0));  // an event from before the lock

    // Frames the camera delivered while the lock was held, over more than one window.
    ASSERT_TRUE(Eventually([&] {
      return rig.bus->FramesDelivered(0) >= deliveredBefore + 20 &&
             Clock::now() - heldSince > std::chrono::milliseconds(1100);
    }));
    const uint64_t dropped = rig.bus->FramesDelivered(0) - deliveredBefore;
    // Each delivered frame was dropped, but perhaps the last, still on its way.
    EXPECT_GE(core.Counts().dropped - droppedBefore + 1, dropped);
    const double heldSeconds = std::chrono::duration<double>(Clock::now() - heldSince).count();
    EXPECT_EQ(core.frameEvent->Wait(std::chrono::milliseconds(0)), c.signalsDroppedFrames);
    if (c.storesWhileDropping) {
      EXPECT_GT(Rate(c), 0.0f);
    } else {
      EXPECT_EQ(Rate(c), 0.0f);
    }
    held.unlock();

    // The first copied frame after the lock ends a window that counted the dropped ones:
    // far more than one frame in it.
    ASSERT_TRUE(core.frameEvent->Wait(std::chrono::milliseconds(5000)));
    ASSERT_TRUE(Eventually([&] { return Rate(c) > 0.0f; }));
    TakeSleeps();
    const float rate = Rate(c);
    EXPECT_GE(rate, 0.5 * dropped / heldSeconds) << dropped << " frames in " << heldSeconds << " s";
    EXPECT_TRUE(TakeSleeps().empty());  // a known rate is returned without waiting
    core.UseSleep(&NoSleep);
    EXPECT_EQ(api.uninitialize(), CAM_OK);
  }
}

// Right after opening no measuring window has ended. Tarn and Quor report the stored 0 at
// once; Welk first sleeps 1200 ms, once, for a window to end.
TEST(DarvFrameRate, RightAfterOpening) {
  const struct {
    sim::Family family;
    const char* camera;
    CAM_RESULT (*getFrameRate)(float*);
    std::vector<int> sleeps;
  } cases[] = {
      {sim::Family::Tarn, "tarn:2a1tq", &Tarn_GetFrameRate, {}},
      {sim::Family::Welk, "welk:2b1tq", &Welk_GetFrameRate, {1200}},
      {sim::Family::Quor, "quor:2c1tq", &Quor_GetFrameRate, {}},
  };
  for (const auto& c : cases) {
    const FamilyApi& api = FamilyOf(c.family);
    SCOPED_TRACE(api.name);
    PrivateRuntimeFolder runtime;
    Rig rig(api, c.camera);
    const auto opening = Clock::now();
    ASSERT_EQ(api.initialize(0), CAM_OK);
    api.core.UseSleep(&RecordSleep);
    TakeSleeps();
    float fps = -1;
    ASSERT_EQ(c.getFrameRate(&fps), CAM_OK);
    const std::vector<int> sleeps = TakeSleeps();
    // A window lasts more than a second from the start of streaming, which came after
    // `opening`; a machine so busy that a second has gone by proves nothing here.
    if (Clock::now() - opening < std::chrono::milliseconds(1000)) {
      EXPECT_EQ(fps, 0.0f);
      EXPECT_EQ(sleeps, c.sleeps);
    }
    api.core.UseSleep(&NoSleep);
    EXPECT_EQ(api.uninitialize(), CAM_OK);
  }
}

TEST(DarvFrameRate, NotStreamingFails) {
  for (const RateCase& c : kCases) {
    const FamilyApi& api = FamilyOf(c.family);
    SCOPED_TRACE(api.name);
    Rig rig(api, c.camera);
    float fps = -1;
    EXPECT_EQ(c.getFrameRate(&fps), CAM_E_NOT_INITIALIZED);
    ASSERT_EQ(api.initialize(0), CAM_OK);
    EXPECT_EQ(c.getFrameRate(nullptr), CAM_E_INVALID_ARG);
    // A failed read ends streaming: the camera is unplugged under the stream.
    rig.bus->Unplug(0);
    ASSERT_TRUE(Eventually([&] { return c.getFrameRate(&fps) == CAM_E_FAIL; }));
  }
}

}  // namespace
}  // namespace tesk::darv::testing
