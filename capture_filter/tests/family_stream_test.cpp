// The three families' filters over their drivers and simulated cameras: the format each
// streams, what a paused graph receives, and an outside reader (GStreamer) reading the
// frames the test graph pulls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "capture_filter/capture_filter.h"
#include "capture_filter/test_graph.h"
#include "drivers/tests/darv_test_support.h"
#include "platform/testing/temp_dir.h"

namespace tesk::vandrel {
namespace {

using darv::testing::Camera;
using darv::testing::FamilyOf;
using darv::testing::Rig;

struct FamilyCase {
  sim::Family family;
  const char* model;
  CLSID clsid;
  const FamilyDriver* driver;
  int width, height;
};

const FamilyCase kFamilies[] = {
    // The widest window, 2 x 2 skipped and binned.
    {sim::Family::Welk, "2b3tq", CLSID_WelkCaptureFilter, &kWelkDriver, 1024, 768},
    // Decimation 2.
    {sim::Family::Tarn, "2a1tq", CLSID_TarnCaptureFilter, &kTarnDriver, 1024, 768},
    // The video format as it is.
    {sim::Family::Quor, "2c2tq", CLSID_QuorCaptureFilter, &kQuorDriver, 2048, 1536},
};

// What the family programmed before streaming.
void ExpectPrepared(const FamilyCase& c) {
  if (c.family == sim::Family::Welk) {
    FrameFormat current{}, min{}, max{};
    ASSERT_EQ(Welk_GetFrameFormat(&current, &min, &max), CAM_OK);
    EXPECT_EQ(current.x, min.x);
    EXPECT_EQ(current.y, min.y);
    EXPECT_EQ(current.width, max.width);
    EXPECT_EQ(current.height, max.height);
    EXPECT_EQ(current.columnSkip, 2);
    EXPECT_EQ(current.columnBin, 2);
    EXPECT_EQ(current.rowSkip, 2);
    EXPECT_EQ(current.rowBin, 2);
  } else if (c.family == sim::Family::Tarn) {
    int value = 0, min = 0, max = 0;
    ASSERT_EQ(Tarn_GetDecimation(&value, &min, &max), CAM_OK);
    EXPECT_EQ(value, 2);
  }
}

TEST(CaptureFilterFamilies, EachFamilyStreamsItsVideoFormatWithFrameNumberTimes) {
  for (const FamilyCase& c : kFamilies) {
    SCOPED_TRACE(c.model);
    Rig rig(FamilyOf(c.family), {Camera(c.family, c.model, 0)});
    {
      ComPtr<CTestGraph> graph(new CTestGraph);
      ASSERT_EQ(graph->Create(&GetFilterClassObject, c.clsid), S_OK);
      ExpectPrepared(c);
      ASSERT_EQ(graph->Connect(false), S_OK);
      const VIDEOINFOHEADER* info = graph->ConnectedType().VideoInfo();
      ASSERT_TRUE(info);
      EXPECT_EQ(info->bmiHeader.biWidth, c.width);
      EXPECT_EQ(info->bmiHeader.biHeight, c.height) << "the format announces the driver's top-down rows as positive";
      EXPECT_EQ(info->bmiHeader.biSizeImage, static_cast<uint32_t>(c.width * c.height * 3));
      DARV_BITMAPINFOHEADER driverHeader{};
      ASSERT_EQ(c.driver->exports.LiveBitmap()(&driverHeader, nullptr), CAM_OK);
      EXPECT_EQ(driverHeader.biHeight, -c.height);
      const REFERENCE_TIME frameTime = info->AvgTimePerFrame;
      EXPECT_GT(frameTime, 0);

      ASSERT_EQ(graph->Run(), S_OK);
      ASSERT_TRUE(graph->WaitForSamples(3));
      ASSERT_EQ(graph->Stop(), S_OK);
      const auto samples = graph->Samples();
      for (size_t n = 0; n < samples.size(); ++n) {
        EXPECT_EQ(samples[n].start, static_cast<REFERENCE_TIME>(n) * frameTime) << n;
        EXPECT_EQ(samples[n].end, static_cast<REFERENCE_TIME>(n + 1) * frameTime) << n;
      }
    }
    // Releasing the filter closed the camera: it opens again.
    EXPECT_EQ(rig.api.initialize(0), CAM_OK);
  }
}

TEST(CaptureFilterFamilies, PausedGraphReceivesNothingWhileTheCameraGoesOn) {
  const FamilyCase& c = kFamilies[0];
  Rig rig(FamilyOf(c.family), {Camera(c.family, c.model, 0)});
  ComPtr<CTestGraph> graph(new CTestGraph);
  ASSERT_EQ(graph->Create(&GetFilterClassObject, c.clsid), S_OK);
  ASSERT_EQ(graph->Connect(false), S_OK);
  ASSERT_EQ(graph->Run(), S_OK);
  ASSERT_TRUE(graph->WaitForSamples(3));
  ASSERT_EQ(graph->Pause(), S_OK);
  FILTER_STATE state;
  EXPECT_EQ(graph->Filter()->GetState(0, &state), VFW_S_CANT_CUE);
  // A fill that began before the pause may still arrive; nothing after it.
  const size_t atPause = graph->SampleCount();
  std::vector<uint8_t> frame(static_cast<size_t>(c.width) * c.height * 3);
  DARV_BITMAPINFOHEADER header{};
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(c.driver->exports.LiveBitmap()(&header, frame.data()), CAM_OK);
  const size_t afterFrames = graph->SampleCount();
  EXPECT_LE(afterFrames, atPause + 1);
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(c.driver->exports.LiveBitmap()(&header, frame.data()), CAM_OK);
  EXPECT_EQ(graph->SampleCount(), afterFrames) << "samples flowed while paused";

  // Running again goes on with the next frame number.
  ASSERT_EQ(graph->Run(), S_OK);
  ASSERT_TRUE(graph->WaitForSamples(afterFrames + 3));
  ASSERT_EQ(graph->Stop(), S_OK);
  const auto samples = graph->Samples();
  const REFERENCE_TIME frameTime = graph->ConnectedType().VideoInfo()->AvgTimePerFrame;
  for (size_t n = 0; n < samples.size(); ++n) EXPECT_EQ(samples[n].start, static_cast<REFERENCE_TIME>(n) * frameTime) << n;
}

// GStreamer reads the raw frames the graph writes as a bottom-up BGR stream, turns them
// top-down and encodes them; each picture must be the frame the driver gives for the same
// scene (a noiseless gradient, the same in every frame, so that any sample can be compared)
// read bottom-up, as every user of the drivers reads their rows: the driver's rows turned over.
TEST(CaptureFilterFamilies, GStreamerReadsTheSamplesAsTheDriversFrames) {
  ASSERT_EQ(std::system("gst-launch-1.0 --version > /dev/null 2>&1"), 0)
      << "gst-launch-1.0 is missing (Debian: gstreamer1.0-tools, -plugins-base, -plugins-good)";
  for (const FamilyCase& c : kFamilies) {
    SCOPED_TRACE(c.model);
    testing::TempDir dir;
    Rig rig(FamilyOf(c.family), {Camera(c.family, c.model, 0)});
    rig.bus->SetScene(0, sim::Scene{sim::Scene::Kind::Gradient});
    ComPtr<CTestGraph> graph(new CTestGraph);
    ASSERT_EQ(graph->Create(&GetFilterClassObject, c.clsid), S_OK);
    ASSERT_EQ(graph->Connect(false), S_OK);
    const auto raw = dir.path() / "frames.bgr";
    constexpr size_t kFrames = 3;
    std::string error;
    ASSERT_TRUE(graph->OpenTarget(raw, kFrames, &error)) << error;
    ASSERT_EQ(graph->Run(), S_OK);
    ASSERT_TRUE(graph->WaitForPull(
        PullLimits::For(kFrames, graph->ConnectedType().VideoInfo()->AvgTimePerFrame)));
    ASSERT_EQ(graph->Stop(), S_OK);
    const PullOutcome outcome = graph->FinishPull();
    ASSERT_TRUE(outcome.complete) << outcome.reason;
    ASSERT_EQ(outcome.written, kFrames);
    const size_t pulled = kFrames;
    const VIDEOINFOHEADER& info = *graph->ConnectedType().VideoInfo();

    DARV_BITMAPINFOHEADER header{};
    std::vector<uint8_t> expected(info.bmiHeader.biSizeImage);
    ASSERT_EQ(c.driver->exports.LiveBitmap()(&header, expected.data()), CAM_OK);

    std::filesystem::create_directory(dir.path() / "png");
    const std::string command =
        "gst-launch-1.0 -q filesrc location='" + raw.string() + "' ! rawvideoparse format=bgr width=" +
        std::to_string(info.bmiHeader.biWidth) + " height=" + std::to_string(info.bmiHeader.biHeight) +
        " framerate=10/1 ! videoflip video-direction=vert ! videoconvert ! pngenc ! multifilesink location='" +
        (dir.path() / "png" / "frame%03d.png").string() + "' > '" + (dir.path() / "gst.log").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const size_t stride = RowStride24(info.bmiHeader.biWidth);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "png" / "frame003.png")) << "more frames than were asked for";
    for (size_t n = 0; n < pulled; ++n) {
      SCOPED_TRACE(n);
      char name[32];
      std::snprintf(name, sizeof name, "frame%03zu.png", n);
      const cv::Mat picture = cv::imread((dir.path() / "png" / name).string(), cv::IMREAD_COLOR);
      ASSERT_FALSE(picture.empty()) << name << " was not written";
      ASSERT_EQ(picture.cols, c.width);
      ASSERT_EQ(picture.rows, c.height);
      size_t differing = 0;
      for (int y = 0; y < picture.rows; ++y)
        differing += std::memcmp(picture.ptr(y), expected.data() + (picture.rows - 1 - y) * stride,
                                 static_cast<size_t>(c.width) * 3) != 0;
      EXPECT_EQ(differing, 0u) << "rows differing from the driver's frame";
    }
  }
}

}  // namespace
}  // namespace tesk::vandrel
