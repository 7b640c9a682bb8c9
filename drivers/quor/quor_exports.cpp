// Exports of the Quor library that work on an open camera: video and still bitmaps,
// exposures, gains, processing settings and the frame and video modes.
#include <algorithm>
#include <cstring>

#include "drivers/Darv_Quor.h"
#include "drivers/common/white_balance.h"
#include "drivers/quor/quor_module.h"

using namespace tesk::darv;
using tesk::MutexLock;
using namespace tesk::darv::quor;

namespace {

// One deadline for a video bitmap, shared by every retry of its wait.
constexpr auto kFrameWait = std::chrono::milliseconds(5000);
// Added to each field's expected exposure and readout time in a still.
constexpr auto kStillMargin = std::chrono::milliseconds(2000);

ImageSize VideoSize(QuorState& s) {
  // The mode and geometry are read together under the frame lock, where they change.
  MutexLock lock(s.core.frameLock);
  return ArrangedSize(CurrentArrangement(s), s.columns, s.rows);
}

CAM_RESULT SetColour(const float* value, float* stored, std::initializer_list<int> channels) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  if (!Finite(*value)) return CAM_E_OUT_OF_RANGE;
  *stored = std::clamp(*value, 1.0f, 8.0f);
  for (int ch : channels)
    if (const CAM_RESULT r = SetChannel(s, ch, *stored); r != CAM_OK) return r;
  return CAM_OK;
}

CAM_RESULT GetColour(float stored, float* value, float* min, float* max) {
  if (!State().core.open) return CAM_E_NOT_INITIALIZED;
  // Colour gains all report the range 1 to 8.
  return ReturnWithRange(value, min, max, stored, 1.0f, 8.0f);
}

// Frame and video modes: check, then stop, store and start again.
CAM_RESULT SetMode(int sensorCode, const int* value, std::initializer_list<int> allowed, int* stored) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  // A mode exists only on the model with that sensor code; any other model gets not supported.
  if (s.model->sensorCode != sensorCode) return CAM_E_NOT_SUPPORTED;
  if (!value) return CAM_E_INVALID_ARG;
  if (std::find(allowed.begin(), allowed.end(), *value) == allowed.end()) return CAM_E_INVALID_ARG;
  // An unchanged mode returns without stopping the stream.
  if (*value == *stored) return CAM_OK;
  // Stopped first so the acquisition thread never reads with a mode changing under it; stored
  // under both locks, then streaming restarts in it.
  StopStreaming(s);
  {
    MutexLock readers(s.core.readerLock);
    MutexLock lock(s.core.frameLock);
    *stored = *value;
  }
  return StartStreaming(s);
}

CAM_RESULT GetMode(int sensorCode, int* value, int stored) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (s.model->sensorCode != sensorCode) return CAM_E_NOT_SUPPORTED;
  if (!value) return CAM_E_INVALID_ARG;
  *value = stored;
  return CAM_OK;
}

// Takes the still: the sensor runs one long exposure per field into the read slot.
CAM_RESULT CaptureStill(QuorState& s, uint64_t* settings) {
  const QuorModel& m = *s.model;
  // Set before the settings packet and exposure are written, and it makes ReadFrame take its
  // per-field still path.
  s.longExposure = true;
  if (!SendSettingsPacket(s)) return CAM_E_IO;
  if (const CAM_RESULT r = ProgramExposure(s, &s.stillExposure); r != CAM_OK) return r;
  RequestStyleTransport t = TransportOf(s);
  // Either write failing is reported as an I/O error.
  if (!WriteQuorRegister(t, s.core.device, 2, 1) || !RequestReadout(s, 0)) return CAM_E_IO;
  // A still is always the full sensor frame in mode 1, whatever the video mode was.
  SetGeometry(s, 1, m.columns, m.rows, m.columns);
  s.core.frameEvent->Reset();
  // Clears any pending signal and newest frame so nothing from video is taken as the still.
  s.core.ForgetNewest();
  if (!SensorStart(s)) {
    SensorStop(s);
    return CAM_E_IO;
  }
  // Each field waits for its exposure and readout; a camera that sends nothing by then
  // (and a little more) fails the still.
  const auto perField = std::chrono::duration<double, std::milli>(s.stillExposure + m.frameTime);
  const auto fieldWait =
      std::chrono::duration_cast<std::chrono::milliseconds>(perField) + kStillMargin;
  return ReadFrame(s, s.ReadSlot(), settings, fieldWait) ? CAM_OK : CAM_E_IO;
}

}  // namespace

CAM_RESULT Quor_GetFrameRate(float* fps) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!fps) return CAM_E_INVALID_ARG;
  // The rate is measured by the acquisition loop, so it exists only while streaming.
  if (!s.streaming) return CAM_E_FAIL;
  *fps = s.frameRate;
  return CAM_OK;
}

CAM_RESULT Quor_GetVideoBitmap(DARV_BITMAPINFOHEADER* header, uint8_t* bits) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!s.streaming) return CAM_E_FAIL;
  if (!header) return CAM_E_INVALID_ARG;
  const ImageSize size = VideoSize(s);
  // The header is filled even with no bits, so a caller can size the buffer first.
  FillBitmapHeader(header, size.width, size.height);
  if (!bits) return CAM_OK;
  // The buffer is checked for 3 bytes per pixel of the arranged size.
  if (!BufferSizeOk(static_cast<int64_t>(size.width) * size.height, 3)) return CAM_E_BAD_BUFFER;
  const auto deadline = std::chrono::steady_clock::now() + kFrameWait;
  for (;;) {
    // A signal for a frame that was dropped, or taken already, waits for the next one.
    if (!s.core.frameEvent->Wait(RemainingUntil(deadline))) return CAM_E_TIMEOUT;
    MutexLock readers(s.core.readerLock);
    const uint8_t* packed = nullptr;
    Pipeline12Settings settings;
    {
      MutexLock lock(s.core.frameLock);
      // A mode change since the header was filled fails instead of overrunning the buffer.
      if (!(ArrangedSize(CurrentArrangement(s), s.columns, s.rows) == size)) return CAM_E_FAIL;
      packed = s.core.TakeNewestLocked();
      // No new frame since the last take: both locks are released when the block closes and the
      // loop waits again.
      if (!packed) continue;
      // The settings are copied under the same lock as the frame they go with.
      settings = s.processing.SettingsLocked();
    }
    // Runs outside the frame lock, so the acquisition thread can publish into the other packed
    // slot meanwhile; the reader lock keeps the gain map steady.
    ProcessFrame(s, packed, settings, bits);
    return CAM_OK;
  }
}

CAM_RESULT Quor_GetStillBitmap(DARV_BITMAPINFOHEADER* header, uint8_t* bits) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!header) return CAM_E_INVALID_ARG;
  const QuorModel& m = *s.model;
  // Still bitmaps are always the model's full columns by rows.
  FillBitmapHeader(header, m.columns, m.rows);
  if (!bits) return CAM_OK;
  if (!BufferSizeOk(static_cast<int64_t>(m.columns) * m.rows, 3)) return CAM_E_BAD_BUFFER;
  const bool wasStreaming = s.streaming;
  // Saved to restore the stream afterwards, since the capture leaves frame mode at 1.
  const int mode = s.frameMode;
  StopStreaming(s);
  uint64_t stillSettings = 0;
  const CAM_RESULT captured = CaptureStill(s, &stillSettings);
  if (captured == CAM_OK) {
    MutexLock readers(s.core.readerLock);
    const uint8_t* packed = nullptr;
    Pipeline12Settings settings;
    {
      MutexLock lock(s.core.frameLock);
      // The still is published like a streamed frame so it takes the same path to processing.
      s.core.PublishLocked(s.ReadSlot(), s.FullPackedSize(), stillSettings);
      packed = s.core.TakeNewestLocked();
      settings = s.processing.SettingsLocked();
    }
    ProcessFrame(s, packed, settings, bits);
  }
  if (!wasStreaming) return captured;
  if (mode == 2 || mode == -2) {
    int quarter = mode;
    // Frame mode is 1 after the still, so setting the saved quarter mode passes SetMode's
    // unchanged check and restarts streaming in it.
    Quor_SetFrameMode(&quarter);  // its result is not the still's
    return captured;
  }
  const CAM_RESULT restarted = StartStreaming(s);
  // A capture error takes precedence over the restart's result.
  return captured != CAM_OK ? captured : restarted;
}

CAM_RESULT Quor_GetVideoExposureTime(float* value, float* min, float* max) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  *value = static_cast<float>(s.videoExposure);
  // Without range pointers nothing is probed or written.
  if (!min && !max) return CAM_OK;
  // The range is what the exposure routine makes of 0 and 200 ms; each probe writes the
  // shutter, so the stored exposure is programmed again afterwards.
  // The probes are video exposures; after a still the switch is still on (no stream runs
  // then, and while one runs it is off and left unwritten for its thread).
  const bool longExposure = s.longExposure;
  // Cleared for the probes so they are clamped as video exposures.
  if (longExposure) s.longExposure = false;
  bool ok = true;
  if (min) {
    double probe = 0;
    // The write comes before `&& ok`, so each probe runs even after an earlier failure.
    ok = ProgramExposure(s, &probe) == CAM_OK && ok;
    // The clamped minimum becomes the lower bound the still setter and getter use.
    s.stillMinimum = probe;
    *min = static_cast<float>(probe);
  }
  if (max) {
    double probe = 200;
    ok = ProgramExposure(s, &probe) == CAM_OK && ok;
    *max = static_cast<float>(probe);
  }
  // The stored exposure is written back last, undoing the probes' shutter writes.
  ok = ProgramExposure(s, &s.videoExposure) == CAM_OK && ok;
  if (longExposure) s.longExposure = true;
  return ok ? CAM_OK : CAM_E_IO;
}

CAM_RESULT Quor_SetVideoExposureTime(const float* value) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  if (!Finite(*value)) return CAM_E_OUT_OF_RANGE;
  s.videoExposure = *value;
  // ProgramExposure clamps the stored value in place, so the getter reports what was written.
  return ProgramExposure(s, &s.videoExposure);
}

CAM_RESULT Quor_GetStillExposureTime(float* value, float* min, float* max) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  // The minimum is 0 until the video exposure getter has probed one.
  return ReturnWithRange(value, min, max, static_cast<float>(s.stillExposure),
                         static_cast<float>(s.stillMinimum),
                         static_cast<float>(s.model->maxStillExposure));
}

CAM_RESULT Quor_SetStillExposureTime(const float* value) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  if (!Finite(*value)) return CAM_E_OUT_OF_RANGE;
  // Only stored; CaptureStill programs it when a still is taken.
  s.stillExposure = std::clamp<double>(*value, s.stillMinimum, s.model->maxStillExposure);
  return CAM_OK;
}

CAM_RESULT Quor_GetImageFlip(int* horizontal, int* vertical) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (horizontal) *horizontal = s.processing.FlipH() ? 1 : 0;
  if (vertical) *vertical = s.processing.FlipV() ? 1 : 0;
  return CAM_OK;
}

CAM_RESULT Quor_SetImageFlip(const int* horizontal, const int* vertical) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  MutexLock readers(s.core.readerLock);
  // The flip is changed under the frame lock, which is handed over so a frame's settings are never
  // half updated.
  s.processing.SetFlip(horizontal, vertical, s.core.frameLock);
  return CAM_OK;
}

CAM_RESULT Quor_GetGlobalGain(float* value, float* min, float* max) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  // Global gain reports the range 1 to 16; the value is the quantised one SetGlobalGainInternal
  // keeps.
  return ReturnWithRange(value, min, max, s.globalGain, 1.0f, 16.0f);
}

CAM_RESULT Quor_SetGlobalGain(const float* value) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  if (!Finite(*value)) return CAM_E_OUT_OF_RANGE;
  // The quantised gain is kept and reported by the getter; the caller's value is const.
  return SetGlobalGainInternal(s, *value);
}

CAM_RESULT Quor_GetRedGain(float* value, float* min, float* max) {
  return GetColour(State().redGain, value, min, max);
}
// Channel 0 is red in the channels array.
CAM_RESULT Quor_SetRedGain(const float* value) { return SetColour(value, &State().redGain, {0}); }
CAM_RESULT Quor_GetGreenGain(float* value, float* min, float* max) {
  return GetColour(State().greenGain, value, min, max);
}
CAM_RESULT Quor_SetGreenGain(const float* value) {
  // Green drives both green channels, 1 and 2.
  return SetColour(value, &State().greenGain, {1, 2});
}
CAM_RESULT Quor_GetBlueGain(float* value, float* min, float* max) {
  return GetColour(State().blueGain, value, min, max);
}
// Channel 3 is blue.
CAM_RESULT Quor_SetBlueGain(const float* value) { return SetColour(value, &State().blueGain, {3}); }

CAM_RESULT Quor_GetSaturation(float* value, float* min, float* max) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  return ReturnWithRange(value, min, max, s.processing.SaturationValue(s.processing.Saturation()), 0.0f, 1.0f);
}

CAM_RESULT Quor_SetSaturation(const float* value) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  MutexLock readers(s.core.readerLock);
  // Setters in processing take the frame lock themselves, with the reader lock held here.
  return s.processing.SetSaturation(*value, s.core.frameLock);
}

CAM_RESULT Quor_GetContrast(float* value, float* min, float* max) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  return ReturnWithRange(value, min, max, s.processing.ContrastValue(s.processing.Contrast()), -1.0f, 1.0f);
}

CAM_RESULT Quor_SetContrast(const float* value) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  MutexLock readers(s.core.readerLock);
  return s.processing.SetContrast(*value, s.core.frameLock);
}

CAM_RESULT Quor_GetGamma(float* value, float* min, float* max) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  return ReturnWithRange(value, min, max, static_cast<float>(s.processing.Gamma()), 0.01f, 100.0f);
}

CAM_RESULT Quor_SetGamma(const float* value) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  MutexLock readers(s.core.readerLock);
  return s.processing.SetGamma(*value, s.core.frameLock);
}

CAM_RESULT Quor_LUT(float x1, float y1, float x2, float y2) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  MutexLock readers(s.core.readerLock);
  // The curve's two points go to processing under the same locks as the other settings.
  return s.processing.SetLut(x1, y1, x2, y2, s.core.frameLock);
}

CAM_RESULT Quor_GetKelvin(float* value, float* min, float* max) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  return ReturnWithRange(value, min, max, static_cast<float>(s.kelvin),
                         static_cast<float>(kKelvinMin), static_cast<float>(kKelvinMax));
}

CAM_RESULT Quor_SetKelvin(const float* value) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  // KelvinFromSetter checks the value and stores it into s.kelvin.
  return KelvinFromSetter(*value, &s.kelvin);
}

// Frame modes exist only on sensor code 304 and can be set only to 1, 2 or -2.
CAM_RESULT Quor_GetFrameMode(int* mode) { return GetMode(304, mode, State().frameMode); }
CAM_RESULT Quor_SetFrameMode(const int* mode) {
  return SetMode(304, mode, {1, 2, -2}, &State().frameMode);
}
// Video modes exist only on sensor code 336 and can be set only to 0 or 1.
CAM_RESULT Quor_GetVideoMode(int* mode) { return GetMode(336, mode, State().videoMode); }
CAM_RESULT Quor_SetVideoMode(const int* mode) {
  return SetMode(336, mode, {0, 1}, &State().videoMode);
}
