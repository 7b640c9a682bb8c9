#pragma once
// The camera of a data source: one camera of the family opened through the family's driver
// library while the source is enabled, the preview worker that draws live frames and runs
// the continuous auto exposure, the parameter operations behind the camera dialog, the
// binning choice, the preview geometry, white balance at a point and the averaged capture.
//
// Threads. The application's thread (transfers, captures) and the source's user-interface
// thread (dialogs) call the operations; the preview worker draws. The frame lock is held by
// the worker for each frame and by the callers around the exposure, white balance, binning,
// layout and capture operations and the frame sizes (the ...Locked forms run under it); the
// gain, gamma, saturation, contrast, flip and colour temperature operations call the driver
// without it, as the driver guards its own state. Flags the worker polls are atomic. Open
// and Close run on one thread; Close joins the worker before anything it uses goes.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_annotations.h"
#include "twain_source/camera_settings.h"
#include "twain_source/ds_device.h"
#include "twain_source/ds_driver.h"

namespace tesk::twain {

struct DsGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const DsGeometry&) const = default;
};

// The preview window as the camera sees it. Every call may come from any thread and
// returns at once (the window does its work on its own thread).
class PreviewOwner {
 public:
  virtual ~PreviewOwner() = default;
  virtual void ClientSize(int* width, int* height) const = 0;
  // New caption; the window is erased around the drawn image and repainted.
  virtual void LayoutChanged(const std::string& caption) = 0;
  // One frame (24-bit BGR, rows `stride` bytes apart, bottom-up: the first row in memory is
  // the picture's bottom), of which `source` (rows counted from the picture's top) is drawn
  // at `destination`. Called by the worker under the frame lock.
  virtual void Present(const uint8_t* bits, int width, int height, int64_t stride,
                       const DsGeometry& source, const DsGeometry& destination) = 0;
};

// Largest of the blue, green and red means of a 24-bit frame whose rows lie `stride` bytes
// apart; 255 for any other depth.
int FrameMean(const BITMAPINFOHEADER& header, const uint8_t* bits, int64_t stride);
// One step of the continuous auto exposure: the new exposure for a frame mean, or none when
// the mean is close enough to the goal.
std::optional<float> AutoExposureStep(int mean, int goal, float t, float min, float max,
                                      int lightSource);
// An exposure the dialog asks for, snapped to the mains period and clamped to the range.
float QuantiseExposure(float value, float min, float max, int lightSource);

class CDsCamera : public DsCamera {
 public:
  // `values` are the library-wide values; they outlive the camera.
  CDsCamera(const darv::DriverTable& driver, LibraryValues& values,
            std::filesystem::path settingsPath);
  ~CDsCamera() override;
  CDsCamera(const CDsCamera&) = delete;
  CDsCamera& operator=(const CDsCamera&) = delete;

  // DsCamera: the preview owner must be set before Open; Close saves the settings.
  bool Open(bool showPreview) override;
  void Close() override;
  bool IsOpen() const override { return m_open; }
  int FrameWidth() const override TESK_EXCLUDES(m_frameLock);
  int FrameHeight() const override TESK_EXCLUDES(m_frameLock);
  bool SnapFrame(BITMAPINFOHEADER* header, std::vector<uint8_t>* pixels) override;
  std::string WhyNotOpen() const override;

  void SetOwner(PreviewOwner* owner) TESK_EXCLUDES(m_frameLock);
  bool OpenCamera();
  void CloseCamera();

  void GetExposure(float* current, float* min = nullptr, float* max = nullptr)
      TESK_EXCLUDES(m_frameLock);
  void SetExposure(std::optional<float> value = std::nullopt) TESK_EXCLUDES(m_frameLock);
  enum class Param { GlobalGain, RedGain, GreenGain, BlueGain, Gamma, Saturation, Contrast };
  void Get(Param p, float* value, float* min = nullptr, float* max = nullptr);
  void Set(Param p, std::optional<float> value = std::nullopt);
  float Stored(Param p) const;
  // The user's flips, counted from the family's unflipped picture.
  void GetFlip(int* horizontal, int* vertical);
  void SetFlip(std::optional<int> horizontal, std::optional<int> vertical);
  void GetKelvinRange(float* min, float* max);
  void SetKelvin(std::optional<float> value = std::nullopt);
  float GetKelvin() const { return m_s.kelvin; }
  void SetKelvinOn(bool on);
  bool GetKelvinOn() const { return m_s.kelvinOn != 0; }
  int GetGoal() const TESK_EXCLUDES(m_frameLock);
  void SetGoal(int goal) TESK_EXCLUDES(m_frameLock);
  int GetLightSource() const TESK_EXCLUDES(m_frameLock);
  void SetLightSource(int value) TESK_EXCLUDES(m_frameLock);
  void SetContinuousAE(bool on);
  bool GetContinuousAE() const { return m_s.continuousAE != 0; }
  void WhiteBalance(const DARV_RECT& rect)
      TESK_EXCLUDES(m_frameLock);  // right and bottom exclusive
  void WhiteBalanceFull() TESK_EXCLUDES(m_frameLock);
  // A point of the window's client area; ignored outside the drawn image.
  void WhiteBalanceAt(int x, int y) TESK_EXCLUDES(m_frameLock);
  void SetBinning(std::optional<int> choice = std::nullopt) TESK_EXCLUDES(m_frameLock);
  int GetBinning() const { return m_s.binning; }
  void PreviewLayout(std::optional<int> zoomMode = std::nullopt) TESK_EXCLUDES(m_frameLock);
  int GetZoomMode() const { return m_s.zoomMode; }
  int GetAveraging() const { return m_s.averaging; }
  void SetAveraging(int n) { m_s.averaging = static_cast<uint8_t>(std::clamp(n, 1, 255)); }
  // Quor: 1 still, 0 video; the capture buttons set it.
  void SetCaptureMode(int mode) { m_captureMode = mode; }
  std::string GetCameraIdText();
  void ResetSettings() { m_s = DefaultSettings(m_traits.family); }
  void PushSettings();
  void ReadBackSettings();
  int GetImageWidth() const TESK_EXCLUDES(m_frameLock) { return FrameWidth(); }
  int GetImageHeight() const TESK_EXCLUDES(m_frameLock) { return FrameHeight(); }
  int StillWidth() const TESK_EXCLUDES(m_frameLock);
  int StillHeight() const TESK_EXCLUDES(m_frameLock);
  // Centre of the visible part in one-to-one mode, kept inside the image.
  void SetCentre(int x, int y) TESK_EXCLUDES(m_frameLock);
  void GetCentre(int* x, int* y) const TESK_EXCLUDES(m_frameLock);
  DsGeometry Destination() const TESK_EXCLUDES(m_frameLock);
  DsGeometry Source() const TESK_EXCLUDES(m_frameLock);
  const CameraSettings& settings() const { return m_s; }
  const DsFamilyTraits& traits() const { return m_traits; }
  bool SaveSettingsFile(std::string* why = nullptr) const TESK_EXCLUDES(m_frameLock);
  // Frames the worker has drawn since the camera opened.
  uint64_t FramesDrawn() const { return m_framesDrawn; }

 private:
  void PreviewThread() TESK_EXCLUDES(m_frameLock);
  void AutoExposureStepLocked(const BITMAPINFOHEADER& header) TESK_REQUIRES(m_frameLock);
  void GetExposureLocked(float* current, float* min, float* max) TESK_REQUIRES(m_frameLock);
  void SetExposureLocked(std::optional<float> value) TESK_REQUIRES(m_frameLock);
  // The drawn rectangles for the frame size and zoom; false (nothing laid out) without a
  // frame. *caption gets the window's new caption, for the owner once the lock is free.
  bool PreviewLayoutLocked(std::optional<int> zoomMode, std::string* caption)
      TESK_REQUIRES(m_frameLock);
  // The same after a new binning; false also for a family without binning.
  bool SetBinningLocked(std::optional<int> choice, std::string* caption) TESK_REQUIRES(m_frameLock);
  bool SnapAveraged(BITMAPINFOHEADER* header, std::vector<uint8_t>* pixels)
      TESK_EXCLUDES(m_frameLock);
  bool SnapQuor(BITMAPINFOHEADER* header, std::vector<uint8_t>* pixels) TESK_EXCLUDES(m_frameLock);
  int64_t Stride(int width) const { return (static_cast<int64_t>(width) * 3 + 3) & ~int64_t{3}; }

  const darv::DriverTable& m_driver;
  CAM_RESULT m_openResult = CAM_OK;  // of the last Initialize
  const DsFamilyTraits& m_traits;
  mutable Mutex m_frameLock;
  LibraryValues& m_values TESK_GUARDED_BY(m_frameLock);  // the worker writes the exposure
  const std::filesystem::path m_settingsPath;
  PreviewOwner* m_owner TESK_GUARDED_BY(m_frameLock) = nullptr;  // the worker draws into it
  CameraSettings m_s;
  bool m_open = false;

  std::thread m_worker;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_aeRequest{false};
  std::atomic<uint64_t> m_framesDrawn{0};
  std::atomic<int> m_captureMode{1};

  // The exposure range as GetExposure last read it (at open and after each binning): the
  // worker's correcting steps clamp to it without reading it, since a range read may
  // program probe exposures into the running sensor, whose frames would reach the preview.
  float m_exposureMin TESK_GUARDED_BY(m_frameLock) = 0;
  float m_exposureMax TESK_GUARDED_BY(m_frameLock) = 0;
  BITMAPINFOHEADER m_header TESK_GUARDED_BY(m_frameLock) = {};
  std::vector<uint8_t> m_preview TESK_GUARDED_BY(m_frameLock);
  int m_width TESK_GUARDED_BY(m_frameLock) = 0;
  int m_height TESK_GUARDED_BY(m_frameLock) = 0;
  int m_stillWidth TESK_GUARDED_BY(m_frameLock) = 0;
  int m_stillHeight TESK_GUARDED_BY(m_frameLock) = 0;
  int m_centreX TESK_GUARDED_BY(m_frameLock) = 0;
  int m_centreY TESK_GUARDED_BY(m_frameLock) = 0;
  DsGeometry m_dst TESK_GUARDED_BY(m_frameLock);
  DsGeometry m_src TESK_GUARDED_BY(m_frameLock);
};

}  // namespace tesk::twain
