// Welk sensor programming: window, exposure, colour gains, start and stop.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <system_error>

#include "drivers/welk/welk_module.h"
#include "platform/endian.h"

namespace tesk::darv::welk {
namespace {

// kModel2B1TQ and kModel2B3TQ take the branches marked chip 1621 below; every other model takes
// the chip 1801 branches.
bool IsChip1621(int model) { return model == kModel2B1TQ || model == kModel2B3TQ; }

// Any model not listed, including kModel2B3TQ and kModel2B4TQ, takes the 48000 rate.
double PixelClocksPerMs(int model) {
  switch (model) {
    case kModel2B1TQ: return 24000;
    case kModel2B2TQ: return 16000;
    default: return 48000;
  }
}

// Row time, exposure offset and shutter range of the current window.
struct RowTiming {
  double rowTime;   // pixel clocks
  double f;         // pixel clocks per ms
  double overhead;  // chip 1621: shutter overhead SO; chip 1801: shutter delay SD
  int maxShutter;   // H' + VB
};

// Works only from the stored window and model. Bins are clamped to 1..4 so the tables are always
// indexed in range; e.g. 480 output rows give a maxShutter of 502.
RowTiming Timing(const WelkState& s) {
  const FrameFormat& ff = s.format;
  const int outWidth = ff.width / ff.columnSkip;
  const int outHeight = ff.height / ff.rowSkip;
  const int cb = std::clamp<int>(ff.columnBin, 1, 4);
  const int rb = std::clamp<int>(ff.rowBin, 1, 4);
  RowTiming t{};
  t.f = PixelClocksPerMs(s.model);
  t.maxShutter = outHeight + kVerticalBlanking;
  if (IsChip1621(s.model)) {
    static constexpr int kSO[4] = {331, 673, 999, 0};
    static constexpr int kCA[4] = {38, 22, 14, 782};
    const int so = kSO[rb - 1];
    t.overhead = so;
    // The row is the longer of a width-based length and a minimum growing with column binning;
    // e.g. output width 640, both bins 1: 640 + 38 + 331 + 40 = 1049 beats 331 + 316 = 647.
    t.rowTime = std::max(outWidth + kCA[cb - 1] + so + kHorizontalBlanking, so + 316 * cb);
  } else {
    static constexpr int kBT[4][4] = {
        {782, 1478, 0, 2870}, {762, 1458, 0, 2850}, {0, 0, 0, 0}, {752, 1448, 0, 2840}};
    static constexpr int kRA[4] = {32, 24, 0, 24};
    // e.g. both bins 1: hbMin = 782 / 2 + 32 + 24 = 447, which beats the 41 of blanking, so an
    // output width of 640 gives 2 * (320 + 447) = 1534 clocks.
    const int hbMin = kBT[cb - 1][rb - 1] / 2 + kRA[rb - 1] + 24;
    t.rowTime = 2 * (outWidth / 2 + std::max(kHorizontalBlanking + 1, hbMin));
    t.overhead = rb * 1392 + 796;
  }
  return t;
}

// Rows times row time, less the overhead, with 132 clocks added back on chip 1621, divided by
// clocks per ms. With the chip 1801 numbers above, row bin 1 (overhead 2188) and 48000 clocks per
// ms, 100 rows give (153400 - 2188) / 48000 ≈ 3.15 ms.
double ShutterToMs(const WelkState& s, const RowTiming& t, double shutter) {
  if (IsChip1621(s.model)) return (shutter * t.rowTime - t.overhead + 132) / t.f;
  return (shutter * t.rowTime - t.overhead) / t.f;
}

double MaxExposure(const WelkState& s, const RowTiming& t) {
  if (IsChip1621(s.model)) return ShutterToMs(s, t, t.maxShutter);
  return t.rowTime * t.maxShutter / t.f;
}

double MinExposure(const WelkState& s, const RowTiming& t) {
  if (IsChip1621(s.model)) return ShutterToMs(s, t, 1);
  return t.rowTime / t.f;  // one row, no delay subtracted
}

}  // namespace

std::string LockName(const std::string& path) { return path.size() > 8 ? path.substr(8) : path; }

TransferStyleTransport TransportOf(WelkState& s) { return TransferStyleTransport(s.core.Io()); }

// The shutter width spans two registers, high word at 0x08 and low word at 0x09; a width of 0 is
// taken as one row.
CAM_RESULT ReadExposure(WelkState& s, Exposure* e) {
  TransferStyleTransport t = TransportOf(s);
  uint16_t high = 0, low = 0;
  if (!ReadRegister16(t, s.core.device, 0x08, &high) || !ReadRegister16(t, s.core.device, 0x09, &low))
    return CAM_E_IO;
  const RowTiming timing = Timing(s);
  const double shutter = std::max(1.0, high * 65536.0 + low);
  e->max = static_cast<float>(MaxExposure(s, timing));
  e->min = static_cast<float>(MinExposure(s, timing));
  // The 1801 chips' shutter delay puts the shortest widths below one row, the reported
  // minimum; such widths read as the minimum.
  e->value = std::clamp(static_cast<float>(ShutterToMs(s, timing, shutter)), e->min, e->max);
  return CAM_OK;
}

// Inverts ShutterToMs for the current window after capping the value at the maximum exposure;
// there is no lower cap, as anything under one row is written as width 1. The low word goes out
// before the high word.
CAM_RESULT WriteExposure(WelkState& s, float ms) {
  ModuleCore::SettingsWriteScope written(s.core);
  const RowTiming timing = Timing(s);
  const double v = std::min<double>(ms, static_cast<float>(MaxExposure(s, timing)));
  const double raw = IsChip1621(s.model) ? (v * timing.f - 132 + timing.overhead) / timing.rowTime
                                         : (v * timing.f + timing.overhead) / timing.rowTime;
  // A value that came from whole rows must give those rows back: the float that carries
  // it is a few millionths of a row short, so truncation allows for that much.
  constexpr double kRowTolerance = 1e-3;
  // e.g. raw 99.9996 becomes 100 and raw 99.8 becomes 99; raw below one row, including a negative
  // raw from a very small value, becomes 1.
  const uint32_t shutter = raw + kRowTolerance >= 1 ? static_cast<uint32_t>(raw + kRowTolerance) : 1;
  TransferStyleTransport t = TransportOf(s);
  if (!WriteRegister16(t, s.core.device, 0x09, static_cast<uint16_t>(shutter & 0xFFFF)) ||
      !WriteRegister16(t, s.core.device, 0x08, static_cast<uint16_t>(shutter >> 16)))
    return CAM_E_IO;
  return CAM_OK;
}

// Bit 6 selects the range: set, the low six bits count quarters within 4..8; clear, eighths within
// 1..4. E.g. 0x50 reads 16 / 4 = 4.0, 0x10 reads 2.0, and 0x05 reports 1.0 rather than 0.625.
CAM_RESULT ReadColourGain(WelkState& s, uint8_t address, float* value, float* min, float* max) {
  TransferStyleTransport t = TransportOf(s);
  uint16_t reg = 0;
  if (!ReadRegister16(t, s.core.device, address, &reg)) return CAM_E_IO;
  const bool doubled = reg & 0x40;
  const float lo = doubled ? 4.0f : 1.0f, hi = doubled ? 8.0f : 4.0f;
  const float v = (reg & 0x3F) / (doubled ? 4.0f : 8.0f);
  return ReturnWithRange(value, min, max, std::clamp(v, lo, hi), lo, hi);
}

// The register's range bit decides the clamp and is never changed: 2.3 in the normal range gives
// lround(18.4) = 18, read back as 2.25; 8 in the doubled range gives 32 with bit 6 set.
CAM_RESULT WriteColourGain(WelkState& s, uint8_t address, float gain) {
  ModuleCore::SettingsWriteScope written(s.core);
  TransferStyleTransport t = TransportOf(s);
  uint16_t reg = 0;
  if (!ReadRegister16(t, s.core.device, address, &reg)) return CAM_E_IO;
  uint16_t low;
  if (reg & 0x40) {
    low = static_cast<uint16_t>(std::lround(std::clamp(gain, 4.0f, 8.0f) * 4)) | 0x40;
  } else {
    low = static_cast<uint16_t>(std::lround(std::clamp(gain, 1.0f, 4.0f) * 8));
  }
  const uint16_t value = static_cast<uint16_t>((reg & 0xFF00) | (low & 0xFF));
  return WriteRegister16(t, s.core.device, address, value) ? CAM_OK : CAM_E_IO;
}

// Validates the window, stops streaming, writes the window registers, swaps in the new format and
// frame size, rewrites the exposure under the new row timing, and restarts streaming.
CAM_RESULT SetFrameFormatInternal(WelkState& s, const FrameFormat& f) {
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (f.columnBin < 1 || f.columnBin > 4 || f.rowBin < 1 || f.rowBin > 4 || f.columnSkip < 1 ||
      f.columnSkip > 8 || f.rowSkip < 1 || f.rowSkip > 8 || f.x > s.columns - 32 ||
      f.y > s.rows - 32 || f.width > s.columns || f.height > s.rows || f.width < 32 ||
      f.height < 32)
    return CAM_E_OUT_OF_RANGE;
  // The window must also lie on the sensor, else the sensor would read past its edge.
  if (f.x + f.width > s.columns || f.y + f.height > s.rows) return CAM_E_OUT_OF_RANGE;
  if (f.y % 2 != 0 || f.x % (2 * f.columnBin) != 0 || f.width % (4 * f.columnSkip) != 0 ||
      f.height % (2 * f.rowSkip) != 0 || (f.columnBin > 1 && f.columnSkip != f.columnBin) ||
      (f.rowBin >= 2 && f.rowSkip != f.rowBin))
    return CAM_E_INVALID_ARG;
  // One byte per output pixel: 640 x 480 at skips of 2 gives 76800 bytes, 150 packets of 512, as
  // the next check requires of two models.
  const uint32_t pixels = static_cast<uint32_t>(f.width) * f.height / f.columnSkip / f.rowSkip;
  if ((s.model == kModel2B3TQ || s.model == kModel2B4TQ) && pixels % 512 != 0)
    return CAM_E_INVALID_ARG;
  if (s.thread.joinable()) StopStreaming(s);
  // The exposure is read in ms under the old timing before the registers change and written back
  // after s.format changes, so the exposure time holds while the row time follows the new window.
  Exposure exposure;
  if (const CAM_RESULT r = ReadExposure(s, &exposure); r != CAM_OK) return r;
  const bool chip1621 = IsChip1621(s.model);
  const uint16_t firstColumn =
      static_cast<uint16_t>(f.x + (chip1621 ? (f.columnBin == 3 ? 36 : 32) : 18));
  // Bin and skip share one register each as (bin - 1) * 16 + (skip - 1); bin 2 with skip 2 gives
  // 17.
  const struct {
    uint8_t address;
    uint16_t value;
  } writes[] = {
      {0x01, static_cast<uint16_t>(f.y + (chip1621 ? 20 : 54))},
      {0x02, firstColumn},
      {0x04, static_cast<uint16_t>(f.width - 1)},
      {0x03, static_cast<uint16_t>(f.height - 1)},
      {0x06, kVerticalBlanking},
      {0x05, kHorizontalBlanking},
      {0x22, static_cast<uint16_t>((f.rowBin - 1) * 16 + (f.rowSkip - 1))},
      {0x23, static_cast<uint16_t>((f.columnBin - 1) * 16 + (f.columnSkip - 1))},
  };
  TransferStyleTransport t = TransportOf(s);
  for (const auto& w : writes)
    if (!WriteRegister16(t, s.core.device, w.address, w.value)) return CAM_E_IO;
  {
    MutexLock readers(s.core.readerLock);  // readers size their frames by it
    MutexLock lock(s.core.frameLock);
    s.format = f;
    s.rawFrameSize = pixels;
  }
  if (const CAM_RESULT r = WriteExposure(s, exposure.value); r != CAM_OK) return r;
  s.core.Sleep(100);
  return StartStreaming(s);
}

CAM_RESULT StartStreaming(WelkState& s) {
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (s.streaming) return CAM_E_FAIL;
  if (s.thread.joinable()) s.thread.join();  // a thread that ended on a failed read
  TransferStyleTransport t = TransportOf(s);
  const Handle h = s.core.device;
  // Half the output width less one, kept to 12 bits: 640 output columns give 319. kModel2B1TQ gets
  // it in a 6-byte bulk write before the start request, other models in the 14-byte window after
  // it.
  const uint16_t widthField =
      static_cast<uint16_t>(((s.format.width / s.format.columnSkip / 2) - 1) & 0x0FFF);
  if (s.model == kModel2B1TQ) {
    uint8_t line[6] = {};
    StoreLE16(line, widthField);
    if (!t.BulkWrite(h, line, sizeof line)) return CAM_E_IO;
  }
  // The flag is set before the thread exists so its early check passes; event, newest frame and
  // settings clock are reset so nothing from before the restart counts as new.
  s.streaming = true;
  s.core.frameEvent->Reset();
  s.core.ForgetNewest();
  s.settingsClock = SettingsClock(s.core.SettingsWrites());
  uint8_t start[10];
  std::fill(std::begin(start), std::end(start), 0xFF);
  const bool started =
      t.VendorRequest(h, kRequestStart, Direction::HostToDevice, 0, start, sizeof start);
  bool ok = started;
  if (ok && s.model != kModel2B1TQ) {
    uint8_t window[14] = {0, 0, 0, 0, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0, 0};
    StoreLE16(window, widthField);
    StoreLE16(window + 12, static_cast<uint16_t>(s.format.height / s.format.rowSkip - 1));
    ok = t.BulkWrite(h, window, sizeof window);
  }
  CAM_RESULT r = ok ? CAM_OK : CAM_E_IO;
  if (ok) {
    try {
      s.thread = std::thread(AcquisitionLoop, std::ref(s));
    } catch (const std::system_error&) {
      r = CAM_E_FAIL;
    }
  }
  if (r != CAM_OK) {
    // Roll back: a start that failed half-way leaves camera and library stopped.
    s.streaming = false;
    uint8_t stop = 0;
    if (started) t.VendorRequest(h, kRequestWelkStop, Direction::HostToDevice, 0, &stop, 1);
  }
  return r;
}

void AcquisitionLoop(WelkState& s) {
  TransferStyleTransport t = TransportOf(s);
  t.SetTransferSize(s.core.device);
  if (!s.streaming) return;
  const uint32_t R = s.rawFrameSize;
  uint8_t* read = s.ReadSlot();
  uint32_t carry = 0;
  // Each read is rounded up to whole 512-byte packets: with R = 1000 the first read is 1024 bytes,
  // 24 of them the next frame's start, so the next read takes 1000 - 24 + 48 = 1024.
  uint32_t pad = (512 - R % 512) % 512;
  FrameRateMeter meter;
  meter.Start();
  for (;;) {
    // Reads stay multiples of the 512-byte packet: the bytes read past the frame are the
    // start of the next one.
    uint32_t n = R + pad - carry;
    uint8_t* dst = read + carry;
    const uint64_t settings = s.settingsClock.BeginUnit(s.core.SettingsWrites());
    bool ok = true;
    while (n > 0 && ok) {
      const uint32_t chunk = std::min(n, kWelkTransferChunk);
      ok = t.BulkRead(s.path, dst, chunk);
      dst += chunk;
      n -= chunk;
    }
    meter.Count();
    if (!ok) {
      // A failed read ends streaming; its partial frame is not published.
      s.streaming = false;
      break;
    }
    if (s.core.Publish(read, R, settings)) {
      s.core.frameEvent->Set();
      meter.Update(s.frameRate);
    }
    std::memmove(read, read + R, pad);
    if (!s.streaming) break;
    carry = pad;
    pad = (512 - (R - carry) % 512) % 512;
  }
}

// The flag is cleared before the join so the loop ends after its current frame; the stop request's
// result is ignored.
CAM_RESULT StopStreaming(WelkState& s) {
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (!s.thread.joinable()) return CAM_E_FAIL;
  s.streaming = false;
  s.thread.join();
  TransferStyleTransport t = TransportOf(s);
  uint8_t stop = 0;
  t.VendorRequest(s.core.device, kRequestWelkStop, Direction::HostToDevice, 0, &stop, 1);
  return CAM_OK;
}

}  // namespace tesk::darv::welk
