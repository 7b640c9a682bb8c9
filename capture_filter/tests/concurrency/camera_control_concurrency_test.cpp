// The camera control's setters from the application's thread while the pin's worker
// streams, for each family on a simulated camera; run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include "capture_filter/capture_filter.h"
#include "capture_filter/test_graph.h"
#include "drivers/tests/darv_test_support.h"

namespace tesk::vandrel {
namespace {

using darv::testing::Camera;
using darv::testing::FamilyOf;
using darv::testing::Rig;

// Each case builds a rig with one simulated camera of its family, creates the real family filter
// through this process's class-object function, and connects the sink without keeping sample
// bytes. It then runs the graph on the system clock, so the setters below race a live streaming
// worker.
TEST(CaptureFilterConcurrency, CameraControlSettersAgainstStreaming) {
  const struct {
    sim::Family family;
    const char* model;
    CLSID clsid;
  } cases[] = {
      {sim::Family::Welk, "2b3tq", CLSID_WelkCaptureFilter},
      {sim::Family::Tarn, "2a1tq", CLSID_TarnCaptureFilter},
      {sim::Family::Quor, "2c2tq", CLSID_QuorCaptureFilter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    Rig rig(FamilyOf(c.family), {Camera(c.family, c.model, 0)});
    rig.bus->SetScene(0, sim::Scene{sim::Scene::Kind::Gradient});
    ComPtr<CTestGraph> graph(new CTestGraph);
    ASSERT_EQ(graph->Create(&GetFilterClassObject, c.clsid), S_OK);
    ASSERT_EQ(graph->Connect(false), S_OK);
    ComPtr<ICaptureCameraControl> control;
    ASSERT_EQ(graph->Filter()->QueryInterface(IID_ICaptureCameraControl, control.OutVoid()), S_OK);
    ComPtr<IReferenceClock> clock(new CSystemClock);
    ASSERT_EQ(graph->UseClock(clock.Get()), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    // Waiting for the first sample makes sure the worker is already delivering frames before any
    // setter runs.
    ASSERT_TRUE(graph->WaitForSamples(1));

    // Rounds of every setter while samples flow; a round ends with the next sample, so the
    // worker runs between the setters however slowly the machine lets it.
    for (int round = 0; round < 6; ++round) {
      float v = 0, mn = 0, mx = 0;
      control->GetExposureTime(&v, &mn, &mx);
      // round % 3 moves the exposure 0, 0.1 or 0.2 of the range above its minimum; for a range of
      // 1 to 11 that gives 1, 2 and 3.
      const float exposure = mn + (mx - mn) * (round % 3) * 0.1f;
      control->SetExposureTime(&exposure);
      // The getters are called through member pointers only to run them against the stream; their
      // results and HRESULTs are not checked.
      for (auto get : {&ICaptureCameraControl::GetGlobalGain, &ICaptureCameraControl::GetGamma,
                       &ICaptureCameraControl::GetSaturation, &ICaptureCameraControl::GetRedGain,
                       &ICaptureCameraControl::GetBlueGain, &ICaptureCameraControl::GetGreenGain}) {
        (control.Get()->*get)(&v, &mn, &mx);
      }
      // The values grow with the round: round 0 sets gain 1.0, gamma 1.0 and saturation 0.8, and
      // round 5 sets 2.25, 1.5 and 1.3.
      const float gain = 1.0f + 0.25f * round, gamma = 1.0f + 0.1f * round, saturation = 0.8f + 0.1f * round;
      control->SetGlobalGain(&gain);
      control->SetGamma(&gamma);
      control->SetSaturation(&saturation);
      control->SetRedGain(&gain);
      control->SetBlueGain(&gain);
      // The two low bits of the round pick the flips, so rounds 0 to 3 set all four horizontal and
      // vertical combinations.
      const int32_t h = round & 1, vflip = (round >> 1) & 1;
      control->SetImageFlip(&h, &vflip);
      // The LUT call is the only call here whose result is checked. Its first point alternates
      // between x 0 and 0.1, and its second point stays at (0.9, 1.0).
      EXPECT_EQ(control->LUT(0.1f * (round % 2), 0.0f, 0.9f, 1.0f), S_OK);
      int32_t model = 0, high = 0, low = 0;
      control->GetCameraID(&model, &high, &low);
      // An all-zero rectangle has left equal to right, so this once-only white balance asks for
      // the whole frame.
      if (round == 2) control->WhiteBalance(0, 0, 0, 0);
      // Asking for one more sample than has arrived so far ends the round only after the worker
      // has delivered another frame.
      ASSERT_TRUE(graph->WaitForSamples(graph->SampleCount() + 1));
    }
    ASSERT_EQ(graph->Stop(), S_OK);
    // The sink records each event the filter notifies, so any event at all fails the case.
    EXPECT_TRUE(graph->Events().empty()) << "the stream was aborted";
  }
}

}  // namespace
}  // namespace tesk::vandrel
