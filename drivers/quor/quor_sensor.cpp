// Quor sensor programming: settings packet, gain and shutter registers, the timing
// program, readout selection, start and stop.
#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "drivers/quor/quor_module.h"
#include "platform/endian.h"

namespace tesk::darv::quor {
namespace {

constexpr QuorModel kModels[] = {
    {272, "2c1tq", CAM_MODEL_2C1TQ, 1360, 1024, 1, 14318180, 1790, 1068, 133, 60, 544768, 3.9f,
     2.0f, 3.0f, 194},
    {304, "2c2tq", CAM_MODEL_2C2TQ, 2048, 1536, 2, 22500000, 2544, 886, 886.0 * 2544 / 22500, 50,
     410324, 2.68f, 2.0f, 3.32f, 227},
    {336, "2c3tq", CAM_MODEL_2C3TQ, 2592, 1920, 3, 24000000, 3032, 750, 750.0 * 3032 / 24000, 50,
     388096, 3.2f, 2.0f, 3.8f, 115},
};

// Gain, shutter and settings-packet writes go through a handle of their own that is
// opened by name and checked with the model descriptor first.
template <typename Send>
bool WithFreshHandle(QuorState& s, Send send) {
  RequestStyleTransport t = TransportOf(s);
  const Handle h = t.OpenDevice(DeviceName(s.index));
  if (h == kNoHandle) return false;
  uint16_t code = 0;
  // The check refreshes nothing: the geometry belongs to the current readout, not to the
  // descriptor, and a different sensor behind the name is a failure.
  const bool ok = ReadModelDescriptor(t, h, &code) && code == s.model->sensorCode && send(t, h);
  t.Close(h);
  return ok;
}

}  // namespace

bool SendSettingsPacket(QuorState& s) {
  ModuleCore::SettingsWriteScope written(s.core);  // the channel gains
  uint8_t packet[16] = {};
  StoreLE16(packet, static_cast<uint16_t>(s.model->columns - 1));
  StoreLE16(packet + 2, static_cast<uint16_t>(s.model->rows / s.model->fields - 1));
  for (int ch = 0; ch < 4; ++ch) StoreLE16(packet + 4 + 2 * ch, s.channels[ch]);
  packet[12] = s.readoutByte;
  return WithFreshHandle(s, [&](RequestStyleTransport& t, Handle h) {
    return t.BulkWrite(h, packet, sizeof packet);
  });
}

bool WriteBank0Register(QuorState& s, uint8_t address, uint32_t value) {
  return WithFreshHandle(s, [&](RequestStyleTransport& t, Handle h) {
    return WriteQuorRegister(t, h, address, value);
  });
}

// The readout request: the readout byte for the model, then the settings packet.
bool RequestReadout(QuorState& s, int request) {
  if (s.model->sensorCode == 336) s.readoutByte = request ? 2 : 0;
  else if (s.model->sensorCode == 304) s.readoutByte = static_cast<uint8_t>(request);
  else s.readoutByte = 0;
  return SendSettingsPacket(s);
}

namespace {

bool TimingProgram(QuorState& s) {
  RequestStyleTransport t = TransportOf(s);
  const Handle h = s.core.device;
  const int code = s.model->sensorCode;
  auto w = [&](uint8_t a, uint32_t v) { return WriteQuorRegister(t, h, a, v); };
  if (!w(16, 1) || !w(48, 0) || !w(49, code == 304 ? 4100 : 4097) || !w(0, 4) || !w(127, 1))
    return false;
  const TimingTables tables = TimingFor(code);
  for (const auto& tw : tables.first)
    if (!w(tw.address, tw.value)) return false;
  if (!w(127, 0) || !w(21, 1)) return false;
  for (const auto& tw : tables.second)
    if (!w(tw.address, tw.value) && code == 272) return false;
  if (s.longExposure) {
    if (!w(96, 24) || !w(98, s.frameCount | 0x1000)) return false;
    if (code != 272 && !w(27, 0x200000 + s.fieldCounter)) return false;
  } else {
    if (!w(96, 0)) return false;
    if (code == 336 && !w(27, s.readoutByte == 2 ? 0x200001 : 0x600042)) return false;
    if (code == 304) {
      static constexpr uint32_t kReadout[3] = {0x400008, 0x200000, 0x200001};
      if (!w(27, kReadout[std::min<int>(s.readoutByte, 2)])) return false;
    }
  }
  return w(1, s.globalGainRegister) && w(2, 1) && w(99, s.shutterRegister) && w(17, 1) && w(19, 1);
}

}  // namespace

bool SensorStart(QuorState& s, bool fresh) {
  if (fresh) {
    s.fieldCounter = 0;
    s.fieldRotation = 0;
  }
  s.assembled = false;
  if (!TimingProgram(s)) return false;
  if (s.longExposure) {
    s.readoutByte = static_cast<uint8_t>(s.fieldCounter + 1);
    const bool sent = SendSettingsPacket(s);
    s.readoutByte = 0;
    if (!sent) return false;
  }
  RequestStyleTransport t = TransportOf(s);
  s.settingsClock = SettingsClock(s.core.SettingsWrites());
  uint8_t start = 0;
  if (!t.VendorRequest(s.core.device, kRequestStart, Direction::HostToDevice, 0, &start, 1))
    return false;
  s.core.Sleep(10);
  return true;
}

// The field buffer lives from open to close: a still stops and starts the sensor between
// its fields and must keep what it has assembled.
bool SensorStop(QuorState& s) {
  RequestStyleTransport t = TransportOf(s);
  return WriteQuorRegister(t, s.core.device, 127, 0) && WriteQuorRegister(t, s.core.device, 0, 3);
}

// The frame geometry of a readout; the raw frame holds rawColumns 12-bit samples a row
// (the quarter frame averages two samples into one pixel). Readers size their frames by
// it, so it changes under the reader and the frame lock.
void SetGeometry(QuorState& s, int frameMode, int columns, int rows, int rawColumns) {
  MutexLock readers(s.core.readerLock);
  MutexLock lock(s.core.frameLock);
  s.frameMode = frameMode;
  s.columns = columns;
  s.rows = rows;
  s.packedFrameSize = static_cast<uint32_t>(rawColumns) * rows * 3 / 2;
}

const QuorModel* FindModel(int sensorCode) {
  for (const auto& m : kModels)
    if (m.sensorCode == sensorCode) return &m;
  return nullptr;
}

std::string DeviceName(int index) { return RequestStyleTransport::DeviceName("Quor00-", index); }
std::string LockName(int index) { return "QuorMutex-" + std::to_string(index); }
RequestStyleTransport TransportOf(QuorState& s) { return RequestStyleTransport(s.core.Io()); }

bool ReadModelDescriptor(RequestStyleTransport& t, Handle h, uint16_t* sensorCode) {
  uint8_t descriptor[7];
  if (!t.VendorRequest(h, kRequestModelDescriptor, Direction::DeviceToHost, 0, descriptor, 7))
    return false;
  *sensorCode = LoadLE16(descriptor + 4);
  return true;
}

bool WriteQuorRegister(RequestStyleTransport& t, Handle h, uint8_t address, uint32_t value) {
  uint8_t data[4] = {address, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                     static_cast<uint8_t>(value >> 16)};
  return t.VendorRequest(h, kRequestQuorRegister, Direction::HostToDevice, 0, data, 4);
}

QuantisedGain QuantiseGlobalGain(int gainBase, float gain) {
  const double g = std::clamp<double>(gain, 1.0, 16.0);
  const double steps = std::log10(g) * -569.8005698005697;
  // A gain that already sits on a step keeps it: without the tolerance the rounding of
  // 10^x would move a stored gain one step down at every open.
  const int t = static_cast<int>(steps + (steps < 0 ? -1e-3 : 1e-3));
  return {static_cast<uint32_t>(gainBase - t), static_cast<float>(std::pow(10.0, -t * 0.001755))};
}

CAM_RESULT SetGlobalGainInternal(QuorState& s, float gain) {
  const QuantisedGain q = QuantiseGlobalGain(s.model->gainBase, gain);
  s.globalGain = q.gain;
  s.globalGainRegister = q.reg;
  ModuleCore::SettingsWriteScope written(s.core);
  return WriteBank0Register(s, 1, q.reg) ? CAM_OK : CAM_E_IO;
}

CAM_RESULT SetChannel(QuorState& s, int channel, float gain) {
  const double raw = std::clamp<double>(gain, 1.0, 8.0) * 511;
  s.channels[channel] = static_cast<uint16_t>(std::clamp<double>(raw, 511, 4095));
  return SendSettingsPacket(s) ? CAM_OK : CAM_E_IO;
}

CAM_RESULT ProgramExposure(QuorState& s, double* ms) {
  const QuorModel& m = *s.model;
  const double lineTime = m.lineLength * 1000.0 / m.pixelClock;
  double x = std::max(*ms, lineTime);
  long lines;
  if (s.longExposure) {
    x = std::min(x, 4096 * m.frameTime);
    const auto whole = static_cast<long>(x);
    const auto frame = static_cast<long>(m.frameTime);
    s.frameCount = static_cast<uint32_t>(whole / frame);
    lines = ((whole % frame) * static_cast<long>(m.pixelClock / 1000)) / m.lineLength;
  } else {
    x = std::min(x, m.frameTime);
    s.frameCount = 0;
    lines = static_cast<long>(x / m.lineLength * m.pixelClock * 0.001);
  }
  lines = std::clamp<long>(lines, 1, m.frameLines - 1);
  const auto shutter = static_cast<uint32_t>(m.frameLines - lines);
  s.shutterRegister = (shutter << 12) | (shutter - 1);
  *ms = x;
  ModuleCore::SettingsWriteScope written(s.core);
  return WriteBank0Register(s, 99, s.shutterRegister) ? CAM_OK : CAM_E_IO;
}

CAM_RESULT StartStreaming(QuorState& s) {
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (s.streaming) return CAM_E_FAIL;
  if (s.thread.joinable()) s.thread.join();  // a thread that ended on a failed read
  s.longExposure = false;
  if (!SendSettingsPacket(s)) return CAM_E_IO;
  if (const CAM_RESULT r = ProgramExposure(s, &s.videoExposure); r != CAM_OK) return r;
  RequestStyleTransport t = TransportOf(s);
  if (!WriteQuorRegister(t, s.core.device, 2, 1)) return CAM_E_IO;
  const QuorModel& m = *s.model;
  int request = 0;
  if (m.sensorCode == 336) {
    int mode = s.frameMode;
    if (s.videoMode && !s.fullFrameOverride) {
      request = 3;
      if (mode == 1) mode = 3;
    } else if (mode == 3) {
      mode = 1;
    }
    SetGeometry(s, mode, m.columns, mode == 3 ? m.rows / 3 : m.rows, m.columns);
  } else if (m.sensorCode == 304) {
    request = s.frameMode == 2 ? 2 : s.frameMode == -2 ? 1 : 0;
    if (request) SetGeometry(s, s.frameMode, m.columns / 2, m.rows / 2, m.columns);
    else SetGeometry(s, s.frameMode, m.columns, m.rows, m.columns);
  } else {
    SetGeometry(s, s.frameMode, m.columns, m.rows, m.columns);
  }
  if (!RequestReadout(s, request)) return CAM_E_IO;
  s.core.frameEvent->Reset();
  s.core.ForgetNewest();
  if (!SensorStart(s)) {
    SensorStop(s);  // leave the sensor stopped, as the library
    return CAM_E_IO;
  }
  s.firstFrame = false;
  s.frameRate = 0;
  s.streaming = true;
  try {
    s.thread = std::thread(AcquisitionLoop, std::ref(s));
  } catch (const std::system_error&) {
    // Roll back: a start that failed half-way leaves camera and library stopped.
    s.streaming = false;
    RequestReadout(s, 0);
    SensorStop(s);
    return CAM_E_FAIL;
  }
  // The first frame (every field of it) before the call returns; a camera that sends
  // none leaves the library stopped.
  while (!s.firstFrame && s.streaming) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (s.firstFrame) return CAM_OK;
  StopStreaming(s);
  return CAM_E_IO;
}

CAM_RESULT StopStreaming(QuorState& s) {
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  // A thread that ended on a failed read still leaves a sensor to stop.
  if (!s.thread.joinable()) return CAM_OK;
  s.streaming = false;
  s.thread.join();
  const bool readout = RequestReadout(s, 0);
  const bool stopped = SensorStop(s);
  return readout && stopped ? CAM_OK : CAM_E_IO;
}

}  // namespace tesk::darv::quor
