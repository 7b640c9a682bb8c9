// Exports of the Welk library that work on a streaming camera: the bitmap, frame rate,
// processing settings, exposure, gains and the sensor window.
#include <algorithm>
#include <cmath>
#include <thread>

#include "drivers/Darv_Welk.h"
#include "drivers/welk/welk_module.h"

using namespace tesk::darv;
using tesk::MutexLock;
using namespace tesk::darv::welk;

namespace {

// Addresses of the four colour gain registers. Each register carries the global gain in its high
// byte and a colour gain in its low byte: SetGlobalGain keeps the low byte and WriteColourGain
// keeps the high byte.
constexpr uint8_t kGreen1 = 0x2B, kBlue = 0x2C, kRed = 0x2D, kGreen2 = 0x2E;

// Writes the same gain to every listed register and stops at the first failure, so earlier
// registers of the list may already hold the new value. Green passes both green registers so they
// stay equal. The open check comes first, so a closed camera reports not initialized even for a
// null pointer.
CAM_RESULT SetColourGain(const float* value, std::initializer_list<uint8_t> registers) {
  WelkState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  if (!Finite(*value)) return CAM_E_OUT_OF_RANGE;
  for (uint8_t r : registers)
    if (const CAM_RESULT res = WriteColourGain(s, r, *value); res != CAM_OK) return res;
  return CAM_OK;
}

// Reads the gain of one register only; green reports the first green register.
CAM_RESULT GetColourGain(uint8_t address, float* value, float* min, float* max) {
  WelkState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  return ReadColourGain(s, address, value, min, max);
}


}  // namespace

CAM_RESULT Welk_GetBitmap(DARV_BITMAPINFOHEADER* header, uint8_t* bits) { return Exports::GetBitmap(header, bits); }

CAM_RESULT Welk_GetFrameRate(float* fps) { return Exports::GetFrameRate(fps); }

CAM_RESULT Welk_GetImageFlip(int* horizontal, int* vertical) {
  return Exports::Processing().GetImageFlip(horizontal, vertical);
}
CAM_RESULT Welk_SetImageFlip(const int* horizontal, const int* vertical) {
  return Exports::Processing().SetImageFlip(horizontal, vertical);
}
CAM_RESULT Welk_GetSaturation(float* value, float* min, float* max) {
  return Exports::Processing().GetSaturation(value, min, max);
}
CAM_RESULT Welk_SetSaturation(const float* value) { return Exports::Processing().SetSaturation(value); }
CAM_RESULT Welk_GetContrast(float* value, float* min, float* max) {
  return Exports::Processing().GetContrast(value, min, max);
}
CAM_RESULT Welk_SetContrast(const float* value) { return Exports::Processing().SetContrast(value); }
CAM_RESULT Welk_GetGamma(float* value, float* min, float* max) {
  return Exports::Processing().GetGamma(value, min, max);
}
CAM_RESULT Welk_SetGamma(const float* value) { return Exports::Processing().SetGamma(value); }
CAM_RESULT Welk_LUT(float x1, float y1, float x2, float y2) {
  return Exports::Processing().LUT(x1, y1, x2, y2);
}

CAM_RESULT Welk_GetExposureTime(float* value, float* min, float* max) { return Exports::GetExposureTime(value, min, max); }

CAM_RESULT Welk_SetExposureTime(const float* value) { return Exports::SetExposureTime(value); }

// Derived from the high byte of the first green register alone: b eighths above 1, capped at 16.
// For example a high byte of 40 gives 40 * 0.125 + 1 = 6.0, and any byte of 120 or more reports
// 16.
CAM_RESULT Welk_GetGlobalGain(float* value, float* min, float* max) {
  WelkState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  TransferStyleTransport t = TransportOf(s);
  uint16_t reg = 0;
  if (!ReadRegister16(t, s.core.device, kGreen1, &reg)) return CAM_E_IO;
  return ReturnWithRange(value, min, max, std::min(16.0f, (reg >> 8) * 0.125f + 1), 1.0f, 16.0f);
}

CAM_RESULT Welk_SetGlobalGain(const float* value) {
  WelkState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  if (!Finite(*value)) return CAM_E_OUT_OF_RANGE;
  // Clamps to 1..16 and truncates to whole eighths above 1: 2.3 gives 1.3 * 8 = 10.4, stored as
  // 10, which reads back as 2.25; 16 gives 120.
  const auto b = static_cast<uint16_t>((std::clamp(*value, 1.0f, 16.0f) - 1) * 8);
  TransferStyleTransport t = TransportOf(s);
  MutexLock lock(s.core.frameLock);
  ModuleCore::SettingsWriteScope written(s.core);
  // Each register keeps its low byte, the colour gain with its range bit, and gets the new high
  // byte; a failed read or write returns at once and leaves the registers before it already
  // changed.
  for (uint8_t address : {kGreen1, kBlue, kRed, kGreen2}) {
    uint16_t reg = 0;
    if (!ReadRegister16(t, s.core.device, address, &reg) ||
        !WriteRegister16(t, s.core.device, address, static_cast<uint16_t>((b << 8) | (reg & 0xFF))))
      return CAM_E_IO;
  }
  return CAM_OK;
}

CAM_RESULT Welk_GetRedGain(float* value, float* min, float* max) {
  return GetColourGain(kRed, value, min, max);
}
CAM_RESULT Welk_SetRedGain(const float* value) { return SetColourGain(value, {kRed}); }
CAM_RESULT Welk_GetBlueGain(float* value, float* min, float* max) {
  return GetColourGain(kBlue, value, min, max);
}
CAM_RESULT Welk_SetBlueGain(const float* value) { return SetColourGain(value, {kBlue}); }
CAM_RESULT Welk_GetGreenGain(float* value, float* min, float* max) {
  return GetColourGain(kGreen1, value, min, max);
}
CAM_RESULT Welk_SetGreenGain(const float* value) { return SetColourGain(value, {kGreen1, kGreen2}); }

// The reported range matches the limits SetFrameFormatInternal checks for origin and size: the
// origin at most 32 short of each sensor edge and the size from 32 up to the whole sensor.
CAM_RESULT Welk_GetFrameFormat(FrameFormat* current, FrameFormat* min, FrameFormat* max) {
  WelkState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!current) return CAM_E_INVALID_ARG;
  const auto columns = static_cast<uint16_t>(s.columns), rows = static_cast<uint16_t>(s.rows);
  return ReturnWithRange(current, min, max, s.format, FrameFormat{0, 0, 32, 32, 1, 1, 1, 1},
                         FrameFormat{static_cast<uint16_t>(columns - 32),
                                     static_cast<uint16_t>(rows - 32), columns, rows, 8, 4, 8, 4});
}

// Only the open state and the pointer are checked here; validation, the register writes and the
// restart of streaming happen in SetFrameFormatInternal.
CAM_RESULT Welk_SetFrameFormat(const FrameFormat* format) {
  WelkState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!format) return CAM_E_INVALID_ARG;
  return SetFrameFormatInternal(s, *format);
}
