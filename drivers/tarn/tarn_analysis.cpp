// Exports of the Tarn library that measure the raw frame or correct it: colour
// temperature, white balance, auto exposure, histogram and the flat-field model.
#include "drivers/Darv_Tarn.h"
#include "drivers/tarn/tarn_module.h"

namespace tesk::darv::tarn {
namespace {

// Adapts the Tarn camera to the shared analysis routines. RawAccess describes the newest raw frame
// at the current decimation. The white-balance, auto-exposure and flat-field-create exports give
// those routines callbacks that read and write the camera through its own public getters and
// setters. Colour temperature, histogram and the other flat-field exports go straight to the
// common Exports. kFrameWait bounds each wait for a fresh frame after the decimation is switched
// while a flat-field model is built.
constexpr auto kFrameWait = std::chrono::milliseconds(5000);

}  // namespace

RawAccess8 RawAccess(TarnState& s) {
  return RawAccess8{s.core, kTarnBayer,
                    [&s](const uint8_t* frame) {
                      // The frame is sized from the current decimation, e.g. a decimated 2A2 frame
                      // is 2560 / 2 by 1920 / 2 = 1280 by 960 bytes.
                      return RawFrame::Bytes(frame, s.columns / s.decimation, s.rows / s.decimation);
                    },
                    s.streaming, TarnFamily::kBitmapWait};
}

bool ApplyFlatFieldLocked(TarnState& s, uint8_t* frame, const int32_t* table) {
  const int d = s.decimation;
  // Rows and columns are given with the current decimation and the decimated frame size, the same
  // size RawAccess reports for the frame.
  return s.analysis.ApplyLocked(frame, PairedSensorAxis(0, d, s.rows / d), PairedSensorAxis(0, d, s.columns / d),
                                table);
}

}  // namespace tesk::darv::tarn

using namespace tesk::darv;
using namespace tesk::darv::tarn;

CAM_RESULT Tarn_GetKelvin(float* value, float* min, float* max) { return Exports::GetKelvin(value, min, max); }

CAM_RESULT Tarn_SetKelvin(const float* value) { return Exports::SetKelvin(value); }

CAM_RESULT Tarn_WhiteBalance(const DARV_RECT* region) {
  TarnState& s = State();
  const ColourGainAccess gains{
      [](float* red, float* blue) {
        // Goes through the public getters, so a closed camera answers CAM_E_NOT_INITIALIZED from
        // the red read and blue is never read.
        if (const CAM_RESULT r = Tarn_GetRedGain(red, nullptr, nullptr); r != CAM_OK) return r;
        return Tarn_GetBlueGain(blue, nullptr, nullptr);
      },
      [](float red, float blue) {
        // Going through the public setters means each gain is clamped to kColourMin..kColourMax
        // before its register is written.
        Tarn_SetRedGain(&red);
        Tarn_SetBlueGain(&blue);
      }};
  return s.analysis.WhiteBalance(RawAccess(s), RegionArg(region).get(), gains);
}

CAM_RESULT Tarn_AutoExposure(int target, const DARV_RECT* region) {
  TarnState& s = State();
  const ExposureAccess exposure{
      [&s](ExposureReading* reading) {
        // The range is the one cached at the last decimation change.
        ExposureProperty p;
        const CAM_RESULT r = ReadExposure(s, &p);
        if (r == CAM_OK) *reading = {p.value, s.exposureMin, s.exposureMax};
        return r;
      },
      [](double ms) {
        // The double from the analysis is narrowed to the float the public setter takes, so the
        // setter's own checks apply.
        const float v = static_cast<float>(ms);
        Tarn_SetExposureTime(&v);
      }};
  return s.analysis.AutoExposure(RawAccess(s), target, RegionArg(region).get(), exposure);
}

CAM_RESULT Tarn_GetHistogram(int* histogram, int* bytes) { return Exports::GetHistogram(histogram, bytes); }

CAM_RESULT Tarn_FFC_Memory(int* bytes) { return Exports::FfcMemory(bytes); }

CAM_RESULT Tarn_FFC_Create(void* model) {
  TarnState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  // Only decimation 2 needs the switch; at decimation 1 the newest frame already has the full
  // columns × rows size passed below.
  const bool decimated = s.decimation == 2;
  const bool wasStreaming = s.streaming;
  const FullFrameSteps steps{
      [&s, decimated] {
        if (!decimated) return CAM_OK;  // the newest frame is a full one
        // Streaming is stopped before the sensor is reprogrammed, then the step waits up to five
        // seconds for frameEvent and returns CAM_E_TIMEOUT if none comes.
        if (s.thread.joinable()) StopStreaming(s);
        if (const CAM_RESULT r = SetDecimationInternal(s, 1); r != CAM_OK) return r;
        return s.core.frameEvent->Wait(kFrameWait) ? CAM_OK : CAM_E_TIMEOUT;
      },
      [&s, decimated, wasStreaming] {
        if (!decimated) return CAM_OK;
        if (s.thread.joinable()) StopStreaming(s);
        // Decimation 2 and a fresh frame are restored only when the camera was streaming as the
        // create began.
        if (!wasStreaming) return CAM_OK;
        if (const CAM_RESULT r = SetDecimationInternal(s, 2); r != CAM_OK) return r;
        return s.core.frameEvent->Wait(kFrameWait) ? CAM_OK : CAM_E_TIMEOUT;
      }};
  return s.analysis.FfcCreate(RawAccess(s), s.columns, s.rows, model, steps);
}

CAM_RESULT Tarn_FFC_Import(const void* model) { return Exports::FfcImport(model); }

CAM_RESULT Tarn_FFC_Get(int* enabled) { return Exports::FfcGet(enabled); }

CAM_RESULT Tarn_FFC_Set(const int* enabled) { return Exports::FfcSet(enabled); }
