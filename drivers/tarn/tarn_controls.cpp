// Exports of the Tarn library that work on a streaming camera: the bitmap, frame rate,
// processing settings, exposure, gains and decimation.
#include <algorithm>

#include "drivers/Darv_Tarn.h"
#include "drivers/tarn/tarn_module.h"

using namespace tesk::darv;
using tesk::MutexLock;
using namespace tesk::darv::tarn;

namespace {

// Implements the Tarn parameter exports that work on an open camera. Gains are read and written
// directly as single sensor registers, and decimation goes through SetDecimationInternal. The
// bitmap, frame rate, exposure and processing settings (flip, saturation, contrast, gamma, lookup
// curve) forward to the common Exports. Each gain export checks that the camera is open and the
// value pointer is set before touching a register. Gain setters reject non-finite values, fit the
// rest to the range the getters report, and write inside a SettingsWriteScope on the shared core.
constexpr uint8_t kGlobalGain = 0x00, kBlue = 0x01, kRed = 0x02, kControl = 0x13;
// The ends of the colour register's range: register value 0 decodes to 64/191 and 0xFF to 1 +
// 127/64.
constexpr float kColourMin = 0.33507854f, kColourMax = 2.984375f;

CAM_RESULT ReadRegister(TarnState& s, uint8_t address, uint8_t* value) {
  RequestStyleTransport t = TransportOf(s);
  return ReadRegisters8(t, s.core.device, address, value, 1) ? CAM_OK : CAM_E_IO;
}

CAM_RESULT WriteRegister(TarnState& s, uint8_t address, uint8_t value) {
  RequestStyleTransport t = TransportOf(s);
  return WriteRegister8(t, s.core.device, address, value) ? CAM_OK : CAM_E_IO;
}

CAM_RESULT GetColourGain(uint8_t address, float* value, float* min, float* max) {
  TarnState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  uint8_t r = 0;
  if (const CAM_RESULT res = ReadRegister(s, address, &r); res != CAM_OK) return res;
  // With bit 7 set, the gain is at or above 1 in steps of 1/64, e.g. 0xA0 gives 1 + 32/64 = 1.5.
  // With it clear, the gain is a reciprocal, e.g. 0x3F gives 1 / (1 + 64/64) = 0.5.
  const float gain = (r & 0x80) ? 1 + (r & 0x7F) / 64.0f : 1 / (1 + (127 - (r & 0x7F)) / 64.0f);
  return ReturnWithRange(value, min, max, gain, kColourMin, kColourMax);
}

CAM_RESULT SetColourGain(uint8_t address, const float* value) {
  TarnState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  if (!Finite(*value)) return CAM_E_OUT_OF_RANGE;
  const double g = std::clamp(*value, kColourMin, kColourMax);
  // The inverse of the getter's formula, truncated by the cast: 1.5 gives 0.5 × 64 + 128 = 160
  // (0xA0) and 0.5 gives 127 − 1 × 64 = 63, so both read back exactly.
  const auto r = static_cast<uint8_t>(g >= 1 ? (g - 1) * 64 + 128 : 127 - (1 / g - 1) * 64);
  ModuleCore::SettingsWriteScope written(s.core);
  return WriteRegister(s, address, r);
}


}  // namespace

CAM_RESULT Tarn_GetBitmap(DARV_BITMAPINFOHEADER* header, uint8_t* bits) { return Exports::GetBitmap(header, bits); }

CAM_RESULT Tarn_GetFrameRate(float* fps) { return Exports::GetFrameRate(fps); }

CAM_RESULT Tarn_GetImageFlip(int* horizontal, int* vertical) {
  return Exports::Processing().GetImageFlip(horizontal, vertical);
}
CAM_RESULT Tarn_SetImageFlip(const int* horizontal, const int* vertical) {
  return Exports::Processing().SetImageFlip(horizontal, vertical);
}
CAM_RESULT Tarn_GetSaturation(float* value, float* min, float* max) {
  return Exports::Processing().GetSaturation(value, min, max);
}
CAM_RESULT Tarn_SetSaturation(const float* value) { return Exports::Processing().SetSaturation(value); }
CAM_RESULT Tarn_GetContrast(float* value, float* min, float* max) {
  return Exports::Processing().GetContrast(value, min, max);
}
CAM_RESULT Tarn_SetContrast(const float* value) { return Exports::Processing().SetContrast(value); }
CAM_RESULT Tarn_GetGamma(float* value, float* min, float* max) {
  return Exports::Processing().GetGamma(value, min, max);
}
CAM_RESULT Tarn_SetGamma(const float* value) { return Exports::Processing().SetGamma(value); }
CAM_RESULT Tarn_LUT(float x1, float y1, float x2, float y2) {
  return Exports::Processing().LUT(x1, y1, x2, y2);
}

CAM_RESULT Tarn_GetExposureTime(float* value, float* min, float* max) { return Exports::GetExposureTime(value, min, max); }

CAM_RESULT Tarn_SetExposureTime(const float* value) { return Exports::SetExposureTime(value); }

CAM_RESULT Tarn_GetGlobalGain(float* value, float* min, float* max) {
  TarnState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  uint8_t r = 0;
  if (const CAM_RESULT res = ReadRegister(s, kGlobalGain, &r); res != CAM_OK) return res;
  // Bits 5 and 4 each double the gain and the low four bits add sixteenths, e.g. 0x18 gives 2 × (1
  // + 8/16) = 3, and 0x3F gives the maximum 4 × (1 + 15/16) = 7.75.
  const float m = ((r & 0x20) ? 2.0f : 1.0f) * ((r & 0x10) ? 2.0f : 1.0f);
  return ReturnWithRange(value, min, max, m * (1 + (r & 0x0F) / 16.0f), 1.0f, 7.75f);
}

CAM_RESULT Tarn_SetGlobalGain(const float* value) {
  TarnState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  if (!Finite(*value)) return CAM_E_OUT_OF_RANGE;
  // Values below 1 are raised to 1 without an error; only non-finite input is refused.
  const double g = std::max(1.0f, *value);
  uint8_t r;
  // Each band sets one doubling bit. 1.5 gives 8, 3 gives 24 (0x18), and 6 gives (1.5 − 1) × 16 +
  // 48 = 56 (0x38); the getter decodes each back to the same gain. Anything above 7.75 is written
  // as 63.
  if (g > 7.75) r = 63;
  else if (g < 2) r = static_cast<uint8_t>((g - 1) * 16);
  else if (g < 4) r = static_cast<uint8_t>(8 * g);
  else r = static_cast<uint8_t>((g / 4 - 1) * 16 + 48);
  // Unlike the colour gains, this write also holds frameLock, so it cannot interleave with frame
  // work done under that lock.
  MutexLock lock(s.core.frameLock);
  ModuleCore::SettingsWriteScope written(s.core);
  uint8_t control = 0;
  // Read-modify-write: only the bit with value 4 in the control register is cleared, before the
  // gain is written; a failure at either step returns without writing the gain.
  if (const CAM_RESULT res = ReadRegister(s, kControl, &control); res != CAM_OK) return res;
  if (const CAM_RESULT res = WriteRegister(s, kControl, static_cast<uint8_t>(control & ~4)); res != CAM_OK)
    return res;
  return WriteRegister(s, kGlobalGain, r);
}

CAM_RESULT Tarn_GetRedGain(float* value, float* min, float* max) {
  return GetColourGain(kRed, value, min, max);
}
CAM_RESULT Tarn_SetRedGain(const float* value) { return SetColourGain(kRed, value); }
CAM_RESULT Tarn_GetBlueGain(float* value, float* min, float* max) {
  return GetColourGain(kBlue, value, min, max);
}
CAM_RESULT Tarn_SetBlueGain(const float* value) { return SetColourGain(kBlue, value); }

CAM_RESULT Tarn_GetDecimation(int* value, int* min, int* max) {
  TarnState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  // The value is the cached s.decimation rather than a register read, and the reported range is
  // fixed at 1 to 2.
  return ReturnWithRange(value, min, max, s.decimation, 1, 2);
}

CAM_RESULT Tarn_SetDecimation(const int* value) {
  TarnState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!value) return CAM_E_INVALID_ARG;
  // The value goes on unchanged to SetDecimationInternal, the same routine PrepareSensor uses to
  // program the sensor.
  return SetDecimationInternal(s, *value);
}
