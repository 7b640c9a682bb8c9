// Live video and captures on the simulated cameras through the linked driver libraries,
// with setters called while the preview runs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "camera/ez_usb_camera.h"
#include "camera/tests/support/linked_driver_fixture.h"
#include "camera/tests/support/test_view.h"

namespace tesk {
namespace {

class LinkedFamily : public testing::LinkedDrivers, public ::testing::WithParamInterface<int> {};

using testing::LinkedDrivers;

TEST_P(LinkedFamily, PreviewsAndCaptures) {
  const int type = GetParam();
  const DriverTable& table = type == kFamilyWelk   ? LinkedWelkDriver()
                             : type == kFamilyTarn ? LinkedTarnDriver()
                                                   : LinkedQuorDriver();
  testing::TestView view(640, 480);  // outlives the camera and so its preview thread
  auto camera = CreateCamera(type, 0, LinkedCameraDrivers());
  ASSERT_TRUE(camera);
  camera->SetErrorHandler(view.ErrorHandler());
  camera->SetSettleTimes(std::chrono::milliseconds(100));
  ASSERT_GT(camera->GetVideoWidth(), 0);
  camera->StartPreviewFit(&view);
  ASSERT_TRUE(view.WaitFrames(3)) << view.Failure();
  EXPECT_FALSE(view.LastFrame().isNull());
  // Setters from this thread while the preview reads frames.
  for (int i = 0; i < 4; ++i) {
    float gain = 1.0f + 0.5f * i, exposure = 20.0f + 5.0f * i, saturation = 0.25f * i;
    camera->SetGain(&gain);
    camera->SetExposure(&exposure);
    camera->SetSaturation(&saturation);
  }
  // Full frames: twice the video for Tarn and Welk, Quor's stills whatever its video.
  int fullWidth = 2 * camera->GetVideoWidth(), fullHeight = 2 * camera->GetVideoHeight();
  if (type == kFamilyQuor) {
    DARV_BITMAPINFOHEADER still{};
    ASSERT_EQ(table.GetStillBitmap(&still, nullptr), CAM_OK);
    fullWidth = still.biWidth;
    fullHeight = std::abs(still.biHeight);
    float shortest = 0.0f;  // the sensor's shortest still exposure keeps the test quick
    ASSERT_TRUE(camera->SetStillExposure(&shortest));
  }
  auto acquired = camera->Acquire(2, 4);
  ASSERT_TRUE(acquired) << view.Failure();
  EXPECT_EQ(acquired->Width(), fullWidth / 2 / 8 * 8);
  EXPECT_EQ(acquired->Height(), fullHeight / 2 / 8 * 8);
  int factor = 0;
  auto field = camera->CaptureFullField(CaptureRequest{&factor, 50.0f, 1, 1});
  ASSERT_TRUE(field) << view.Failure();
  EXPECT_EQ(factor, 1);
  EXPECT_EQ(field->Width(), fullWidth);
  EXPECT_EQ(field->Height(), fullHeight);
  const int frames = view.Frames();
  EXPECT_TRUE(view.WaitFrames(frames + 2)) << view.Failure();  // live video goes on after the captures
  camera->StopPreview();
  EXPECT_EQ(camera->IsOpen(), 1);
}

// The quarter frame of the 2C2: live video goes on at the new size and comes back.
TEST_F(LinkedDrivers, QuorQuarterFrameWhilePreviewing) {
  testing::TestView view(640, 480);  // outlives the camera and so its preview thread
  auto camera = CreateCamera(kFamilyQuor, 0, LinkedCameraDrivers());
  ASSERT_TRUE(camera);
  camera->SetErrorHandler(view.ErrorHandler());
  ASSERT_EQ(camera->GetModelText(), "2C2");
  camera->StartPreviewFit(&view);
  ASSERT_TRUE(view.WaitFrames(2)) << view.Failure();
  for (int mode : {-2, 1}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(camera->SetFrameMode(&mode), 1);
    int current = 0;
    ASSERT_EQ(camera->GetFrameMode(&current), 1);
    EXPECT_EQ(current, mode);
    const int expected = mode == 1 ? 2048 : 1024;
    EXPECT_EQ(camera->GetVideoWidth(), expected);
    const int frames = view.Frames();
    ASSERT_TRUE(view.WaitFrames(frames + 2)) << view.Failure();
    if (mode == 1) continue;
    // A still is a full frame; the snapshot keeps the quarter the video shows, and the
    // quarter frame streams on afterwards.
    int factor = 0;
    auto snapshot = camera->SnapshotView(&factor);
    ASSERT_TRUE(snapshot) << view.Failure();
    EXPECT_EQ(snapshot->Width(), 1024);
    EXPECT_EQ(snapshot->Height(), 768);
    ASSERT_EQ(camera->GetFrameMode(&current), 1);
    EXPECT_EQ(current, mode);
    ASSERT_TRUE(view.WaitFrames(view.Frames() + 2)) << view.Failure();
    EXPECT_EQ(view.LastFrame().isNull(), false);
  }
  camera->StopPreview();
  EXPECT_EQ(camera->IsOpen(), 1);
}

INSTANTIATE_TEST_SUITE_P(Families, LinkedFamily, ::testing::Values(kFamilyWelk, kFamilyTarn, kFamilyQuor),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == kFamilyWelk ? "Welk" : info.param == kFamilyTarn ? "Tarn" : "Quor";
                         });

}  // namespace
}  // namespace tesk
