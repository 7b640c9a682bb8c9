/*
 * Implements the raw-frame exports shared by the 8-bit families, each starting with a check that
 * `core.open` is set. Every read of the newest frame takes the reader lock and then the frame
 * lock, in that order, and holds them only while the frame is used. Gains and exposure go through
 * the family's callbacks, which are called outside those locks. The gain map is replaced only
 * under both locks, while the temperature and the correction switch are atomics read without
 * locks.
 */
#include "drivers/common/analysis8.h"

#include "platform/thread_annotations.h"

namespace tesk::darv {

// `m_enabled` is kept, yet both Applies and ApplyLocked stay off until a new map is created or
// imported.
void RawAnalysis8::Close() {
  m_map = FlatFieldGainMap{};
  m_hasMap = false;
}

CAM_RESULT RawAnalysis8::GetKelvin(const ModuleCore& core, float* value, float* min, float* max) const {
  if (!core.open) return CAM_E_NOT_INITIALIZED;
  return ReturnWithRange(value, min, max, static_cast<float>(m_kelvin.load()), static_cast<float>(kKelvinMin),
                         static_cast<float>(kKelvinMax));
}

CAM_RESULT RawAnalysis8::SetKelvin(const ModuleCore& core, const float* value) {
  if (!core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  int kelvin = 0;
  // An invalid value returns that converter's error and leaves the stored temperature unchanged.
  if (const CAM_RESULT r = KelvinFromSetter(*value, &kelvin); r != CAM_OK) return r;
  m_kelvin = kelvin;
  return CAM_OK;
}

CAM_RESULT RawAnalysis8::WhiteBalance(const RawAccess8& raw, const RECT* region,
                                      const ColourGainAccess& gains) const {
  if (!raw.core.open) return CAM_E_NOT_INITIALIZED;
  float red = 0, blue = 0;
  // The current gains are read before any lock, and a failed read returns without touching the
  // frame.
  if (const CAM_RESULT r = gains.read(&red, &blue); r != CAM_OK) return r;
  WhiteBalanceGains out;
  {
    MutexLock readers(raw.core.readerLock);
    MutexLock lock(raw.core.frameLock);
    const RawFrame frame = raw.NewestLocked();
    RECT inside;
    // Fills `inside` from `region` and the frame's size; on error the scoped locks release as the
    // method returns.
    if (const CAM_RESULT r = ResolveRegion(region, frame.width, frame.height, &inside); r != CAM_OK) return r;
    const CAM_RESULT r = ComputeWhiteBalance(frame, inside, raw.bayer, m_kelvin, {red, blue}, &out);
    if (r != CAM_OK) return r;  // no gain is written
  }
  // The gains are written after the locks are released, through the family's setters.
  gains.write(static_cast<float>(out.red), static_cast<float>(out.blue));
  return CAM_OK;
}

CAM_RESULT RawAnalysis8::AutoExposure(const RawAccess8& raw, int target, const RECT* region,
                                      const ExposureAccess& exposure) const {
  if (!raw.core.open) return CAM_E_NOT_INITIALIZED;
  if (const CAM_RESULT r = CheckAutoExposureTarget(target); r != CAM_OK) return r;
  RECT inside;
  {
    MutexLock readers(raw.core.readerLock);
    MutexLock lock(raw.core.frameLock);
    const RawFrame frame = raw.NewestLocked();
    // The region is resolved once against the frame at the start, and every later step reuses the
    // same rectangle.
    if (const CAM_RESULT r = ResolveRegion(region, frame.width, frame.height, &inside); r != CAM_OK) return r;
  }
  AutoExposureRun run(target, false);
  ExposureReading reading;
  for (;;) {
    CAM_RESULT ended = CAM_OK;
    // Waits for a frame taken with the current settings; when the wait gives up, its result code
    // is returned.
    if (!AwaitFrameOfCurrentSettings(raw.core, raw.streaming, 1, raw.frameWait, run, &ended))
      return ended;
    // A failed read ends nothing: the loop goes on with the values it has.
    exposure.read(&reading);
    AutoExposureStep step;
    {
      MutexLock readers(raw.core.readerLock);
      MutexLock lock(raw.core.frameLock);
      step = run.Next(raw.NewestLocked(), inside, reading);
    }
    // The exposure is written outside the locks.
    exposure.write(step.exposure);
    if (step.done) break;
    raw.core.Sleep(AutoExposureRun::kPauseMs);  // without the lock: previews go on
  }
  return CAM_OK;
}

CAM_RESULT RawAnalysis8::GetHistogram(const RawAccess8& raw, int* histogram, int* bytes) const {
  if (!raw.core.open) return CAM_E_NOT_INITIALIZED;
  // The size is reported even when `histogram` is null, so a caller can ask for the size first and
  // fill a buffer on a second call.
  if (bytes) *bytes = HistogramBytes(false);
  if (!histogram) return CAM_OK;
  MutexLock readers(raw.core.readerLock);
  MutexLock lock(raw.core.frameLock);
  FillHistogram(raw.NewestLocked(), raw.bayer, histogram);
  return CAM_OK;
}

CAM_RESULT RawAnalysis8::FfcMemory(const ModuleCore& core, int sensorRows, int* bytes) const {
  if (!core.open) return CAM_E_NOT_INITIALIZED;
  if (!bytes) return CAM_E_INVALID_ARG;
  *bytes = static_cast<int>(FlatFieldModelBytes(sensorRows));
  return CAM_OK;
}

CAM_RESULT RawAnalysis8::FfcCreate(const RawAccess8& raw, int columns, int rows, void* block,
                                   const FullFrameSteps& steps) {
  if (!raw.core.open) return CAM_E_NOT_INITIALIZED;
  FlatFieldModel model;
  // The model is zeroed before the camera is switched to the full frame, so a bad row count
  // returns with the geometry untouched.
  if (const CAM_RESULT r = FlatFieldModel::Zero(rows, &model); r != CAM_OK) return r;
  // A time-out leaves the camera on the full frame, as the wait found it.
  if (const CAM_RESULT r = steps.enter(); r != CAM_OK) return r;
  CAM_RESULT fitted;
  {
    MutexLock readers(raw.core.readerLock);
    MutexLock lock(raw.core.frameLock);
    const RawFrame frame = raw.NewestLocked();
    if (frame.width != columns || frame.height != rows) {
      fitted = CAM_E_FAIL;  // the geometry changed under the call
    } else {
      FlatFieldGainMap map;
      fitted = FitFlatField(frame, &model, &map);
      if (fitted == CAM_OK) {
        m_map = std::move(map);
        m_hasMap = true;
      }
    }
  }
  // Once `enter` has succeeded, restore always runs, even after a failed fit.
  const CAM_RESULT restored = steps.restore();
  // A fit error takes precedence over the result of restore. After a successful fit the block is
  // written if given, and the result of restore is returned.
  if (fitted != CAM_OK) return fitted;
  if (block) model.WriteTo(block);
  return restored;
}

CAM_RESULT RawAnalysis8::FfcImport(const ModuleCore& core, int columns, int rows, const void* block) {
  if (!core.open) return CAM_E_NOT_INITIALIZED;
  if (!block) return CAM_E_INVALID_ARG;
  // The export has a bare pointer: the block is taken to be as long as this camera's model.
  FlatFieldModel model;
  if (const CAM_RESULT r = FlatFieldModel::Read(block, FlatFieldModelBytes(rows), rows, &model); r != CAM_OK)
    return r;
  FlatFieldGainMap map;
  // The map is built before the locks are taken, so they are held only for the swap.
  if (const CAM_RESULT r = BuildFlatFieldGains(model, columns, &map); r != CAM_OK) return r;
  // Swapped in under the locks, so a bitmap never mixes two maps.
  MutexLock readers(core.readerLock);
  MutexLock lock(core.frameLock);
  m_map = std::move(map);
  m_hasMap = true;
  return CAM_OK;
}

CAM_RESULT RawAnalysis8::FfcGet(const ModuleCore& core, int* enabled) const {
  if (!core.open) return CAM_E_NOT_INITIALIZED;
  if (!enabled) return CAM_E_INVALID_ARG;
  if (m_hasMap && m_enabled != 0) *enabled = 1;
  return CAM_OK;
}

CAM_RESULT RawAnalysis8::FfcSet(const ModuleCore& core, const int* enabled) {
  if (!core.open) return CAM_E_NOT_INITIALIZED;
  if (!enabled) return CAM_E_INVALID_ARG;
  // The switch cannot change until a map has been created or imported since the last Close.
  if (!m_hasMap) return CAM_E_FAIL;
  m_enabled = *enabled;
  return CAM_OK;
}

bool RawAnalysis8::ApplyLocked(uint8_t* frame, const std::vector<int>& rows, const std::vector<int>& columns,
                               const int32_t* table) const {
  // Checks the map itself rather than `m_hasMap`, because the caller holds the reader lock.
  if (m_enabled == 0 || m_map.Empty()) return false;
  return ApplyGainMap(frame, rows, columns, m_map, table);
}

}  // namespace tesk::darv
