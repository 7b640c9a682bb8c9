// A full-field capture of each family, from the capture command to the file, against the
// driver's own path to a full frame, measured in the same run straight through the family's
// driver library: the switch to full frames with the waits the driver makes, and the first
// full frame it delivers (Welk SetFrameFormat and GetBitmap, Tarn SetDecimation and
// GetBitmap; Quor a still, GetStillBitmap, which switches, and restarts live video before
// it returns). Ours runs with live video on, as a user captures; the driver's path with the
// stream alone. Simulated cameras at the sensors' own frame periods.
// Beside each time the sensor's own least time for the frame it took (sensor_ms) and how
// many times that the time is (x_sensor): the exposure and the read-out of every row (each
// field of a Quor still in turn), from the settings the sensor runs with then. A window's
// frame time, rows times row time, is the longest exposure it holds: the exposure range's
// maximum is the read-out time (Quor: of one field, its video exposure's maximum).
// Both sides of a pair expose alike (exposure_ms): Welk's driver path at the exposure the
// program opens the camera with, not the sensor's power-on one; Tarn's at live video's
// power-on one, which the program keeps, set again after the switch as the capture does;
// Quor's still at the live exposure, as the capture takes it.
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

#include "camera/camera_families.h"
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

// The sensor's exposure for a full frame and its own least time for it: `fields`
// exposures, each followed by the read-out of its rows in one frame time.
struct SensorTime {
  double exposureMs = 0.0;
  double leastMs = 0.0;
};
SensorTime SensorLeast(int fields, float exposureMs, float frameTimeMs) {
  return {double(exposureMs), fields * (double(exposureMs) + double(frameTimeMs))};
}

// Fields a Quor sensor reads a full frame in, by its model code.
int QuorFields(int model) { return model == 0x2C3 ? 3 : model == 0x2C2 ? 2 : 1; }

// Milliseconds a run's iterations took on average, against the sensor's least time.
void ReportSensorLeast(benchmark::State& state, double totalSeconds, SensorTime sensor) {
  if (sensor.leastMs <= 0.0 || state.iterations() == 0) return;
  state.counters["exposure_ms"] = sensor.exposureMs;
  state.counters["sensor_ms"] = sensor.leastMs;
  state.counters["x_sensor"] = totalSeconds * 1000.0 / double(state.iterations()) / sensor.leastMs;
}

// ---- the driver's path, through its exports ---------------------------------------------

// One frame of whatever size the driver delivers now.
CAM_RESULT ReadOne(CAM_RESULT (*bitmap)(DARV_BITMAPINFOHEADER*, uint8_t*),
                   std::vector<uint8_t>& bits) {
  DARV_BITMAPINFOHEADER header{};
  if (CAM_RESULT r = bitmap(&header, nullptr); r != CAM_OK) return r;
  bits.resize(size_t(header.biWidth) * size_t(std::abs(header.biHeight)) * 3);
  return bitmap(&header, bits.data());
}

struct DriverPath {
  const char* what;  // the label of its rows
  CAM_RESULT (*initialize)(int);
  CAM_RESULT (*uninitialize)();
  CAM_RESULT (*prepare)();  // once after the opening
  // To full frames and back (Quor: nothing, its still switches and comes back by itself).
  CAM_RESULT (*toFull)();
  CAM_RESULT (*toVideo)();
  CAM_RESULT (*live)(DARV_BITMAPINFOHEADER*, uint8_t*);  // a frame of live video
  CAM_RESULT (*full)(DARV_BITMAPINFOHEADER*, uint8_t*);  // a full frame
  SensorTime (*sensorLeast)();                           // at full frames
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
// Tarn's sensor keeps its exposure in lines across a decimation switch, so its time in
// milliseconds follows the line time: the switch to full frames is followed by the live
// exposure set again and, where that changed the sensor, by the frames exposed before it,
// as the capture does; the switch back gives live video its exposure again.
float g_tarnLiveMs = 0;
CAM_RESULT TarnDecimation(int decimation) {
  float before = 0;
  if (CAM_RESULT r = Tarn_GetExposureTime(&before, nullptr, nullptr); r != CAM_OK) return r;
  if (decimation == 1) g_tarnLiveMs = before;
  if (CAM_RESULT r = Tarn_SetDecimation(&decimation); r != CAM_OK) return r;
  float now = 0;
  if (CAM_RESULT r = Tarn_GetExposureTime(&now, nullptr, nullptr); r != CAM_OK) return r;
  if (now == g_tarnLiveMs) return CAM_OK;
  if (CAM_RESULT r = Tarn_SetExposureTime(&g_tarnLiveMs); r != CAM_OK) return r;
  std::vector<uint8_t> bits;
  for (int k = 0; decimation == 1 && k < 2; ++k)
    if (CAM_RESULT r = ReadOne(Tarn_GetBitmap, bits); r != CAM_OK) return r;
  return CAM_OK;
}
CAM_RESULT TarnFull() { return TarnDecimation(1); }
CAM_RESULT TarnVideo() { return TarnDecimation(2); }
// Live video's decimation at the sensor's power-on exposure, as the program opens it.
CAM_RESULT TarnLive() {
  const int d = 2;
  return Tarn_SetDecimation(&d);
}
CAM_RESULT Nothing() { return CAM_OK; }
CAM_RESULT WelkAtProgramExposure() { return Welk_SetExposureTime(&CMtCamera::kOpeningExposureMs); }
// The still at the live video's exposure, as the capture takes it.
CAM_RESULT QuorStillAtVideoExposure() {
  float ms = 0;
  if (CAM_RESULT r = Quor_GetVideoExposureTime(&ms, nullptr, nullptr); r != CAM_OK) return r;
  return Quor_SetStillExposureTime(&ms);
}

// The sensor at full frames: the exposure carried over from live video and the frame time.
SensorTime WelkLeast() {
  float ms = 0, max = 0;
  return Welk_GetExposureTime(&ms, nullptr, &max) == CAM_OK ? SensorLeast(1, ms, max)
                                                            : SensorTime{};
}
SensorTime TarnLeast() {
  float ms = 0, max = 0;
  return Tarn_GetExposureTime(&ms, nullptr, &max) == CAM_OK ? SensorLeast(1, ms, max)
                                                            : SensorTime{};
}
// The still's exposure for each field, and the field time.
SensorTime QuorLeast() {
  int model = 0, high = 0, low = 0;
  float still = 0, video = 0, fieldTime = 0;
  if (Quor_GetCameraID(&model, &high, &low) != CAM_OK ||
      Quor_GetStillExposureTime(&still, nullptr, nullptr) != CAM_OK ||
      Quor_GetVideoExposureTime(&video, nullptr, &fieldTime) != CAM_OK)
    return {};
  return SensorLeast(QuorFields(model), still, fieldTime);
}

void RunDriverPath(benchmark::State& state, DriverPath f) {
  if (f.initialize(0) != CAM_OK) {
    state.SkipWithError("no simulated camera (is the simulator plug-in built?)");
    return;
  }
  state.SetLabel(f.what);
  std::vector<uint8_t> bits;
  SensorTime sensor;
  double total = 0.0;
  bool ok = f.prepare() == CAM_OK && f.toFull() == CAM_OK;
  if (ok) sensor = f.sensorLeast();
  ok = ok && f.toVideo() == CAM_OK && ReadOne(f.live, bits) == CAM_OK;
  for (auto _ : state) {
    if (!ok) break;
    // Live video's state: the stream runs and a frame was just taken.
    ok = ReadOne(f.live, bits) == CAM_OK;
    const auto start = Clock::now();
    ok = ok && f.toFull() == CAM_OK && ReadOne(f.full, bits) == CAM_OK;
    const double seconds = Seconds(start, Clock::now());
    state.SetIterationTime(seconds);
    total += seconds;
    ok = ok && f.toVideo() == CAM_OK;
  }
  if (!ok) state.SkipWithError("the driver failed");
  else ReportSensorLeast(state, total, sensor);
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
  state.SetLabel("the capture command to the file, live video on");
  bool ok = view.WaitFrames(3);
  // The sensor at the capture's full frames: Welk and Tarn switch there and back for the
  // range; Quor's still runs at the live exposure, each field in a field time.
  float exposure = 0, min = 0, frameTime = 0;
  const bool quor = family == kFamilyQuor;
  ok = ok && (quor ? camera->GetExposure(&exposure, &min, &frameTime)
                   : camera->GetStillExposure(&min, &exposure, &frameTime)) == 1;
  const SensorTime sensor = SensorLeast(
      quor ? QuorFields(std::stoi(camera->GetModelText(), nullptr, 16)) : 1, exposure, frameTime);
  double total = 0.0;
  for (auto _ : state) {
    if (!ok || failed) break;
    // Live video runs again between captures.
    ok = view.WaitFrames(2);
    const auto start = Clock::now();
    const CaptureOutcome out = control.Capture(host, nullptr, calibration, 0);
    const double seconds = Seconds(start, Clock::now());
    state.SetIterationTime(seconds);
    total += seconds;
    ok = ok && out.captured && !out.savedPath.empty();
  }
  camera->StopPreview();
  if (!ok || failed) state.SkipWithError(("the capture failed " + host.failure).c_str());
  else ReportSensorLeast(state, total, sensor);
}

// The pair's name says what the reference is: "/ours" the capture, "/ref" the driver's path.
void Register(const char* name, int family, DriverPath path) {
  const std::string base = std::string("Capture_") + name;
  benchmark::RegisterBenchmark((base + "/ours").c_str(), RunOurs, family)
      ->UseManualTime()
      ->Iterations(kCaptures)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((base + "/ref").c_str(), RunDriverPath, path)
      ->UseManualTime()
      ->Iterations(kCaptures)
      ->Unit(benchmark::kMillisecond);
}

const bool kRegistered = [] {
  Register("Welk_2B3_vs_DriverPath", kFamilyWelk,
           DriverPath{"driver: frame format switch (with its wait), first full frame",
                      Welk_Initialize, Welk_Uninitialize, WelkAtProgramExposure, WelkFull,
                      WelkVideo, Welk_GetBitmap, Welk_GetBitmap, WelkLeast});
  Register(
      "Tarn_2A1_vs_DriverPath", kFamilyTarn,
      DriverPath{
          "driver: decimation switch (with its wait), live exposure set again, first full frame",
          Tarn_Initialize, Tarn_Uninitialize, TarnLive, TarnFull, TarnVideo, Tarn_GetBitmap,
          Tarn_GetBitmap, TarnLeast});
  Register("Quor_2C2_vs_DriverPath", kFamilyQuor,
           DriverPath{"driver: GetStillBitmap, the still and the restart of live video",
                      Quor_Initialize, Quor_Uninitialize, QuorStillAtVideoExposure, Nothing,
                      Nothing, Quor_GetVideoBitmap, Quor_GetStillBitmap, QuorLeast});
  return true;
}();

}  // namespace
}  // namespace tesk
