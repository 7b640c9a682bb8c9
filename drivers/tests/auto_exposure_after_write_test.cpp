// Auto exposure asked for right after an outside program set the exposure, as through the
// flat exports (the data sources, the capture filter's camera control): every round must
// measure a frame that the exposure it pairs it with has made, in every family.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>

#include "drivers/common/auto_exposure.h"
#include "drivers/tests/darv_test_support.h"

namespace tesk::darv::testing {
namespace {

using sim::Family;
using sim::Scene;

// Brightness of the newest raw frame as auto exposure measures it, over the whole frame.
template <typename State>
double Brightness8(State& s, const RawAccess8& raw) {
  std::lock_guard readers(s.core.readerLock);
  std::lock_guard lock(s.core.frameLock);
  const RawFrame frame = raw.NewestLocked();
  return AutoExposureBrightness(frame, RECT{0, 0, frame.width, frame.height});
}
double WelkBrightness() { return Brightness8(welk::State(), welk::RawAccess(welk::State())); }
double TarnBrightness() { return Brightness8(tarn::State(), tarn::RawAccess(tarn::State())); }
double QuorBrightness() {
  quor::QuorState& s = quor::State();
  std::lock_guard readers(s.core.readerLock);
  std::lock_guard lock(s.core.frameLock);
  const RawFrame frame = quor::Unpack(s, s.core.LatestLocked(), false);
  return AutoExposureBrightness(frame, RECT{0, 0, frame.width, frame.height});
}

struct AeFamily {
  const char* name;
  Family family;
  const char* list;
  int device;  // Initialize's device number
  CAM_RESULT (*getExposure)(float*, float*, float*);
  CAM_RESULT (*setExposure)(const float*);
  CAM_RESULT (*autoExposure)(int, const DARV_RECT*);
  double (*brightness)();
  bool twelveBit;
  bool streamsAtLongest;  // before the write; else at the shortest
  // The exposure the program sets; 0: a third of the longest. The 8-bit loops take off a
  // black level of 10 that the simulated sensors do not have, so from 10 ms their first
  // step overshoots to the limit, where the run ends.
  float setMs;
};

const AeFamily kFamilies[] = {
    {"Welk", Family::Welk, "welk:2b1tq", 1, &Welk_GetExposureTime, &Welk_SetExposureTime,
     &Welk_AutoExposure, &WelkBrightness, false, false, 0},
    {"Tarn", Family::Tarn, "tarn:2a1tq", 1, &Tarn_GetExposureTime, &Tarn_SetExposureTime,
     &Tarn_AutoExposure, &TarnBrightness, false, false, 0},
    // Video mode, the fields that outside programs stream.
    {"Quor", Family::Quor, "quor:2c3tq", 0, &Quor_GetVideoExposureTime, &Quor_SetVideoExposureTime,
     &Quor_AutoExposure, &QuorBrightness, true, true, 10},
};

class DarvAutoExposureAfterAWrite : public ::testing::Test {
 protected:
  // Opening a 2C3TQ stores its own global gain in the library's module state, which every
  // later opening in this process would take over.
  void TearDown() override { quor::State().globalGain = m_quorGain; }
  // A camera of the family looking at the scene, streaming; null when it does not open.
  std::unique_ptr<Rig> Open(const AeFamily& f, const Scene& scene) {
    auto rig = std::make_unique<Rig>(FamilyOf(f.family), f.list);
    rig->bus->SetScene(0, scene);
    if (rig->api.initialize(f.device) != CAM_OK) return nullptr;
    return rig;
  }
  PrivateRuntimeFolder runtime;

 private:
  const float m_quorGain = quor::State().globalGain;
};

// The camera has streamed at one end of the range; the program sets an exposure in
// between and asks for auto exposure at once. The pause between rounds does not wait here (the
// rig's sleep): what a round measures must not hang on how long the pause happens to last.
TEST_F(DarvAutoExposureAfterAWrite, ReachesTheGoalFromTheExposureJustSet) {
  for (const AeFamily& f : kFamilies) {
    SCOPED_TRACE(f.name);
    const std::unique_ptr<Rig> rig = Open(f, Scene{Scene::Kind::Specimen});
    ASSERT_TRUE(rig);
    float value = 0, min = 0, max = 0;
    ASSERT_EQ(f.getExposure(&value, &min, &max), CAM_OK);
    ASSERT_EQ(f.setExposure(f.streamsAtLongest ? &max : &min), CAM_OK);
    ASSERT_TRUE(WaitForUnitsSent(*rig->bus, 6)) << "the stream stopped";
    const float outside = f.setMs > 0 ? f.setMs : max / 3;
    ASSERT_EQ(f.setExposure(&outside), CAM_OK);
    const int target = 50;
    ASSERT_EQ(f.autoExposure(target, nullptr), CAM_OK);
    ASSERT_TRUE(WaitForUnitsSent(*rig->bus, 6)) << "the stream stopped";
    const double brightness = f.brightness();
    const double goal = AutoExposureRun(target, f.twelveBit).Goal();
    float final = 0;
    ASSERT_EQ(f.getExposure(&final, nullptr, nullptr), CAM_OK);
    EXPECT_NEAR(brightness, goal, 0.1 * goal)
        << "exposure " << final << " ms of " << min << ".." << max;
  }
}

// A camera that stops sending right after the write: no frame shows the exposure set, so
// the run measures nothing and says so instead of reporting success.
TEST_F(DarvAutoExposureAfterAWrite, NoFrameAfterTheWriteIsNoSuccess) {
  for (const AeFamily& f : kFamilies) {
    SCOPED_TRACE(f.name);
    const std::unique_ptr<Rig> rig = Open(f, Scene{Scene::Kind::Uniform, 128, 128, 128});
    ASSERT_TRUE(rig);
    ASSERT_TRUE(WaitForUnitsSent(*rig->bus, 3)) << "the stream stopped";
    rig->bus->Stall(0, true);
    const float set = 10;
    ASSERT_EQ(f.setExposure(&set), CAM_OK);
    float before = 0;
    ASSERT_EQ(f.getExposure(&before, nullptr, nullptr), CAM_OK);
    const CAM_RESULT r = f.autoExposure(50, nullptr);
    EXPECT_TRUE(r == CAM_E_FAIL || r == CAM_E_TIMEOUT) << std::hex << r;
    float after = 0;
    ASSERT_EQ(f.getExposure(&after, nullptr, nullptr), CAM_OK);
    EXPECT_EQ(after, before);
    rig->bus->Stall(0, false);
  }
}

}  // namespace
}  // namespace tesk::darv::testing
