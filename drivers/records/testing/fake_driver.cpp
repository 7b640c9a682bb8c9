/*
 * Stands in for the three families' driver libraries in tests: one FakeDriver per family holds
 * scripted settings, answers calls the way the exports do and logs each call as a string such as
 * "SetGlobalGain(2)". Exports<F> turns member functions into the plain function pointers a
 * DriverTable needs, each forwarding to the fake for family F, and FakeTable hands out those
 * tables. Every member takes m_mutex, so tests can read the log, counters and recorded regions
 * from another thread while a reader is running. Tests call ResetFakes before each case and script
 * failures, unplugging and held frames through the public fields.
 */
#include "drivers/records/testing/fake_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace tesk::darv::testing {

namespace {

// Indexed by the Family value (Welk 0, Tarn 1, Quor 2), the same index Fake and FakeTable use.
FakeDriver g_fakes[3];

// "%g" keeps logged numbers short, so 10.0f logs as "10" and 0.5f as "0.5", which is the form
// tests compare against.
std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

// Counts the calls inside a guarded function at once and raises `most` to the highest count seen.
// compare_exchange_weak reloads `seen` when it fails, so the loop stops once `most` is at least
// `inside`. It is built before m_mutex is taken, so calls queued on the lock count as overlapping.
FakeDriver::Inside::Inside(std::atomic<int>& n, std::atomic<int>& most) : now(n) {
  const int inside = ++now;
  int seen = most.load();
  while (inside > seen && !most.compare_exchange_weak(seen, inside)) {
  }
  // Give an overlapping call the chance to show itself.
  std::this_thread::yield();
}

FakeDriver::Inside::~Inside() { --now; }

// Writes 3 bytes a pixel. For x=1, y=2, k=1 in frame 0 the byte is 40+1+4+30 = 75, and the uint8_t
// cast wraps larger sums. The int64_t index keeps width*height*3 from overflowing int on big
// frames.
void FillRamp(uint8_t* bits, int width, int height, int frameIndex) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < 3; ++k)
        bits[(int64_t(y) * width + x) * 3 + k] =
            static_cast<uint8_t>(40 + x + 2 * y + 30 * k + frameIndex);
}

// Puts one fake back to its starting script under the lock and clears the call log, value
// histories, range-read counts, recorded regions and concurrency peaks.
void FakeDriver::Reset(Family f) {
  std::lock_guard lock(m_mutex);
  family = f;
  initializeResult = CAM_OK;
  cameras.clear();
  quorCameras.clear();
  fill = FillRamp;
  // -1 never equals framesServed, which starts at 0 and only grows, so no frame fails until a test
  // sets it.
  failBitmapAt = -1;
  unplugged = false;
  holdBitmaps = false;
  // 80*96+128 = 7808 bytes; FfcCreate and FfcImport move exactly this many bytes.
  ffcMemory = 80 * 96 + 128;
  ffcCreateFails = false;
  autoExposureResult = 42.0f;
  idHigh = 0x01020304;
  idLow = 0x05060708;
  setResult = CAM_OK;
  frameRate = 25.0f;
  initialized = false;
  decimation = 1;
  frameMode = 1;
  flip[0] = flip[1] = 0;
  for (float& point : lut) point = 0.0f;
  ffcEnabled = 0;
  gainMap = false;
  importedModel.clear();
  framesServed = 0;
  maxConcurrentReads = 0;
  maxConcurrentConfig = 0;
  m_calls.clear();
  for (std::vector<float>& values : m_valuesSet) values.clear();
  for (int& reads : m_rangeReads) reads = 0;
  m_whiteBalances.clear();
  m_autoExposures.clear();
  m_waiting = 0;
  for (FakeRange& r : ranges) r = {};
  ranges[kExposure] = {10.0f, 0.1f, 1000.0f};
  ranges[kGain] = {1.0f, 1.0f, 8.0f};
  ranges[kRed] = {1.0f, 0.25f, 4.0f};
  ranges[kBlue] = {1.0f, 0.25f, 4.0f};
  ranges[kSaturation] = {0.5f, 0.0f, 1.0f};
  ranges[kContrast] = {0.0f, -1.0f, 1.0f};
  ranges[kGamma] = {1.0f, 0.01f, 100.0f};
  ranges[kKelvin] = {0.0f, 3000.0f, 9000.0f};
  // Only Welk and Quor get a green range, which matches Make binding green gain for those two
  // families alone.
  switch (f) {
    case Family::Welk:
      model = 0x2B3;
      fullWidth = 128;
      fullHeight = 96;
      ranges[kGreen] = {1.0f, 0.25f, 4.0f};
      break;
    case Family::Tarn:
      model = 0x2A1;
      fullWidth = 128;
      fullHeight = 96;
      break;
    case Family::Quor:
      model = 0x2C1;
      // 64x48 is only Quor's starting video size: the first SetFrameMode replaces it with a size
      // derived from 2048x1536.
      quorVideoWidth = fullWidth = 64;
      quorVideoHeight = fullHeight = 48;
      ranges[kGreen] = {1.0f, 0.25f, 4.0f};
      ranges[kStillExposure] = {50.0f, 1.0f, 2000.0f};
      break;
  }
  // The default format is the whole frame with every skip and bin at 1, so Welk's VideoBitmap
  // starts at fullWidth by fullHeight.
  frameFormat = FrameFormat{
      0, 0, static_cast<uint16_t>(fullWidth), static_cast<uint16_t>(fullHeight), 1, 1, 1, 1};
}

std::vector<std::string> FakeDriver::Calls() {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

// find returns npos when a step has no '(', and the min with size() makes the erase a no-op for
// such steps.
std::vector<std::string> FakeDriver::CallNames() {
  std::vector<std::string> names = Calls();
  for (std::string& name : names) name.erase(std::min(name.find('('), name.size()));
  return names;
}

// Appends to the same log as the driver calls, without the initialization checks that Enter makes.
void FakeDriver::Note(const std::string& step) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back(step);
}

std::vector<float> FakeDriver::ValuesSet(Param p) {
  std::lock_guard lock(m_mutex);
  return m_valuesSet[p];
}

int FakeDriver::RangeReads(Param p) {
  std::lock_guard lock(m_mutex);
  return m_rangeReads[p];
}

std::vector<FakeDriver::RegionCall> FakeDriver::WhiteBalances() {
  std::lock_guard lock(m_mutex);
  return m_whiteBalances;
}

std::vector<FakeDriver::RegionCall> FakeDriver::AutoExposures() {
  std::lock_guard lock(m_mutex);
  return m_autoExposures;
}

void FakeDriver::ClearCalls() {
  std::lock_guard lock(m_mutex);
  m_calls.clear();
  for (std::vector<float>& values : m_valuesSet) values.clear();
  for (int& reads : m_rangeReads) reads = 0;
  m_whiteBalances.clear();
  m_autoExposures.clear();
}

int FakeDriver::CountCalls(const std::string& prefix) {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(std::count_if(m_calls.begin(), m_calls.end(), [&](const std::string& c) {
    return c.compare(0, prefix.size(), prefix) == 0;
  }));
}

int FakeDriver::Waiting() {
  std::lock_guard lock(m_mutex);
  return m_waiting;
}

// Bumping a generation rather than setting a flag frees every reader waiting at that moment, and
// only those: a reader that starts waiting later captures the new generation and waits for the
// next Release.
void FakeDriver::Release() {
  {
    std::lock_guard lock(m_mutex);
    ++m_releaseGeneration;
  }
  m_released.notify_all();
}

// Called with the mutex held.
CAM_RESULT FakeDriver::Enter(const std::string& call) {
  // The call is logged and onCall runs before the checks, so a call that fails still shows in the
  // log. An uninitialized fake answers CAM_E_NOT_INITIALIZED even when it is also unplugged.
  m_calls.push_back(call);
  if (onCall) onCall(call);
  if (!initialized) return CAM_E_NOT_INITIALIZED;
  if (unplugged) return CAM_E_IO;
  return CAM_OK;
}

CAM_RESULT FakeDriver::Enum(int* count, CameraListEntry* list) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back(list ? "EnumCamera(list)" : "EnumCamera(count)");
  const int found = static_cast<int>(cameras.size());
  // A null list is the count query and always succeeds, even before Initialize.
  if (!list) {
    *count = found;
    return CAM_OK;
  }
  // With 3 cameras and room for 2, two entries are copied, CAM_E_FAIL is returned and *count keeps
  // its 2. The max with 0 stops a negative count from reaching copy_n.
  const int n = std::min(*count, found);
  std::copy_n(cameras.begin(), std::max(n, 0), list);
  if (found > *count) return CAM_E_FAIL;
  *count = found;
  return CAM_OK;
}

CAM_RESULT FakeDriver::QuorEnum(int* count, QuorCameraListEntry* list) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back(list ? "EnumCamera(list)" : "EnumCamera(count)");
  const int found = static_cast<int>(quorCameras.size());
  if (!list) {
    *count = found;
    return CAM_OK;
  }
  // Unlike Enum, Quor refuses a list call with no room before copying anything.
  if (*count < 1) return CAM_E_OUT_OF_RANGE;
  const int n = std::min(*count, found);
  std::copy_n(quorCameras.begin(), n, list);
  if (found > *count) return CAM_E_FAIL;
  *count = found;
  return CAM_OK;
}

// Skips Enter because it must work before initialization. A scripted initializeResult wins over
// everything, and a second Initialize answers CAM_E_BUSY.
CAM_RESULT FakeDriver::Initialize(int n) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back("Initialize(" + Num(n) + ")");
  if (initializeResult != CAM_OK) return initializeResult;
  if (initialized) return CAM_E_BUSY;
  initialized = true;
  return CAM_OK;
}

CAM_RESULT FakeDriver::Uninitialize() {
  std::lock_guard lock(m_mutex);
  // initialized is cleared even when the call fails, and an unplugged fake's CAM_E_IO is answered
  // CAM_OK, so closing an unplugged camera succeeds.
  CAM_RESULT r = Enter("Uninitialize()");
  initialized = false;
  return r == CAM_E_IO ? CAM_OK : r;
}

CAM_RESULT FakeDriver::GetCameraID(int* m, int* high, int* low) {
  std::lock_guard lock(m_mutex);
  if (CAM_RESULT r = Enter("GetCameraID()"); r != CAM_OK) return r;
  *m = model;
  *high = idHigh;
  *low = idLow;
  return CAM_OK;
}

CAM_RESULT FakeDriver::Get(Param p, const char* name, float* value, float* min, float* max) {
  Inside inside(m_configInside, maxConcurrentConfig);
  std::lock_guard lock(m_mutex);
  if (CAM_RESULT r = Enter(std::string(name) + "()"); r != CAM_OK) return r;
  if (!value) return CAM_E_INVALID_ARG;
  // Only calls that ask for a minimum or maximum count as range reads, so tests can tell range
  // queries from plain value reads.
  if (min || max) ++m_rangeReads[p];
  *value = ranges[p].value;
  if (min) *min = ranges[p].min;
  if (max) *max = ranges[p].max;
  return CAM_OK;
}

CAM_RESULT FakeDriver::Set(Param p, const char* name, const float* value) {
  Inside inside(m_configInside, maxConcurrentConfig);
  std::lock_guard lock(m_mutex);
  if (CAM_RESULT r = Enter(std::string(name) + "(" + (value ? Num(*value) : "null") + ")");
      r != CAM_OK)
    return r;
  if (!value) return CAM_E_INVALID_ARG;
  // The value is stored and recorded before setResult is returned, so a scripted failure still
  // changes the fake's value.
  ranges[p].value = *value;
  m_valuesSet[p].push_back(*value);
  return setResult;
}

CAM_RESULT FakeDriver::Bitmap(const char* name, int width, int height,
                              DARV_BITMAPINFOHEADER* header, uint8_t* bits) {
  Inside inside(m_readsInside, maxConcurrentReads);
  std::unique_lock lock(m_mutex);
  // "(header)" marks a size query with null bits and "(bits)" a frame read. Bitmap skips Enter, so
  // an unplugged fake answers CAM_E_FAIL here rather than CAM_E_IO.
  m_calls.push_back(std::string(name) + (bits ? "(bits)" : "(header)"));
  if (!initialized) return CAM_E_NOT_INITIALIZED;
  if (unplugged) return CAM_E_FAIL;
  if (!header) return CAM_E_INVALID_ARG;
  *header = tesk::darv::ToPublic(tesk::BITMAPINFOHEADER{});
  header->biWidth = width;
  // The negative height marks top-down rows, as a BITMAPINFOHEADER does.
  header->biHeight = -height;
  header->biBitCount = 24;
  // A header-only call neither waits nor counts a frame.
  if (!bits) return CAM_OK;
  if (holdBitmaps) {
    const uint64_t generation = m_releaseGeneration;
    ++m_waiting;
    // The unique_lock gives up m_mutex while waiting, so other calls and Waiting() go on while a
    // reader is held. After two seconds without a Release the read answers CAM_E_TIMEOUT.
    const bool released = m_released.wait_for(lock, std::chrono::milliseconds(2000),
                                              [&] { return m_releaseGeneration != generation; });
    --m_waiting;
    if (!released) return CAM_E_TIMEOUT;
  }
  // Reaching the scripted frame index unplugs the fake for good: later calls through Enter answer
  // CAM_E_IO and later bitmaps CAM_E_FAIL until Reset.
  if (framesServed == failBitmapAt) {
    unplugged = true;
    return CAM_E_FAIL;
  }
  // With no fill function the buffer is left as it is, but the frame still counts.
  if (fill) fill(bits, width, height, framesServed);
  ++framesServed;
  return CAM_OK;
}

CAM_RESULT FakeDriver::VideoBitmap(const char* name, DARV_BITMAPINFOHEADER* header, uint8_t* bits) {
  // The size is read under the lock and the lock is dropped before Bitmap, which takes m_mutex
  // itself.
  int w, h;
  {
    std::lock_guard lock(m_mutex);
    if (family == Family::Welk) {
      // Welk divides by the skips: 128 columns with columnSkip 2 give 64. The max with 1 keeps a
      // skip of 0 from dividing by zero.
      w = frameFormat.width / std::max<int>(frameFormat.columnSkip, 1);
      h = frameFormat.height / std::max<int>(frameFormat.rowSkip, 1);
    } else if (family == Family::Tarn) {
      // Tarn's decimation is only ever 1 or 2 (see SetDecimation), giving 128x96 or 64x48.
      w = fullWidth / decimation;
      h = fullHeight / decimation;
    } else {
      w = quorVideoWidth;
      h = quorVideoHeight;
    }
  }
  return Bitmap(name, w, h, header, bits);
}

CAM_RESULT FakeDriver::StillBitmap(DARV_BITMAPINFOHEADER* header, uint8_t* bits) {
  int w, h;
  {
    std::lock_guard lock(m_mutex);
    w = fullWidth;
    h = fullHeight;
  }
  return Bitmap("GetStillBitmap", w, h, header, bits);
}

CAM_RESULT FakeDriver::GetFrameFormat(FrameFormat* current, FrameFormat* min, FrameFormat* max) {
  std::lock_guard lock(m_mutex);
  if (CAM_RESULT r = Enter("GetFrameFormat()"); r != CAM_OK) return r;
  if (!current) return CAM_E_INVALID_ARG;
  *current = frameFormat;
  if (min) *min = FrameFormat{0, 0, 32, 32, 1, 1, 1, 1};
  // The largest offsets are the full size less the 32-pixel minimum window: for 128x96 that is x
  // 96 and y 64.
  if (max)
    *max = FrameFormat{static_cast<uint16_t>(fullWidth - 32),
                       static_cast<uint16_t>(fullHeight - 32),
                       static_cast<uint16_t>(fullWidth),
                       static_cast<uint16_t>(fullHeight),
                       8,
                       4,
                       8,
                       4};
  return CAM_OK;
}

CAM_RESULT FakeDriver::SetFrameFormat(const FrameFormat* f) {
  std::lock_guard lock(m_mutex);
  // A null format is refused before Enter, so it leaves no entry in the log. A non-null format is
  // stored without any range checks.
  if (!f) return CAM_E_INVALID_ARG;
  if (CAM_RESULT r = Enter("SetFrameFormat(" + Num(f->x) + "," + Num(f->y) + "," + Num(f->width) +
                           "," + Num(f->height) + "," + Num(f->columnSkip) + "," +
                           Num(f->columnBin) + "," + Num(f->rowSkip) + "," + Num(f->rowBin) + ")");
      r != CAM_OK)
    return r;
  frameFormat = *f;
  return CAM_OK;
}

CAM_RESULT FakeDriver::SetDecimation(const int* value) {
  std::lock_guard lock(m_mutex);
  if (CAM_RESULT r = Enter("SetDecimation(" + (value ? Num(*value) : "null") + ")"); r != CAM_OK)
    return r;
  // The request is logged before the check, so a refused value such as 3 still shows in the log.
  if (!value || (*value != 1 && *value != 2)) return CAM_E_OUT_OF_RANGE;
  decimation = *value;
  return CAM_OK;
}

CAM_RESULT FakeDriver::GetFrameMode(int* mode) {
  std::lock_guard lock(m_mutex);
  if (CAM_RESULT r = Enter("GetFrameMode()"); r != CAM_OK) return r;
  *mode = frameMode;
  return CAM_OK;
}

CAM_RESULT FakeDriver::SetFrameMode(const int* mode) {
  std::lock_guard lock(m_mutex);
  if (CAM_RESULT r = Enter("SetFrameMode(" + Num(*mode) + ")"); r != CAM_OK) return r;
  frameMode = *mode;
  const int absMode = frameMode < 0 ? -frameMode : frameMode;
  // The size comes from 2048x1536 divided by the mode's magnitude: mode -2 gives 1024x768, and
  // mode 0 is treated as 1.
  quorVideoWidth = 2048 / std::max(absMode, 1);
  quorVideoHeight = 1536 / std::max(absMode, 1);
  return CAM_OK;
}

CAM_RESULT FakeDriver::GetFrameRate(float* fps) {
  std::lock_guard lock(m_mutex);
  if (CAM_RESULT r = Enter("GetFrameRate()"); r != CAM_OK) return r;
  *fps = frameRate;
  return CAM_OK;
}

CAM_RESULT FakeDriver::GetImageFlip(int* h, int* v) {
  std::lock_guard lock(m_mutex);
  if (CAM_RESULT r = Enter("GetImageFlip()"); r != CAM_OK) return r;
  *h = flip[0];
  *v = flip[1];
  return CAM_OK;
}

CAM_RESULT FakeDriver::SetImageFlip(const int* h, const int* v) {
  std::lock_guard lock(m_mutex);
  if (CAM_RESULT r =
          Enter("SetImageFlip(" + (h ? Num(*h) : "null") + "," + (v ? Num(*v) : "null") + ")");
      r != CAM_OK)
    return r;
  if (h) flip[0] = *h;
  if (v) flip[1] = *v;
  return CAM_OK;
}

CAM_RESULT FakeDriver::Lut(float x1, float y1, float x2, float y2) {
  std::lock_guard lock(m_mutex);
  if (CAM_RESULT r = Enter("LUT(" + Num(x1) + "," + Num(y1) + "," + Num(x2) + "," + Num(y2) + ")");
      r != CAM_OK)
    return r;
  lut[0] = x1;
  lut[1] = y1;
  lut[2] = x2;
  lut[3] = y2;
  return CAM_OK;
}

CAM_RESULT FakeDriver::WhiteBalance(const DARV_RECT* region) {
  std::lock_guard lock(m_mutex);
  const std::string args = region ? Num(region->left) + "," + Num(region->top) + "," +
                                        Num(region->right) + "," + Num(region->bottom)
                                  : "null";
  if (CAM_RESULT r = Enter("WhiteBalance(" + args + ")"); r != CAM_OK) return r;
  // White balance has no target, so the record's first field is 0. The gains then jump to the
  // preset whiteBalance values, as a real measurement would change them.
  m_whiteBalances.push_back({0, region != nullptr, region ? *region : DARV_RECT{}});
  ranges[kRed].value = whiteBalanceRed;
  ranges[kGreen].value = whiteBalanceGreen;
  ranges[kBlue].value = whiteBalanceBlue;
  return CAM_OK;
}

CAM_RESULT FakeDriver::AutoExposure(int target, const DARV_RECT* region) {
  std::lock_guard lock(m_mutex);
  const std::string args = region ? Num(region->left) + "," + Num(region->top) + "," +
                                        Num(region->right) + "," + Num(region->bottom)
                                  : "null";
  if (CAM_RESULT r = Enter("AutoExposure(" + Num(target) + "," + args + ")"); r != CAM_OK) return r;
  m_autoExposures.push_back({target, region != nullptr, region ? *region : DARV_RECT{}});
  ranges[kExposure].value = autoExposureResult;
  return CAM_OK;
}

CAM_RESULT FakeDriver::FfcMemory(int* bytes) {
  std::lock_guard lock(m_mutex);
  if (CAM_RESULT r = Enter("FFC_Memory()"); r != CAM_OK) return r;
  *bytes = ffcMemory;
  return CAM_OK;
}

CAM_RESULT FakeDriver::FfcCreate(void* model) {
  std::lock_guard lock(m_mutex);
  if (CAM_RESULT r = Enter("FFC_Create()"); r != CAM_OK) return r;
  if (ffcCreateFails) return CAM_E_FAIL;
  // Fills ffcMemory bytes with 0xA5, so the caller's buffer must hold FFC_Memory's answer. A null
  // model still creates the gain map.
  if (model) std::memset(model, 0xA5, size_t(ffcMemory));
  gainMap = true;
  return CAM_OK;
}

CAM_RESULT FakeDriver::FfcImport(const void* model) {
  std::lock_guard lock(m_mutex);
  if (CAM_RESULT r = Enter("FFC_Import()"); r != CAM_OK) return r;
  const auto* bytes = static_cast<const uint8_t*>(model);
  importedModel.assign(bytes, bytes + ffcMemory);
  gainMap = true;
  return CAM_OK;
}

CAM_RESULT FakeDriver::FfcSet(const int* enabled) {
  std::lock_guard lock(m_mutex);
  if (CAM_RESULT r = Enter("FFC_Set(" + Num(*enabled) + ")"); r != CAM_OK) return r;
  // Enabling or disabling flat-field correction fails until FfcCreate or FfcImport has made a gain
  // map.
  if (!gainMap) return CAM_E_FAIL;
  ffcEnabled = *enabled;
  return CAM_OK;
}

CAM_RESULT FakeDriver::FfcGet(int* enabled) {
  std::lock_guard lock(m_mutex);
  if (CAM_RESULT r = Enter("FFC_Get()"); r != CAM_OK) return r;
  // Only writes 1; when the correction is off, *enabled keeps whatever the caller put there.
  if (gainMap && ffcEnabled) *enabled = 1;
  return CAM_OK;
}

// ---- The tables ------------------------------------------------------------------------

namespace {

// F is the Family value, so each instantiation's static functions forward to one fake and can be
// stored as plain function pointers.
template <int F>
struct Exports {
  static FakeDriver& D() { return g_fakes[F]; }
  static CAM_RESULT Enum(int* c, CameraListEntry* l) { return D().Enum(c, l); }
  static CAM_RESULT QuorEnum(int* c, QuorCameraListEntry* l) { return D().QuorEnum(c, l); }
  static CAM_RESULT Init(int n) { return D().Initialize(n); }
  static CAM_RESULT Uninit() { return D().Uninitialize(); }
  static CAM_RESULT Id(int* m, int* h, int* l) { return D().GetCameraID(m, h, l); }
  template <Param P>
  static CAM_RESULT Get(float* v, float* mn, float* mx) {
    return D().Get(P, Names[P][0], v, mn, mx);
  }
  template <Param P>
  static CAM_RESULT Set(const float* v) {
    return D().Set(P, Names[P][1], v);
  }
  static CAM_RESULT GetBitmap(DARV_BITMAPINFOHEADER* h, uint8_t* b) {
    return D().VideoBitmap("GetBitmap", h, b);
  }
  static CAM_RESULT GetVideoBitmap(DARV_BITMAPINFOHEADER* h, uint8_t* b) {
    return D().VideoBitmap("GetVideoBitmap", h, b);
  }
  static CAM_RESULT GetStillBitmap(DARV_BITMAPINFOHEADER* h, uint8_t* b) {
    return D().StillBitmap(h, b);
  }
  static CAM_RESULT GetFF(FrameFormat* c, FrameFormat* mn, FrameFormat* mx) {
    return D().GetFrameFormat(c, mn, mx);
  }
  static CAM_RESULT SetFF(const FrameFormat* f) { return D().SetFrameFormat(f); }
  static CAM_RESULT SetDec(const int* v) { return D().SetDecimation(v); }
  static CAM_RESULT GetMode(int* m) { return D().GetFrameMode(m); }
  static CAM_RESULT SetMode(const int* m) { return D().SetFrameMode(m); }
  static CAM_RESULT Rate(float* fps) { return D().GetFrameRate(fps); }
  static CAM_RESULT GetFlip(int* h, int* v) { return D().GetImageFlip(h, v); }
  static CAM_RESULT Flip(const int* h, const int* v) { return D().SetImageFlip(h, v); }
  static CAM_RESULT Lut(float a, float b, float c, float d) { return D().Lut(a, b, c, d); }
  static CAM_RESULT Wb(const DARV_RECT* r) { return D().WhiteBalance(r); }
  static CAM_RESULT Ae(int t, const DARV_RECT* r) { return D().AutoExposure(t, r); }
  static CAM_RESULT FfcMem(int* b) { return D().FfcMemory(b); }
  static CAM_RESULT FfcCreate(void* m) { return D().FfcCreate(m); }
  static CAM_RESULT FfcImport(const void* m) { return D().FfcImport(m); }
  static CAM_RESULT FfcSet(const int* e) { return D().FfcSet(e); }
  static CAM_RESULT FfcGet(int* e) { return D().FfcGet(e); }

  // Names as the log shows them; Quor's exposure is its video exposure.
  static constexpr const char* Names[kParamCount][2] = {
      {F == 2 ? "GetVideoExposureTime" : "GetExposureTime",
       F == 2 ? "SetVideoExposureTime" : "SetExposureTime"},
      {"GetGlobalGain", "SetGlobalGain"},
      {"GetRedGain", "SetRedGain"},
      {"GetGreenGain", "SetGreenGain"},
      {"GetBlueGain", "SetBlueGain"},
      {"GetSaturation", "SetSaturation"},
      {"GetContrast", "SetContrast"},
      {"GetGamma", "SetGamma"},
      {"GetKelvin", "SetKelvin"},
      {"GetStillExposureTime", "SetStillExposureTime"},
  };

  // Binds the same set of entries as the real family tables, leaving the others null so CallDriver
  // answers CAM_E_NOT_SUPPORTED. Tarn gets SetDecimation but no GetDecimation, and no family's
  // video-mode entries are bound.
  static DriverTable Make() {
    DriverTable t;
    t.family = static_cast<Family>(F);
    t.name = F == 0 ? "Welk" : F == 1 ? "Tarn" : "Quor";
    if (F == 2) t.QuorEnumCamera = &QuorEnum;
    else t.EnumCamera = &Enum;
    t.Initialize = &Init;
    t.Uninitialize = &Uninit;
    t.GetCameraID = &Id;
    t.GetFrameRate = &Rate;
    t.GetImageFlip = &GetFlip;
    t.SetImageFlip = &Flip;
    t.GetGlobalGain = &Get<kGain>;
    t.SetGlobalGain = &Set<kGain>;
    t.GetRedGain = &Get<kRed>;
    t.SetRedGain = &Set<kRed>;
    t.GetBlueGain = &Get<kBlue>;
    t.SetBlueGain = &Set<kBlue>;
    t.GetSaturation = &Get<kSaturation>;
    t.SetSaturation = &Set<kSaturation>;
    t.GetContrast = &Get<kContrast>;
    t.SetContrast = &Set<kContrast>;
    t.GetGamma = &Get<kGamma>;
    t.SetGamma = &Set<kGamma>;
    t.GetKelvin = &Get<kKelvin>;
    t.SetKelvin = &Set<kKelvin>;
    t.LUT = &Lut;
    t.WhiteBalance = &Wb;
    t.AutoExposure = &Ae;
    t.FFC_Memory = &FfcMem;
    t.FFC_Create = &FfcCreate;
    t.FFC_Import = &FfcImport;
    t.FFC_Get = &FfcGet;
    t.FFC_Set = &FfcSet;
    if (F != 1) {
      t.GetGreenGain = &Get<kGreen>;
      t.SetGreenGain = &Set<kGreen>;
    }
    if (F == 0) {
      t.GetFrameFormat = &GetFF;
      t.SetFrameFormat = &SetFF;
    }
    if (F == 1) t.SetDecimation = &SetDec;
    if (F == 2) {
      t.GetVideoBitmap = &GetVideoBitmap;
      t.GetStillBitmap = &GetStillBitmap;
      t.GetVideoExposureTime = &Get<kExposure>;
      t.SetVideoExposureTime = &Set<kExposure>;
      t.GetStillExposureTime = &Get<kStillExposure>;
      t.SetStillExposureTime = &Set<kStillExposure>;
      t.GetFrameMode = &GetMode;
      t.SetFrameMode = &SetMode;
    } else {
      t.GetBitmap = &GetBitmap;
      t.GetExposureTime = &Get<kExposure>;
      t.SetExposureTime = &Set<kExposure>;
    }
    return t;
  }
};

// These tables hold only function pointers and never touch g_fakes while being built, so they need
// no Reset before use.
const DriverTable g_tables[3] = {Exports<0>::Make(), Exports<1>::Make(), Exports<2>::Make()};

}  // namespace

FakeDriver& Fake(Family family) { return g_fakes[static_cast<int>(family)]; }
const DriverTable& FakeTable(Family family) { return g_tables[static_cast<int>(family)]; }

// Resets each fake with its own family, keeping fake and table on the same index.
void ResetFakes() {
  Fake(Family::Welk).Reset(Family::Welk);
  Fake(Family::Tarn).Reset(Family::Tarn);
  Fake(Family::Quor).Reset(Family::Quor);
}

}  // namespace tesk::darv::testing
