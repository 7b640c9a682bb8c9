// A full-field capture of each family, from the capture command to the file, against the
// sensor's floor measured in the same run straight through the family's driver library:
// the switch to full frames and the first full frame it delivers (Welk SetFrameFormat and
// GetBitmap, Tarn SetDecimation and GetBitmap; Quor a still, GetStillBitmap, which switches
// and comes back by itself). Ours runs with live video on, as a user captures; the floor
// with the stream alone. Simulated cameras at the sensors' own frame periods.
// Its own program: it sets the cameras of the process before any library looks.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QImage>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera/capture_control.h"
#include "camera/ez_usb_camera.h"
#include "drivers/Darv_Quor.h"
#include "drivers/Darv_Tarn.h"
#include "drivers/Darv_Welk.h"
#include "imaging/planar_image.h"
#include "platform/testing/temp_dir.h"

namespace tesk {
namespace {

using Clock = std::chrono::steady_clock;

// Captures taken per repetition of each side.
constexpr int kCaptures = 6;

// Removed with what the captures left in it when the benchmark ends.
const std::filesystem::path& Folder() {
  static const tesk::testing::TempDir folder;
  return folder.path();
}

const bool kEnvironment = [] {
  setenv("TESK_CAMERAS", "welk:2b3tq,tarn:2a1tq,quor:2c2tq", 0);
  setenv("TESK_SIMULATOR_PLUGIN", TESK_SIMULATOR_PLUGIN_FILE, 0);
  setenv("TESK_RUNTIME_DIR", Folder().c_str(), 1);
  return true;
}();

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// ---- the floor, through the driver's exports --------------------------------------------

struct Floor {
  CAM_RESULT (*initialize)(int);
  CAM_RESULT (*uninitialize)();
  CAM_RESULT (*prepare)();  // once after the opening
  // To full frames and back (Quor: nothing, its still switches and comes back by itself).
  CAM_RESULT (*toFull)();
  CAM_RESULT (*toVideo)();
  CAM_RESULT (*live)(DARV_BITMAPINFOHEADER*, uint8_t*);  // a frame of live video
  CAM_RESULT (*full)(DARV_BITMAPINFOHEADER*, uint8_t*);  // a full frame
};

FrameFormat WelkFormat(uint8_t factor) {
  FrameFormat f{};
  Welk_GetFrameFormat(&f, nullptr, nullptr);
  f.x = f.y = 0;
  f.columnSkip = f.columnBin = f.rowSkip = f.rowBin = factor;
  return f;
}

CAM_RESULT WelkFull() {
  const FrameFormat f = WelkFormat(1);
  return Welk_SetFrameFormat(&f);
}
CAM_RESULT WelkVideo() {
  const FrameFormat f = WelkFormat(2);
  return Welk_SetFrameFormat(&f);
}
CAM_RESULT TarnFull() {
  const int d = 1;
  return Tarn_SetDecimation(&d);
}
CAM_RESULT TarnVideo() {
  const int d = 2;
  return Tarn_SetDecimation(&d);
}
CAM_RESULT Nothing() { return CAM_OK; }
// The still at the live video's exposure, as the capture takes it.
CAM_RESULT QuorStillAtVideoExposure() {
  float ms = 0;
  if (CAM_RESULT r = Quor_GetVideoExposureTime(&ms, nullptr, nullptr); r != CAM_OK) return r;
  return Quor_SetStillExposureTime(&ms);
}

// One frame of whatever size the driver delivers now.
CAM_RESULT ReadOne(CAM_RESULT (*bitmap)(DARV_BITMAPINFOHEADER*, uint8_t*),
                   std::vector<uint8_t>& bits) {
  DARV_BITMAPINFOHEADER header{};
  if (CAM_RESULT r = bitmap(&header, nullptr); r != CAM_OK) return r;
  bits.resize(size_t(header.biWidth) * size_t(std::abs(header.biHeight)) * 3);
  return bitmap(&header, bits.data());
}

void RunFloor(benchmark::State& state, Floor f) {
  if (f.initialize(0) != CAM_OK) {
    state.SkipWithError("no simulated camera (is the simulator plug-in built?)");
    return;
  }
  std::vector<uint8_t> bits;
  bool ok = f.prepare() == CAM_OK && f.toVideo() == CAM_OK && ReadOne(f.live, bits) == CAM_OK;
  for (auto _ : state) {
    if (!ok) break;
    // Live video's state: the stream runs and a frame was just taken.
    ok = ReadOne(f.live, bits) == CAM_OK;
    const auto start = Clock::now();
    ok = ok && f.toFull() == CAM_OK && ReadOne(f.full, bits) == CAM_OK;
    state.SetIterationTime(Seconds(start, Clock::now()));
    ok = ok && f.toVideo() == CAM_OK;
  }
  if (!ok) state.SkipWithError("the driver failed");
  f.uninitialize();
}

// ---- ours: the capture command with live video ------------------------------------------

// A live view that only counts the frames shown.
class CountingView : public ICameraView {
 public:
  int ClientWidth() const override { return 1024; }
  int ClientHeight() const override { return 768; }
  void Repaint(bool) override {}
  void PresentFrame(const QImage&, const RECT&) override {
    {
      std::lock_guard lock(m_mutex);
      ++m_frames;
    }
    m_shown.notify_all();
  }
  void PostCameraValue(int, int) override {}
  // Waits until `more` frames more than now are shown; false after a generous bound.
  bool WaitFrames(int more) {
    std::unique_lock lock(m_mutex);
    const int goal = m_frames + more;
    return m_shown.wait_for(lock, std::chrono::seconds(30), [&] { return m_frames >= goal; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_shown;
  int m_frames = 0;
};

class QuietHost : public ICaptureHost {
 public:
  std::string VerifyFileName(const std::string&) override { return {}; }
  void OpenCapturedImage(std::unique_ptr<CPlanarImage>, const std::string&) override {}
  void ReportCaptureFailure(const std::string& message) override { failure = message; }
  std::string failure;
};

void RunOurs(benchmark::State& state, int family) {
  std::atomic<bool> failed{false};
  auto camera = CreateCamera(family, 0, LinkedCameraDrivers());
  if (!camera) {
    state.SkipWithError("no simulated camera (is the simulator plug-in built?)");
    return;
  }
  camera->SetErrorHandler([&](const CameraErrorEvent&) { failed = true; });
  CountingView view;
  camera->StartPreviewFit(&view);
  CaptureControl control(Folder() / "Control-Acquisition", Folder().string() + "/");
  control.ResetForCamera(camera.get());
  control.SetFullField(1);
  control.EditOptions().target = kCaptureToFile;
  control.EditOptions().autoIncrement = 0;
  control.EditOptions().path = (Folder() / "capture.bmp").string();
  QuietHost host;
  const PresetCalibration calibration;
  bool ok = view.WaitFrames(3);
  for (auto _ : state) {
    if (!ok || failed) break;
    // Live video runs again between captures.
    ok = view.WaitFrames(2);
    const auto start = Clock::now();
    const CaptureOutcome out = control.Capture(host, nullptr, calibration, 0);
    state.SetIterationTime(Seconds(start, Clock::now()));
    ok = ok && out.captured && !out.savedPath.empty();
  }
  camera->StopPreview();
  if (!ok || failed) state.SkipWithError(("the capture failed " + host.failure).c_str());
}

void Register(const char* name, int family, Floor floor) {
  const std::string base = std::string("FullFieldCapture_") + name;
  benchmark::RegisterBenchmark((base + "/ours").c_str(), RunOurs, family)
      ->UseManualTime()
      ->Iterations(kCaptures)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((base + "/ref").c_str(), RunFloor, floor)
      ->UseManualTime()
      ->Iterations(kCaptures)
      ->Unit(benchmark::kMillisecond);
}

const bool kRegistered = [] {
  Register("Welk_2B3", kFamilyWelk,
           Floor{Welk_Initialize, Welk_Uninitialize, Nothing, WelkFull, WelkVideo, Welk_GetBitmap,
                 Welk_GetBitmap});
  Register("Tarn_2A1", kFamilyTarn,
           Floor{Tarn_Initialize, Tarn_Uninitialize, Nothing, TarnFull, TarnVideo, Tarn_GetBitmap,
                 Tarn_GetBitmap});
  Register("Quor_2C2", kFamilyQuor,
           Floor{Quor_Initialize, Quor_Uninitialize, QuorStillAtVideoExposure, Nothing, Nothing,
                 Quor_GetVideoBitmap, Quor_GetStillBitmap});
  return true;
}();

}  // namespace
}  // namespace tesk
