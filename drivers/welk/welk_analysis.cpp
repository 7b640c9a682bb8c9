// Exports of the Welk library that measure the raw frame or correct it: colour
// temperature, white balance, auto exposure, histogram and the flat-field model.
#include "drivers/Darv_Welk.h"
#include "drivers/welk/welk_module.h"

namespace tesk::darv::welk {
namespace {

// Bounds each wait for a frame after a format change while the flat-field model is built.
constexpr auto kFrameWait = std::chrono::milliseconds(5000);

}  // namespace

// The frame lambda reads s.format when called, so each RawFrame has the output size in force at
// that moment, not at creation.
RawAccess8 RawAccess(WelkState& s) {
  return RawAccess8{s.core, kWelkBayer,
                    [&s](const uint8_t* frame) {
                      return RawFrame::Bytes(frame, OutputWidth(s.format), OutputHeight(s.format));
                    },
                    s.streaming, WelkFamily::kBitmapWait};
}

// Each axis is given by its sensor offset, skip factor and output length, so the table is applied
// at the sensor positions the output pixels came from.
bool ApplyFlatFieldLocked(WelkState& s, uint8_t* frame, const int32_t* table) {
  const FrameFormat& f = s.format;
  return s.analysis.ApplyLocked(frame, PairedSensorAxis(f.y, f.rowSkip, OutputHeight(f)),
                                PairedSensorAxis(f.x, f.columnSkip, OutputWidth(f)), table);
}

}  // namespace tesk::darv::welk

using namespace tesk::darv;
using namespace tesk::darv::welk;

CAM_RESULT Welk_GetKelvin(float* value, float* min, float* max) { return Exports::GetKelvin(value, min, max); }

CAM_RESULT Welk_SetKelvin(const float* value) { return Exports::SetKelvin(value); }

CAM_RESULT Welk_WhiteBalance(const DARV_RECT* region) {
  WelkState& s = State();
  const ColourGainAccess gains{
      [&s](float* red, float* blue) {
        // Red is read from 0x2D and blue from 0x2C, the addresses PrepareSensor lists as red and
        // blue.
        if (const CAM_RESULT r = ReadColourGain(s, 0x2D, red, nullptr, nullptr); r != CAM_OK) return r;
        return ReadColourGain(s, 0x2C, blue, nullptr, nullptr);
      },
      [](float red, float blue) {
        Welk_SetRedGain(&red);
        Welk_SetBlueGain(&blue);
        // Both greens take the gain of the first, so the pair stays matched.
        float green = 0;
        if (Welk_GetGreenGain(&green, nullptr, nullptr) == CAM_OK) Welk_SetGreenGain(&green);
      }};
  return s.analysis.WhiteBalance(RawAccess(s), RegionArg(region).get(), gains);
}

CAM_RESULT Welk_AutoExposure(int target, const DARV_RECT* region) {
  WelkState& s = State();
  const ExposureAccess exposure{
      [&s](ExposureReading* reading) {
        Exposure e;
        const CAM_RESULT r = ReadExposure(s, &e);
        if (r == CAM_OK) *reading = {e.value, e.min, e.max};
        return r;
      },
      [](double ms) {
        const float v = static_cast<float>(ms);
        Welk_SetExposureTime(&v);
      }};
  return s.analysis.AutoExposure(RawAccess(s), target, RegionArg(region).get(), exposure);
}

CAM_RESULT Welk_GetHistogram(int* histogram, int* bytes) { return Exports::GetHistogram(histogram, bytes); }

CAM_RESULT Welk_FFC_Memory(int* bytes) { return Exports::FfcMemory(bytes); }

CAM_RESULT Welk_FFC_Create(void* model) {
  WelkState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  // Copied by value before the first step overwrites s.format, so the second step can restore it.
  const FrameFormat previous = s.format;
  const bool wasStreaming = s.streaming;
  const FullFrameSteps steps{
      [&s] {
        const FrameFormat full{0, 0, static_cast<uint16_t>(s.columns), static_cast<uint16_t>(s.rows), 1, 1, 1, 1};
        if (const CAM_RESULT r = SetFrameFormatInternal(s, full); r != CAM_OK) return r;
        return s.core.frameEvent->Wait(kFrameWait) ? CAM_OK : CAM_E_TIMEOUT;
      },
      [&s, previous, wasStreaming] {
        // Without streaming before, the full-frame format stays in place and no frame is awaited.
        if (!wasStreaming) return CAM_OK;
        if (const CAM_RESULT r = SetFrameFormatInternal(s, previous); r != CAM_OK) return r;
        return s.core.frameEvent->Wait(kFrameWait) ? CAM_OK : CAM_E_TIMEOUT;
      }};
  // The model is sized by the whole sensor, columns by rows.
  return s.analysis.FfcCreate(RawAccess(s), s.columns, s.rows, model, steps);
}

CAM_RESULT Welk_FFC_Import(const void* model) { return Exports::FfcImport(model); }

CAM_RESULT Welk_FFC_Get(int* enabled) { return Exports::FfcGet(enabled); }

CAM_RESULT Welk_FFC_Set(const int* enabled) { return Exports::FfcSet(enabled); }
