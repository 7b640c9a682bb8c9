// The three families: how each opens, switches between video and full frames, and which
// exposure exports it uses; and the functions that find and make cameras.
#include <algorithm>

#include "camera/camera_families.h"
#include "platform/folders.h"

namespace tesk {

// ---- Welk ------------------------------------------------------------------------------

CMtCamera::CMtCamera(const DriverTable& driver) : CEzUsbCamera(driver) { m_label = "00000000"; }
// Close runs in each family's own destructor, so any virtual call it makes still reaches that
// family's overrides.
CMtCamera::~CMtCamera() { Close(); }

void CMtCamera::SetSkipAndBin(uint8_t factor) {
  FrameFormat& f = m_live.frameFormat;
  // One factor for all four fields; the whole cached format, origin included, goes to the driver.
  f.columnSkip = f.columnBin = f.rowSkip = f.rowBin = factor;
  Config(m_driver.SetFrameFormat, static_cast<const FrameFormat*>(&f));
}

// The driver's current format is read into the cache first, so applying factor 2 changes only the
// skip and bin fields; the mode is recorded both in the camera and in the live state.
void CMtCamera::SelectVideoFormatAtOpen() {
  m_videoFormatMode = 2;
  m_live.videoFormatMode = 2;
  Config(m_driver.GetFrameFormat, &m_live.frameFormat, static_cast<FrameFormat*>(nullptr),
         static_cast<FrameFormat*>(nullptr));
  SetSkipAndBin(2);
}

void CMtCamera::SwitchToFullFrames() { SetSkipAndBin(1); }
void CMtCamera::SwitchToVideoFrames() { SetSkipAndBin(2); }

// Fixed blue, green and red gains go to the driver first, then the opening exposure of 15 through
// DriverSetExposure.
void CMtCamera::SetDefaultsAtOpen() {
  m_blueGain.value = 2.25f;
  m_greenGain.value = 2.0f;
  m_redGain.value = 2.75f;
  Config(m_driver.SetBlueGain, static_cast<const float*>(&m_blueGain.value));
  Config(m_driver.SetGreenGain, static_cast<const float*>(&m_greenGain.value));
  Config(m_driver.SetRedGain, static_cast<const float*>(&m_redGain.value));
  m_exposure.value = kOpeningExposureMs;
  DriverSetExposure(&m_exposure.value);
}

void CMtCamera::SetFrameFormat(int mode) {
  // Modes 1 to 4 become the skip and bin factor; any other mode is ignored. The origin is reset to
  // 0, 0 inside the change, before the new factor is sent.
  if (mode < 1 || mode > 4) return;
  ChangeVideoFormat([&] {
    m_live.frameFormat.x = m_live.frameFormat.y = 0;
    SetSkipAndBin(static_cast<uint8_t>(mode));
  });
}

// ---- Tarn ------------------------------------------------------------------------------

COvCamera::COvCamera(const DriverTable& driver) : CEzUsbCamera(driver) { m_label = "00000000"; }
COvCamera::~COvCamera() { Close(); }

// The driver gets the address of the by-value copy.
void COvCamera::SetDecimation(int value) { Config(m_driver.SetDecimation, static_cast<const int*>(&value)); }

void COvCamera::SelectVideoFormatAtOpen() {
  m_videoFormatMode = 2;
  m_live.videoFormatMode = 2;
  // Unlike Welk, nothing is read back from the driver at open.
  SetDecimation(2);
}

void COvCamera::SwitchToFullFrames() { SetDecimation(1); }
void COvCamera::SwitchToVideoFrames() { SetDecimation(2); }

void COvCamera::SetFrameFormat(int mode) {
  // Only decimation 1 or 2 is accepted.
  if (mode < 1 || mode > 2) return;
  ChangeVideoFormat([&] { SetDecimation(mode); });
}

// ---- Quor ------------------------------------------------------------------------------

namespace {
constexpr int kQuorFullWidth = 2048;
constexpr int kQuorFullHeight = 1536;
}  // namespace

CQuorCamera::CQuorCamera(const DriverTable& driver) : CEzUsbCamera(driver) { m_label = "00000000"; }
CQuorCamera::~CQuorCamera() { Close(); }

void CQuorCamera::SelectVideoFormatAtOpen() {
  // Quor opens in mode 1 and sends no format to the driver.
  m_videoFormatMode = 1;
  m_live.videoFormatMode = 1;
}

// Example for the 2C2: a 1024 x 768 video needs 2,359,296 bytes, but 9,437,184 (3 x 2048 x 1536)
// are returned.
int64_t CQuorCamera::FrameBytesFor(int width, int height) const {
  // The "2C3" model takes 27 bytes per pixel, every other model 3.
  if (m_modelText == "2C3") return 27 * int64_t(width) * height;
  const int64_t bytes = 3 * int64_t(width) * height;
  // The 2C2 switches to full frames at run time; the buffer holds them from the start.
  if (m_modelText == "2C2") return std::max<int64_t>(bytes, int64_t(3) * kQuorFullWidth * kQuorFullHeight);
  return bytes;
}

// On Quor the shared code's exposure calls read and write the video stream's exposure; stills have
// their own exports below.
CAM_RESULT CQuorCamera::DriverGetExposure(float* value, float* min, float* max) {
  return Config(m_driver.GetVideoExposureTime, value, min, max);
}

CAM_RESULT CQuorCamera::DriverSetExposure(const float* value) {
  return Config(m_driver.SetVideoExposureTime, value);
}

// When closed it returns 0 and writes nothing; when open it returns 1 whatever the driver answers,
// and each output pointer is optional.
int CQuorCamera::GetStillExposure(float* min, float* value, float* max) {
  if (!m_live.open) return 0;
  float v = 0.0f, mn = 0.0f, mx = 0.0f;
  Config(m_driver.GetStillExposureTime, &v, &mn, &mx);
  if (min) *min = mn;
  if (value) *value = v;
  if (max) *max = mx;
  return 1;
}

int CQuorCamera::SetStillExposure(float* exposure) {
  // Returns 1 whatever the driver reports.
  if (!m_live.open || !exposure) return 0;
  Config(m_driver.SetStillExposureTime, static_cast<const float*>(exposure));
  return 1;
}

int CQuorCamera::GetFrameMode(int* mode) {
  // Only the "2C2" model has frame modes.
  if (!m_live.open || m_modelText != "2C2" || !mode) return 0;
  Config(m_driver.GetFrameMode, mode);
  return 1;
}

int CQuorCamera::SetFrameMode(int* mode) {
  if (!m_live.open || m_modelText != "2C2" || !mode) return 0;
  {
    // The driver call and the geometry update happen together under the frame lock.
    MutexLock lock(m_live.frameLock);
    Config(m_driver.SetFrameMode, static_cast<const int*>(mode));
    m_live.geometryChanged = 1;
    // Mode 1 selects the full 2048 x 1536 source, and 2 or -2 the 1024 x 768 half. Any other mode
    // returns after the driver call with the geometry unchanged, though geometryChanged is already
    // set.
    if (*mode == 1) {
      m_live.source = RECT{0, 0, kQuorFullWidth, kQuorFullHeight};
      m_videoWidth = kQuorFullWidth;
      m_videoHeight = kQuorFullHeight;
    } else if (*mode == 2 || *mode == -2) {
      m_live.source = RECT{0, 0, kQuorFullWidth / 2, kQuorFullHeight / 2};
      m_videoWidth = kQuorFullWidth / 2;
      m_videoHeight = kQuorFullHeight / 2;
    } else {
      return 1;
    }
    // Full frames fit the buffer made at open; the frame size is theirs.
    m_live.frameBytes = std::min<int64_t>(int64_t(3) * kQuorFullWidth * kQuorFullHeight,
                                          int64_t(m_accumulation.size()));
  }
  // Runs after the lock's scope has closed.
  SleepAfterLock();
  return 1;
}

// The live video exposure is copied to the still exposure under the lock; the base snapshot then
// runs with the lock released.
std::unique_ptr<CCameraFrame> CQuorCamera::SnapshotAveraged() {
  if (!m_live.open) return nullptr;
  {
    // The still matches the live picture.
    MutexLock lock(m_live.frameLock);
    float v = 0.0f;
    if (DriverGetExposure(&v, nullptr, nullptr) == CAM_OK) m_exposure.value = v;
    Config(m_driver.SetStillExposureTime, static_cast<const float*>(&m_exposure.value));
  }
  return CEzUsbCamera::SnapshotAveraged();
}

std::unique_ptr<CCameraFrame> CQuorCamera::CaptureFullField(const CaptureRequest& request) {
  if (!m_live.open) return nullptr;
  // The binning factor is reported when a pointer is given.
  if (request.factor) *request.factor = m_binning;
  // A disabled request falls back to the averaged snapshot.
  if (!request.enable) return SnapshotAveraged();
  float min = 0.0f, v = 0.0f, max = 0.0f;
  GetStillExposure(&min, &v, &max);
  // Exposure beyond the still maximum is made up by gain: asking for 200 with a maximum of 50
  // gives exposure 50 and gain 4, capped at the gain maximum. With a maximum of 0 nothing is
  // split.
  if (request.resetGain) {
    // The sensor's own gain goes back, not the cached one: another program (the capture
    // filter's camera control, a data source) may have moved it.
    float g0 = m_gain.value;
    Config(m_driver.GetGlobalGain, &g0, static_cast<float*>(nullptr), static_cast<float*>(nullptr));
    float g = 1.0f;
    float e = std::max(request.exposure, min);
    if (e > max && max > 0.0f) {
      g = std::min(e / max, m_gain.max);
      e = max;
    }
    SetStillExposure(&e);
    SetGain(&g);
    // The capture runs with the temporary exposure and gain, then the gain read from the sensor
    // goes back.
    auto result = Acquire(m_binning, m_averaging);
    SetGain(&g0);
    return result;
  }
  // std::max(min, max) keeps the clamp's upper bound from falling below its lower one.
  float e = std::clamp(request.exposure, min, std::max(min, max));
  SetStillExposure(&e);
  return Acquire(m_binning, m_averaging);
}

// ---- Finding and making cameras --------------------------------------------------------

namespace {

std::unique_ptr<CEzUsbCamera> MakeCamera(int type, const CameraDrivers& drivers) {
  // Null for an unknown family or for one whose driver table is absent.
  switch (type) {
    case kFamilyWelk: return drivers.welk ? std::make_unique<CMtCamera>(*drivers.welk) : nullptr;
    case kFamilyTarn: return drivers.tarn ? std::make_unique<COvCamera>(*drivers.tarn) : nullptr;
    case kFamilyQuor: return drivers.quor ? std::make_unique<CQuorCamera>(*drivers.quor) : nullptr;
    default: return nullptr;
  }
}

// Lists with room for every camera counted; cameras plugged in between the two calls
// leave the list full and are picked up next time.
template <typename Entry, typename Fn>
std::vector<Entry> ListCameras(Fn* enumCamera) {
  int count = 0;
  // The first call only counts; a failed call or a count of zero or less gives an empty list.
  if (CallDriver(enumCamera, &count, static_cast<Entry*>(nullptr)) != CAM_OK || count <= 0) return {};
  std::vector<Entry> list(size_t(count), Entry{});
  int capacity = count;
  const CAM_RESULT r = CallDriver(enumCamera, &capacity, list.data());
  // On success the list shrinks to the count the driver reports, held within 0 and the first
  // count; CAM_E_FAIL keeps every slot; any other result empties it.
  if (r == CAM_OK) list.resize(size_t(std::clamp(capacity, 0, count)));
  else if (r != CAM_E_FAIL) list.clear();
  return list;
}

}  // namespace

std::unique_ptr<CEzUsbCamera> CreateCamera(int type, int deviceNumber, const CameraDrivers& drivers) {
  auto camera = MakeCamera(type, drivers);
  // A camera that fails to open is destroyed here and null returned.
  if (!camera || !camera->Open(deviceNumber)) return nullptr;
  return camera;
}

std::unique_ptr<CEzUsbCamera> OpenFirstCamera(const CameraDrivers& drivers) {
  // Device 0 of Welk, then Tarn, then Quor; the first that opens wins.
  for (int type : {kFamilyWelk, kFamilyTarn, kFamilyQuor})
    if (auto camera = CreateCamera(type, 0, drivers)) return camera;
  return nullptr;
}

std::vector<CameraListRow> EnumerateCameras(const CameraDrivers& drivers) {
  std::vector<CameraListRow> rows;
  // Quor rows come first, then Welk and Tarn; each model is exactly five bytes of the entry, zeros
  // included.
  if (drivers.quor)
    for (const QuorCameraListEntry& e : ListCameras<QuorCameraListEntry>(drivers.quor->QuorEnumCamera))
      rows.push_back({kFamilyQuor, e.deviceNumber, std::string(e.model, 5), e.inUse});
  const std::pair<int, const DriverTable*> families[] = {{kFamilyWelk, drivers.welk},
                                                          {kFamilyTarn, drivers.tarn}};
  for (const auto& [type, table] : families)
    if (table)
      for (const CameraListEntry& e : ListCameras<CameraListEntry>(table->EnumCamera))
        rows.push_back({type, e.deviceNumber, std::string(e.model, 5), e.inUse});
  return rows;
}

std::string WhyNoCamera(const CameraDrivers& drivers, const CameraAccessTexts& texts) {
  const std::vector<CameraListRow> rows = EnumerateCameras(drivers);
  // True only when at least one camera is listed and every listed camera is in use.
  const bool heldElsewhere =
      !rows.empty() &&
      std::all_of(rows.begin(), rows.end(), [](const CameraListRow& r) { return r.inUse != 0; });
  // The back end the driver libraries load lies beside them.
  const DriverTable* any = drivers.welk ? drivers.welk : drivers.tarn ? drivers.tarn : drivers.quor;
  std::vector<CameraAccess> cameras;
  if (any && any->Initialize)
    cameras = SurveyCameras(ModuleFolderOf(reinterpret_cast<const void*>(any->Initialize)));
  // The model passed is the first listed camera's, or empty when none is listed.
  return ExplainNoCamera(cameras, {}, heldElsewhere,
                         rows.empty() ? std::string() : rows.front().model, texts);
}

}  // namespace tesk
