// Exports of the Quor library that measure the raw frame: white balance, auto exposure,
// the histogram, and the flat-field model.
#include <algorithm>
#include <cstdlib>

#include "drivers/Darv_Quor.h"
#include "drivers/common/auto_exposure.h"
#include "drivers/common/white_balance.h"
#include "drivers/quor/quor_module.h"

using namespace tesk::darv;
using tesk::MutexLock;
using namespace tesk::darv::quor;

namespace {

// Bounds each wait for a new frame below: for a frame of current settings in auto exposure, and
// for the first full frame after the flat-field restart.
constexpr auto kFrameWait = std::chrono::milliseconds(5000);

// Frame modes 2 and -2 are the two quarter frames, which CurrentArrangement maps to
// QuarterGreenBlue and QuarterRedGreen.
bool QuarterFrame(const QuorState& s) { return s.frameMode == 2 || s.frameMode == -2; }

// The region of the displayed image as a region of the raw frame.
CAM_RESULT RawRegion(QuorState& s, const DARV_RECT* given, tesk::RECT* raw) {
  const RegionArg region(given);
  ImageSize size;
  {
    // Mode, columns and rows change together under the frame lock, so reading them under it gives
    // a size from one geometry.
    MutexLock lock(s.core.frameLock);
    size = ArrangedSize(CurrentArrangement(s), s.columns, s.rows);
  }
  if (const CAM_RESULT r = ResolveRegion(region.get(), size.width, size.height, raw); r != CAM_OK) return r;
  // In frame mode 3 the region is resolved on the displayed image first, then mapped onto the rows
  // of the video field as read.
  if (s.frameMode == 3) *raw = MapRegionToVideoField(*raw);
  return CAM_OK;
}

int64_t ModelBytes(const QuorState& s) {
  // Scales with the current mode's magnitude: 100 rows in mode 3 give a model for 300 rows, and in
  // mode -2 one for 200.
  return FlatFieldModelBytes(std::abs(s.frameMode) * s.rows);
}

}  // namespace

CAM_RESULT Quor_WhiteBalance(const DARV_RECT* region) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!s.streaming) return CAM_E_FAIL;
  // White balance runs only on full-frame or video arrangements, never on a quarter frame.
  if (QuarterFrame(s)) return CAM_E_NOT_SUPPORTED;
  tesk::RECT raw;
  if (const CAM_RESULT r = RawRegion(s, region, &raw); r != CAM_OK) return r;
  WhiteBalanceGains gains;
  {
    // Reader lock before frame lock, the same order every export here uses, so the samples in the
    // work area stay put while measured.
    MutexLock readers(s.core.readerLock);
    MutexLock lock(s.core.frameLock);
    const RawFrame frame = Unpack(s, s.core.LatestLocked(), false);
    const CAM_RESULT r = ComputeWhiteBalance(frame, raw, kQuorBayer, s.kelvin,
                                             {s.redGain, s.blueGain}, &gains);
    if (r != CAM_OK) return r;
  }
  // The setters clamp; their results are not the balance's.
  const float red = static_cast<float>(gains.red), blue = static_cast<float>(gains.blue);
  const float green = s.greenGain;
  Quor_SetRedGain(&red);
  Quor_SetBlueGain(&blue);
  // Green is passed its own stored value, so channels 1 and 2 are programmed again with it.
  Quor_SetGreenGain(&green);
  return CAM_OK;
}

CAM_RESULT Quor_AutoExposure(int target, const DARV_RECT* region) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!s.streaming) return CAM_E_FAIL;
  if (const CAM_RESULT r = CheckAutoExposureTarget(target); r != CAM_OK) return r;
  tesk::RECT raw;
  if (const CAM_RESULT r = RawRegion(s, region, &raw); r != CAM_OK) return r;
  const QuorModel& m = *s.model;
  // The range the video exposure getter reports: one line time to the smaller of 200 ms
  // and one frame time.
  const double minimum = m.lineLength * 1000.0 / m.pixelClock;
  const double maximum = std::min(200.0, m.frameTime);
  AutoExposureRun run(target, true);
  // A full frame of the interlaced sensors is made of all its fields.
  const int fields = s.frameMode == 1 ? m.fields : 1;
  for (;;) {
    CAM_RESULT ended = CAM_OK;
    // The wait sets `ended` to the reason it stopped, which becomes the result.
    if (!AwaitFrameOfCurrentSettings(s.core, s.streaming, fields, kFrameWait, run, &ended))
      return ended;
    AutoExposureStep step;
    {
      MutexLock readers(s.core.readerLock);
      MutexLock lock(s.core.frameLock);
      const RawFrame frame = Unpack(s, s.core.LatestLocked(), false);
      // Each step sees the newest frame with the exposure now stored and the range above.
      step = run.Next(frame, raw, {s.videoExposure, minimum, maximum});
    }
    s.videoExposure = step.exposure;
    // ProgramExposure may clamp s.videoExposure in place, so the next step starts from what was
    // actually written.
    ProgramExposure(s, &s.videoExposure);  // a failed write ends nothing
    if (step.done) break;
    s.core.Sleep(AutoExposureRun::kPauseMs);
  }
  return CAM_OK;
}

CAM_RESULT Quor_GetHistogram(int* histogram, int* bytes) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  // The size is reported without a buffer, so a caller can ask for it with a null histogram first.
  if (bytes) *bytes = HistogramBytes(true);
  if (!histogram) return CAM_OK;
  MutexLock readers(s.core.readerLock);
  MutexLock lock(s.core.frameLock);
  // Averaged unpacking, the same as the displayed image, so the histogram matches it.
  FillHistogram(Unpack(s, s.core.LatestLocked(), true), kQuorBayer, histogram);
  return CAM_OK;
}

CAM_RESULT Quor_FFC_Memory(int* bytes) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!bytes) return CAM_E_INVALID_ARG;
  *bytes = static_cast<int>(ModelBytes(s));
  return CAM_OK;
}

CAM_RESULT Quor_FFC_Create(void* block) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (QuarterFrame(s)) return CAM_E_NOT_SUPPORTED;
  const QuorModel& m = *s.model;
  FlatFieldModel model;
  // The model starts zeroed for the sensor's full row count, not the current geometry.
  if (const CAM_RESULT r = FlatFieldModel::Zero(m.rows, &model); r != CAM_OK) return r;
  // The video field is not a full frame: stream full frames while the fit needs one.
  const bool video = s.frameMode == 3;
  if (video) {
    StopStreaming(s);
    // The override holds only during the start, which then streams full frames instead of the
    // video field.
    s.fullFrameOverride = true;
    const CAM_RESULT started = StartStreaming(s);
    s.fullFrameOverride = false;
    if (started != CAM_OK) return started;
    // A timeout returns here with the stream still on full frames.
    if (!s.core.frameEvent->Wait(kFrameWait)) return CAM_E_TIMEOUT;  // stays on full frames
  }
  CAM_RESULT fitted;
  {
    MutexLock readers(s.core.readerLock);
    MutexLock lock(s.core.frameLock);
    FlatFieldGainMap map;
    fitted = FitFlatField(Unpack(s, s.core.LatestLocked(), false), &model, &map);
    // The gain map is replaced only by a successful fit, under both locks, as its guard requires.
    if (fitted == CAM_OK) s.gainMap = std::move(map);
  }
  if (fitted == CAM_OK && block) model.WriteTo(block);
  if (video) {
    StopStreaming(s);
    const CAM_RESULT restarted = StartStreaming(s);
    // After a failed fit the fit's error wins over the restart's result.
    if (fitted == CAM_OK) return restarted;
  }
  return fitted;
}

CAM_RESULT Quor_FFC_Import(const void* block) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!block) return CAM_E_INVALID_ARG;
  // The block must be the model of this camera: its rows and finite numbers.
  FlatFieldModel model;
  // Read checks the block against the size ModelBytes gives now and the sensor's row count.
  const CAM_RESULT read = FlatFieldModel::Read(block, ModelBytes(s), s.model->rows, &model);
  if (read != CAM_OK) return read;
  FlatFieldGainMap map;
  // The gains are built before locking, so the locks are held only for the move.
  if (const CAM_RESULT r = BuildFlatFieldGains(model, s.model->columns, &map); r != CAM_OK) return r;
  MutexLock readers(s.core.readerLock);
  MutexLock lock(s.core.frameLock);
  s.gainMap = std::move(map);
  return CAM_OK;
}

CAM_RESULT Quor_FFC_Get(int* enabled) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!enabled) return CAM_E_INVALID_ARG;
  MutexLock readers(s.core.readerLock);
  if (!s.gainMap.Empty() && s.flatFieldSwitch != 0) *enabled = 1;
  return CAM_OK;
}

CAM_RESULT Quor_FFC_Set(const int* enabled) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!enabled) return CAM_E_INVALID_ARG;
  MutexLock readers(s.core.readerLock);
  // Flat field cannot be switched without a gain map, made by Quor_FFC_Create or Quor_FFC_Import.
  if (s.gainMap.Empty()) return CAM_E_FAIL;
  s.flatFieldSwitch = *enabled;
  return CAM_OK;
}
