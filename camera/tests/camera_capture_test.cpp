// Captures over the scripted drivers: frame switching, averaging, binning, cropping,
// the full-field gain compensation, and a driver that fails half way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>

#include "camera/tests/support/camera_test_support.h"
#include "camera/tests/support/test_view.h"

namespace tesk::testing {
namespace {

using Calls = std::vector<std::string>;

// Bytes that average without wrapping: frame i adds 10 x i.
uint8_t Base(int x, int y, int k) { return static_cast<uint8_t>((x * 3 + y * 5 + k * 7) % 150); }
void FillSteps(uint8_t* bits, int width, int height, int frameIndex) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < 3; ++k)
        bits[(int64_t(y) * width + x) * 3 + k] =
            static_cast<uint8_t>(Base(x, y, k) + 10 * frameIndex);
}

// The calls without the frame reads.
Calls Configuration(FakeDriver& fake) {
  Calls calls = fake.Calls();
  std::erase_if(calls, [](const std::string& c) { return c.find("Bitmap(") != std::string::npos; });
  return calls;
}

class Captures : public FakeCameraTest {
 protected:
  std::unique_ptr<CEzUsbCamera> Open(Family family) {
    return OpenCollectingErrors(family, FillSteps);
  }
};

TEST_F(Captures, AcquireAveragesFullFramesBetweenTheFormatSwitches) {
  struct Case {
    Family family;
    Calls calls;
    const char* read;
  };
  const Case cases[] = {
      // The live exposure is looked at before, at full frames and after: the switches kept
      // it.
      {Family::Welk,
       {"GetExposureTime()", "SetFrameFormat(0,0,128,96,1,1,1,1)", "GetExposureTime()",
        "SetFrameFormat(0,0,128,96,2,2,2,2)", "GetExposureTime()"},
       "GetBitmap(bits)"},
      {Family::Tarn,
       {"GetExposureTime()", "SetDecimation(1)", "GetExposureTime()", "SetDecimation(2)",
        "GetExposureTime()"},
       "GetBitmap(bits)"},
      {Family::Quor, {}, "GetStillBitmap(bits)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.family));
    ResetFakes();
    if (c.family == Family::Quor) Fake(c.family).model = 0x2C3;  // stills 3 x the video size
    Fake(c.family).fullWidth = c.family == Family::Quor ? 192 : 128;
    Fake(c.family).fullHeight = c.family == Family::Quor ? 144 : 96;
    auto camera = Open(c.family);
    ASSERT_TRUE(camera);
    auto frame = camera->Acquire(1, 4);
    ASSERT_TRUE(frame);
    EXPECT_EQ(Configuration(Fake(c.family)), c.calls);
    EXPECT_EQ(Fake(c.family).CountCalls(c.read), 4);
    const int w = frame->Width(), h = frame->Height();
    EXPECT_EQ(w, Fake(c.family).fullWidth);
    EXPECT_EQ(frame->InfoHeader().biHeight, h);  // made positive
    EXPECT_EQ(frame->Size(), camera->GetFrameBufferSize());
    const uint32_t fileSize = frame->FileHeader().bfSize;
    EXPECT_EQ(fileSize, frame->Size());
    for (int y : {0, h / 2, h - 1})
      for (int x : {0, w / 3, w - 1})
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(frame->Pixels()[y * frame->RowStride() + x * 3 + k], Base(x, y, k) + 15)
              << x << "," << y;
    auto binned = camera->Acquire(3, 1);
    ASSERT_TRUE(binned);
    EXPECT_EQ(binned->Width(), (w / 3) / 8 * 8);
    EXPECT_EQ(binned->Height(), (h / 3) / 8 * 8);
  }
}

// A family's camera that can tell whether its frame lock is held by another thread.
template <typename Camera>
class FrameLockProbe : public Camera {
 public:
  using Camera::Camera;
  bool FrameLockHeldElsewhere() {
    // Asked from a thread of its own: the lock is recursive, so its holder would get it.
    return std::async(std::launch::async,
                      [this] {
                        if (!this->m_live.frameLock.try_lock()) return true;
                        this->m_live.frameLock.unlock();
                        return false;
                      })
        .get();
  }
};

// The still exposure of Tarn and Welk is the exposure as the full frame has it: the camera
// switches to full frames, reads, and switches back, all in one hold of the frame lock.
TEST_F(Captures, TarnAndWelkStillExposureIsReadInFullFrames) {
  const struct {
    Family family;
    Calls calls;
  } cases[] = {
      {Family::Welk,
       {"GetExposureTime()", "SetFrameFormat(0,0,128,96,1,1,1,1)", "GetExposureTime()",
        "GetExposureTime()", "SetFrameFormat(0,0,128,96,2,2,2,2)", "GetExposureTime()"}},
      {Family::Tarn,
       {"GetExposureTime()", "SetDecimation(1)", "GetExposureTime()", "GetExposureTime()",
        "SetDecimation(2)", "GetExposureTime()"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.family));
    ResetFakes();
    Fake(c.family).fullWidth = 128;
    Fake(c.family).fullHeight = 96;
    std::unique_ptr<CEzUsbCamera> camera;
    std::function<bool()> held;
    if (c.family == Family::Welk) {
      auto probe = std::make_unique<FrameLockProbe<CMtCamera>>(FakeTable(c.family));
      held = [p = probe.get()] { return p->FrameLockHeldElsewhere(); };
      camera = std::move(probe);
    } else {
      auto probe = std::make_unique<FrameLockProbe<COvCamera>>(FakeTable(c.family));
      held = [p = probe.get()] { return p->FrameLockHeldElsewhere(); };
      camera = std::move(probe);
    }
    camera->SetSettleTimes(std::chrono::milliseconds(0));
    ASSERT_TRUE(camera->Open(0));
    Fake(c.family).ClearCalls();
    Calls unlocked;
    Fake(c.family).onCall = [&](const std::string& call) {
      if (call.find("Bitmap(") == std::string::npos && !held()) unlocked.push_back(call);
    };
    float min = -1, value = -1, max = -1;
    ASSERT_EQ(camera->GetStillExposure(&min, &value, &max), 1);
    Fake(c.family).onCall = nullptr;
    EXPECT_EQ(Configuration(Fake(c.family)), c.calls);
    EXPECT_EQ(unlocked, Calls{}) << "called without the frame lock";
    EXPECT_GT(value, 0.0f);
    EXPECT_EQ(min, 0.1f);
    EXPECT_EQ(max, 1000.0f);
  }
}

TEST_F(Captures, SnapshotViewFittedGivesTheWholeVideoFrame) {
  for (Family family : {Family::Welk, Family::Tarn, Family::Quor}) {
    ResetFakes();
    auto camera = Open(family);
    TestView view;
    camera->FitDisplay(view);
    int factor = 0;
    auto frame = camera->SnapshotView(&factor);
    ASSERT_TRUE(frame);
    EXPECT_EQ(factor, family == Family::Quor ? 1 : 2);
    EXPECT_EQ(frame->Width(), 64);
    EXPECT_EQ(frame->Height(), 48);
    EXPECT_EQ(frame->Size(), size_t(64 * 48 * 3 + 54));
    EXPECT_EQ(frame->Pixels()[(47 * 64 + 63) * 3 + 2], Base(63, 47, 2));
    EXPECT_EQ(Configuration(Fake(family)), Calls{});
    const char* read = family == Family::Quor ? "GetStillBitmap(bits)" : "GetBitmap(bits)";
    EXPECT_EQ(Fake(family).CountCalls(read), 1);
  }
}

TEST_F(Captures, SnapshotViewOfAOneToOneRegionHoldsExactlyItsPixels) {
  FakeDriver& fake = Fake(Family::Welk);
  fake.fullWidth = 512;
  fake.fullHeight = 384;
  fake.frameFormat = FrameFormat{0, 0, 512, 384, 1, 1, 1, 1};
  auto camera = Open(Family::Welk);  // video 256 x 192
  ASSERT_TRUE(camera);
  TestView view(200, 192);
  struct Case {
    int cx, cy;
    RECT region;
  };
  for (const Case& c : {Case{128, 96, {28, 0, 228, 192}}, Case{10, 20, {0, 0, 110, 116}}}) {
    camera->SetDisplayROI(view, 0, c.cx, c.cy);
    ASSERT_EQ(camera->GetSourceRegion(), c.region);
    int factor = 0;
    auto frame = camera->SnapshotView(&factor);
    ASSERT_TRUE(frame);
    const int w = c.region.Width(), h = c.region.Height();
    EXPECT_EQ(frame->Width(), w);
    EXPECT_EQ(frame->Height(), h);
    EXPECT_EQ(frame->RowStride(), int64_t(w) * 3);
    const uint32_t fileSize = frame->FileHeader().bfSize;
    EXPECT_EQ(fileSize, uint32_t(256 * 192 * 3 + 54));
    // Rows are bottom-up: the region's rows counted from the top start at memory row
    // 192 - bottom.
    const int firstRow = 192 - c.region.bottom;
    for (int r = 0; r < h; r += 7)
      for (int x = 0; x < w; x += 5)
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(
              frame->Pixels()[(int64_t(r) * w + x) * 3 + k],
              uint8_t(Base(c.region.left + x, firstRow + r, k) + 10 * (fake.framesServed - 1)));
  }
}

TEST_F(Captures, SnapshotAveragedAveragesVideoFramesAndBins) {
  auto camera = Open(Family::Welk);
  ASSERT_EQ(camera->SetAveraging(4), 1);
  EXPECT_EQ(camera->SetAveraging(3), 0);
  auto frame = camera->SnapshotAveraged();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->Width(), 64);
  EXPECT_EQ(frame->Pixels()[(10 * 64 + 20) * 3 + 1], Base(20, 10, 1) + 15);
  EXPECT_EQ(Configuration(Fake(Family::Welk)), Calls{});  // video frames: no switch
  ASSERT_EQ(camera->SetBinning(2), 1);
  auto binned = camera->SnapshotAveraged();
  ASSERT_TRUE(binned);
  EXPECT_EQ(binned->Width(), 32);
  EXPECT_EQ(binned->Height(), 24);
}

TEST_F(Captures, QuorSnapshotAveragedTakesStillsAtTheVideoExposure) {
  auto camera = Open(Family::Quor);
  Fake(Family::Quor).ranges[kExposure].value = 33.0f;
  ASSERT_TRUE(camera->SnapshotAveraged());
  EXPECT_EQ(Configuration(Fake(Family::Quor)),
            (Calls{"GetVideoExposureTime()", "SetStillExposureTime(33)"}));
  EXPECT_EQ(Fake(Family::Quor).CountCalls("GetStillBitmap(bits)"), 1);
}

TEST_F(Captures, FullFieldMakesUpExposureWithGainAndRestoresBoth) {
  struct Case {
    int reset;
    float request, gainMax;
    float gain, exposure;  // during the capture
    float sensorExposure;  // where the preview's automatic exposure left the sensor
  };
  const Case cases[] = {
      {1, 3000.0f, 8.0f, 3.0f, 1000.0f, 15.0f},
      {1, 3000.0f, 2.5f, 2.5f, 1000.0f, 15.0f},  // darker than asked
      {1, 0.05f, 8.0f, 1.0f, 0.1f, 15.0f},
      {0, 3000.0f, 8.0f, 1.0f, 1000.0f, 15.0f},  // clamped, gain kept
      {0, 250.0f, 8.0f, 1.0f, 250.0f, 15.0f},
      {1, 3000.0f, 8.0f, 3.0f, 1000.0f, 22.5f},  // the sensor's, not the cached 15, comes back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.reset << " " << c.request << " gain max " << c.gainMax);
    ResetFakes();
    Fake(Family::Welk).ranges[kGain] = {1.0f, 1.0f, c.gainMax};
    auto camera = Open(Family::Welk);
    ASSERT_TRUE(camera);
    Fake(Family::Welk).ranges[kExposure].value = c.sensorExposure;
    ASSERT_EQ(camera->SetAveraging(2), 1);
    ASSERT_EQ(camera->SetBinning(2), 1);
    int factor = 0;
    auto frame = camera->CaptureFullField(CaptureRequest{&factor, c.request, c.reset, 1});
    ASSERT_TRUE(frame);
    EXPECT_EQ(factor, 2);
    EXPECT_EQ(frame->Width(), 64);  // 128 binned by 2
    char gain[64], exposure[64], restored[64];
    std::snprintf(gain, sizeof gain, "SetGlobalGain(%g)", c.gain);
    std::snprintf(exposure, sizeof exposure, "SetExposureTime(%g)", c.exposure);
    std::snprintf(restored, sizeof restored, "SetExposureTime(%g)", c.sensorExposure);
    EXPECT_EQ(Configuration(Fake(Family::Welk)),
              (Calls{"GetGlobalGain()", "GetExposureTime()", "SetFrameFormat(0,0,128,96,1,1,1,1)",
                     "GetExposureTime()", "GetExposureTime()", gain, exposure, "GetExposureTime()",
                     "SetFrameFormat(0,0,128,96,2,2,2,2)", "GetExposureTime()", restored,
                     "GetExposureTime()", "SetGlobalGain(1)"}));
    // Two averaged; new settings first pass over the two frames exposed with the old ones.
    EXPECT_EQ(Fake(Family::Welk).CountCalls("GetBitmap(bits)"), 4);
    EXPECT_EQ(Fake(Family::Welk).ranges[kExposure].value, c.sensorExposure);
    float g = 0;
    camera->GetGain(&g);
    EXPECT_FLOAT_EQ(g, 1.0f);
  }
}

TEST_F(Captures, FullFieldWithoutExtendedExposureLeavesTheSensorAloneAndTakesTheFirstFrame) {
  for (Family family : {Family::Welk, Family::Tarn}) {
    SCOPED_TRACE(static_cast<int>(family));
    ResetFakes();
    auto camera = Open(family);
    ASSERT_TRUE(camera);
    float cached = 0;
    ASSERT_EQ(camera->GetExposure(&cached), 1);
    // The preview's automatic exposure moved the sensor's exposure; the cache lags.
    Fake(family).ranges[kExposure].value = cached + 7.0f;
    Fake(family).ClearCalls();
    int factor = 0;
    ASSERT_TRUE(camera->CaptureFullField(CaptureRequest{&factor, 500.0f, 1, 0}));
    // The switches to full frames and back, and the exposure looked at before, at full
    // frames and after: no exposure or gain is set.
    const Calls switches = family == Family::Welk ? Calls{"SetFrameFormat(0,0,128,96,1,1,1,1)",
                                                          "SetFrameFormat(0,0,128,96,2,2,2,2)"}
                                                  : Calls{"SetDecimation(1)", "SetDecimation(2)"};
    EXPECT_EQ(Configuration(Fake(family)),
              (Calls{"GetExposureTime()", switches[0], "GetExposureTime()", switches[1],
                     "GetExposureTime()"}));
    EXPECT_EQ(Fake(family).ranges[kExposure].value, cached + 7.0f);
    // Nothing changed for the capture: the first full frame is its frame.
    EXPECT_EQ(Fake(family).CountCalls("GetBitmap(bits)"), 1);
  }
}

// A Tarn sensor keeps its exposure in lines across a change of decimation: at full frames
// the same lines last 1.51 times as long. Full frames are taken at the live exposure, set
// again after the switch, once the two frames under way with the old one have passed; live
// video gets its own back.
TEST_F(Captures, FullFramesTakeTheLiveExposureWhereTheSwitchChangedIt) {
  constexpr float kLive = 20.0f, kLineTimes = 0.0966744f / 0.06400512f;
  const struct {
    const char* operation;
    std::function<std::unique_ptr<CCameraFrame>(CEzUsbCamera&)> capture;
  } cases[] = {
      {"full field",
       [](CEzUsbCamera& c) {
         int factor = 0;
         return c.CaptureFullField(CaptureRequest{&factor, 500.0f, 1, 0});
       }},
      {"acquire", [](CEzUsbCamera& c) { return c.Acquire(1, 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    ResetFakes();
    auto camera = Open(Family::Tarn);
    ASSERT_TRUE(camera);
    FakeDriver& fake = Fake(Family::Tarn);
    fake.ranges[kExposure].value = kLive;
    fake.ClearCalls();
    fake.onCall = [&](const std::string& call) {
      if (call == "SetDecimation(1)") fake.ranges[kExposure].value *= kLineTimes;
      if (call == "SetDecimation(2)") fake.ranges[kExposure].value /= kLineTimes;
    };
    ASSERT_TRUE(c.capture(*camera));
    fake.onCall = nullptr;
    Calls calls = fake.Calls();
    std::erase_if(calls, [](const std::string& call) { return call == "GetBitmap(header)"; });
    // Two frames passed over, then the capture's.
    EXPECT_EQ(calls, (Calls{"GetExposureTime()", "SetDecimation(1)", "GetExposureTime()",
                            "SetExposureTime(20)", "GetExposureTime()", "GetBitmap(bits)",
                            "GetBitmap(bits)", "GetBitmap(bits)", "SetDecimation(2)",
                            "GetExposureTime()", "SetExposureTime(20)", "GetExposureTime()"}));
    EXPECT_EQ(fake.ranges[kExposure].value, kLive);
  }
}

TEST_F(Captures, QuorFullFieldSetsTheStillExposure) {
  struct Case {
    int enable, reset;
    float request;
    Calls calls;
  };
  // Reset gain reads the sensor's gain first, to give it back afterwards.
  auto resetGain = [](const char* still, const char* gain) {
    return Calls{"GetStillExposureTime()", "GetGlobalGain()", still, gain, "SetGlobalGain(1)"};
  };
  const Case cases[] = {
      {0, 1, 3000.0f, {"GetVideoExposureTime()", "SetStillExposureTime(10)"}},
      {1, 1, 3000.0f, resetGain("SetStillExposureTime(2000)", "SetGlobalGain(1.5)")},
      {1, 1, 0.5f, resetGain("SetStillExposureTime(1)", "SetGlobalGain(1)")},
      {1, 0, 5000.0f, {"GetStillExposureTime()", "SetStillExposureTime(2000)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.enable << c.reset << " " << c.request);
    ResetFakes();
    auto camera = Open(Family::Quor);
    ASSERT_TRUE(camera);
    int factor = -1;
    ASSERT_TRUE(camera->CaptureFullField(CaptureRequest{&factor, c.request, c.reset, c.enable}));
    EXPECT_EQ(factor, 1);
    EXPECT_EQ(Configuration(Fake(Family::Quor)), c.calls);
  }
}

TEST_F(Captures, ADriverFailureMidAverageReturnsNullAndReportsOnce) {
  struct Case {
    int failAt;
    const char* operation;
  };
  for (const Case& c : {Case{1, "Acquire Frame More"}, Case{0, "Acquire First Frame"}}) {
    ResetFakes();
    errors.clear();
    Fake(Family::Welk).failBitmapAt = c.failAt;
    auto camera = Open(Family::Welk);
    ASSERT_TRUE(camera);
    EXPECT_FALSE(camera->Acquire(1, 4));
    EXPECT_EQ(camera->IsOpen(), 0);
    // The switch back to video frames is left out once the camera is gone.
    EXPECT_EQ(
        Configuration(Fake(Family::Welk)),
        (Calls{"GetExposureTime()", "SetFrameFormat(0,0,128,96,1,1,1,1)", "GetExposureTime()"}));
    int factor = 0;
    EXPECT_FALSE(camera->SnapshotView(&factor));
    EXPECT_FALSE(camera->CaptureFullField(CaptureRequest{&factor, 10.0f, 1, 1}));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].operation, c.operation);
    EXPECT_EQ(errors[0].cameraId, camera->GetCameraId());
  }
}

TEST_F(Captures, EachCameraReportsUnderItsOwnIdentity) {
  auto first = Open(Family::Welk);
  const uint64_t firstId = first->GetCameraId();
  first.reset();
  Fake(Family::Welk).failBitmapAt = 0;
  auto second = Open(Family::Welk);
  EXPECT_FALSE(second->SnapshotAveraged());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].operation, "Snapshot Frame Get");
  EXPECT_EQ(errors[0].cameraId, second->GetCameraId());
  EXPECT_NE(errors[0].cameraId, firstId);
}

TEST_F(Captures, WelkStampsTheOverlayIntoCaptures) {
  auto camera = Open(Family::Welk);
  auto full =
      std::make_shared<OverlayBitmap>(OverlayBitmap{8, 8, std::vector<uint8_t>(8 * 8 * 3, 7)});
  auto half =
      std::make_shared<OverlayBitmap>(OverlayBitmap{4, 4, std::vector<uint8_t>(4 * 4 * 3, 9)});
  camera->SetOverlayBitmaps(full, half);
  camera->SetOverlayOptions(0, 0, 1, 0);  // on capture, top left
  auto still = camera->Acquire(1, 1);
  auto snapshot = camera->SnapshotView(nullptr);
  ASSERT_TRUE(still && snapshot);
  // Top-left pixel of a bottom-up frame: last memory row.
  EXPECT_EQ(still->Pixels()[95 * still->RowStride()], 7);
  EXPECT_EQ(snapshot->Pixels()[47 * snapshot->RowStride()], 9);
  camera->SetOverlayOptions(0, 0, 0, 0);
  auto plain = camera->SnapshotView(nullptr);
  EXPECT_EQ(plain->Pixels()[47 * plain->RowStride()], uint8_t(Base(0, 47, 0) + 10 * 2));
  // Tarn draws no overlay.
  auto tarn = Open(Family::Tarn);
  tarn->SetOverlayBitmaps(full, half);
  tarn->SetOverlayOptions(0, 0, 1, 0);
  auto tarnStill = tarn->Acquire(1, 1);
  EXPECT_EQ(tarnStill->Pixels()[95 * tarnStill->RowStride()], Base(0, 95, 0));
}

}  // namespace
}  // namespace tesk::testing
