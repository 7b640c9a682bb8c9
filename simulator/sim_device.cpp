#include "simulator/sim_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/endian.h"

namespace tesk::sim {
namespace {

constexpr uint8_t kRequestStart = 0xB3;
constexpr uint8_t kRequestQuorRegister = 0xB5;
constexpr uint8_t kRequestSensorRegister = 0xB7;
constexpr uint8_t kRequestWelkStop = 0xB8;
constexpr uint8_t kRequestIdentity = 0xB9;
constexpr uint8_t kRequestModelDescriptor = 0xBF;
constexpr uint32_t kWelkChunk = 1572864;

Answer Violation(std::string text) { return Answer{false, 0, false, std::move(text), nullptr, nullptr}; }
Answer Done(uint32_t returned) { return Answer{true, returned, false, {}, nullptr, nullptr}; }
Answer Answered(uint32_t returned) { return Answer{true, returned, true, {}, nullptr, nullptr}; }

std::string Hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

bool AllBytes(const uint8_t* data, uint32_t length, uint8_t value) {
  return std::all_of(data, data + length, [value](uint8_t b) { return b == value; });
}

}  // namespace

SimDevice::SimDevice(CameraSpec cameraSpec) : m_spec(std::move(cameraSpec)) {
  ResetRegisters();
  if (m_spec.family == Family::Quor) m_quor = std::make_unique<QuorFirmware>(m_spec);
}

void SimDevice::ResetRegisters() {
  m_regs.fill(0);
  switch (m_spec.family) {
    case Family::Tarn:
      m_regs[0x0A] = m_spec.tarnId[0];
      m_regs[0x0B] = m_spec.tarnId[1];
      m_regs[0x10] = 0x40;  // power-on exposure of 512 lines
      m_regs[0x01] = 0x80;  // unity blue and red gains
      m_regs[0x02] = 0x80;
      break;
    case Family::Welk:
      m_regs[0x00] = m_spec.chipId;
      m_regs[0x09] = 0x0400;  // power-on shutter width
      for (uint8_t r : {0x2B, 0x2C, 0x2D, 0x2E}) m_regs[r] = 0x0008;  // unity colour gains
      break;
    case Family::Quor:
      break;
  }
}

Answer SimDevice::Ioctl(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                        uint32_t outLen) {
  return m_spec.family == Family::Welk ? TransferStyle(code, in, out, outLen)
                                       : RequestStyle(code, in, out, outLen);
}

bool SimDevice::IsBulkRead(uint32_t code, const uint8_t* in, uint32_t inLen) {
  return code == kIoctlPipeBulkRead ||
         (code == kIoctlBulkTransfer && inLen == kTransferHeaderSize && in[13] == 0x86);
}

Answer SimDevice::RequestStyle(uint32_t code, const std::vector<uint8_t>& in,
                               std::vector<uint8_t>& out, uint32_t outLen) {
  switch (code) {
    case kIoctlVendorRequest: {
      if (in.size() != kVendorRequestHeaderSize)
        return Violation("vendor request header of " + std::to_string(in.size()) + " bytes");
      VendorRequestHeader h;
      std::memcpy(&h, in.data(), sizeof h);
      if (h.direction > 1 || h.requestType != 2 || h.recipient != 0 || h.reserved1 != 0 ||
          h.reserved2 != 0 || h.index != 0)
        return Violation("malformed vendor request header");
      return h.direction ? VendorIn(h.request, h.value, out.data(), outLen)
                         : VendorOut(h.request, h.value, out.data(), outLen);
    }
    case kIoctlPipeBulkWrite:
      if (in.size() != kPipeNumberSize || LoadLE32(in.data()) != 0)
        return Violation("bulk write needs pipe 0");
      return BulkOut(out.data(), outLen);
    case kIoctlPipeBulkRead:
      if (in.size() != kPipeNumberSize || LoadLE32(in.data()) != 1)
        return Violation("bulk read needs pipe 1");
      return BulkIn(out.data(), outLen);
    default:
      return Violation("control code " + Hex(code) + " is not of the request style");
  }
}

Answer SimDevice::TransferStyle(uint32_t code, const std::vector<uint8_t>& in,
                                std::vector<uint8_t>& out, uint32_t outLen) {
  switch (code) {
    case kIoctlControlTransfer: {
      if (in.size() < kTransferHeaderSize || in.size() != outLen)
        return Violation("control transfer needs one block of header and data in and out");
      const auto n = static_cast<uint32_t>(in.size() - kTransferHeaderSize);
      const TransferHeader h = TransferHeader::LoadFrom(in.data());
      if (h.wIndex != 0 || h.wLength != n || h.timeout != 0 || h.reserved != 0 ||
          h.endpoint != 0 || h.kernelStatus != 0 || h.usbStatus != 0 || h.isoPacketOffset != 0 ||
          h.isoPacketLength != 0 || h.bufferOffset != kTransferHeaderSize || h.bufferLength != n)
        return Violation("malformed transfer header");
      // The block comes back whole: header unchanged, data behind it.
      std::memcpy(out.data(), in.data(), in.size());
      uint8_t* data = out.data() + kTransferHeaderSize;
      Answer a;
      if (h.bmRequestType == 0x80) {
        if (h.bRequest != 6 || h.wValue != 0x0100 || n != 18)
          return Violation("only the device descriptor is a standard request");
        const uint8_t descriptor[18] = {18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64,
                                        static_cast<uint8_t>(m_spec.idVendor),
                                        static_cast<uint8_t>(m_spec.idVendor >> 8),
                                        static_cast<uint8_t>(m_spec.idProduct),
                                        static_cast<uint8_t>(m_spec.idProduct >> 8),
                                        0x00, 0x01, 0, 0, 0, 1};
        std::memcpy(data, descriptor, sizeof descriptor);
        a = Done(n);
      } else if (h.bmRequestType == 0xC0) {
        a = VendorIn(h.bRequest, h.wValue, data, n);
      } else if (h.bmRequestType == 0x40) {
        a = VendorOut(h.bRequest, h.wValue, data, n);
      } else {
        return Violation("request type " + Hex(h.bmRequestType));
      }
      if (a.ok) a.returned = static_cast<uint32_t>(in.size());
      a.answered = a.ok;  // the whole block comes back
      return a;
    }
    case kIoctlBulkTransfer: {
      if (in.size() != kTransferHeaderSize) return Violation("bulk transfer header size");
      TransferHeader expected;
      expected.endpoint = in[13];
      if (!(TransferHeader::LoadFrom(in.data()) == expected))
        return Violation("bulk transfer header must be zero but the endpoint");
      if (expected.endpoint == 0x02) return BulkOut(out.data(), outLen);
      if (expected.endpoint == 0x86) {
        if (m_transferSize != kWelkChunk) return Violation("bulk read before the transfer size");
        if (outLen % 512 != 0 || outLen > kWelkChunk)
          return Violation("bulk read of " + std::to_string(outLen) + " bytes");
        return BulkIn(out.data(), outLen);
      }
      return Violation("endpoint " + Hex(expected.endpoint));
    }
    case kIoctlSetTransferSize:
      if (in.size() != kTransferSizeBlockSize || outLen != kTransferSizeBlockSize ||
          in[0] != 0x86 || LoadLE32(in.data() + 1) != kWelkChunk)
        return Violation("transfer size block");
      m_transferSize = kWelkChunk;
      std::memcpy(out.data(), in.data(), kTransferSizeBlockSize);
      return Answered(kTransferSizeBlockSize);
    default:
      return Violation("control code " + Hex(code) + " is not of the transfer style");
  }
}

Answer SimDevice::VendorIn(uint8_t request, uint16_t value, uint8_t* data, uint32_t length) {
  const Family f = m_spec.family;
  switch (request) {
    case kRequestIdentity:
      if (value != 0 || length != 8) return Violation("identity read needs value 0 and 8 bytes");
      std::memcpy(data, m_spec.identity.data(), 8);
      return Answered(8);
    case kRequestModelDescriptor:
      if (f != Family::Quor || value != 0 || length != 7)
        return Violation("model descriptor read needs value 0 and 7 bytes");
      data[0] = 'Q';
      data[1] = 'R';
      data[2] = 1;
      data[3] = 0;
      StoreLE16(data + 4, m_spec.sensorCode);
      data[6] = 0;
      return Answered(7);
    case kRequestSensorRegister:
      if (value > 0xFF) return Violation("register address " + Hex(value));
      if (f == Family::Tarn) {
        // A read runs over consecutive 8-bit registers.
        if (length < 1 || length > 2 || value + length > 256)
          return Violation("Tarn register read of " + std::to_string(length) + " bytes");
        for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(m_regs[value + i]);
        return Answered(length);
      }
      if (f == Family::Welk) {
        if (length != 2) return Violation("Welk register read needs 2 bytes");
        data[0] = static_cast<uint8_t>(m_regs[value] >> 8);  // high byte first
        data[1] = static_cast<uint8_t>(m_regs[value]);
        return Answered(2);
      }
      break;
  }
  return Violation("device-to-host request " + Hex(request) + " for " + FamilyName(f));
}

Answer SimDevice::VendorOut(uint8_t request, uint16_t value, const uint8_t* data,
                            uint32_t length) {
  const Family f = m_spec.family;
  switch (request) {
    case kRequestStart:
      if (f == Family::Quor) {
        if (length != 1) return Violation("Quor start needs one byte");
      } else if (length != 10 || !AllBytes(data, length, 0xFF)) {
        return Violation("start needs ten bytes of 0xFF");
      }
      if (f == Family::Tarn) {
        if (!m_startPacketSeen || m_regs[0x0C] != 24)
          return Violation("Tarn start without register 0x0C = 24 and the start packet");
        m_startPacketSeen = false;
      }
      m_streaming = true;
      ++m_starts;
      StartStream();
      {
        Answer a = Done(length);
        if (m_quor) a.started = m_quor->Stream();
        else a.started = m_stream;
        return a;
      }
    case kRequestWelkStop:
      if (f != Family::Welk || length != 1) return Violation("stop needs Welk and one byte");
      StopStream();
      m_geometryPacketSeen = false;
      return Done(1);
    case kRequestSensorRegister:
      if (value > 0xFF) return Violation("register address " + Hex(value));
      if (f == Family::Tarn) {
        if (length != 1) return Violation("Tarn register write needs 1 byte");
        if (value == 0x0A || value == 0x0B) return Done(1);  // identification is read-only
        if (value == 0x12 && (data[0] & 0x80)) {
          ResetRegisters();  // the reset bit clears itself
          return Done(1);
        }
        m_regs[value] = data[0];
        UpdateBrightness();
        return Done(1);
      }
      if (f == Family::Welk) {
        if (length != 2) return Violation("Welk register write needs 2 bytes");
        const uint16_t v = static_cast<uint16_t>((data[0] << 8) | data[1]);
        if (value == 0x00) return Done(2);  // chip id is read-only
        if (value == 0x0D && v == 1) {
          ResetRegisters();
          m_regs[0x0D] = 1;
          return Done(2);
        }
        m_regs[value] = v;
        UpdateBrightness();
        return Done(2);
      }
      break;
    case kRequestQuorRegister: {
      if (f != Family::Quor || length != 4) return Violation("Quor register write needs 4 bytes");
      const uint8_t address = data[0];
      const uint32_t v = data[1] | (data[2] << 8) | (static_cast<uint32_t>(data[3]) << 16);
      if (address > 127) return Violation("Quor register address " + std::to_string(address));
      if (address == 127) {
        if (v > 1) return Violation("Quor register bank " + std::to_string(v));
        m_quorBank = static_cast<uint8_t>(v);
        return Done(4);
      }
      m_quorBanks[m_quorBank][address] = v;
      if (m_quorBank == 0) m_quor->RegistersChanged(m_quorBanks[0]);
      if (m_quorBank == 0 && address == 0 && v == 3) StopStream();  // sensor stop
      return Done(4);
    }
  }
  return Violation("host-to-device request " + Hex(request) + " for " + FamilyName(f));
}

Answer SimDevice::BulkOut(const uint8_t* data, uint32_t length) {
  std::string problem;
  switch (m_spec.family) {
    case Family::Tarn: {
      static constexpr uint8_t kStart[6] = {0x01, 0x00, 0x80, 0xA9, 0x03, 0x00};
      if (length != 6 || std::memcmp(data, kStart, 6) != 0) problem = "Tarn start packet";
      else m_startPacketSeen = true;
      break;
    }
    case Family::Welk:
      problem = CheckWelkGeometryPacket(data, length);
      if (problem.empty()) m_geometryPacketSeen = true;
      break;
    case Family::Quor:
      problem = CheckQuorSettingsPacket(data, length);
      if (problem.empty()) m_quor->SettingsPacket(data);
      break;
  }
  if (!problem.empty()) return Violation(problem);
  m_lastBulkWrite.assign(data, data + length);
  return Done(length);
}

Answer SimDevice::BulkIn(uint8_t*, uint32_t length) {
  if (m_spec.family == Family::Welk && m_streaming && !m_geometryPacketSeen)
    return Violation("bulk read before the line or window packet");
  // A camera that does not stream sends nothing: the read times out in the kernel driver.
  Answer a;
  a.ok = true;
  a.returned = length;
  a.answered = true;
  if (m_quor) a.stream = m_streaming ? m_quor->Stream() : nullptr;
  else a.stream = m_streaming ? m_stream : nullptr;
  if (!a.stream) a.ok = false;
  return a;
}

StreamGeometry SimDevice::Geometry() const {
  StreamGeometry g;
  switch (m_spec.family) {
    case Family::Welk: {
      const int columnSkip = static_cast<int>(m_regs[0x23] & 0x0F) + 1;
      const int rowSkip = static_cast<int>(m_regs[0x22] & 0x0F) + 1;
      g.width = static_cast<int>(m_regs[0x04] + 1) / columnSkip;
      g.height = static_cast<int>(m_regs[0x03] + 1) / rowSkip;
      g.bayer = kWelkBayer;
      break;
    }
    case Family::Tarn: {
      const int d = (m_regs[0x12] & 0x40) ? 2 : 1;
      g.width = m_spec.columns / d;
      g.height = m_spec.rows / d;
      g.bayer = kTarnBayer;
      break;
    }
    case Family::Quor:
      g.width = m_spec.columns;
      g.height = m_spec.rows;
      g.bayer = kQuorBayer;
      break;
  }
  return g;
}

namespace {

// Sensor timing as the chips run it: the row time grows with the bin factors, and the
// integration is the shutter rows less the chip's shutter offset.
struct WelkClock {
  double rowClocks, clocksPerMs;
  double shutterOffset;  // clocks the integration falls short of the shutter rows
};

WelkClock WelkTiming(const CameraSpec& cameraSpec, int outWidth, uint32_t rowMode,
                     uint32_t columnMode) {
  const double f = cameraSpec.model == "2b2tq" ? 16000 : cameraSpec.model == "2b1tq" ? 24000 : 48000;
  const int rowBin = static_cast<int>((rowMode >> 4) & 3) + 1;
  const int columnBin = static_cast<int>((columnMode >> 4) & 3) + 1;
  constexpr int kHorizontalBlanking = 40;  // as the library programs it
  if (cameraSpec.chipId == 0x1801) {
    static constexpr int kBlankingBase[4][4] = {
        {782, 1478, 0, 2870}, {762, 1458, 0, 2850}, {0, 0, 0, 0}, {752, 1448, 0, 2840}};
    static constexpr int kRowAdder[4] = {32, 24, 0, 24};
    const int minBlanking =
        kBlankingBase[columnBin - 1][rowBin - 1] / 2 + kRowAdder[rowBin - 1] + 24;
    return {2.0 * (outWidth / 2 + std::max(kHorizontalBlanking + 1, minBlanking)), f,
            rowBin * 1392.0 + 796};
  }
  static constexpr int kShutterOverhead[4] = {331, 673, 999, 0};
  static constexpr int kColumnAdder[4] = {38, 22, 14, 782};
  const int overhead = kShutterOverhead[rowBin - 1];
  const int row = std::max(outWidth + kColumnAdder[columnBin - 1] + overhead + kHorizontalBlanking,
                           overhead + 316 * columnBin);
  return {static_cast<double>(row), f, overhead - 132.0};
}

struct TarnLine {
  double lineMs;
  int maxLines;
};

TarnLine TarnTiming(const CameraSpec& cameraSpec, bool decimated) {
  if (cameraSpec.model == "2a2tq") return decimated ? TarnLine{0.06800544, 978} : TarnLine{0.12501, 1998};
  return decimated ? TarnLine{0.06400512, 778} : TarnLine{0.0966744, 1548};
}

double WelkGain(uint32_t reg) {
  const double analog = (reg & 0x40) ? (reg & 0x3F) / 4.0 : (reg & 0x3F) / 8.0;
  return (1 + ((reg >> 8) & 0xFF) * 0.125) * analog;
}

double TarnColourGain(uint32_t r) {
  return (r & 0x80) ? 1 + (r & 0x7F) / 64.0 : 1 / (1 + (127 - (r & 0x7F)) / 64.0);
}

constexpr double kReferenceExposureMs = 150;  // a bright field fills the sensor at this

}  // namespace

double SimDevice::FramePeriodMs() const {
  const StreamGeometry g = Geometry();
  switch (m_spec.family) {
    case Family::Welk: {
      const WelkClock c = WelkTiming(m_spec, g.width, m_regs[0x22], m_regs[0x23]);
      return c.rowClocks * (g.height + 22) / c.clocksPerMs;
    }
    case Family::Tarn: {
      const TarnLine t = TarnTiming(m_spec, m_regs[0x12] & 0x40);
      return t.lineMs * t.maxLines;
    }
    case Family::Quor:
      return m_spec.sensorCode == 272 ? 133 : m_spec.sensorCode == 304 ? 100.17 : 94.75;
  }
  return 100;
}

double SimDevice::ExposureMs() const {
  switch (m_spec.family) {
    case Family::Welk: {
      const WelkClock c = WelkTiming(m_spec, Geometry().width, m_regs[0x22], m_regs[0x23]);
      const double shutter = std::max<double>(1, m_regs[0x08] * 65536.0 + m_regs[0x09]);
      return std::max(0.0, shutter * c.rowClocks - c.shutterOffset) / c.clocksPerMs;
    }
    case Family::Tarn: {
      const TarnLine t = TarnTiming(m_spec, m_regs[0x12] & 0x40);
      int lines = static_cast<int>(((m_regs[0x10] << 3) & 0x7FF) | (m_regs[0x04] & 7));
      if (m_spec.model == "2a2tq") lines |= static_cast<int>((m_regs[0x45] << 11) & 0x1FFFF);
      return std::min(lines, t.maxLines) * t.lineMs;
    }
    case Family::Quor:
      return 50;
  }
  return 0;
}

void SimDevice::UpdateBrightness() {
  if (!m_stream) return;
  std::array<double, 3> gains{1, 1, 1};
  if (m_spec.family == Family::Welk) {
    gains = {WelkGain(m_regs[0x2D]), (WelkGain(m_regs[0x2B]) + WelkGain(m_regs[0x2E])) / 2,
             WelkGain(m_regs[0x2C])};
  } else if (m_spec.family == Family::Tarn) {
    const uint32_t g = m_regs[0x00];
    const double global = ((g & 0x20) ? 2 : 1) * ((g & 0x10) ? 2 : 1) * (1 + (g & 0x0F) / 16.0);
    gains = {global * TarnColourGain(m_regs[0x02]), global, global * TarnColourGain(m_regs[0x01])};
  }
  m_stream->SetBrightness(ExposureMs() / kReferenceExposureMs, gains);
}

void SimDevice::StartStream() {
  if (m_stream) m_stream->Stop();
  uint64_t seed = 0;
  for (uint8_t b : m_spec.identity) seed = (seed << 8) | b;
  if (m_quor) {
    m_quor->Start(m_quorBanks[0], m_scene, m_timeScale, m_stalled, seed);
    return;
  }
  const auto period = std::chrono::microseconds(
      static_cast<int64_t>(FramePeriodMs() * 1000.0 * m_timeScale));
  m_stream = std::make_shared<FrameStream>(Geometry(), period, m_scene, seed, m_drawings);
  if (m_stalled) m_stream->SetStalled(true);
  UpdateBrightness();
}

void SimDevice::StopStream() {
  m_streaming = false;
  if (m_quor) m_quor->Stop();
  if (m_stream) m_stream->Stop();
  m_stream.reset();
}

void SimDevice::SetStalled(bool stalled) {
  m_stalled = stalled;
  if (m_stream) m_stream->SetStalled(stalled);
  if (m_quor) m_quor->SetStalled(stalled);
}

void SimDevice::Unplugged() { StopStream(); }

std::string SimDevice::CheckWelkGeometryPacket(const uint8_t* data, uint32_t length) const {
  // The packet must describe the window programmed in the sensor.
  const uint32_t columnSkip = (m_regs[0x23] & 0x0F) + 1;
  const uint32_t rowSkip = (m_regs[0x22] & 0x0F) + 1;
  const uint32_t outWidth = (m_regs[0x04] + 1) / columnSkip;
  const uint32_t outHeight = (m_regs[0x03] + 1) / rowSkip;
  const uint16_t widthField = static_cast<uint16_t>(((outWidth / 2) - 1) & 0x0FFF);
  if (m_spec.model == "2b1tq") {
    if (length != 6 || LoadLE16(data) != widthField || !AllBytes(data + 2, 4, 0))
      return "Welk line packet does not match the window";
    return {};
  }
  static constexpr uint8_t kPairs[8] = {0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01};
  if (length != 14 || LoadLE16(data) != widthField || data[2] != 0 || data[3] != 0 ||
      std::memcmp(data + 4, kPairs, 8) != 0 || LoadLE16(data + 12) != outHeight - 1)
    return "Welk window packet does not match the window";
  return {};
}

std::string SimDevice::CheckQuorSettingsPacket(const uint8_t* data, uint32_t length) const {
  if (length != 16) return "Quor settings packet of " + std::to_string(length) + " bytes";
  const int fields = m_spec.sensorCode == 304 ? 2 : m_spec.sensorCode == 336 ? 3 : 1;
  if (LoadLE16(data) != m_spec.columns - 1 || LoadLE16(data + 2) != m_spec.rows / fields - 1)
    return "Quor settings packet frame size";
  for (int ch = 0; ch < 4; ++ch) {
    const uint16_t v = LoadLE16(data + 4 + 2 * ch);
    if (v < 511 || v > 4095) return "Quor gain channel " + std::to_string(v);
  }
  if (data[12] > fields) return "Quor readout byte " + std::to_string(data[12]);
  if (!AllBytes(data + 13, 3, 0)) return "Quor settings packet tail";
  return {};
}

}  // namespace tesk::sim
