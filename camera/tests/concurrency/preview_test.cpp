// The live preview thread against the scripted drivers: what reaches the view, the six-frame
// cycle of focus value and continuous auto exposure, a camera that dies, stopping while the
// driver holds a frame, and preview running against captures and setters.
#include <gtest/gtest.h>

#include <future>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <thread>

#include "camera/tests/support/camera_test_support.h"
#include "camera/tests/support/test_view.h"
#include "imaging/processing/histogram_image.h"

namespace tesk::testing {
namespace {

uint8_t Base(int x, int y, int k) { return static_cast<uint8_t>((x * 3 + y * 5 + k * 7) % 150 + 20); }
void FillStill(uint8_t* bits, int width, int height, int) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < 3; ++k) bits[(int64_t(y) * width + x) * 3 + k] = Base(x, y, k);
}

uint32_t Rgb32(int x, int y) { return 0xFF000000u | Base(x, y, 2) << 16 | Base(x, y, 1) << 8 | Base(x, y, 0); }

// Bounded polling for a state another thread reaches.
template <typename F>
bool Eventually(F&& done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

class Preview : public FakeCameraTest {
 protected:
  std::unique_ptr<CEzUsbCamera> Open(Family family) { return OpenCollectingErrors(family, FillStill); }
};

TEST_F(Preview, DrawsTheDisplayRegionIntoTheView) {
  TestView view(800, 480);  // outlives the camera and so its preview thread
  auto camera = Open(Family::Welk);  // video 64 x 48
  camera->StartPreviewFit(&view);
  ASSERT_TRUE(view.WaitFrames(2));
  const QImage image = view.LastFrame();
  ASSERT_EQ(image.size(), QSize(640, 480));
  EXPECT_EQ(view.LastDisplayRect(), (RECT{80, 0, 720, 480}));
  // Ten display pixels a frame pixel; the frame's rows are bottom-up.
  EXPECT_EQ(image.pixel(0, 0), Rgb32(0, 47));
  EXPECT_EQ(image.pixel(639, 479), Rgb32(63, 0));
  EXPECT_EQ(image.pixel(125, 335), Rgb32(12, 47 - 33));
  // Deleting the camera while it previews ends the thread first.
  camera.reset();
  EXPECT_EQ(Fake(Family::Welk).initialized, false);
}

TEST_F(Preview, OneToOneRegionIsDrawnPixelForPixel) {
  FakeDriver& fake = Fake(Family::Welk);
  fake.fullWidth = 512;
  fake.fullHeight = 384;
  fake.frameFormat = FrameFormat{0, 0, 512, 384, 1, 1, 1, 1};
  TestView view(200, 192);  // outlives the camera and so its preview thread
  auto camera = Open(Family::Welk);  // video 256 x 192
  camera->StartPreview(&view, 0, 128, 96);  // source (28, 0, 228, 192)
  ASSERT_TRUE(view.WaitFrames(1));
  const QImage image = view.LastFrame();
  ASSERT_EQ(image.size(), QSize(200, 192));
  for (auto [x, y] : {std::pair{0, 0}, std::pair{199, 191}, std::pair{57, 100}})
    EXPECT_EQ(image.pixel(x, y), Rgb32(28 + x, 191 - y)) << x << "," << y;
  camera->StartPreview(nullptr, 0, -5, -5);  // null stops wherever the centre is
  EXPECT_EQ(camera->IsPreviewRunning(), 0);
}

TEST_F(Preview, OnlyWelkDrawsTheCentreCross) {
  for (Family family : {Family::Welk, Family::Tarn, Family::Quor}) {
    ResetFakes();
    auto camera = Open(family);
    camera->SetOverlayOptions(1, 0, 0, 0);
    TestView view(640, 480);
    camera->StartPreviewFit(&view);
    ASSERT_TRUE(view.WaitFrames(2));
    camera->StopPreview();
    // Frame pixel (32, memory row 23) is on the horizontal bar: display (325, 245).
    const uint32_t centre = view.LastFrame().pixel(325, 245);
    EXPECT_EQ(centre == 0xFF000000u, family == Family::Welk) << static_cast<int>(family);
  }
}

class CycleView : public TestView {
 public:
  using TestView::TestView;
  void PostCameraValue(int wParam, int lParam) override {
    FakeDriver& fake = Fake(Family::Welk);
    int served;
    {
      auto lock = fake.Lock();
      served = fake.framesServed;
    }
    {
      std::lock_guard lock(m_cycleMutex);
      posts.push_back({wParam, lParam, served});
    }
    TestView::PostCameraValue(wParam, lParam);
  }
  struct Post {
    int wParam, lParam, served;
  };
  std::vector<Post> Posts() {
    std::lock_guard lock(m_cycleMutex);
    return posts;
  }

 private:
  std::mutex m_cycleMutex;
  std::vector<Post> posts;
};

TEST_F(Preview, FocusOnFrameZeroAndAutoExposureOnFrameThreeOfSix) {
  auto camera = Open(Family::Welk);
  camera->SetMainsFrequency(50);  // the driver now holds 20 ms
  camera->SetContinuousAutoExposure(1);
  CycleView view(640, 480);
  camera->StartPreviewFit(&view);
  ASSERT_TRUE(view.WaitFrames(13));
  camera->StopPreview();

  std::vector<uint8_t> frame(64 * 48 * 3);
  FillStill(frame.data(), 64, 48, 0);  // the camera's frame holds the driver's rows as written
  BITMAPINFOHEADER header;
  header.biWidth = 64;
  header.biHeight = 48;
  header.biBitCount = 24;
  const int focus = ComputeFocusValue(frame.data(), 64, 48, 3, 64 * 3);
  ASSERT_GT(focus, 0);
  float firstStep = 0;
  ASSERT_TRUE(ContinuousExposureStep(MeasureBrightestChannelMean(header, frame.data()) + 1.0, 155, 20.0f,
                                     0.1f, 1000.0f, 50, &firstStep));

  const auto posts = view.Posts();
  ASSERT_GE(posts.size(), 4u);
  int focusPosts = 0, exposurePosts = 0;
  for (const auto& p : posts) {
    if (p.wParam == kCameraValueFocus) {
      EXPECT_EQ(p.served % 6, 0) << p.served;
      EXPECT_EQ(p.lParam, focus);
      ++focusPosts;
    } else {
      ASSERT_EQ(p.wParam, kCameraValueExposure);
      EXPECT_EQ(p.served % 6, 3) << p.served;
      if (exposurePosts == 0) {
        EXPECT_EQ(p.lParam, static_cast<int>(firstStep));
      }
      ++exposurePosts;
    }
  }
  EXPECT_GE(focusPosts, 2);
  EXPECT_GE(exposurePosts, 2);
  char expected[64];
  std::snprintf(expected, sizeof expected, "SetExposureTime(%g)", firstStep);
  EXPECT_EQ(Fake(Family::Welk).CountCalls(expected), 1);
}

// A correcting step reads the exposure alone and clamps to the range read at open: on a
// Quor camera a range read programs probe exposures into the running sensor, and the
// fields made at them would reach the view.
TEST_F(Preview, ContinuousAutoExposureStepsReadNoRange) {
  for (Family family : {Family::Welk, Family::Tarn, Family::Quor}) {
    SCOPED_TRACE(static_cast<int>(family));
    auto camera = Open(family);
    ASSERT_TRUE(camera);
    camera->SetContinuousAutoExposure(1);
    TestView view;
    camera->StartPreviewFit(&view);
    FakeDriver& fake = Fake(family);
    EXPECT_TRUE(Eventually([&] { return fake.ValuesSet(kExposure).size() >= 2; }));
    camera->StopPreview();
    EXPECT_EQ(fake.RangeReads(kExposure), 0);
  }
}

TEST_F(Preview, NoExposureStepsWhileContinuousAutoExposureIsOff) {
  auto camera = Open(Family::Tarn);
  TestView view;
  camera->StartPreviewFit(&view);
  ASSERT_TRUE(view.WaitFrames(8));
  camera->StopPreview();
  for (const auto& [wParam, lParam] : view.Values()) EXPECT_EQ(wParam, kCameraValueFocus);
  EXPECT_EQ(Fake(Family::Tarn).CountCalls("SetExposureTime"), 0);
}

TEST_F(Preview, AnUnpluggedCameraIsReportedExactlyOnce) {
  struct Case {
    int failAt;  // -1: unplugged between frames, found by whichever read comes first
  };
  for (Family family : {Family::Welk, Family::Tarn, Family::Quor}) {
    for (const Case& c : {Case{4}, Case{-1}}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(family)) + " at " + std::to_string(c.failAt));
      ResetFakes();
      errors.clear();
      auto camera = Open(family);
      Fake(family).failBitmapAt = c.failAt;
      TestView view;
      camera->StartPreviewFit(&view);
      if (c.failAt < 0) {
        ASSERT_TRUE(view.WaitFrames(2));
        auto lock = Fake(family).Lock();
        Fake(family).unplugged = true;
      }
      ASSERT_TRUE(Eventually([&] { return !camera->IsOpen(); }));
      EXPECT_TRUE(Eventually([&] { return !camera->IsPreviewRunning(); }));
      camera->StopPreview();
      EXPECT_FALSE(camera->SnapshotView(nullptr));  // the capture after it says nothing more
      camera->StartPreviewFit(&view);               // nor does a new start
      ASSERT_EQ(Errors(), 1u);
      EXPECT_EQ(errors[0].operation, "Preview Frame");
      EXPECT_EQ(errors[0].cameraId, camera->GetCameraId());
    }
  }
}

TEST_F(Preview, StopWaitsForTheBlockedReadAndReportsNothing) {
  auto camera = Open(Family::Quor);
  FakeDriver& fake = Fake(Family::Quor);
  {
    auto lock = fake.Lock();
    fake.holdBitmaps = true;
  }
  TestView view;
  camera->StartPreviewFit(&view);
  ASSERT_TRUE(Eventually([&] { return fake.Waiting() == 1; }));
  auto stopped = std::async(std::launch::async, [&] { camera->StopPreview(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  {
    auto lock = fake.Lock();
    fake.holdBitmaps = false;
  }
  fake.Release();
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(camera->IsPreviewRunning(), 0);
  EXPECT_EQ(camera->IsOpen(), 1);
  EXPECT_EQ(Errors(), 0u);
  EXPECT_TRUE(camera->SnapshotView(nullptr));
}

TEST_F(Preview, StartingAgainNeverRunsASecondThread) {
  TestView first, second(320, 240);  // outlive the camera and so its preview thread
  auto camera = Open(Family::Welk);
  camera->StartPreviewFit(&first);
  ASSERT_TRUE(first.WaitFrames(2));
  camera->StartPreviewFit(&second);
  camera->StartPreview(&second, 1, 10, 10);
  ASSERT_TRUE(second.WaitFrames(2));
  const int firstFrames = first.Frames();
  ASSERT_TRUE(second.WaitFrames(second.Frames() + 4));
  EXPECT_EQ(first.Frames(), firstFrames);  // the first view's thread has ended
  EXPECT_EQ(Fake(Family::Welk).maxConcurrentReads.load(), 1);
  EXPECT_EQ(second.LastFrame().size(), QSize(320, 240));
}

// The frame's bytes are blue, green, red; the statistics count red in the first block.
TEST_F(Preview, FrameStatisticsCountTheLatestFrameRedFirst) {
  std::mt19937 rng(5);
  cv::Mat random(48, 64, CV_8UC3);
  cv::randu(random, cv::Scalar::all(0), cv::Scalar::all(256));
  auto camera = OpenFake(Family::Welk);
  Fake(Family::Welk).fill = [&](uint8_t* bits, int w, int h, int) {
    std::memcpy(bits, random.data, size_t(w) * h * 3);
  };
  TestView view;
  CHistogramImage histogram(4);
  EXPECT_EQ(camera->GetFrameStatistics(&histogram, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr),
            0);  // not running
  camera->StartPreviewFit(&view);
  ASSERT_TRUE(view.WaitFrames(2));
  for (int binWidth : {1, 4}) {
    CHistogramImage stats(binWidth);
    float fps = -1, exposure = -1, gain = -1;
    int vw = 0, vh = 0, fw = 0, fh = 0, rx = -1, ry = -1;
    ASSERT_EQ(camera->GetFrameStatistics(&stats, &fps, &exposure, &gain, &vw, &vh, &fw, &fh, &rx, &ry), 1);
    EXPECT_EQ(vw, 64);
    EXPECT_EQ(vh, 48);
    EXPECT_EQ(fw, 64);
    EXPECT_EQ(fh, 48);
    EXPECT_EQ(rx, 0);
    EXPECT_FLOAT_EQ(exposure, 15.0f);
    EXPECT_FLOAT_EQ(gain, 1.0f);
    const int bins = 256 / binWidth;
    for (int c = 0; c < 3; ++c) {
      cv::Mat hist;
      const int channels[] = {2 - c};
      const int sizes[] = {bins};
      const float range[] = {0, 256};
      const float* ranges[] = {range};
      cv::calcHist(&random, 1, channels, cv::Mat(), hist, 1, sizes, ranges);
      for (int i = 0; i < bins; ++i)
        ASSERT_EQ(stats.GetCount(c, i), uint64_t(hist.at<float>(i))) << "channel " << c << " bin " << i;
    }
  }
  camera->StopPreview();
}

TEST_F(Preview, OneShotAutoExposureUsesTheDriversScaleAndQuantises) {
  auto camera = Open(Family::Welk);
  camera->SetMainsFrequency(50);
  int offset = 5;
  camera->SetAutoExposureOffset(&offset);
  camera->AutoExposure(RECT{0, 0, 32, 32});  // not previewing: nothing
  EXPECT_EQ(Fake(Family::Welk).CountCalls("AutoExposure"), 0);
  TestView view;
  camera->StartPreviewFit(&view);
  ASSERT_TRUE(view.WaitFrames(1));
  Fake(Family::Welk).ClearCalls();
  camera->AutoExposure(RECT{0, 0, 32, 32});
  camera->StopPreview();
  const auto calls = Fake(Family::Welk).Calls();
  std::vector<std::string> configuration;
  for (const auto& call : calls)
    if (call.find("Bitmap(") == std::string::npos) configuration.push_back(call);
  // A Welk sensor is read mirrored left to right for the unmirrored picture: the region's
  // 32 x 32 pixels at the left are the sensor's right ones (the fake's frame is 64 wide).
  EXPECT_EQ(configuration, (std::vector<std::string>{"AutoExposure(75,32,0,64,32)",
                                                     "GetExposureTime()", "SetExposureTime(40)"}));
}

// A full-field capture with live video returns with its frame and leaves the switch back to
// video frames to the preview thread, which makes it before its next frame; without live
// video the capture switches back itself.
TEST_F(Preview, TheSwitchBackAfterACaptureIsThePreviewsWhileLiveVideoRuns) {
  FakeDriver& fake = Fake(Family::Welk);
  const std::thread::id owner = std::this_thread::get_id();
  std::atomic<int> byOwner{0}, byPreview{0};
  fake.onCall = [&](const std::string& call) {
    if (call == "SetFrameFormat(0,0,128,96,2,2,2,2)")
      ++(std::this_thread::get_id() == owner ? byOwner : byPreview);
  };
  auto camera = Open(Family::Welk);
  byOwner = 0;  // the opening's own switch to video frames
  TestView view;
  camera->StartPreviewFit(&view);
  ASSERT_TRUE(view.WaitFrames(1));
  auto frame = camera->CaptureFullField(CaptureRequest{nullptr, 0.0f, 0, 0});
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->Width(), 128);
  const int frames = view.Frames();
  ASSERT_TRUE(view.WaitFrames(frames + 2));  // live video goes on, at the video size
  {
    auto lock = fake.Lock();
    EXPECT_EQ(fake.frameFormat.columnSkip, 2);
  }
  EXPECT_EQ(byOwner.load(), 0);
  EXPECT_EQ(byPreview.load(), 1);
  camera->StopPreview();
  ASSERT_TRUE(camera->CaptureFullField(CaptureRequest{nullptr, 0.0f, 0, 0}));
  EXPECT_EQ(byOwner.load(), 1);
  EXPECT_EQ(Errors(), 0u);
  fake.onCall = nullptr;
}

TEST_F(Preview, RunsAgainstCapturesAndSettersOnAnotherThread) {
  FakeDriver& fake = Fake(Family::Welk);
  fake.fullWidth = 256;
  fake.fullHeight = 192;
  fake.frameFormat = FrameFormat{0, 0, 256, 192, 1, 1, 1, 1};
  auto camera = Open(Family::Welk);  // video 128 x 96
  camera->SetContinuousAutoExposure(1);
  TestView view;
  camera->StartPreviewFit(&view);
  ASSERT_TRUE(view.WaitFrames(1));
  for (int i = 0; i < 12; ++i) {
    float gain = 1.0f + i % 3, exposure = 10.0f + i;
    camera->SetGain(&gain);
    camera->SetExposure(&exposure);
    auto overlay = std::make_shared<OverlayBitmap>(OverlayBitmap{16, 16, std::vector<uint8_t>(16 * 16 * 3, uint8_t(i))});
    camera->SetOverlayBitmaps(overlay, overlay);
    camera->SetOverlayOptions(i % 2, 1, 1, i % 5);
    EXPECT_TRUE(camera->SnapshotView(nullptr));
    EXPECT_TRUE(camera->Acquire(2, 2));
    EXPECT_TRUE(camera->SnapshotAveraged());
    camera->WhiteBalance(RECT{0, 0, 100, 80});
    camera->AutoExposure(RECT{0, 0, 100, 80});
    CHistogramImage stats(1);
    EXPECT_EQ(camera->GetFrameStatistics(&stats, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr),
              1);
    EXPECT_TRUE(camera->CaptureFullField(CaptureRequest{nullptr, 50.0f, 1, 1}));
  }
  const int frames = view.Frames();
  EXPECT_TRUE(view.WaitFrames(frames + 2));  // preview goes on after the captures
  camera->StopPreview();
  EXPECT_EQ(Errors(), 0u);
  EXPECT_EQ(fake.maxConcurrentReads.load(), 1);
  EXPECT_EQ(fake.maxConcurrentConfig.load(), 1);
}

}  // namespace
}  // namespace tesk::testing
