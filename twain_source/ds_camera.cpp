/*
 * Drives one camera through a table of driver functions. Opening initialises the camera, takes the
 * frame size from the driver, loads or resets the stored settings, pushes them to the driver and
 * reads them back. It then starts a worker thread that keeps copying live frames into a preview
 * buffer, hands them to the preview owner, and runs an auto-exposure step on request. m_frameLock
 * guards the state the worker shares with callers: frame size, preview buffer, layout rectangles,
 * exposure values and owner. Methods ending in Locked expect the caller to hold it. Snapshots
 * average live frames or take a still, and return unpadded 24-bit rows.
 */
#include "twain_source/ds_camera.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/records/why_no_camera.h"

namespace tesk::twain {
namespace {

using std::chrono::milliseconds;
using std::this_thread::sleep_for;

// The client area the window gets at creation; a camera without a window lays out for it.
constexpr int kClientWidth = 1024, kClientHeight = 768;
// Exposure steps in milliseconds, one half-cycle of 50 Hz and of 60 Hz mains.
constexpr float kStep50Hz = 10.0f;
constexpr float kStep60Hz = 8.333333f;

// Light source 1 selects the 50 Hz step; any other value selects the 60 Hz step.
float MainsStep(int lightSource) { return lightSource == 1 ? kStep50Hz : kStep60Hz; }

DsGeometry Intersect(const DsGeometry& a, const DsGeometry& b) {
  const int l = std::max(a.x, b.x), t = std::max(a.y, b.y);
  const int r = std::min(a.x + a.width, b.x + b.width), bo = std::min(a.y + a.height, b.y + b.height);
  // When the rectangles do not overlap, the result keeps the left/top corner with zero size.
  if (r <= l || bo <= t) return {l, t, 0, 0};
  return {l, t, r - l, bo - t};
}

// A frame (or only its header, bits null) through the driver's header record, copied
// across to ours.
CAM_RESULT ReadFrame(DarvGetBitmapFn* get, BITMAPINFOHEADER* header, uint8_t* bits) {
  // The header is converted both ways, so whatever the driver filled in comes back even when it
  // reports failure.
  DARV_BITMAPINFOHEADER h = darv::ToPublic(*header);
  const CAM_RESULT r = get(&h, bits);
  *header = darv::ToPlatform(h);
  return r;
}

}  // namespace

// Returns the mean of the brightest of the three byte lanes. Example: a 2 x 1 frame (10,20,30),
// (30,20,10) has lane sums 40, 40, 40, so the result is 40 / 2 = 20. Frames that are not 24-bit,
// or that are empty, give 255.
int FrameMean(const BITMAPINFOHEADER& header, const uint8_t* bits, int64_t stride) {
  if (header.biBitCount != 24 || !bits) return 255;
  const int64_t w = header.biWidth, h = std::abs(header.biHeight);
  if (w <= 0 || h <= 0) return 255;
  uint64_t sum[3] = {0, 0, 0};
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* row = bits + y * stride;
    for (int64_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) sum[c] += row[x * 3 + c];
  }
  return static_cast<int>(std::max({sum[0], sum[1], sum[2]}) / static_cast<uint64_t>(w * h));
}

std::optional<float> AutoExposureStep(int mean, int goal, float t, float min, float max,
                                      int lightSource) {
  // Dead band: within 10 of the goal nothing changes. For example, mean 119 and goal 128 differ by
  // 8. The +1 also keeps a black frame from dividing by zero.
  if (std::abs(goal - (mean + 1)) <= 10) return std::nullopt;
  // Moves 60 % of the way towards the proportional exposure goal x t / (mean + 1). Example: t 20,
  // mean 63, goal 128 gives a target of 40 and a new t of 32. At 50 Hz, (32 + 5) / 10 truncates to
  // 3, so t becomes 30.
  t = t + (static_cast<float>(goal) * t / static_cast<float>(mean + 1) - t) * 0.6f;
  if (t < min)
    t = min;
  else if (t > max)
    t = max;
  if (lightSource == 1 || lightSource == 2) {
    const float step = MainsStep(lightSource);
    const auto n = static_cast<int64_t>((t + step * 0.5f) / step);
    t = static_cast<float>(n) * step;
    // Rounding up to the next step can pass max, so that case steps back one.
    if (t > max) t -= step;
  }
  return t;
}

// Same rounding as in AutoExposureStep, followed by a clamp to the driver's range. Example at 50
// Hz: 23 becomes (23 + 5) / 10 = 2, which is 20.
float QuantiseExposure(float value, float min, float max, int lightSource) {
  if (lightSource == 1 || lightSource == 2) {
    const float step = MainsStep(lightSource);
    const auto n = static_cast<int64_t>((value + step * 0.5f) / step);
    value = static_cast<float>(n) * step;
    if (value > max) value -= step;
  }
  return std::clamp(value, min, max);
}

// Settings start as the family defaults. At open they are replaced by the settings file or by
// ResetSettings.
CDsCamera::CDsCamera(const darv::DriverTable& driver, LibraryValues& values,
                     std::filesystem::path settingsPath)
    : m_driver(driver),
      m_traits(TraitsOf(driver.family)),
      m_values(values),
      m_settingsPath(std::move(settingsPath)),
      m_s(DefaultSettings(driver.family)) {}

// Closes without saving the settings; only Close saves them.
CDsCamera::~CDsCamera() { CloseCamera(); }

void CDsCamera::SetOwner(PreviewOwner* owner) {
  MutexLock lock(m_frameLock);  // the worker draws into it under the lock
  m_owner = owner;
}

// The argument is ignored.
bool CDsCamera::Open(bool) { return OpenCamera(); }

std::string CDsCamera::WhyNotOpen() const {
  return m_openResult == CAM_OK ? std::string() : darv::WhyNoCamera(m_driver, m_openResult);
}

void CDsCamera::Close() {
  // The settings are saved only while the camera is open, before CloseCamera stops the worker.
  if (!m_open) return;
  std::string why;
  if (!SaveSettingsFile(&why))
    std::fprintf(stderr, "%s: the camera settings were not saved: %s\n", m_traits.name, why.c_str());
  CloseCamera();
}

bool CDsCamera::SaveSettingsFile(std::string* why) const {
  MutexLock lock(m_frameLock);  // the worker writes the exposure
  return SaveSettings(m_settingsPath, m_traits.family, m_s, m_values, why);
}

bool CDsCamera::OpenCamera() {
  if (m_open) return true;
  // Without an Initialize entry the open fails, and m_openResult keeps its earlier value.
  if (!m_driver.Initialize) return false;
  m_openResult = m_driver.Initialize(0);
  if (m_openResult != CAM_OK) return false;
  sleep_for(milliseconds(100));
  {
    MutexLock lock(m_frameLock);
    BITMAPINFOHEADER h{};
    switch (m_traits.family) {
      // Sets the full sensor size at 1:1 skip and bin, then reads only the header to learn the
      // frame size.
      case DsFamily::Welk: {
        FrameFormat cur, min, max;
        m_driver.GetFrameFormat(&cur, &min, &max);
        cur = FrameFormat{0, 0, max.width, max.height, 1, 1, 1, 1};
        m_driver.SetFrameFormat(&cur);
        ReadFrame(m_driver.LiveBitmap(), &h, nullptr);
        break;
      }
      case DsFamily::Tarn: {
        const int one = 1;
        m_driver.SetDecimation(&one);
        ReadFrame(m_driver.LiveBitmap(), &h, nullptr);
        break;
      }
      // The still size comes from the still header, and the live size from the following live
      // header.
      case DsFamily::Quor: {
        ReadFrame(m_driver.GetStillBitmap, &h, nullptr);
        m_stillWidth = h.biWidth;
        m_stillHeight = std::abs(h.biHeight);
        ReadFrame(m_driver.LiveBitmap(), &h, nullptr);
        break;
      }
    }
    m_width = h.biWidth;
    m_height = std::abs(h.biHeight);
    if (m_width <= 0 || m_height <= 0) {
      m_driver.Uninitialize();
      return false;
    }
    // The buffer is sized for the frame at open. SetBinningLocked adopts a new size only if it
    // fits this buffer.
    m_preview.assign(static_cast<size_t>(Stride(m_width) * m_height), 0);
    m_centreX = m_width / 2;
    m_centreY = m_height / 2;
  }
  bool loaded;
  {
    MutexLock lock(m_frameLock);
    loaded = LoadSettings(m_settingsPath, m_traits.family, &m_s, &m_values);
  }
  if (!loaded) ResetSettings();
  // Order matters. Reading back refreshes the stored values from the driver, and GetExposure fills
  // the exposure range that auto exposure needs. The worker starts last, after binning and layout
  // have set the size and rectangles it draws with.
  PushSettings();
  ReadBackSettings();
  if (m_traits.maxBinning > 0) SetBinning();
  PreviewLayout();
  m_open = true;
  m_running = true;
  m_worker = std::thread([this] { PreviewThread(); });
  return true;
}

void CDsCamera::CloseCamera() {
  if (!m_open) return;
  // The worker sees m_running false after its current pass. It is joined before the buffer is
  // freed and the driver uninitialised.
  m_running = false;
  if (m_worker.joinable()) m_worker.join();
  m_open = false;
  {
    MutexLock lock(m_frameLock);
    m_preview.clear();
    m_preview.shrink_to_fit();
  }
  m_driver.Uninitialize();
}

void CDsCamera::PreviewThread() {
  while (m_running) {
    {
      MutexLock lock(m_frameLock);
      BITMAPINFOHEADER h{};
      // Only a successful 24-bit frame of the current size is accepted. Otherwise m_header keeps
      // the last good frame's header.
      if (ReadFrame(m_driver.LiveBitmap(), &h, m_preview.data()) == 0 && h.biBitCount == 24 &&
          h.biWidth == m_width && std::abs(h.biHeight) == m_height) {
        m_header = h;
        // Stored as a positive height, the form the preview buffer and FrameMean use.
        m_header.biHeight = m_height;
        if (m_owner)
          m_owner->Present(m_preview.data(), m_width, m_height, Stride(m_width), m_src, m_dst);
        ++m_framesDrawn;
      }
      // exchange consumes the request, so each request gives one step, even if this pass's frame
      // failed.
      if (m_aeRequest.exchange(false)) AutoExposureStepLocked(m_header);
    }
    // Sleeping outside the lock gives other threads a chance to take it.
    sleep_for(milliseconds(1));
  }
}

void CDsCamera::AutoExposureStepLocked(const BITMAPINFOHEADER& header) {
  const int mean = FrameMean(header, m_preview.data(), Stride(header.biWidth));
  // The range was read at open: reading it on every step would program probe exposures
  // into the running sensor on some families.
  if (!(m_exposureMax > m_exposureMin)) return;
  float t = 0;
  m_driver.GetLiveExposure()(&t, nullptr, nullptr);
  const float min = m_exposureMin, max = m_exposureMax;
  // The exposure is stored and sent only when the step returns a value.
  if (const auto next = AutoExposureStep(mean, m_values.goal, t, min, max, m_values.lightSource)) {
    m_values.exposureMs = *next;
    m_driver.SetLiveExposure()(&*next);
  }
}

void CDsCamera::GetExposure(float* current, float* min, float* max) {
  MutexLock lock(m_frameLock);
  GetExposureLocked(current, min, max);
}

void CDsCamera::GetExposureLocked(float* current, float* min, float* max) {
  float t = 0, lo = 0, hi = 0;
  m_driver.GetLiveExposure()(&t, &lo, &hi);
  // Also refreshes the cached range that AutoExposureStepLocked uses.
  m_values.exposureMs = t;
  m_exposureMin = lo;
  m_exposureMax = hi;
  if (current) *current = t;
  if (min) *min = lo;
  if (max) *max = hi;
}

void CDsCamera::SetExposure(std::optional<float> value) {
  {
    MutexLock lock(m_frameLock);
    SetExposureLocked(value);
  }
  // Sleeps after the lock is released.
  sleep_for(milliseconds(1));
}

void CDsCamera::SetExposureLocked(std::optional<float> value) {
  float t = 0, lo = 0, hi = 0;
  m_driver.GetLiveExposure()(&t, &lo, &hi);
  // With no value the stored exposure is re-applied, quantised to the current mains step within
  // the driver's range.
  const float v =
      QuantiseExposure(value.value_or(m_values.exposureMs), lo, hi, m_values.lightSource);
  m_values.exposureMs = v;
  m_driver.SetLiveExposure()(&v);
}

namespace {
struct ParamDriver {
  DarvGetFloatFn* get;
  DarvSetFloatFn* set;
  float CameraSettings::*field;
};
// Contrast, and any value outside the listed ones, reach the final return.
ParamDriver Lookup(const darv::DriverTable& d, CDsCamera::Param p) {
  switch (p) {
    case CDsCamera::Param::GlobalGain:
      return {d.GetGlobalGain, d.SetGlobalGain, &CameraSettings::globalGain};
    case CDsCamera::Param::RedGain: return {d.GetRedGain, d.SetRedGain, &CameraSettings::redGain};
    case CDsCamera::Param::GreenGain:
      return {d.GetGreenGain, d.SetGreenGain, &CameraSettings::greenGain};
    case CDsCamera::Param::BlueGain:
      return {d.GetBlueGain, d.SetBlueGain, &CameraSettings::blueGain};
    case CDsCamera::Param::Gamma: return {d.GetGamma, d.SetGamma, &CameraSettings::gamma};
    case CDsCamera::Param::Saturation:
      return {d.GetSaturation, d.SetSaturation, &CameraSettings::saturation};
    case CDsCamera::Param::Contrast:
      break;
  }
  return {d.GetContrast, d.SetContrast, &CameraSettings::contrast};
}
}  // namespace

void CDsCamera::Get(Param p, float* value, float* min, float* max) {
  const ParamDriver d = Lookup(m_driver, p);
  if (!d.get) return;  // a family without the parameter (Tarn green)
  float v = 0, lo = 0, hi = 0;
  d.get(&v, &lo, &hi);
  // Caches the driver's value, so a later Set without a value and the settings file use it.
  m_s.*d.field = v;
  if (value) *value = v;
  if (min) *min = lo;
  if (max) *max = hi;
}

void CDsCamera::Set(Param p, std::optional<float> value) {
  const ParamDriver d = Lookup(m_driver, p);
  if (!d.get || !d.set) return;
  float v = 0, lo = 0, hi = 0;
  d.get(&v, &lo, &hi);
  // With no value the stored one is re-applied. Example: stored 2.5 with a driver range of 0 to 2
  // stores and sends 2.
  const float x = std::clamp(value.value_or(m_s.*d.field), lo, hi);
  m_s.*d.field = x;
  d.set(&x);
}

// Reads the stored field without asking the driver.
float CDsCamera::Stored(Param p) const { return m_s.*Lookup(m_driver, p).field; }

void CDsCamera::GetFlip(int* horizontal, int* vertical) {
  int h = 0, v = 0;
  m_driver.GetImageFlip(&h, &v);
  m_s.driverHFlip = h;
  m_s.driverVFlip = v;
  const darv::Flips unflipped = m_driver.Unflipped();
  // The reported flip is relative to the driver's unflipped state. For example, a driver value of
  // 1 with unflipped horizontal 1 is reported as 0.
  if (horizontal) *horizontal = h != unflipped.horizontal;
  if (vertical) *vertical = v != unflipped.vertical;
}

void CDsCamera::SetFlip(std::optional<int> horizontal, std::optional<int> vertical) {
  const darv::Flips unflipped = m_driver.Unflipped();
  // Exclusive or with the unflipped state. For example, a request of 1 with unflipped 1 sets the
  // driver value 0.
  if (horizontal) m_s.driverHFlip = (*horizontal != 0) != (unflipped.horizontal != 0);
  if (vertical) m_s.driverVFlip = (*vertical != 0) != (unflipped.vertical != 0);
  m_driver.SetImageFlip(&m_s.driverHFlip, &m_s.driverVFlip);
}

void CDsCamera::GetKelvinRange(float* min, float* max) {
  float v = 0, lo = 0, hi = 0;
  m_driver.GetKelvin(&v, &lo, &hi);
  if (min) *min = lo;
  if (max) *max = hi;
}

void CDsCamera::SetKelvin(std::optional<float> value) {
  float v = 0, lo = 0, hi = 0;
  m_driver.GetKelvin(&v, &lo, &hi);
  // The value is clamped and stored even while the colour temperature is off, but it is sent only
  // when on.
  m_s.kelvin = std::clamp(value.value_or(m_s.kelvin), lo, hi);
  if (m_s.kelvinOn) m_driver.SetKelvin(&m_s.kelvin);
}

void CDsCamera::SetKelvinOn(bool on) {
  m_s.kelvinOn = on ? 1 : 0;
  // Turning it off sends 0; the stored temperature is kept for the next time it is turned on.
  const float k = on ? m_s.kelvin : 0.0f;
  m_driver.SetKelvin(&k);
}

void CDsCamera::SetLightSource(int value) {
  {
    MutexLock lock(m_frameLock);
    m_values.lightSource = static_cast<uint8_t>(std::clamp(value, 0, 2));
    // The exposure is re-quantised to the new light source's step.
    SetExposureLocked(std::nullopt);
  }
  sleep_for(milliseconds(1));
}

int CDsCamera::GetLightSource() const {
  MutexLock lock(m_frameLock);
  return m_values.lightSource;
}

void CDsCamera::SetGoal(int goal) {
  MutexLock lock(m_frameLock);
  m_values.goal = static_cast<uint8_t>(std::clamp(goal, 0, 255));
}

int CDsCamera::GetGoal() const {
  MutexLock lock(m_frameLock);
  return m_values.goal;
}

void CDsCamera::SetContinuousAE(bool on) {
  m_s.continuousAE = on ? 1 : 0;
  // Turning on requests one auto-exposure step, which the worker runs on its next pass.
  if (on) m_aeRequest = true;
}

void CDsCamera::WhiteBalance(const DARV_RECT& rect) {
  {
    MutexLock lock(m_frameLock);
    // Held under the lock so the driver call does not interleave with the worker's frame read. The
    // gains are read back afterwards, outside it.
    m_driver.WhiteBalance(&rect);
  }
  sleep_for(milliseconds(1));
  Get(Param::RedGain, nullptr);
  if (m_traits.hasGreenGain) Get(Param::GreenGain, nullptr);
  Get(Param::BlueGain, nullptr);
}

void CDsCamera::WhiteBalanceFull() {
  int w, h;
  {
    MutexLock lock(m_frameLock);
    w = m_width;
    h = m_height;
  }
  WhiteBalance(DARV_RECT{0, 0, w, h});
}

void CDsCamera::WhiteBalanceAt(int x, int y) {
  DARV_RECT r;
  {
    MutexLock lock(m_frameLock);
    // At least 2 drawn pixels are needed, because the scaling divides by width - 1 and height - 1.
    if (m_dst.width < 2 || m_dst.height < 2) return;
    int px, py;
    if (m_s.zoomMode == 1) {
      px = m_src.x + x - m_dst.x;
      py = m_src.y + y - m_dst.y;
    } else {
      // Fit mode scales the point. Example: drawn at x 112 and 800 wide, with a 1024-wide frame, a
      // click at 512 gives 400 x 1023 / 799 = 512.
      px = (x - m_dst.x) * (m_width - 1) / (m_dst.width - 1);
      py = (y - m_dst.y) * (m_height - 1) / (m_dst.height - 1);
    }
    // Outside the drawn image (the white margin): nothing.
    if (x < m_dst.x || y < m_dst.y || x >= m_dst.x + m_dst.width || y >= m_dst.y + m_dst.height)
      return;
    if (px < 0 || py < 0 || px >= m_width || py >= m_height) return;
    // The driver measures the sensor's frame, which its flips mirror, and the picture shows
    // the driver's rows turned over: a row of the picture is the sensor's same row only under
    // a vertical flip.
    if (m_s.driverHFlip) px = m_width - 1 - px;
    if (!m_s.driverVFlip) py = m_height - 1 - py;
    // A square of about 32 pixels around the point, clipped to the frame. The rectangle is left,
    // top, right, bottom, as WhiteBalanceFull also passes it.
    r = DARV_RECT{std::max(px - 16, 0), std::max(py - 16, 0), std::min(px + 16, m_width),
                  std::min(py + 16, m_height)};
  }
  WhiteBalance(r);
}

void CDsCamera::SetBinning(std::optional<int> choice) {
  std::string caption;
  PreviewOwner* owner;
  {
    MutexLock lock(m_frameLock);
    if (!SetBinningLocked(choice, &caption)) return;
    owner = m_owner;
  }
  // The owner is told after the lock is released.
  if (owner) owner->LayoutChanged(caption);
}

bool CDsCamera::SetBinningLocked(std::optional<int> choice, std::string* caption) {
  if (choice) m_s.binning = std::clamp(*choice, 0, m_traits.maxBinning);
  BITMAPINFOHEADER h{};
  if (m_traits.family == DsFamily::Welk) {
    FrameFormat cur, min, max;
    m_driver.GetFrameFormat(&cur, &min, &max);
    cur = FrameFormat{0, 0, max.width, max.height, 1, 1, 1, 1};
    // Welk uses skip and bin factors 1, 2 or 4. For the camera whose id text matches below,
    // binning 2 uses a 2040 x 1530 frame at factor 3.
    int factor = m_s.binning == 1 ? 2 : m_s.binning == 2 ? 4 : 1;
    if (m_s.binning == 2 && GetCameraIdText() == "2B1TQ") {
      cur.width = 2040;
      cur.height = 1530;
      factor = 3;
    }
    cur.columnSkip = cur.columnBin = cur.rowSkip = cur.rowBin = static_cast<uint8_t>(factor);
    m_driver.SetFrameFormat(&cur);
  } else if (m_traits.family == DsFamily::Tarn) {
    const int decimation = m_s.binning == 1 ? 2 : 1;
    m_driver.SetDecimation(&decimation);
  } else {
    // Other families have no binning; returning false sends no layout notice.
    return false;
  }
  ReadFrame(m_driver.LiveBitmap(), &h, nullptr);
  // A binned frame never outgrows the buffer of the full frame taken at open.
  const int w = h.biWidth, hh = std::abs(h.biHeight);
  // The new size is adopted only if it fits the preview buffer; otherwise the old size stays.
  if (w > 0 && hh > 0 && Stride(w) * hh <= static_cast<int64_t>(m_preview.size())) {
    m_width = w;
    m_height = hh;
  }
  m_centreX = m_width / 2;
  m_centreY = m_height / 2;
  // The exposure is re-sent and its range re-read, refreshing the bounds that auto exposure uses.
  SetExposureLocked(std::nullopt);
  sleep_for(milliseconds(1));
  GetExposureLocked(nullptr, nullptr, nullptr);
  // The drawn rectangles follow the new size before the worker draws again.
  return PreviewLayoutLocked(std::nullopt, caption);
}

void CDsCamera::SetCentre(int x, int y) {
  MutexLock lock(m_frameLock);
  // Keeps the centre inside the frame, or at 0 for an empty frame.
  m_centreX = std::clamp(x, 0, std::max(m_width - 1, 0));
  m_centreY = std::clamp(y, 0, std::max(m_height - 1, 0));
}

void CDsCamera::GetCentre(int* x, int* y) const {
  MutexLock guard(m_frameLock);
  *x = m_centreX;
  *y = m_centreY;
}

DsGeometry CDsCamera::Destination() const {
  MutexLock guard(m_frameLock);
  return m_dst;
}

DsGeometry CDsCamera::Source() const {
  MutexLock guard(m_frameLock);
  return m_src;
}

int CDsCamera::FrameWidth() const {
  MutexLock guard(m_frameLock);
  return m_width;
}

int CDsCamera::FrameHeight() const {
  MutexLock guard(m_frameLock);
  return m_height;
}

int CDsCamera::StillWidth() const {
  MutexLock guard(m_frameLock);
  return m_stillWidth;
}

int CDsCamera::StillHeight() const {
  MutexLock guard(m_frameLock);
  return m_stillHeight;
}

void CDsCamera::PreviewLayout(std::optional<int> zoomMode) {
  std::string caption;
  PreviewOwner* owner;
  {
    MutexLock lock(m_frameLock);
    if (!PreviewLayoutLocked(zoomMode, &caption)) return;
    owner = m_owner;
  }
  if (owner) owner->LayoutChanged(caption);
}

bool CDsCamera::PreviewLayoutLocked(std::optional<int> zoomMode, std::string* caption) {
  if (zoomMode) m_s.zoomMode = std::clamp(*zoomMode, 0, 1);
  // Without an owner, the default client size is used.
  int cw = kClientWidth, ch = kClientHeight;
  if (m_owner) m_owner->ClientSize(&cw, &ch);
  if (m_width <= 0 || m_height <= 0) return false;
  int percent = 100;
  if (m_s.zoomMode == 0) {
    // Compares aspect ratios in 64-bit integers. Example: frame 2048 x 1536 in a 1024 x 768 client
    // gives equal products, so scale 0.5, a 1024 x 768 image at 0,0, and 50 percent.
    const double scale = static_cast<int64_t>(ch) * m_width < static_cast<int64_t>(cw) * m_height
                             ? static_cast<double>(ch) / m_height
                             : static_cast<double>(cw) / m_width;
    const int dw = static_cast<int>(scale * m_width), dh = static_cast<int>(scale * m_height);
    m_dst = {(cw - dw) / 2, (ch - dh) / 2, dw, dh};
    m_src = {0, 0, m_width, m_height};
    percent = dw * 100 / m_width;
  } else {
    // Zoom mode 1 draws at 1:1: a client-sized window centred on the centre point, clipped to the
    // frame. Example: centre (100,100), client 1024 x 768, frame 2048 x 1536 gives source
    // 0,0,612,484 drawn at 412,284. The percent stays 100.
    const DsGeometry window{m_centreX - cw / 2, m_centreY - ch / 2, cw, ch};
    m_src = Intersect(window, {0, 0, m_width, m_height});
    m_dst = {cw / 2 + m_src.x - m_centreX, ch / 2 + m_src.y - m_centreY, m_src.width, m_src.height};
  }
  char text[96];
  // captionFormat receives the width, the height and the percent, in that order.
  std::snprintf(text, sizeof text, m_traits.captionFormat, m_width, m_height, percent);
  *caption = text;
  return true;
}

std::string CDsCamera::GetCameraIdText() {
  int model = 0, high = 0, low = 0;
  m_driver.GetCameraID(&model, &high, &low);
  char text[32];
  // The model number is printed in hex followed by TQ; SetBinningLocked compares against this
  // text.
  std::snprintf(text, sizeof text, "%XTQ", static_cast<unsigned>(model));
  return text;
}

void CDsCamera::PushSettings() {
  SetExposure();
  for (Param p : {Param::GlobalGain, Param::RedGain, Param::GreenGain, Param::BlueGain,
                  Param::Gamma, Param::Saturation, Param::Contrast})
    if (p != Param::GreenGain || m_traits.hasGreenGain) Set(p);
  m_driver.SetImageFlip(&m_s.driverHFlip, &m_s.driverVFlip);
  SetKelvin();
}

void CDsCamera::ReadBackSettings() {
  GetExposure(nullptr);
  for (Param p : {Param::GlobalGain, Param::RedGain, Param::GreenGain, Param::BlueGain,
                  Param::Gamma, Param::Saturation, Param::Contrast})
    if (p != Param::GreenGain || m_traits.hasGreenGain) Get(p, nullptr);
  GetFlip(nullptr, nullptr);
  // The colour temperature is the stored one (the driver reports 0 while it is off).
}

bool CDsCamera::SnapFrame(BITMAPINFOHEADER* header, std::vector<uint8_t>* pixels) {
  if (!m_open) return false;
  // Families with a still use SnapQuor; the others average live frames.
  return m_traits.hasStill ? SnapQuor(header, pixels) : SnapAveraged(header, pixels);
}

bool CDsCamera::SnapAveraged(BITMAPINFOHEADER* header, std::vector<uint8_t>* pixels) {
  std::vector<uint8_t> frame;
  std::vector<uint16_t> sum;
  int w, h, n;
  {
    MutexLock lock(m_frameLock);
    w = m_width;
    h = m_height;
    // A damaged file is refused at load, so 0 cannot come from it; it still counts as 1.
    n = std::max<int>(m_s.averaging, 1);
    const int64_t stride = Stride(w);
    frame.assign(static_cast<size_t>(stride * h), 0);
    sum.assign(frame.size(), 0);
    BITMAPINFOHEADER hd{};
    // The first frame may predate the call: it is dropped.
    if (ReadFrame(m_driver.LiveBitmap(), &hd, frame.data()) != 0) return false;
    for (int k = 0; k < n; ++k) {
      if (ReadFrame(m_driver.LiveBitmap(), &hd, frame.data()) != 0 || hd.biWidth != w ||
          std::abs(hd.biHeight) != h)
        return false;
      // The 16-bit sums stay exact while n x 255 fits in 16 bits, that is, for n up to 257.
      for (size_t i = 0; i < frame.size(); ++i) sum[i] = static_cast<uint16_t>(sum[i] + frame[i]);
    }
    *header = hd;
  }
  const int64_t stride = Stride(w);
  const size_t row = static_cast<size_t>(w) * 3;
  pixels->resize(row * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    for (size_t x = 0; x < row; ++x)
      (*pixels)[y * row + x] = static_cast<uint8_t>(sum[static_cast<size_t>(y * stride) + x] / n);
  // The result is stored as a positive height.
  header->biHeight = h;
  sleep_for(milliseconds(1));
  return true;
}

bool CDsCamera::SnapQuor(BITMAPINFOHEADER* header, std::vector<uint8_t>* pixels) {
  std::vector<uint8_t> frame;
  BITMAPINFOHEADER hd{};
  {
    MutexLock lock(m_frameLock);
    // Capture mode 1 takes the still; any other mode takes a live frame.
    const bool still = m_captureMode == 1;
    const int w = still ? m_stillWidth : m_width, h = still ? m_stillHeight : m_height;
    frame.assign(static_cast<size_t>(Stride(w) * h), 0);
    DarvGetBitmapFn* get = still ? m_driver.GetStillBitmap : m_driver.LiveBitmap();
    if (still) {
      // The still carries the gain as exposure time at unit sensor gain.
      const float unit = 1.0f;
      m_driver.SetGlobalGain(&unit);
      // Example: exposure 20 ms and gain 2 give a 40 ms still at unit gain.
      const float exposure = m_values.exposureMs * m_s.globalGain;
      m_driver.SetStillExposureTime(&exposure);
    }
    bool ok = ReadFrame(get, &hd, frame.data()) == 0;
    // Two reads, with the first one discarded, as in the averaged path.
    ok = ok && ReadFrame(get, &hd, frame.data()) == 0 && hd.biWidth == w &&
         std::abs(hd.biHeight) == h;
    // The global gain is restored whether or not the reads succeeded.
    if (still) m_driver.SetGlobalGain(&m_s.globalGain);
    if (!ok) return false;
  }
  const int w = hd.biWidth, h = std::abs(hd.biHeight);
  const size_t row = static_cast<size_t>(w) * 3;
  pixels->resize(row * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    std::memcpy(pixels->data() + y * row, frame.data() + y * Stride(w), row);
  *header = hd;
  header->biHeight = h;
  sleep_for(milliseconds(1));
  return true;
}

}  // namespace tesk::twain
