// Live video and captures on the simulated cameras through the linked driver libraries,
// with setters called while the preview runs.
#include <gtest/gtest.h>

#include "camera/EzUsbCamera.h"
#include "camera/tests/support/LinkedDriverFixture.h"
#include "camera/tests/support/TestView.h"

namespace tesk {
namespace {

// Live video and captures need the streaming exports; a family whose library does not
// export them yet is skipped with the reason.
class LinkedFamily : public testing::LinkedDrivers, public ::testing::WithParamInterface<int> {};

TEST_P(LinkedFamily, PreviewsAndCaptures) {
  const int type = GetParam();
  const DriverTable& table = type == kFamilyWelk   ? LinkedWelkDriver()
                             : type == kFamilyTarn ? LinkedTarnDriver()
                                                   : LinkedQuorDriver();
  const bool streams = type == kFamilyQuor ? (table.GetVideoBitmap && table.GetStillBitmap)
                                           : table.GetBitmap != nullptr;
  if (!streams) GTEST_SKIP() << table.family << " library does not export frames yet";
  auto camera = CreateCamera(type, 0, LinkedCameraDrivers());
  ASSERT_TRUE(camera);
  camera->SetSettleTimes(std::chrono::milliseconds(100), std::chrono::milliseconds(0));
  ASSERT_GT(camera->GetVideoWidth(), 0);
  testing::TestView view(640, 480);
  camera->StartPreviewFit(&view);
  ASSERT_TRUE(view.WaitFrames(3));
  EXPECT_FALSE(view.LastFrame().isNull());
  // Setters from this thread while the preview reads frames.
  for (int i = 0; i < 4; ++i) {
    float gain = 1.0f + 0.5f * i, exposure = 20.0f + 5.0f * i, saturation = 0.25f * i;
    camera->SetGain(&gain);
    camera->SetExposure(&exposure);
    camera->SetSaturation(&saturation);
  }
  auto acquired = camera->Acquire(2, 4);
  ASSERT_TRUE(acquired);
  EXPECT_EQ(acquired->Width(), camera->GetVideoWidth() / 8 * 8);  // full frame is twice the video
  EXPECT_EQ(acquired->Height(), camera->GetVideoHeight() / 8 * 8);
  int factor = 0;
  EXPECT_TRUE(camera->CaptureFullField(CaptureRequest{&factor, 50.0f, 1, 1}));
  const int frames = view.Frames();
  EXPECT_TRUE(view.WaitFrames(frames + 2));  // live video goes on after the captures
  camera->StopPreview();
  EXPECT_EQ(camera->IsOpen(), 1);
}

INSTANTIATE_TEST_SUITE_P(Families, LinkedFamily, ::testing::Values(kFamilyWelk, kFamilyTarn, kFamilyQuor),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == kFamilyWelk ? "Welk" : info.param == kFamilyTarn ? "Tarn" : "Quor";
                         });

}  // namespace
}  // namespace tesk
