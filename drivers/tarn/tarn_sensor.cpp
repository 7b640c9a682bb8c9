// Tarn sensor programming: decimation, the exposure read-back, start and stop.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <iterator>
#include <span>

#include "drivers/tarn/tarn_module.h"

namespace tesk::darv::tarn {
namespace {

struct RegisterValue {
  uint8_t address, value;
};

constexpr RegisterValue k2A2Decimation1[] = {
    {0x17, 0x11}, {0x18, 0xB1}, {0x19, 0x02}, {0x1A, 0xF2}, {0x32, 0x12}, {0x1B, 0x01}, {0x33, 0x69},
    {0x48, 0x40}, {0x3F, 0x0F}, {0x40, 0x0D}, {0x41, 0x16}, {0x42, 0x0F}, {0x43, 0x14}};
constexpr RegisterValue k2A2Decimation2[] = {
    {0x17, 0x14}, {0x18, 0x64}, {0x19, 0x00}, {0x1A, 0x78}, {0x32, 0x36}, {0x1B, 0x00}, {0x33, 0x1B},
    {0x48, 0x00}, {0x3F, 0x01}, {0x40, 0xD7}, {0x41, 0xF5}, {0x42, 0xED}, {0x43, 0x04}};

// Readout mode from the mode bits of register 0x12: 1 full, 2 decimated, 3 and 4 the
// further sizes the sensor knows.
int CurrentMode(uint8_t modeRegister) {
  if (modeRegister & 0x10) return 4;
  if (modeRegister & 0x20) return 3;
  if (modeRegister & 0x40) return 2;
  return 1;
}

struct LineTiming {
  double lineTime;  // ms
  int maxLines;
};

LineTiming Timing(int model, uint8_t modeRegister) {
  static constexpr LineTiming k2A1[4] = {
      {0.0966744, 1548}, {0.06400512, 778}, {0.06400512, 520}, {0.06400512, 198}};
  static constexpr LineTiming k2A2[4] = {
      {0.12501, 1998}, {0.06800544, 978}, {0.03400272, 488}, {0.01700136, 208}};
  const int mode = CurrentMode(modeRegister);
  return model == kModel2A2TQ ? k2A2[mode - 1] : k2A1[mode - 1];
}

// Exposure lines per millisecond by model and readout mode.
double LinesPerMs(int model, uint8_t modeRegister) {
  const int mode = CurrentMode(modeRegister);
  if (model == kModel2A1TQ) return mode == 1 ? 10.344000066201601 : 15.623750099992;
  static constexpr double k2A2[4] = {7.999360051195904, 14.70470597646306, 29.40941195292612,
                                     58.81882390585224};
  return k2A2[mode - 1];
}

bool WriteList(RequestStyleTransport& t, Handle h, std::span<const RegisterValue> list) {
  for (const auto& rv : list)
    if (!WriteRegister8(t, h, rv.address, rv.value)) return false;
  return true;
}

// Reprograms the sensor for decimation d; never while streaming.
CAM_RESULT Reprogram(TarnState& s, int d) {
  if (s.streaming) return CAM_E_FAIL;
  RequestStyleTransport t = TransportOf(s);
  const Handle h = s.core.device;
  uint8_t mode = 0;
  ExposureProperty exposure;
  if (!ReadRegisters8(t, h, 0x12, &mode, 1)) return CAM_E_IO;
  if (const CAM_RESULT r = ReadExposure(s, &exposure); r != CAM_OK) return r;
  if (CurrentMode(mode) == d) {
    s.decimation = d;  // the sensor already runs so: keep the library in step with it
    return CAM_OK;
  }
  if (!WriteRegister8(t, h, 0x12, static_cast<uint8_t>((16 << (4 - d)) & 0x7F))) return CAM_E_IO;
  if (s.model == kModel2A1TQ) {
    if (!WriteRegister8(t, h, 0x32, 0x36) || !WriteRegister8(t, h, 0x32, d == 1 ? 0x36 : 0x12))
      return CAM_E_IO;
  } else if (s.model == kModel2A2TQ) {
    if (!WriteList(t, h, d == 1 ? std::span(k2A2Decimation1) : std::span(k2A2Decimation2)))
      return CAM_E_IO;
  } else {
    return CAM_E_UNKNOWN_SENSOR;
  }
  if (const CAM_RESULT r = ReadExposure(s, &exposure); r != CAM_OK) return r;
  s.exposureMin = exposure.min;
  s.exposureMax = exposure.max;
  s.core.Sleep(100);
  s.decimation = d;
  return CAM_OK;
}

}  // namespace

std::string LockName(int index) { return "Tarn00-" + std::to_string(index); }

RequestStyleTransport TransportOf(TarnState& s) { return RequestStyleTransport(s.core.Io()); }

CAM_RESULT ReadExposure(TarnState& s, ExposureProperty* p) {
  RequestStyleTransport t = TransportOf(s);
  const Handle h = s.core.device;
  uint8_t control = 0, mode = 0, high = 0, low = 0, top = 0;
  if (!ReadRegisters8(t, h, 0x13, &control, 1) || !ReadRegisters8(t, h, 0x12, &mode, 1) ||
      !ReadRegisters8(t, h, 0x10, &high, 1) || !ReadRegisters8(t, h, 0x04, &low, 1))
    return CAM_E_IO;
  int lines = ((high << 3) & 0x7FF) | (low & 7);
  if (s.model == kModel2A2TQ) {
    if (!ReadRegisters8(t, h, 0x45, &top, 1)) return CAM_E_IO;
    lines |= (top << 11) & 0x1FFFF;
  }
  const LineTiming timing = Timing(s.model, mode);
  p->mode = (control & 1) ? 4 : 2;
  p->min = 0;
  p->max = static_cast<float>(timing.maxLines * timing.lineTime);
  p->value = static_cast<float>(lines * timing.lineTime);
  return CAM_OK;
}

CAM_RESULT SetDecimationInternal(TarnState& s, int d) {
  if (d != 1 && d != 2) return CAM_E_OUT_OF_RANGE;
  if (d == s.decimation) return s.streaming ? CAM_OK : StartStreaming(s);
  if (s.thread.joinable()) StopStreaming(s);
  // A failed reprogramming is reported: streaming on with a half-programmed sensor and a
  // frame size that does not match it would deliver garbage frames.
  if (const CAM_RESULT r = Reprogram(s, d); r != CAM_OK) return r;
  {
    MutexLock readers(s.core.readerLock);  // readers size their frames by it
    MutexLock lock(s.core.frameLock);
    s.rawFrameSize = static_cast<uint32_t>(s.columns / d) * static_cast<uint32_t>(s.rows / d);
  }
  return StartStreaming(s);
}

CAM_RESULT StartStreaming(TarnState& s) {
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (s.streaming) return CAM_E_FAIL;
  if (s.thread.joinable()) s.thread.join();  // a thread that ended on a failed read
  RequestStyleTransport t = TransportOf(s);
  const Handle h = s.core.device;
  static constexpr uint8_t kStartPacket[6] = {0x01, 0x00, 0x80, 0xA9, 0x03, 0x00};
  uint8_t start[10];
  std::fill(std::begin(start), std::end(start), 0xFF);
  if (!WriteRegister8(t, h, 0x0C, 24) || !t.BulkWrite(h, kStartPacket, sizeof kStartPacket))
    return CAM_E_IO;
  s.streaming = true;
  s.core.frameEvent->Reset();
  s.core.ForgetNewest();
  s.settingsClock = SettingsClock(s.core.SettingsWrites());
  if (!t.VendorRequest(h, kRequestStart, Direction::HostToDevice, 0, start, sizeof start)) {
    s.streaming = false;
    return CAM_E_IO;
  }
  try {
    s.thread = std::thread(AcquisitionLoop, std::ref(s));
  } catch (const std::system_error&) {
    s.streaming = false;
    return CAM_E_FAIL;
  }
  return CAM_OK;
}

CAM_RESULT StopStreaming(TarnState& s) {
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!s.thread.joinable()) return CAM_E_FAIL;
  s.streaming = false;  // the camera itself is not told
  s.thread.join();
  return CAM_OK;
}

void AcquisitionLoop(TarnState& s) {
  RequestStyleTransport t = TransportOf(s);
  const std::string name = DeviceName(s.index);
  const uint32_t R = s.rawFrameSize;
  // 2A2TQ at full resolution delivers its frame in two halves.
  const bool halves = s.model == kModel2A2TQ && s.decimation == 1;
  // Each read opens the device anew, so configuration requests never share its handle.
  auto read = [&](uint8_t* dst, uint32_t length) {
    const Handle h = t.OpenDevice(name);
    const bool ok = h != kNoHandle && t.BulkRead(h, dst, length);
    t.Close(h);
    return ok;
  };
  FrameRateMeter meter;
  meter.Start();
  uint64_t frames = 0;
  while (s.streaming) {
    meter.Count();
    uint8_t* slot = s.ReadSlot();
    const uint64_t settings = s.settingsClock.BeginUnit(s.core.SettingsWrites());
    const bool ok = halves ? read(slot, R / 2) && read(slot + R / 2, R - R / 2) : read(slot, R);
    if (!ok) {
      s.streaming = false;  // its partial frame is not published
      break;
    }
    s.core.Publish(slot, R, settings);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The first two frames of a stream never signal.
    if (++frames >= 3) s.core.frameEvent->Set();
    meter.Update(s.frameRate);
  }
}

CAM_RESULT WriteExposure(TarnState& s, float ms) {
  ModuleCore::SettingsWriteScope written(s.core);
  RequestStyleTransport t = TransportOf(s);
  const Handle h = s.core.device;
  uint8_t control = 0, mode = 0, low = 0, top = 0;
  if (!ReadRegisters8(t, h, 0x13, &control, 1) ||
      !WriteRegister8(t, h, 0x13, static_cast<uint8_t>(control & ~1)) ||  // manual
      !ReadRegisters8(t, h, 0x12, &mode, 1))
    return CAM_E_IO;
  const LineTiming timing = Timing(s.model, mode);
  const double perMs = LinesPerMs(s.model, mode);
  const double value = std::max(0.0f, ms);
  // A value read back from whole lines must give those lines again: the float that carries
  // it may be a few millionths of a line short, so truncation allows for that much.
  constexpr double kLineTolerance = 1e-3;
  const int lines = static_cast<int>(
      std::min(value * perMs + kLineTolerance, static_cast<double>(timing.maxLines)));
  if (!ReadRegisters8(t, h, 0x04, &low, 1)) return CAM_E_IO;
  const auto lowBits = static_cast<uint8_t>((low & ~7) | (lines & 7));
  if (s.model == kModel2A1TQ) {
    return WriteRegister8(t, h, 0x10, static_cast<uint8_t>(lines >> 3)) &&
                   WriteRegister8(t, h, 0x04, lowBits)
               ? CAM_OK
               : CAM_E_IO;
  }
  if (!WriteRegister8(t, h, 0x04, lowBits) ||
      !WriteRegister8(t, h, 0x10, static_cast<uint8_t>(lines >> 3)) ||
      !ReadRegisters8(t, h, 0x45, &top, 1) ||
      !WriteRegister8(t, h, 0x45, static_cast<uint8_t>((top & ~0x3F) | ((lines >> 11) & 0x3F))))
    return CAM_E_IO;
  return CAM_OK;
}

}  // namespace tesk::darv::tarn
