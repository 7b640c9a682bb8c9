#pragma once
// The main program's camera: one abstract class over the three driver families, holding
// the parameter cache, the display geometry of live video, the live state shared with the
// preview thread, and the captures. The family classes (camera_families.h, private to
// camera/) bind it to their driver table; users make cameras through the functions below.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera_frame.h"
#include "camera/driver_table.h"
#include "platform/camera_access.h"
#include "platform/thread_annotations.h"
#include "platform/win_types.h"

class QImage;

namespace tesk {

class CDisplayRenderer;
class CHistogramImage;
class CCameraPreset;

// Messages of the camera towards the windows, under their own numbers.
inline constexpr int WM_USER = 0x0400;
inline constexpr int WM_CAMERA_ERROR = WM_USER + 203;
inline constexpr int WM_CAMERA_VALUE = WM_USER + 205;
// wParam of WM_CAMERA_VALUE.
inline constexpr int kCameraValueExposure = 0;
inline constexpr int kCameraValueFocus = 1;

// Family type codes.
inline constexpr int kFamilyTarn = 61;
inline constexpr int kFamilyWelk = 62;
inline constexpr int kFamilyQuor = 63;

// What the camera needs of the view that shows its live video.
class ICameraView {
 public:
  virtual ~ICameraView() = default;
  // User-interface thread.
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  virtual void Repaint(bool erase) = 0;
  // Preview thread. Neither may wait for the user interface: a frame replaces one the view
  // has not painted yet, and a value is posted.
  virtual void PresentFrame(const QImage& frame, const RECT& displayRect) = 0;
  virtual void PostCameraValue(int wParam, int lParam) = 0;
};

// WM_CAMERA_ERROR: the camera that failed, so that a late report never closes a newer one.
struct CameraErrorEvent {
  uint64_t cameraId = 0;
  std::string operation;  // diagnostic label
};
// Called on the thread that found the failure; it posts and returns.
using CameraErrorHandler = std::function<void(const CameraErrorEvent&)>;

// A camera parameter: empty (not available) when max equals min.
struct ParamRange {
  float max = 0.0f;
  float min = 0.0f;
  float value = 0.0f;
  bool Empty() const { return !(max > min); }
};

struct DisplayRect {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool operator==(const DisplayRect&) const = default;
};

// CaptureFullField's request from the capture options.
struct CaptureRequest {
  int* factor = nullptr;  // out: the binning the frame was made with
  float exposure = 0.0f;  // ms
  int resetGain = 0;
  int enable = 0;
};

// The live state shared by the open camera and its preview thread. The flags and the
// switches are atomics that either thread reads at any time; everything else belongs to
// whoever holds the frame lock, which the preview thread takes for each frame and the
// camera for each display change, exposure change and capture.
struct CameraLiveState {
  // Not recursive: a camera call that needs the lock where its caller already holds it
  // has a body of its own that requires it (SetExposureHeld).
  mutable Mutex frameLock;
  std::atomic<int> open{0};
  std::atomic<int> running{0};
  std::atomic<int> geometryChanged{0};
  DisplayRect display TESK_GUARDED_BY(frameLock);
  RECT source TESK_GUARDED_BY(frameLock);
  // The pointer and the bytes: the preview reads into it, every capture too.
  std::unique_ptr<CCameraFrame> frameBuffer TESK_GUARDED_BY(frameLock);
  int64_t frameBytes TESK_GUARDED_BY(frameLock) = 0;
  std::atomic<int> framesCounted{0};
  int frameCounter TESK_GUARDED_BY(frameLock) = 0;  // preview thread
  std::atomic<int> autoExposureTarget{155};
  // The exposure range continuous auto exposure clamps to, read at open and at each video
  // format change, never by a correcting step: reading it may program probe exposures
  // into the running sensor, whose fields would reach the view.
  std::atomic<float> exposureMin{0.0f};
  std::atomic<float> exposureMax{0.0f};
  std::atomic<int> mainsCopy{60};
  std::atomic<int> continuousAutoExposure{0};
  std::atomic<int> crosshair{0};
  std::atomic<int> overlayInPreview{0};
  std::atomic<int> overlayOnCapture{0};
  std::atomic<int> overlayPosition{0};
  std::shared_ptr<const OverlayBitmap> overlays[2] TESK_GUARDED_BY(frameLock);  // full, half
  uint8_t crossColour[4] TESK_GUARDED_BY(frameLock) = {0, 0, 0, 0};
  // Changed only under the frame lock once preview may run: by the owner, or by the
  // preview thread switching a capture's stream back to video frames.
  FrameFormat frameFormat{};
  // A capture left the stream at full frames for the preview thread to switch back before
  // its next frame (live video runs), or for the owner's next call that needs video frames.
  bool videoSwitchPending TESK_GUARDED_BY(frameLock) = false;
  std::atomic<int> videoFormatMode{0};
};

// Threads. The camera is used from one thread at a time, its owner's (the user
// interface's: whoever opened it); every public call below is the owner's unless it says
// otherwise. Besides it runs the preview thread (PreviewLoop), which touches only the live
// state, the renderer, the driver's frame and configuration calls and the error report.
// The owner's calls that meet the preview take the frame lock; IsOpen, IsPreviewRunning,
// GetCameraId and the error report may be used from any thread.
class CEzUsbCamera {
 public:
  virtual ~CEzUsbCamera();
  CEzUsbCamera(const CEzUsbCamera&) = delete;
  CEzUsbCamera& operator=(const CEzUsbCamera&) = delete;

  virtual int GetFamilyType() const = 0;
  // 0 = the first camera of the family that opens, n = the camera listed with number n.
  virtual int Open(int deviceNumber);
  int IsOpen() const { return m_live.open.load(); }

  virtual void SetFrameFormat(int mode);
  int SetLUT(float x1, float y1, float x2, float y2);
  void FitDisplay(ICameraView& view) TESK_EXCLUDES(m_live.frameLock);
  void SetDisplayROI(ICameraView& view, int fit, int centreX, int centreY)
      TESK_EXCLUDES(m_live.frameLock);
  // A view starts (or moves) live video; null stops it. The preview thread borrows the
  // view from here until StopPreview, the next StartPreview or Close returns (each joins
  // the thread first), so a view must stop the preview before it is destroyed.
  void StartPreviewFit(ICameraView* view) TESK_EXCLUDES(m_previewControl, m_live.frameLock);
  void StartPreview(ICameraView* view, int fit, int centreX, int centreY)
      TESK_EXCLUDES(m_previewControl, m_live.frameLock);
  void StopPreview() TESK_EXCLUDES(m_previewControl, m_live.frameLock);
  int IsPreviewRunning() const { return m_live.running.load(); }
  int GetRotation(int* degrees) const;
  int SetRotation(int* degrees);
  int ApplyFlip();
  virtual int SetFrameMode(int* mode) TESK_EXCLUDES(m_live.frameLock);
  virtual int GetFrameMode(int* mode);

  int GetKelvin(float* value, float* min = nullptr, float* max = nullptr) const;
  int SetKelvin(float* value);
  int GetFlatField() const { return m_flatField; }
  int SetFlatField(int flag) TESK_EXCLUDES(m_live.frameLock);
  int GetHue(float* value, float* min = nullptr, float* max = nullptr) const;
  int SetHue(float* value);
  int GetSaturation(float* value, float* min = nullptr, float* max = nullptr) const;
  int SetSaturation(float* value);
  int GetContrast(float* value, float* min = nullptr, float* max = nullptr) const;
  int SetContrast(float* value);
  int GetGain(float* value, float* min = nullptr, float* max = nullptr) const;
  int SetGain(float* value);
  int GetExposure(float* value, float* min = nullptr, float* max = nullptr)
      TESK_EXCLUDES(m_live.frameLock);
  int SetExposure(float* value) TESK_EXCLUDES(m_live.frameLock);
  int GetGamma(float* value, float* min = nullptr, float* max = nullptr) const;
  int SetGamma(float* value);
  int GetRedGain(float* value, float* min = nullptr, float* max = nullptr) const;
  int SetRedGain(float* value);
  int GetBlueGain(float* value, float* min = nullptr, float* max = nullptr) const;
  int SetBlueGain(float* value);
  int GetGreenGain(float* value, float* min = nullptr, float* max = nullptr) const;
  int SetGreenGain(float* value);
  int GetFrameRate(float* fps);
  // histogram may be null: the values without counting the frame.
  int GetFrameStatistics(CHistogramImage* histogram, float* fps, float* exposure, float* gain,
                         int* videoWidth, int* videoHeight, int* frameWidth, int* frameHeight,
                         int* regionX, int* regionY) TESK_EXCLUDES(m_live.frameLock);
  void CreateFlatField(int create) TESK_EXCLUDES(m_live.frameLock);
  // A stored flat-field model (from a preset); refused unless it has the size the open
  // camera's driver expects.
  int ImportFlatFieldModel(const uint8_t* model, size_t size);
  const std::vector<uint8_t>& GetFlatFieldModel() const { return m_flatFieldModel; }
  int GetMainsFrequency(int* frequency) const;
  int SetMainsFrequency(int frequency) TESK_EXCLUDES(m_live.frameLock);
  // The region's rows count from the bottom of the picture, in the driver's row order (as
  // the view's area clicks give them).
  void WhiteBalance(const RECT& region) TESK_EXCLUDES(m_live.frameLock);
  void AutoExposure(const RECT& region) TESK_EXCLUDES(m_live.frameLock);
  virtual int GetStillExposure(float* min, float* value, float* max)
      TESK_EXCLUDES(m_live.frameLock);
  virtual int SetStillExposure(float* exposure);

  virtual std::unique_ptr<CCameraFrame> Acquire(int binning, int frames)
      TESK_EXCLUDES(m_live.frameLock);
  virtual std::unique_ptr<CCameraFrame> SnapshotAveraged() TESK_EXCLUDES(m_live.frameLock);
  std::unique_ptr<CCameraFrame> SnapshotView(int* factor) TESK_EXCLUDES(m_live.frameLock);
  virtual std::unique_ptr<CCameraFrame> CaptureFullField(const CaptureRequest& request)
      TESK_EXCLUDES(m_live.frameLock);

  // 1 without effect for another model's preset; otherwise the driver's flip result, or 0
  // when the camera is not open. ApplyPreset takes the frame lock for the exposure step
  // alone, ApplyPresetLocked holds it for every step.
  int ApplyPreset(const CCameraPreset& preset) TESK_EXCLUDES(m_live.frameLock);
  void ApplyPresetLocked(const CCameraPreset& preset) TESK_EXCLUDES(m_live.frameLock);

  // The bands of a client area around the display rectangle that have a size, for the view
  // to fill with white.
  std::vector<RECT> OutsideVideoBands(int clientWidth, int clientHeight)
      TESK_EXCLUDES(m_live.frameLock);

  int GetRotatedWidth() const;
  int GetRotatedHeight() const;
  void MapPointToSensor(int point[2]) const;
  int SetSourceRect(const RECT& displayRegion) TESK_EXCLUDES(m_live.frameLock);
  void GetAutoExposureOffset(int* offset) const { *offset = m_autoExposureOffset; }
  void SetAutoExposureOffset(int* offset);
  void SetContinuousAutoExposure(int on);
  void SetOverlayOptions(int crosshair, int inPreview, int onCapture, int position);
  // The overlay dialog keeps making bitmaps; the camera shares them and lets the old ones go
  // only after it has left the frame lock.
  void SetOverlayBitmaps(std::shared_ptr<const OverlayBitmap> full,
                         std::shared_ptr<const OverlayBitmap> half) TESK_EXCLUDES(m_live.frameLock);

  // Members the panels and presets read and write.
  const std::string& GetLabel() const { return m_label; }
  const std::string& GetModelText() const { return m_modelText; }
  uint64_t GetCameraId() const { return m_cameraId; }
  int GetVideoWidth() const { return m_videoWidth; }
  int GetVideoHeight() const { return m_videoHeight; }
  int GetVideoFormatMode() const { return m_videoFormatMode; }
  int GetColorFlag() const { return m_colorFlag; }
  int GetAveraging() const { return m_averaging; }
  int SetAveraging(int frames);  // 1, 2, 4 or 8
  int GetBinning() const { return m_binning; }
  int SetBinning(int factor);  // 1..4
  void SetMirror(int x, int y) { m_mirrorX = x ? 1 : 0; m_mirrorY = y ? 1 : 0; }
  int GetMirrorX() const { return m_mirrorX; }
  int GetMirrorY() const { return m_mirrorY; }
  int GetContinuousAutoExposure() const { return m_continuousAutoExposure; }
  int64_t GetFrameBytes() const TESK_EXCLUDES(m_live.frameLock);
  size_t GetFrameBufferSize() const TESK_EXCLUDES(m_live.frameLock);
  DisplayRect GetDisplayRect() const TESK_EXCLUDES(m_live.frameLock);
  RECT GetSourceRegion() const TESK_EXCLUDES(m_live.frameLock);
  void GetRegionOrigin(int* x, int* y) const TESK_EXCLUDES(m_live.frameLock);
  int GetMinRegionWidth() const { return m_minRegionWidth; }
  int GetMinRegionHeight() const { return m_minRegionHeight; }

  // Any thread; the handler runs on the thread that found the failure.
  void SetErrorHandler(CameraErrorHandler handler) TESK_EXCLUDES(m_errorLock);
  // The wait of the driver protocol after Initialize.
  void SetSettleTimes(std::chrono::milliseconds afterOpen);

 protected:
  explicit CEzUsbCamera(const DriverTable& driver);

  // Family hooks.
  virtual void SelectVideoFormatAtOpen() = 0;
  // The readers and DriverGetExposure/DriverSetExposure are called by the preview thread
  // too: they use the driver table alone.
  virtual DarvGetBitmapFn* VideoReader() const { return m_driver.GetBitmap; }     // preview
  virtual DarvGetBitmapFn* SnapshotReader() const { return m_driver.GetBitmap; }  // snapshots
  virtual DarvGetBitmapFn* FullReader() const { return m_driver.GetBitmap; }      // Acquire

  virtual int64_t FrameBytesFor(int width, int height) const { return 12 * int64_t(width) * height; }
  // A capture changes the format between two preview frames (families whose full frames
  // are a stream format of their own).
  virtual void SwitchToFullFrames() TESK_REQUIRES(m_live.frameLock) {}
  virtual void SwitchToVideoFrames() TESK_REQUIRES(m_live.frameLock) {}
  virtual bool SwitchesForFullFrames() const { return false; }
  // The switches as the captures make them: the exposure the sensor runs live video with
  // is noted first; full frames are taken at it and live video gets it back, wherever a
  // switch did not keep it. True when the full frames' exposure was set again: the frames
  // already under way were exposed, at least in part, the old way.
  bool EnterFullFrames() TESK_REQUIRES(m_live.frameLock);
  void ReturnToVideoFrames() TESK_REQUIRES(m_live.frameLock);
  // Gives the sensor the noted live exposure where it runs with another; true when that
  // changed what it runs with.
  bool RestateVideoExposure() TESK_REQUIRES(m_live.frameLock);
  // Reads the frames under way when settings changed (`failure` names a failed read); false
  // when the camera failed.
  bool PassOverFramesBeforeNewSettings(const char* failure) TESK_REQUIRES(m_live.frameLock);
  // The end of a capture's full frames. With live video the preview thread switches back
  // before its next frame, while the capture's caller goes on with the picture: the
  // restart of the video stream (a stop that waits for the full frame being read, the
  // sensor's restart) is no part of the capture. Without it the switch is made at once.
  void LeaveFullFrames() TESK_REQUIRES(m_live.frameLock);
  // Makes a switch back left for the preview; every call that needs video frames (or
  // switches to full frames itself) starts with it.
  void FinishVideoSwitch() TESK_REQUIRES(m_live.frameLock);
  virtual CAM_RESULT DriverGetExposure(float* value, float* min, float* max);
  virtual CAM_RESULT DriverSetExposure(const float* value);
  virtual bool HasGreenGain() const { return true; }
  virtual bool RereadsExposure() const { return true; }
  virtual bool DrawsOverlay() const { return false; }
  virtual bool SnapshotCopiesWholeBuffer() const { return false; }
  virtual void ReadRangesAtOpen();
  virtual void SetDefaultsAtOpen() {}

  // Stops preview, releases the buffers and closes the driver. Every family destructor
  // calls it first, while the family's overrides still exist for the preview thread.
  void Close() TESK_EXCLUDES(m_previewControl, m_live.frameLock);

  // Configuration calls go one at a time, from whichever thread (the owner's, with or
  // without the frame lock, and the preview's continuous auto exposure).
  template <typename Fn, typename... Args>
  CAM_RESULT Config(Fn* fn, Args... args) TESK_EXCLUDES(m_configLock) {
    MutexLock lock(m_configLock);
    return CallDriver(fn, args...);
  }
  // Reads a frame into the frame buffer: header at offset 14 with a positive height,
  // pixels at 54. A frame that would not fit the buffer is refused before it is read.
  CAM_RESULT ReadFrame(DarvGetBitmapFn* reader) TESK_REQUIRES(m_live.frameLock);
  CAM_RESULT ReadHeader(DarvGetBitmapFn* reader, BITMAPINFOHEADER* header);
  // Averages n frames in the accumulation buffer; false when a read failed (reported once).
  bool AverageFrames(DarvGetBitmapFn* reader, int n, const char* firstName, const char* moreName)
      TESK_REQUIRES(m_live.frameLock);
  void StampCaptureOverlay(int index) TESK_REQUIRES(m_live.frameLock);
  std::unique_ptr<CCameraFrame> CopyWholeBuffer() const TESK_REQUIRES(m_live.frameLock);
  std::unique_ptr<CCameraFrame> FinishCapture(std::unique_ptr<CCameraFrame> copy, int binning);
  // Any thread; reports the first failure of this camera only.
  void ReportCameraError(const char* operation) TESK_EXCLUDES(m_errorLock);
  int SetRange(ParamRange& range, float* value, DarvSetFloatFn* setter);
  static int GetRange(const ParamRange& range, float* value, float* min, float* max);
  void ReadRange(DarvGetFloatFn* getter, ParamRange& range);
  // Reads the driver's exposure and range into the cache and, for the preview's continuous
  // auto exposure, the live state's range.
  void RereadExposure();
  // Called after a setter leaves the frame lock. The lock is not fair: the preview
  // thread, blocked on the lock while the setter held it, would often lose it again to
  // the caller's next locked call; a millisecond away lets it take the lock and show a
  // frame between the steps of a dialog or a preset.
  static void SleepAfterLock();
  // GetExposure for a caller that holds the frame lock already.
  int GetExposureHeld(float* value, float* min = nullptr, float* max = nullptr)
      TESK_REQUIRES(m_live.frameLock);
  // SetExposure for a caller that holds the frame lock already.
  int SetExposureHeld(float* value) TESK_REQUIRES(m_live.frameLock);
  // The presets' steps before and after the exposure, and the exposure it asks for
  // (false: none).
  void ApplyPresetModes(const CCameraPreset& preset);
  bool PresetExposure(const CCameraPreset& preset, float* exposure) const;
  int ApplyPresetValues(const CCameraPreset& preset);
  RECT MapRegion(const RECT& region) const;
  // The flips the driver is given: the mirror flags on top of the unflipped picture's.
  int DriverFlipX() const { return m_mirrorX != m_driver.Unflipped().horizontal; }
  int DriverFlipY() const { return m_mirrorY != m_driver.Unflipped().vertical; }
  // The source region for a region of the displayed picture (SetSourceRect).
  RECT SourceRectFor(const RECT& displayRegion) const;
  // Reprograms the video format under the frame lock and re-reads the video size.
  void ChangeVideoFormat(const std::function<void()>& program) TESK_EXCLUDES(m_live.frameLock);
  void StopThread() TESK_REQUIRES(m_previewControl) TESK_EXCLUDES(m_live.frameLock);
  // The preview thread's body; view is borrowed as StartPreview states.
  void PreviewLoop(ICameraView* view) TESK_EXCLUDES(m_live.frameLock);
  // The preview thread's pause after each frame, outside the frame lock: the owner's
  // calls meet live video here (tests hold the thread here to order the two).
  virtual void BetweenPreviewFrames() TESK_EXCLUDES(m_live.frameLock) { SleepAfterLock(); }
  void ContinuousAutoExposureStep(ICameraView* view, const BITMAPINFOHEADER& header,
                                  const uint8_t* pixels) TESK_REQUIRES(m_live.frameLock);

  // Set at construction, then only read (by both threads).
  const DriverTable& m_driver;
  const uint64_t m_cameraId;

  // Lock order: m_previewControl, then the frame lock, then m_configLock; m_errorLock is
  // taken alone.
  // Serialises the configuration calls to the driver; guards no member.
  mutable Mutex m_configLock;
  CameraLiveState m_live;
  // Start and stop of live video; the preview thread never takes it, so a stop may join
  // the thread while holding it.
  Mutex m_previewControl;
  std::thread m_previewThread TESK_GUARDED_BY(m_previewControl);
  Mutex m_errorLock;
  CameraErrorHandler m_errorHandler TESK_GUARDED_BY(m_errorLock);
  std::atomic<bool> m_errorReported{false};
  // The preview thread's drawing state, prepared and used under the frame lock.
  const std::unique_ptr<CDisplayRenderer> m_renderer TESK_PT_GUARDED_BY(m_live.frameLock);
  // The 16-bit sums of the captures.
  std::vector<uint16_t> m_accumulation TESK_GUARDED_BY(m_live.frameLock);
  // The live video's exposure while a capture runs at full frames (EnterFullFrames).
  bool m_videoExposureNoted TESK_GUARDED_BY(m_live.frameLock) = false;
  float m_videoExposure TESK_GUARDED_BY(m_live.frameLock) = 0.0f;
  // Written with the display rectangle, which they follow.
  int m_regionX TESK_GUARDED_BY(m_live.frameLock) = 0;
  int m_regionY TESK_GUARDED_BY(m_live.frameLock) = 0;

  // Everything below is the owner's: the preview thread never reads it (it has its own
  // copies in the live state), so the owner needs no lock for it. Some of it is written
  // under the frame lock only because the step that writes it must not meet a frame.
  bool m_initialized = false;
  std::chrono::milliseconds m_openSettle{100};
  int64_t m_lastTick = -1;
  std::string m_label;
  std::string m_modelText;
  int m_videoWidth = 0;
  int m_videoHeight = 0;
  int m_minRegionWidth = 0;
  int m_minRegionHeight = 0;
  int m_videoFormatMode = 0;
  ParamRange m_exposure, m_gamma, m_gain, m_saturation, m_hue, m_contrast;
  ParamRange m_redGain, m_greenGain, m_blueGain, m_kelvin;
  int m_averaging = 1;
  int m_binning = 1;
  int m_rotation = 0;
  int m_mirrorX = 0;
  int m_mirrorY = 0;
  int m_autoExposureOffset = 0;
  int m_flatField = 0;
  int m_continuousAutoExposure = 0;
  int m_colorFlag = 1;
  int m_mainsFrequency = 0;
  std::vector<uint8_t> m_flatFieldModel;
};

// One connected camera as the selection dialog lists it.
struct CameraListRow {
  int type = 0;  // kFamilyQuor, kFamilyWelk, kFamilyTarn
  int deviceNumber = 0;
  std::string model;
  int inUse = 0;
  bool operator==(const CameraListRow&) const = default;
};

// Welk, then Tarn, then Quor: the first camera that opens, or null.
std::unique_ptr<CEzUsbCamera> OpenFirstCamera(const CameraDrivers& drivers);
// A camera of the family type code, opened; null for an unknown code or a failed open.
std::unique_ptr<CEzUsbCamera> CreateCamera(int type, int deviceNumber, const CameraDrivers& drivers);
// Every connected camera, Quor rows first, then Welk, then Tarn.
std::vector<CameraListRow> EnumerateCameras(const CameraDrivers& drivers);
// After no camera opened: why, in the texts given (none found; found but not allowed, in
// use by another program, or failing).
std::string WhyNoCamera(const CameraDrivers& drivers, const CameraAccessTexts& texts);

}  // namespace tesk
