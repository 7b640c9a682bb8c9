/*
 * Drives one camera through its driver table. Open initialises the device and sizes the single
 * frame buffer. The getters and setters keep cached ranges and forward clamped values to the
 * driver. Captures, geometry, flat field, presets, white balance and auto exposure work on the
 * buffer and the driver under m_live.frameLock. A capture that switched the sensor to full frames
 * while the preview runs leaves the switch back pending, and the locked sections that reach the
 * driver call FinishVideoSwitch first. The first driver failure marks the camera closed and is
 * reported once through the handler.
 */
#include "camera/ez_usb_camera.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "camera/camera_preset.h"
#include "camera/display_renderer.h"
#include "imaging/processing/histogram_image.h"

namespace tesk {

namespace {

// Each camera gets its own id, starting at 1, which is carried in error events.
std::atomic<uint64_t> g_nextCameraId{1};

// Steady-clock milliseconds, used for the interval between frame-rate readings.
int64_t TickMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Largest frame side a driver may report before the frame is treated as broken.
constexpr int kMaxFrameSide = 16384;

}  // namespace

CEzUsbCamera::CEzUsbCamera(const DriverTable& driver)
    : m_driver(driver),
      m_cameraId(g_nextCameraId.fetch_add(1)),
      m_renderer(std::make_unique<CDisplayRenderer>()) {}

CEzUsbCamera::~CEzUsbCamera() { Close(); }

// The preview is stopped and open cleared before the buffer is dropped under the lock, so no
// reader holds it. The driver is uninitialised only if Initialize had succeeded.
void CEzUsbCamera::Close() {
  StopPreview();
  m_live.open = 0;
  {
    MutexLock lock(m_live.frameLock);
    m_live.frameBuffer.reset();
    m_live.frameBytes = 0;
    m_accumulation = {};
  }
  if (m_initialized) {
    m_initialized = false;
    Config(m_driver.Uninitialize);
  }
}

void CEzUsbCamera::SleepAfterLock() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void CEzUsbCamera::SetErrorHandler(CameraErrorHandler handler) {
  MutexLock lock(m_errorLock);
  m_errorHandler = std::move(handler);
}

void CEzUsbCamera::SetSettleTimes(std::chrono::milliseconds afterOpen) { m_openSettle = afterOpen; }

void CEzUsbCamera::ReportCameraError(const char* operation) {
  m_live.open = 0;
  m_live.running = 0;
  m_live.geometryChanged = 0;
  // A camera dies once: a capture that fails after the preview found the fault says nothing.
  if (m_errorReported.exchange(true)) return;
  // The handler is copied under m_errorLock and called after the lock is released.
  CameraErrorHandler handler;
  {
    MutexLock lock(m_errorLock);
    handler = m_errorHandler;
  }
  if (handler) handler(CameraErrorEvent{m_cameraId, operation});
}

// ---- Open ------------------------------------------------------------------------------

int CEzUsbCamera::Open(int deviceNumber) {
  // A second Open on an initialised camera returns 0 without touching it; Close has to come first.
  if (m_initialized) return 0;
  if (Config(m_driver.Initialize, deviceNumber) != CAM_OK) return 0;
  m_initialized = true;
  // This re-arms the one-time error report for the new session.
  m_errorReported = false;
  std::this_thread::sleep_for(m_openSettle);
  int model = 0, high = 0, low = 0;
  if (Config(m_driver.GetCameraID, &model, &high, &low) == CAM_OK) {
    char text[16];
    // The model id as upper-case hex becomes the text presets are matched against. If GetCameraID
    // fails, the previous text stays.
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(model));
    m_modelText = text;
  }
  m_minRegionWidth = m_minRegionHeight = 64;
  SelectVideoFormatAtOpen();
  BITMAPINFOHEADER header{};
  // The video format's header sizes the buffer. A failed read leaves a 0×0 video size.
  if (ReadHeader(VideoReader(), &header) == CAM_OK) {
    m_videoWidth = header.biWidth;
    m_videoHeight = std::abs(header.biHeight);
  } else {
    m_videoWidth = m_videoHeight = 0;
  }
  m_colorFlag = 1;
  // This size bounds every later ReadFrame, including full-frame captures: a frame needing more
  // pixel bytes is refused.
  const int64_t frameBytes = FrameBytesFor(m_videoWidth, m_videoHeight);
  {
    MutexLock lock(m_live.frameLock);
    m_live.frameBytes = frameBytes;
    // One 16-bit sum per pixel byte, used by AverageFrames.
    m_accumulation.assign(size_t(frameBytes), 0);
    m_live.frameBuffer = std::make_unique<CCameraFrame>(size_t(frameBytes) + CCameraFrame::kPixelOffset);
    m_live.frameBuffer->WriteFileHeader(static_cast<uint32_t>(frameBytes + CCameraFrame::kPixelOffset));
  }
  ReadRangesAtOpen();
  SetDefaultsAtOpen();
  ApplyFlip();
  // open is set last, after ranges, defaults and flips, so callers that test it see a camera that
  // is fully set up.
  m_live.open = 1;
  return 1;
}

// A failed read leaves the range as it was.
void CEzUsbCamera::ReadRange(DarvGetFloatFn* getter, ParamRange& range) {
  float value = 0.0f, min = 0.0f, max = 0.0f;
  if (Config(getter, &value, &min, &max) != CAM_OK) return;
  range.value = value;
  range.min = min;
  range.max = max;
}

void CEzUsbCamera::RereadExposure() {
  float value = 0.0f, min = 0.0f, max = 0.0f;
  if (DriverGetExposure(&value, &min, &max) != CAM_OK) return;
  m_exposure = {max, min, value};
  // The limits are copied into m_live as well, so the shared state matches the cached range.
  m_live.exposureMin = min;
  m_live.exposureMax = max;
}

void CEzUsbCamera::ReadRangesAtOpen() {
  RereadExposure();
  ReadRange(m_driver.GetGlobalGain, m_gain);
  ReadRange(m_driver.GetSaturation, m_saturation);
  ReadRange(m_driver.GetContrast, m_contrast);
  ReadRange(m_driver.GetGamma, m_gamma);
  ReadRange(m_driver.GetKelvin, m_kelvin);
  ReadRange(m_driver.GetBlueGain, m_blueGain);
  // The green range is read only for cameras with a green gain; otherwise m_greenGain keeps its
  // prior contents.
  if (HasGreenGain()) ReadRange(m_driver.GetGreenGain, m_greenGain);
  ReadRange(m_driver.GetRedGain, m_redGain);
}

CAM_RESULT CEzUsbCamera::DriverGetExposure(float* value, float* min, float* max) {
  return Config(m_driver.GetExposureTime, value, min, max);
}

CAM_RESULT CEzUsbCamera::DriverSetExposure(const float* value) {
  return Config(m_driver.SetExposureTime, value);
}

// ---- Frames ----------------------------------------------------------------------------

CAM_RESULT CEzUsbCamera::ReadHeader(DarvGetBitmapFn* reader, BITMAPINFOHEADER* header) {
  DARV_BITMAPINFOHEADER h{};
  const CAM_RESULT r = CallDriver(reader, &h, static_cast<uint8_t*>(nullptr));
  *header = darv::ToPlatform(h);
  return r;
}

CAM_RESULT CEzUsbCamera::ReadFrame(DarvGetBitmapFn* reader) {
  CCameraFrame* frame = m_live.frameBuffer.get();
  if (!frame) return CAM_E_FAIL;
  // The header first (it does not wait): a frame the buffer cannot hold is never read.
  BITMAPINFOHEADER header{};
  CAM_RESULT r = ReadHeader(reader, &header);
  if (r != CAM_OK) return r;
  const int64_t frameBytes = m_live.frameBytes;
  // Accepts only 24-bit frames with both sides positive and at most kMaxFrameSide whose pixels fit
  // the buffer. For example, 1280×−960 passes when frameBytes is at least 1280·960·3 = 3,686,400;
  // the height counts by its magnitude.
  auto fits = [&](const BITMAPINFOHEADER& h) {
    const int64_t w = h.biWidth, ht = std::abs(int64_t(h.biHeight));
    return h.biBitCount == 24 && w > 0 && ht > 0 && w <= kMaxFrameSide && ht <= kMaxFrameSide &&
           w * ht * 3 <= frameBytes;
  };
  if (!fits(header)) return CAM_E_FAIL;
  // The announced header is kept so the filled one can be checked against it.
  const BITMAPINFOHEADER announced = header;
  DARV_BITMAPINFOHEADER filled = darv::ToPublic(header);
  // Pixels land after the kPixelOffset header area at the start of the buffer.
  r = CallDriver(reader, &filled, frame->Data() + CCameraFrame::kPixelOffset);
  if (r != CAM_OK) return r;
  header = darv::ToPlatform(filled);
  // A frame whose size or depth differs from the announced one is refused, even though its pixels
  // were already written.
  if (header.biWidth != announced.biWidth || header.biHeight != announced.biHeight ||
      header.biBitCount != 24)
    return CAM_E_FAIL;
  // The frame keeps the driver's rows as they came and is read bottom-up, as every user of
  // the drivers reads them: the picture is the driver's rows turned over.
  header.biHeight = std::abs(header.biHeight);
  frame->SetInfoHeader(header);
  // Rows are packed with no padding, so a 1280-wide frame has a stride of 3840 bytes.
  frame->SetRowStride(int64_t(header.biWidth) * 3);
  return CAM_OK;
}

bool CEzUsbCamera::AverageFrames(DarvGetBitmapFn* reader, int n, const char* firstName,
                                 const char* moreName) {
  // Counts below 1 are treated as 1, and the first frame is always read.
  n = std::max(n, 1);
  if (ReadFrame(reader) != CAM_OK) {
    ReportCameraError(firstName);
    return false;
  }
  if (n == 1) return true;
  CCameraFrame& frame = *m_live.frameBuffer;
  const size_t bytes = size_t(frame.Width()) * size_t(frame.Height()) * 3;
  uint8_t* pixels = frame.Pixels();
  uint16_t* sums = m_accumulation.data();
  // The first frame starts the sums. Each later frame must have the same byte count, or the camera
  // is reported.
  StartFrameSum(sums, pixels, bytes);
  // The loop stops when the camera closes partway; the pixels then hold the last frame read, and
  // false is returned without dividing.
  for (int k = 1; k < n && m_live.open; ++k) {
    if (ReadFrame(reader) != CAM_OK ||
        size_t(frame.Width()) * size_t(frame.Height()) * 3 != bytes) {
      ReportCameraError(moreName);
      return false;
    }
    AddToFrameSum(sums, pixels, bytes);
  }
  if (!m_live.open) return false;
  // Each byte becomes its sum divided by n. For example, four frames of 100, 102, 98 and 100 sum
  // to 400 and give 100.
  DivideFrameSum(pixels, sums, bytes, n);
  return true;
}

// Index 0 is the full-size bitmap and 1 the half-size one, as SetOverlayBitmaps stores them. The
// stamp covers the whole buffer.
void CEzUsbCamera::StampCaptureOverlay(int index) {
  if (!DrawsOverlay() || !m_live.open || !m_live.overlayOnCapture) return;
  const std::shared_ptr<const OverlayBitmap>& overlay = m_live.overlays[index];
  if (!overlay) return;
  CCameraFrame& frame = *m_live.frameBuffer;
  StampOverlayBitmap(frame.Width(), frame.Height(), 0, 0, frame.Width(), frame.Height(),
                     frame.Pixels(), *overlay, m_live.overlayPosition);
}

// The header and stride are copied with the pixels, so the copy stands alone.
std::unique_ptr<CCameraFrame> CEzUsbCamera::CopyWholeBuffer() const {
  const CCameraFrame& buffer = *m_live.frameBuffer;
  auto copy = std::make_unique<CCameraFrame>(buffer.Size());
  std::memcpy(copy->Data(), buffer.Data(), buffer.Size());
  copy->SetRowStride(buffer.RowStride());
  return copy;
}

std::unique_ptr<CCameraFrame> CEzUsbCamera::FinishCapture(std::unique_ptr<CCameraFrame> copy,
                                                          int binning) {
  // A camera that closed during the capture yields nothing, even when a copy was made. A binning
  // factor below 2 returns the copy as it is.
  if (!m_live.open || !copy) return nullptr;
  if (binning < 2) return copy;
  return BinFrame(*copy, binning);
}

// ---- Getters and setters ---------------------------------------------------------------

int CEzUsbCamera::GetRange(const ParamRange& range, float* value, float* min, float* max) {
  // value is required, while min and max are optional. An empty range reports 0.
  if (!value || range.Empty()) return 0;
  *value = range.value;
  if (min) *min = range.min;
  if (max) *max = range.max;
  return 1;
}

int CEzUsbCamera::SetRange(ParamRange& range, float* value, DarvSetFloatFn* setter) {
  if (!m_live.open || range.Empty() || !value) return 0;
  // Clamped to the cached range: with a range of 1..16, a request of 20 stores and sends 16. The
  // caller's variable is not changed.
  range.value = std::clamp(*value, range.min, range.max);
  if (setter) Config(setter, static_cast<const float*>(&range.value));
  return 1;
}

// These getters answer from the cached ranges, not the driver, and report 0 while the camera is
// closed.
#define TESK_RANGE_GETTER(Name, member)                                          \
  int CEzUsbCamera::Get##Name(float* value, float* min, float* max) const {      \
    if (!m_live.open) return 0;                                                  \
    return GetRange(member, value, min, max);                                    \
  }
TESK_RANGE_GETTER(Kelvin, m_kelvin)
TESK_RANGE_GETTER(Hue, m_hue)
TESK_RANGE_GETTER(Saturation, m_saturation)
TESK_RANGE_GETTER(Contrast, m_contrast)
TESK_RANGE_GETTER(Gain, m_gain)
TESK_RANGE_GETTER(Gamma, m_gamma)
TESK_RANGE_GETTER(RedGain, m_redGain)
TESK_RANGE_GETTER(BlueGain, m_blueGain)
TESK_RANGE_GETTER(GreenGain, m_greenGain)
#undef TESK_RANGE_GETTER

int CEzUsbCamera::SetHue(float* value) { return SetRange(m_hue, value, nullptr); }
// SetHue above passes no setter, so its value is only cached. These setters forward the clamped
// value to the driver.
int CEzUsbCamera::SetSaturation(float* value) { return SetRange(m_saturation, value, m_driver.SetSaturation); }
int CEzUsbCamera::SetContrast(float* value) { return SetRange(m_contrast, value, m_driver.SetContrast); }
int CEzUsbCamera::SetGain(float* value) { return SetRange(m_gain, value, m_driver.SetGlobalGain); }
int CEzUsbCamera::SetGamma(float* value) { return SetRange(m_gamma, value, m_driver.SetGamma); }
int CEzUsbCamera::SetRedGain(float* value) { return SetRange(m_redGain, value, m_driver.SetRedGain); }
int CEzUsbCamera::SetBlueGain(float* value) { return SetRange(m_blueGain, value, m_driver.SetBlueGain); }
int CEzUsbCamera::SetGreenGain(float* value) {
  // Without a green gain the value is only cached.
  return SetRange(m_greenGain, value, HasGreenGain() ? m_driver.SetGreenGain : nullptr);
}

int CEzUsbCamera::SetKelvin(float* value) {
  if (!m_live.open || m_kelvin.Empty() || !value) return 0;
  // 0 switches colour temperature off, below the range as it is.
  m_kelvin.value = static_cast<int>(*value) == 0 ? *value : std::clamp(*value, m_kelvin.min, m_kelvin.max);
  Config(m_driver.SetKelvin, static_cast<const float*>(&m_kelvin.value));
  return 1;
}

// Families that reread the exposure do it under the frame lock, because the reread may first
// finish a pending switch back to video frames. The others answer from the cache.
int CEzUsbCamera::GetExposure(float* value, float* min, float* max) {
  if (!m_live.open) return 0;
  if (RereadsExposure()) {
    MutexLock lock(m_live.frameLock);
    return GetExposureHeld(value, min, max);
  }
  return GetRange(m_exposure, value, min, max);
}

int CEzUsbCamera::GetExposureHeld(float* value, float* min, float* max) {
  if (!m_live.open) return 0;
  if (RereadsExposure()) {
    // Live video's exposure, not the full frames' a capture left for the preview to end.
    FinishVideoSwitch();
    // A one-shot auto exposure in the driver may have moved it.
    RereadExposure();
  }
  return GetRange(m_exposure, value, min, max);
}

int CEzUsbCamera::SetExposure(float* value) {
  if (!m_live.open || m_exposure.Empty() || !value) return 0;
  {
    MutexLock lock(m_live.frameLock);
    SetExposureHeld(value);
  }
  SleepAfterLock();
  return 1;
}

int CEzUsbCamera::SetExposureHeld(float* value) {
  if (!m_live.open || m_exposure.Empty() || !value) return 0;
  FinishVideoSwitch();
  *value = QuantiseExposure(*value, m_mainsFrequency, m_exposure.max);
  m_exposure.value = std::clamp(*value, m_exposure.min, m_exposure.max);
  DriverSetExposure(&m_exposure.value);
  return 1;
}

int CEzUsbCamera::GetMainsFrequency(int* frequency) const {
  *frequency = m_mainsFrequency;
  return 1;
}

// The current exposure is set again so that it is quantised for the new frequency.
int CEzUsbCamera::SetMainsFrequency(int frequency) {
  m_mainsFrequency = frequency;
  float e = m_exposure.value;
  SetExposure(&e);
  return 1;
}

int CEzUsbCamera::SetFlatField(int flag) {
  m_flatField = flag ? 1 : 0;
  // With 0, CreateFlatField builds no model and only sends the flag to the driver.
  CreateFlatField(0);
  return 1;
}

int CEzUsbCamera::SetLUT(float x1, float y1, float x2, float y2) {
  return Config(m_driver.LUT, x1, y1, x2, y2);
}

int CEzUsbCamera::GetRotation(int* degrees) const {
  if (degrees) *degrees = 0;
  return 0;
}

int CEzUsbCamera::SetRotation(int*) { return 0; }

int CEzUsbCamera::ApplyFlip() {
  const int x = DriverFlipX(), y = DriverFlipY();
  return Config(m_driver.SetImageFlip, &x, &y);
}

void CEzUsbCamera::SetFrameFormat(int) {}
int CEzUsbCamera::SetFrameMode(int*) { return 0; }
int CEzUsbCamera::GetFrameMode(int*) { return 0; }

bool CEzUsbCamera::EnterFullFrames() {
  if (!SwitchesForFullFrames()) return false;
  // Live video's exposure is noted before the switch, and the result says whether restating it
  // changed the sensor. If the exposure could not be read, false is returned without restating.
  m_videoExposureNoted = DriverGetExposure(&m_videoExposure, nullptr, nullptr) == CAM_OK;
  SwitchToFullFrames();
  return m_videoExposureNoted && RestateVideoExposure();
}

void CEzUsbCamera::ReturnToVideoFrames() {
  if (!SwitchesForFullFrames()) return;
  SwitchToVideoFrames();
  // The noted exposure is restored once, then forgotten.
  if (!m_videoExposureNoted) return;
  m_videoExposureNoted = false;
  RestateVideoExposure();
}

// A format switch does not keep the exposure in milliseconds: Welk's carries it over in
// whole rows of the new row time (there and back may end a row short), Tarn's sensor keeps
// it in lines, whose time changes with the decimation (full frames: about 1.5 times live
// video's). A capture that set an exposure of its own leaves it differing too.
bool CEzUsbCamera::RestateVideoExposure() {
  float now = 0.0f;
  // Nothing is set when the exposure already reads as the noted value.
  if (DriverGetExposure(&now, nullptr, nullptr) == CAM_OK && now == m_videoExposure) return false;
  DriverSetExposure(&m_videoExposure);
  // Welk rounds the same value to the same rows: nothing changed on the sensor.
  float set = now;
  // A failed reread counts as a change. The caller then passes over the frames in flight instead
  // of keeping one that may hold the old exposure.
  return DriverGetExposure(&set, nullptr, nullptr) != CAM_OK || set != now;
}

void CEzUsbCamera::LeaveFullFrames() {
  if (!m_live.open || !SwitchesForFullFrames()) return;
  // While the preview runs, the switch back waits for the next locked section to call
  // FinishVideoSwitch; otherwise it happens now.
  if (m_live.running) m_live.videoSwitchPending = true;
  else ReturnToVideoFrames();
}

void CEzUsbCamera::FinishVideoSwitch() {
  if (!m_live.videoSwitchPending) return;
  // The flag is cleared first, so the switch is attempted once. If the camera has closed, the flag
  // is dropped without switching.
  m_live.videoSwitchPending = false;
  if (m_live.open) ReturnToVideoFrames();
}

// Welk and Tarn: the exposure range at full frames.
int CEzUsbCamera::GetStillExposure(float* min, float* value, float* max) {
  if (!m_live.open) return 0;
  float v = 0.0f, mn = 0.0f, mx = 0.0f;
  {
    MutexLock lock(m_live.frameLock);
    FinishVideoSwitch();
    // The switch to full frames and back happens inside one locked section, so no other locked
    // section runs between the two.
    EnterFullFrames();
    DriverGetExposure(&v, &mn, &mx);
    ReturnToVideoFrames();
  }
  SleepAfterLock();
  if (min) *min = mn;
  if (value) *value = v;
  if (max) *max = mx;
  return 1;
}

void CEzUsbCamera::ChangeVideoFormat(const std::function<void()>& program) {
  if (!m_live.open) return;
  {
    MutexLock lock(m_live.frameLock);
    FinishVideoSwitch();
    // program runs under the lock with no switch pending. A failed header read keeps the old video
    // size.
    program();
    BITMAPINFOHEADER header{};
    if (ReadHeader(VideoReader(), &header) == CAM_OK) {
      m_videoWidth = header.biWidth;
      m_videoHeight = std::abs(header.biHeight);
    }
    // The range follows the format (rows and row time of the window).
    RereadExposure();
    m_live.geometryChanged = 1;
  }
  SleepAfterLock();
}
int CEzUsbCamera::SetStillExposure(float*) { return 0; }

int CEzUsbCamera::SetAveraging(int frames) {
  // Only 1, 2, 4 or 8 frames are accepted. Eight frames of 255 sum to 2040, which a 16-bit sum
  // holds.
  if (frames != 1 && frames != 2 && frames != 4 && frames != 8) return 0;
  m_averaging = frames;
  return 1;
}

int CEzUsbCamera::SetBinning(int factor) {
  // Factors 1 to 4; FinishCapture bins only from 2.
  if (factor < 1 || factor > 4) return 0;
  m_binning = factor;
  return 1;
}

void CEzUsbCamera::SetAutoExposureOffset(int* offset) {
  m_autoExposureOffset = *offset;
  // Live video's target is 155 plus the offset, so an offset of −20 gives 135.
  m_live.autoExposureTarget = 155 + *offset;
}

void CEzUsbCamera::SetContinuousAutoExposure(int on) {
  m_continuousAutoExposure = on ? 1 : 0;
  // The mains frequency is copied into the shared state together with the switch.
  m_live.mainsCopy = m_mainsFrequency;
  m_live.continuousAutoExposure = on ? 1 : 0;
}

void CEzUsbCamera::SetOverlayOptions(int crosshair, int inPreview, int onCapture, int position) {
  m_live.crosshair = crosshair;
  m_live.overlayInPreview = inPreview;
  m_live.overlayOnCapture = onCapture;
  m_live.overlayPosition = position;
}

void CEzUsbCamera::SetOverlayBitmaps(std::shared_ptr<const OverlayBitmap> full,
                                     std::shared_ptr<const OverlayBitmap> half) {
  {
    MutexLock lock(m_live.frameLock);
    m_live.overlays[0].swap(full);
    m_live.overlays[1].swap(half);
  }
  // The previous bitmaps (now in full and half) go here, outside the lock.
  SleepAfterLock();
}

int CEzUsbCamera::GetFrameRate(float* fps) {
  const int64_t now = TickMs();
  // The counter is read and reset in one step, so frames counted meanwhile fall into the next
  // interval.
  const int frames = m_live.framesCounted.exchange(0);
  *fps = 0.0f;
  // For example, 45 frames in 1500 ms give 30 fps. With no earlier tick (negative) or no time
  // elapsed, the rate is 0 and a new interval starts.
  if (m_lastTick >= 0 && now > m_lastTick) *fps = float(frames) * 1000.0f / float(now - m_lastTick);
  m_lastTick = now;
  return 1;
}

int CEzUsbCamera::GetFrameStatistics(CHistogramImage* histogram, float* fps, float* exposure,
                                     float* gain, int* videoWidth, int* videoHeight,
                                     int* frameWidth, int* frameHeight, int* regionX, int* regionY) {
  // Statistics exist only while live video runs.
  if (!m_live.open || !m_live.running) return 0;
  // Counted in the frame buffer, under the lock: live video waits for the count rather
  // than hand the view a frame while this thread is too busy to paint it.
  {
    MutexLock lock(m_live.frameLock);
    // A capture that ran since live video's last frame left its own frame in the buffer
    // (a full frame, a still): the count and the size are the next live frame's, read
    // here as the preview would, after the switch back to video frames.
    const CCameraFrame* frame = m_live.frameBuffer.get();
    const bool captureInBuffer =
        frame && (m_live.videoSwitchPending || frame->Width() != m_videoWidth ||
                  frame->Height() != m_videoHeight);
    FinishVideoSwitch();
    // A fresh video frame is read only when a capture left its own frame, so the figures describe
    // live video.
    if (captureInBuffer && ReadFrame(VideoReader()) != CAM_OK) {
      ReportCameraError("Preview Frame");
      return 0;
    }
    if (histogram) histogram->Clear();
    BITMAPINFOHEADER header{};
    // When the pixels do not fit, the header stays zeroed and the frame size is reported as 0×0.
    if (frame && frame->PixelsFit()) header = frame->InfoHeader();
    if (histogram && frame && frame->PixelsFit()) {
      // The camera's statistics count red in the first block and blue in the third.
      histogram->Compute(&header, frame->Pixels(), DibRowStride(header.biWidth, header.biBitCount), 3,
                         CHistogramImage::CountOrder::RedFirst);
    }
    if (fps) GetFrameRate(fps);
    // The Held variant is used because the frame lock is already taken here.
    if (exposure) GetExposureHeld(exposure);
    if (gain) GetGain(gain);
    if (videoWidth) *videoWidth = m_videoWidth;
    if (videoHeight) *videoHeight = m_videoHeight;
    if (frameWidth) *frameWidth = header.biWidth;
    if (frameHeight) *frameHeight = std::abs(header.biHeight);
    if (regionX) *regionX = m_regionX;
    if (regionY) *regionY = m_regionY;
  }
  SleepAfterLock();
  return 1;
}

void CEzUsbCamera::CreateFlatField(int create) {
  {
    MutexLock lock(m_live.frameLock);
    FinishVideoSwitch();
    // With create, the driver's reported model size sets the block. A failed creation leaves no
    // model and the flag off, and the flag is then sent to the driver either way.
    if (create) {
      int size = 0;
      Config(m_driver.FFC_Memory, &size);
      m_flatFieldModel.clear();
      // The driver writes the whole model: the block has its full size.
      if (size > 0) {
        m_flatFieldModel.assign(size_t(size), 0);
        m_flatField = Config(m_driver.FFC_Create, static_cast<void*>(m_flatFieldModel.data())) == CAM_OK;
        if (!m_flatField) m_flatFieldModel.clear();
      } else {
        m_flatField = 0;
      }
    }
    Config(m_driver.FFC_Set, static_cast<const int*>(&m_flatField));
  }
  SleepAfterLock();
}

int CEzUsbCamera::ImportFlatFieldModel(const uint8_t* model, size_t size) {
  if (!m_live.open || !model) return 0;
  int expected = 0;
  // A model is accepted only at exactly the size the driver reports, so a model made for another
  // sensor size is refused.
  if (Config(m_driver.FFC_Memory, &expected) != CAM_OK || expected <= 0 || size != size_t(expected))
    return 0;
  // The driver imports from this kept copy, not from the caller's memory.
  m_flatFieldModel.assign(model, model + size);
  return Config(m_driver.FFC_Import, static_cast<const void*>(m_flatFieldModel.data())) == CAM_OK;
}

// ---- Presets --------------------------------------------------------------------------

int CEzUsbCamera::ApplyPreset(const CCameraPreset& preset) {
  // A preset for another model, not marked for any camera, is ignored.
  if (preset.modelText != m_modelText && preset.modelText != CCameraPreset::kAnyCamera) return 1;
  ApplyPresetModes(preset);
  float e = 0.0f;
  if (PresetExposure(preset, &e)) SetExposure(&e);
  return ApplyPresetValues(preset);
}

void CEzUsbCamera::ApplyPresetLocked(const CCameraPreset& preset) {
  {
    MutexLock lock(m_live.frameLock);
    FinishVideoSwitch();
    if (preset.modelText == m_modelText || preset.modelText == CCameraPreset::kAnyCamera) {
      ApplyPresetModes(preset);
      float e = 0.0f;
      // The Held setter is used because this section already holds the frame lock that SetExposure
      // would take.
      if (PresetExposure(preset, &e)) SetExposureHeld(&e);
      ApplyPresetValues(preset);
    }
  }
  SleepAfterLock();
}

void CEzUsbCamera::ApplyPresetModes(const CCameraPreset& preset) {
  // The preview's copies (target, switch, mains) follow when the Capture panel passes them on.
  m_autoExposureOffset = preset.autoExposureOffset;
  m_continuousAutoExposure = preset.continuousAutoExposure;
  m_mainsFrequency = preset.mainsFrequency;
  // A model made for another sensor size would be read past its end: it is not imported.
  if (!preset.flatFieldModel.empty())
    ImportFlatFieldModel(preset.flatFieldModel.data(), preset.flatFieldModel.size());
  // The preset's flag is set and sent even when no model was imported.
  m_flatField = preset.flatField;
  Config(m_driver.FFC_Set, static_cast<const int*>(&m_flatField));
}

bool CEzUsbCamera::PresetExposure(const CCameraPreset& preset, float* exposure) const {
  // The preset's exposure is clamped to the camera's current range, which follows the video
  // format.
  if (!m_live.open || m_exposure.Empty()) return false;
  *exposure = std::clamp(preset.exposure, m_exposure.min, m_exposure.max);
  return true;
}

int CEzUsbCamera::ApplyPresetValues(const CCameraPreset& preset) {
  // open is tested before each step, so once the camera closes partway the remaining values are
  // not applied.
  auto open = [this] { return m_live.open.load() != 0; };
  // Colour gains are clamped to the cached range whatever it is.
  auto gain = [this](ParamRange& range, float value, DarvSetFloatFn* setter) {
    range.value = value < range.min ? range.min : value > range.max ? range.max : value;
    if (setter) Config(setter, static_cast<const float*>(&range.value));
  };
  float value = preset.gain;
  if (open()) SetGain(&value);
  value = preset.gamma;
  if (open()) SetGamma(&value);
  value = preset.saturation;
  // Saturation, hue, temperature and the colour gains apply only to colour cameras.
  if (open() && m_colorFlag) SetSaturation(&value);
  value = preset.hue;
  if (open() && m_colorFlag) SetHue(&value);
  value = preset.contrast;
  if (open()) SetContrast(&value);
  value = preset.kelvin;
  if (open() && m_colorFlag) SetKelvin(&value);
  if (open() && m_colorFlag) gain(m_redGain, preset.redGain, m_driver.SetRedGain);
  if (open() && m_colorFlag) gain(m_greenGain, preset.greenGain, HasGreenGain() ? m_driver.SetGreenGain : nullptr);
  if (open() && m_colorFlag) gain(m_blueGain, preset.blueGain, m_driver.SetBlueGain);
  // A preset file holding other counts keeps the camera's (the 16-bit sums and the
  // binning have their limits).
  SetAveraging(preset.averaging);
  // Averaging and binning are cached even when closed and keep the camera's counts when invalid.
  // Mirror and flip are set only with the camera open.
  SetBinning(preset.binning);
  if (!open()) return 0;
  m_mirrorX = preset.mirrorX;
  m_mirrorY = preset.mirrorY;
  return ApplyFlip();
}

// ---- Geometry --------------------------------------------------------------------------

int CEzUsbCamera::GetRotatedWidth() const {
  // At 90° or 270° the displayed sides are swapped.
  return (m_rotation == 90 || m_rotation == 270) ? m_videoHeight : m_videoWidth;
}

int CEzUsbCamera::GetRotatedHeight() const {
  return (m_rotation == 90 || m_rotation == 270) ? m_videoWidth : m_videoHeight;
}

// For example, with W=640, H=480, rotation 90 and no flips, the point (10, 20) maps to (20, 629).
void CEzUsbCamera::MapPointToSensor(int point[2]) const {
  const int W = GetRotatedWidth(), H = GetRotatedHeight();
  int x = point[0], y = point[1];
  // The driver measures its frame before its flips. A point's row is counted as the driver
  // writes its rows, from the bottom of the picture (which shows those rows turned over), so
  // only the driver's own flips lie between it and the sensor's row.
  if (DriverFlipX()) x = W - x - 1;
  if (DriverFlipY()) y = H - y - 1;
  switch (m_rotation) {
    case 90: point[0] = y; point[1] = W - x - 1; return;
    case 180: point[0] = W - x - 1; point[1] = H - y - 1; return;
    case 270: point[0] = H - y - 1; point[1] = x; return;
    default: point[0] = x; point[1] = y; return;
  }
}

namespace {
RECT Normalised(int x0, int y0, int x1, int y1) {
  return RECT{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}
RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // An empty overlap comes back as the all-zero rectangle.
  if (r.right <= r.left || r.bottom <= r.top) return RECT{};
  return r;
}
}  // namespace

RECT CEzUsbCamera::MapRegion(const RECT& region) const {
  int a[2] = {region.left, region.top};
  int b[2] = {region.right - 1, region.bottom - 1};
  MapPointToSensor(a);
  MapPointToSensor(b);
  RECT r = Normalised(a[0], a[1], b[0], b[1]);
  r.right += 1;
  r.bottom += 1;
  return Intersect(r, RECT{0, 0, m_videoWidth, m_videoHeight});
}

RECT CEzUsbCamera::SourceRectFor(const RECT& displayRegion) const {
  // Continuing the example, MapRegion's 540..640 is flipped below back to 0..100, clipped to the
  // frame.
  RECT r = MapRegion(displayRegion);
  // The driver flips its frames itself: back from the sensor through its flips, the region
  // is the displayed one, clipped to the frame.
  if (DriverFlipX()) r = Normalised(m_videoWidth - r.left, r.top, m_videoWidth - r.right, r.bottom);
  if (DriverFlipY())
    r = Normalised(r.left, m_videoHeight - r.top, r.right, m_videoHeight - r.bottom);
  return r;
}

int CEzUsbCamera::SetSourceRect(const RECT& displayRegion) {
  const RECT r = SourceRectFor(displayRegion);
  MutexLock lock(m_live.frameLock);
  // The source rectangle is shared with live video, so it is stored under the lock.
  m_live.source = r;
  return 1;
}

DisplayRect CEzUsbCamera::GetDisplayRect() const {
  MutexLock lock(m_live.frameLock);
  return m_live.display;
}

RECT CEzUsbCamera::GetSourceRegion() const {
  MutexLock lock(m_live.frameLock);
  return m_live.source;
}

void CEzUsbCamera::GetRegionOrigin(int* x, int* y) const {
  MutexLock lock(m_live.frameLock);
  *x = m_regionX;
  *y = m_regionY;
}

int64_t CEzUsbCamera::GetFrameBytes() const {
  MutexLock lock(m_live.frameLock);
  return m_live.frameBytes;
}

size_t CEzUsbCamera::GetFrameBufferSize() const {
  MutexLock lock(m_live.frameLock);
  return m_live.frameBuffer ? m_live.frameBuffer->Size() : 0;
}

namespace {
// The frame is scaled to fill the client's width or height and centred. For example, 640×480 in
// 800×700 width-first gives a scale of 1.25, so 800×600 at (0, 50).
DisplayRect Fitted(int W, int H, int cw, int ch, bool widthFirst) {
  if (W <= 0 || H <= 0) return {};
  const double scale = widthFirst ? double(cw) / W : double(ch) / H;
  DisplayRect d;
  d.width = static_cast<int>(W * scale);
  d.height = static_cast<int>(H * scale);
  d.x = (cw - d.width) / 2;
  d.y = (ch - d.height) / 2;
  return d;
}
}  // namespace

void CEzUsbCamera::FitDisplay(ICameraView& view) {
  // A client side below 64 is treated as 64.
  const int cw = std::max(view.ClientWidth(), 64);
  const int ch = std::max(view.ClientHeight(), 64);
  const int W = GetRotatedWidth(), H = GetRotatedHeight();
  {
    MutexLock lock(m_live.frameLock);
    // Width first when the client is relatively taller than the frame: 700·640 ≥ 480·800.
    m_live.display = Fitted(W, H, cw, ch, int64_t(ch) * W >= int64_t(H) * cw);
    if (m_live.open) m_live.source = RECT{0, 0, m_videoWidth, m_videoHeight};
    m_regionX = m_regionY = 0;
    m_live.geometryChanged = 1;
    view.Repaint(true);
  }
  SleepAfterLock();
}

void CEzUsbCamera::SetDisplayROI(ICameraView& view, int fit, int cx, int cy) {
  const int W = GetRotatedWidth(), H = GetRotatedHeight();
  if (!m_live.open || cx < 0 || cx >= W || cy < 0 || cy >= H) return;
  const int minSide = std::max(m_minRegionWidth, m_minRegionHeight);
  // The client counts as at least three times the minimum region side, e.g. 192 for 64.
  const int cw = std::max(view.ClientWidth(), 3 * minSide);
  const int ch = std::max(view.ClientHeight(), 3 * minSide);
  {
    MutexLock lock(m_live.frameLock);
    const DisplayRect old = m_live.display;
    if (fit) {
      m_live.display = Fitted(W, H, cw, ch, !(int64_t(ch) * W < int64_t(H) * cw));
      if (m_live.open) m_live.source = RECT{0, 0, m_videoWidth, m_videoHeight};
      m_regionX = m_regionY = 0;
    } else {
      // A client-sized window centred on (cx, cy), clipped to the frame. For example, cw=800,
      // ch=600 and (100, 100) on 640×480 give {0, 0, 500, 400}, displayed at (300, 200), so the
      // point lands at the client's centre.
      const RECT r = Intersect(RECT{cx - cw / 2, cy - ch / 2, cx - cw / 2 + cw, cy - ch / 2 + ch},
                               RECT{0, 0, W, H});
      // A window smaller than the minimum region keeps the old source and display, yet its origin
      // is still stored.
      if (r.Width() >= minSide && r.Height() >= minSide) {
        m_live.source = SourceRectFor(r);
        m_live.display = DisplayRect{r.Width(), r.Height(), cw / 2 + r.left - cx, ch / 2 + r.top - cy};
      }
      m_regionX = r.left;
      m_regionY = r.top;
    }
    m_live.geometryChanged = 1;
    const DisplayRect d = m_live.display;
    const bool contains = d.x <= old.x && d.y <= old.y && d.x + d.width >= old.x + old.width &&
                          d.y + d.height >= old.y + old.height;
    // A repaint is asked for only when the new display does not cover the old one.
    if (!contains) view.Repaint(true);
  }
  SleepAfterLock();
}

std::vector<RECT> CEzUsbCamera::OutsideVideoBands(int cw, int ch) {
  DisplayRect d;
  {
    MutexLock lock(m_live.frameLock);
    d = m_live.display;
  }
  std::vector<RECT> bands;
  auto add = [&](RECT r) {
    if (r.Width() > 0 && r.Height() > 0) bands.push_back(r);
  };
  // Up to four bands around the display: full width above and below, then left and right at the
  // display's height. Empty bands are dropped.
  add(RECT{0, 0, cw, d.y});
  add(RECT{0, d.y + d.height, cw, ch});
  add(RECT{0, d.y, d.x, d.y + d.height});
  add(RECT{d.x + d.width, d.y, cw, d.y + d.height});
  return bands;
}

// ---- White balance and auto exposure ---------------------------------------------------

void CEzUsbCamera::WhiteBalance(const RECT& region) {
  if (!m_live.open || !m_colorFlag) return;
  const RECT r = MapRegion(region);
  // Regions smaller than the minimum region are ignored.
  if (r.Width() < m_minRegionWidth || r.Height() < m_minRegionHeight) return;
  {
    MutexLock lock(m_live.frameLock);
    FinishVideoSwitch();
    const DARV_RECT region = darv::ToPublic(r);
    Config(m_driver.WhiteBalance, &region);
    // Only the values are reread; the limits stay as cached.
    auto reread = [this](DarvGetFloatFn* getter, ParamRange& range) {
      float v = 0.0f;
      if (Config(getter, &v, static_cast<float*>(nullptr), static_cast<float*>(nullptr)) == CAM_OK)
        range.value = v;
    };
    reread(m_driver.GetRedGain, m_redGain);
    reread(m_driver.GetBlueGain, m_blueGain);
    // The green gain is reread only for the Welk family.
    if (GetFamilyType() == kFamilyWelk) reread(m_driver.GetGreenGain, m_greenGain);
  }
  SleepAfterLock();
}

void CEzUsbCamera::AutoExposure(const RECT& region) {
  if (!m_live.open || !m_live.running) return;
  const RECT r = MapRegion(region);
  {
    MutexLock lock(m_live.frameLock);
    FinishVideoSwitch();
    const DARV_RECT driverRegion = darv::ToPublic(r);
    // The driver is given the offset plus 70, so an offset of 0 passes 70.
    Config(m_driver.AutoExposure, m_autoExposureOffset + 70, &driverRegion);
    float v = 0.0f;
    // The driver's result goes through SetExposureHeld, so the cache holds the quantised and
    // clamped value, which is also sent back to the driver.
    if (DriverGetExposure(&v, nullptr, nullptr) == CAM_OK) SetExposureHeld(&v);
  }
  SleepAfterLock();
}

}  // namespace tesk
