#pragma once
// The main program's camera: one abstract class over the three driver families, holding
// the parameter cache, the display geometry of live video, the live state shared with the
// preview thread, and the captures. The family classes bind it to their driver table.
#include <QImage>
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
#include "camera/display_renderer.h"
#include "camera/driver_table.h"
#include "platform/win_types.h"

namespace tesk {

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

// The live state shared by the open camera and its preview thread. Flags are atomics; the
// rectangles, the frame buffer and the overlay bitmaps belong to whoever holds the frame
// lock.
struct CameraLiveState {
  std::recursive_mutex frameLock;
  std::atomic<int> open{0};
  std::atomic<int> running{0};
  std::atomic<int> geometryChanged{0};
  DisplayRect display;
  RECT source;
  std::unique_ptr<CCameraFrame> frameBuffer;
  int64_t frameBytes = 0;
  std::atomic<int> framesCounted{0};
  int frameCounter = 0;  // preview thread only
  std::atomic<int> autoExposureTarget{155};
  std::atomic<int> mainsCopy{60};
  std::atomic<int> continuousAutoExposure{0};
  std::atomic<int> crosshair{0};
  std::atomic<int> overlayInPreview{0};
  std::atomic<int> overlayOnCapture{0};
  std::atomic<int> overlayPosition{0};
  std::shared_ptr<const OverlayBitmap> overlays[2];  // full size, half size
  uint8_t crossColour[4] = {0, 0, 0, 0};
  FrameFormat frameFormat{};
  std::atomic<int> videoFormatMode{0};
};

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
  void FitDisplay(ICameraView& view);
  void SetDisplayROI(ICameraView& view, int fit, int centreX, int centreY);
  // A view starts (or moves) live video; null stops it. The preview thread borrows the
  // view from here until StopPreview, the next StartPreview or Close returns (each joins
  // the thread first), so a view must stop the preview before it is destroyed.
  void StartPreviewFit(ICameraView* view);
  void StartPreview(ICameraView* view, int fit, int centreX, int centreY);
  void StopPreview();
  int IsPreviewRunning() const { return m_live.running.load(); }
  int GetRotation(int* degrees) const;
  int SetRotation(int* degrees);
  int ApplyFlip();
  virtual int SetFrameMode(int* mode);
  virtual int GetFrameMode(int* mode);

  int GetKelvin(float* value, float* min = nullptr, float* max = nullptr) const;
  int SetKelvin(float* value);
  int GetFlatField() const { return m_flatField; }
  int SetFlatField(int flag);
  int GetHue(float* value, float* min = nullptr, float* max = nullptr) const;
  int SetHue(float* value);
  int GetSaturation(float* value, float* min = nullptr, float* max = nullptr) const;
  int SetSaturation(float* value);
  int GetContrast(float* value, float* min = nullptr, float* max = nullptr) const;
  int SetContrast(float* value);
  int GetGain(float* value, float* min = nullptr, float* max = nullptr) const;
  int SetGain(float* value);
  int GetExposure(float* value, float* min = nullptr, float* max = nullptr);
  int SetExposure(float* value);
  int GetGamma(float* value, float* min = nullptr, float* max = nullptr) const;
  int SetGamma(float* value);
  int GetRedGain(float* value, float* min = nullptr, float* max = nullptr) const;
  int SetRedGain(float* value);
  int GetBlueGain(float* value, float* min = nullptr, float* max = nullptr) const;
  int SetBlueGain(float* value);
  int GetGreenGain(float* value, float* min = nullptr, float* max = nullptr) const;
  int SetGreenGain(float* value);
  int GetFrameRate(float* fps);
  int GetFrameStatistics(CHistogramImage* histogram, float* fps, float* exposure, float* gain,
                         int* videoWidth, int* videoHeight, int* frameWidth, int* frameHeight,
                         int* regionX, int* regionY);
  void CreateFlatField(int create);
  // A stored flat-field model (from a preset); refused unless it has the size the open
  // camera's driver expects.
  int ImportFlatFieldModel(const uint8_t* model, size_t size);
  const std::vector<uint8_t>& GetFlatFieldModel() const { return m_flatFieldModel; }
  int GetMainsFrequency(int* frequency) const;
  int SetMainsFrequency(int frequency);
  void WhiteBalance(const RECT& region);
  void AutoExposure(const RECT& region);
  virtual int GetStillExposure(float* min, float* value, float* max);
  virtual int SetStillExposure(float* exposure);

  virtual std::unique_ptr<CCameraFrame> Acquire(int binning, int frames);
  virtual std::unique_ptr<CCameraFrame> SnapshotAveraged();
  std::unique_ptr<CCameraFrame> SnapshotView(int* factor);
  virtual std::unique_ptr<CCameraFrame> CaptureFullField(const CaptureRequest& request);

  // 1 without effect for another model's preset; otherwise the driver's flip result, or 0
  // when the camera is not open.
  int ApplyPreset(const CCameraPreset& preset);
  void ApplyPresetLocked(const CCameraPreset& preset);

  // The bands of a client area around the display rectangle that have a size, for the view
  // to fill with white.
  std::vector<RECT> OutsideVideoBands(int clientWidth, int clientHeight);

  int GetRotatedWidth() const;
  int GetRotatedHeight() const;
  void MapPointToSensor(int point[2]) const;
  int SetSourceRect(const RECT& displayRegion);
  void GetAutoExposureOffset(int* offset) const { *offset = m_autoExposureOffset; }
  void SetAutoExposureOffset(int* offset);
  void SetContinuousAutoExposure(int on);
  void SetOverlayOptions(int crosshair, int inPreview, int onCapture, int position);
  // The overlay dialog keeps making bitmaps; the camera shares them and lets the old ones go
  // only after it has left the frame lock.
  void SetOverlayBitmaps(std::shared_ptr<const OverlayBitmap> full,
                         std::shared_ptr<const OverlayBitmap> half);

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
  int64_t GetFrameBytes() const { return m_live.frameBytes; }
  size_t GetFrameBufferSize() const { return m_live.frameBuffer ? m_live.frameBuffer->Size() : 0; }
  DisplayRect GetDisplayRect();
  RECT GetSourceRegion();
  void GetRegionOrigin(int* x, int* y) const { *x = m_regionX; *y = m_regionY; }
  int GetMinRegionWidth() const { return m_minRegionWidth; }
  int GetMinRegionHeight() const { return m_minRegionHeight; }

  void SetErrorHandler(CameraErrorHandler handler);
  // Waits of the driver protocol: after Initialize and before a full-field capture.
  void SetSettleTimes(std::chrono::milliseconds afterOpen, std::chrono::milliseconds beforeCapture);

 protected:
  explicit CEzUsbCamera(const DriverTable& driver);

  // Family hooks.
  virtual void SelectVideoFormatAtOpen() = 0;
  virtual DarvGetBitmapFn* VideoReader() const { return m_driver.GetBitmap; }     // preview
  virtual DarvGetBitmapFn* SnapshotReader() const { return m_driver.GetBitmap; }  // snapshots
  virtual DarvGetBitmapFn* FullReader() const { return m_driver.GetBitmap; }      // Acquire

  virtual int64_t FrameBytesFor(int width, int height) const { return 12 * int64_t(width) * height; }
  virtual void SwitchToFullFrames() {}
  virtual void SwitchToVideoFrames() {}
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
  void Close();

  // Configuration calls go one at a time, from whichever thread.
  template <typename Fn, typename... Args>
  CAM_RESULT Config(Fn* fn, Args... args) {
    std::lock_guard lock(m_configLock);
    return CallDriver(fn, args...);
  }
  // Reads a frame into the frame buffer: header at offset 14 with a positive height,
  // pixels at 54. A frame that would not fit the buffer is refused before it is read.
  CAM_RESULT ReadFrame(DarvGetBitmapFn* reader);
  CAM_RESULT ReadHeader(DarvGetBitmapFn* reader, BITMAPINFOHEADER* header);
  // Averages n frames in the accumulation buffer; false when a read failed (reported once).
  bool AverageFrames(DarvGetBitmapFn* reader, int n, const char* firstName, const char* moreName);
  void StampCaptureOverlay(int index);
  std::unique_ptr<CCameraFrame> CopyWholeBuffer() const;
  std::unique_ptr<CCameraFrame> FinishCapture(std::unique_ptr<CCameraFrame> copy, int binning);
  void ReportCameraError(const char* operation);
  int SetRange(ParamRange& range, float* value, DarvSetFloatFn* setter);
  static int GetRange(const ParamRange& range, float* value, float* min, float* max);
  void ReadRange(DarvGetFloatFn* getter, ParamRange& range);
  // Called after a setter leaves the frame lock. std::mutex is not fair: the preview
  // thread, blocked on the lock while the setter held it, would often lose it again to
  // the caller's next locked call; a millisecond away lets it take the lock and show a
  // frame between the steps of a dialog or a preset.
  static void SleepAfterLock();
  RECT MapRegion(const RECT& region) const;
  // Reprograms the video format under the frame lock and re-reads the video size.
  void ChangeVideoFormat(const std::function<void()>& program);
  void StopThread();
  // The preview thread's body; view is borrowed as StartPreview states.
  void PreviewLoop(ICameraView* view);
  void ContinuousAutoExposureStep(ICameraView* view, const BITMAPINFOHEADER& header,
                                  const uint8_t* pixels);

  const DriverTable& m_driver;
  mutable std::mutex m_configLock;
  CameraLiveState m_live;
  std::mutex m_previewControl;  // start and stop, user-interface thread
  std::thread m_previewThread;
  std::mutex m_errorLock;
  CameraErrorHandler m_errorHandler;
  std::atomic<bool> m_errorReported{false};
  bool m_initialized = false;
  std::chrono::milliseconds m_openSettle{100};
  std::chrono::milliseconds m_captureSettle{600};
  int64_t m_lastTick = -1;
  CDisplayRenderer m_renderer;  // preview thread

  const uint64_t m_cameraId;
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
  std::vector<uint16_t> m_accumulation;
  int m_regionX = 0;
  int m_regionY = 0;
  int m_mainsFrequency = 0;
  std::vector<uint8_t> m_flatFieldModel;
};

// Welk family over Darv_Welk.
class CMtCamera : public CEzUsbCamera {
 public:
  explicit CMtCamera(const DriverTable& driver);
  ~CMtCamera() override;
  int GetFamilyType() const override { return kFamilyWelk; }
  void SetFrameFormat(int mode) override;

 protected:
  void SelectVideoFormatAtOpen() override;
  void SwitchToFullFrames() override;
  void SwitchToVideoFrames() override;
  bool DrawsOverlay() const override { return true; }
  void SetDefaultsAtOpen() override;
  void SetSkipAndBin(uint8_t factor);
};

// Tarn family over Darv_Tarn.
class COvCamera : public CEzUsbCamera {
 public:
  explicit COvCamera(const DriverTable& driver);
  ~COvCamera() override;
  int GetFamilyType() const override { return kFamilyTarn; }
  void SetFrameFormat(int mode) override;

 protected:
  void SelectVideoFormatAtOpen() override;
  void SwitchToFullFrames() override;
  void SwitchToVideoFrames() override;
  bool HasGreenGain() const override { return false; }
  void SetDecimation(int value);
};

// Quor family over Darv_Quor: a video stream for preview and stills for captures.
class CQuorCamera : public CEzUsbCamera {
 public:
  explicit CQuorCamera(const DriverTable& driver);
  ~CQuorCamera() override;
  int GetFamilyType() const override { return kFamilyQuor; }
  int SetFrameMode(int* mode) override;
  int GetFrameMode(int* mode) override;
  int GetStillExposure(float* min, float* value, float* max) override;
  int SetStillExposure(float* exposure) override;
  std::unique_ptr<CCameraFrame> SnapshotAveraged() override;
  std::unique_ptr<CCameraFrame> CaptureFullField(const CaptureRequest& request) override;

 protected:
  void SelectVideoFormatAtOpen() override;
  DarvGetBitmapFn* VideoReader() const override { return m_driver.GetVideoBitmap; }
  DarvGetBitmapFn* SnapshotReader() const override { return m_driver.GetStillBitmap; }
  DarvGetBitmapFn* FullReader() const override { return m_driver.GetStillBitmap; }
  int64_t FrameBytesFor(int width, int height) const override;
  CAM_RESULT DriverGetExposure(float* value, float* min, float* max) override;
  CAM_RESULT DriverSetExposure(const float* value) override;
  bool RereadsExposure() const override { return false; }
  bool SnapshotCopiesWholeBuffer() const override { return true; }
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

}  // namespace tesk
