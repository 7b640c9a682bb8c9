// Live video and captures on the simulated cameras through the linked driver libraries,
// with setters called while the preview runs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "camera/camera_families.h"
#include "camera/ez_usb_camera.h"
#include "camera/tests/support/linked_driver_fixture.h"
#include "camera/tests/support/test_view.h"
#include "imaging/processing/histogram_image.h"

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

// Holds a preview thread between two frames, outside the frame lock, so that the owner's
// calls come first.
class PreviewHold {
 public:
  // The preview thread stops at its next pause; true once it waits there.
  bool AtNextPause() {
    std::unique_lock lock(m_mutex);
    m_hold = true;
    return m_changed.wait_for(lock, std::chrono::seconds(90), [&] { return m_held; });
  }
  void Release() {
    std::lock_guard lock(m_mutex);
    m_hold = false;
    m_changed.notify_all();
  }
  // The preview thread's side.
  void Pause() {
    std::unique_lock lock(m_mutex);
    m_held = m_hold;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return !m_hold; });
    m_held = false;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_hold = false;
  bool m_held = false;
};

template <typename FamilyCamera>
class HeldPreviewCamera : public FamilyCamera {
 public:
  HeldPreviewCamera(const DriverTable& driver, PreviewHold& hold)
      : FamilyCamera(driver), m_hold(hold) {}
  ~HeldPreviewCamera() override {
    m_hold.Release();
    this->Close();  // while the override below still exists for the preview thread
  }

 protected:
  void BetweenPreviewFrames() override {
    m_hold.Pause();
    FamilyCamera::BetweenPreviewFrames();
  }

 private:
  PreviewHold& m_hold;
};

// The status timer may take the frame lock after a capture before live video does: the
// frame size and the histogram it shows are live video's, not the capture's full frame.
TEST_F(LinkedDrivers, StatisticsRightAfterACaptureAreLiveVideos) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CEzUsbCamera>(PreviewHold&)> make;
    int quorFrameMode;  // 0: leave it
  };
  const Case cases[] = {
      {"Welk",
       [](PreviewHold& h) {
         return std::make_unique<HeldPreviewCamera<CMtCamera>>(LinkedWelkDriver(), h);
       },
       0},
      {"Tarn",
       [](PreviewHold& h) {
         return std::make_unique<HeldPreviewCamera<COvCamera>>(LinkedTarnDriver(), h);
       },
       0},
      // A still is a full frame whatever the video shows.
      {"Quor quarter frame",
       [](PreviewHold& h) {
         return std::make_unique<HeldPreviewCamera<CQuorCamera>>(LinkedQuorDriver(), h);
       },
       -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestView view(640, 480);  // these two outlive the camera and its preview thread
    PreviewHold hold;
    std::unique_ptr<CEzUsbCamera> camera = c.make(hold);
    ASSERT_EQ(camera->Open(0), 1);
    camera->SetErrorHandler(view.ErrorHandler());
    camera->StartPreviewFit(&view);
    ASSERT_TRUE(view.WaitFrames(2)) << view.Failure();
    if (c.quorFrameMode) {
      int mode = c.quorFrameMode;
      ASSERT_EQ(camera->SetFrameMode(&mode), 1);
      ASSERT_TRUE(view.WaitFrames(view.Frames() + 2)) << view.Failure();
    }
    const int videoWidth = camera->GetVideoWidth(), videoHeight = camera->GetVideoHeight();
    ASSERT_TRUE(hold.AtNextPause());
    int factor = 0;
    auto captured = camera->CaptureFullField(CaptureRequest{&factor, 0.0f, 0, 0});
    ASSERT_TRUE(captured) << view.Failure();
    ASSERT_EQ(captured->Width(), 2048);  // every model here has a 2048 x 1536 sensor
    ASSERT_EQ(captured->Height(), 1536);
    ASSERT_NE(videoWidth, 2048);
    CHistogramImage histogram(1);
    int vw = 0, vh = 0, fw = 0, fh = 0;
    ASSERT_EQ(camera->GetFrameStatistics(&histogram, nullptr, nullptr, nullptr, &vw, &vh, &fw, &fh,
                                         nullptr, nullptr),
              1);
    EXPECT_EQ(vw, videoWidth);
    EXPECT_EQ(vh, videoHeight);
    EXPECT_EQ(fw, videoWidth);
    EXPECT_EQ(fh, videoHeight);
    uint64_t counted = 0;
    for (int i = 0; i < 256; ++i) counted += histogram.GetCount(0, i);
    EXPECT_EQ(counted, uint64_t(videoWidth) * videoHeight);
    hold.Release();
    ASSERT_TRUE(view.WaitFrames(view.Frames() + 2)) << view.Failure();  // live video goes on
    camera->StopPreview();
    EXPECT_EQ(view.Failures(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, LinkedFamily, ::testing::Values(kFamilyWelk, kFamilyTarn, kFamilyQuor),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == kFamilyWelk ? "Welk" : info.param == kFamilyTarn ? "Tarn" : "Quor";
                         });

}  // namespace
}  // namespace tesk
