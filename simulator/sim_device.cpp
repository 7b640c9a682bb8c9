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

Answer Violation(std::string text) { return Answer{false, 0, false, std::move(text)}; }
Answer Done(uint32_t returned) { return Answer{true, returned, false, {}}; }
Answer Answered(uint32_t returned) { return Answer{true, returned, true, {}}; }

std::string Hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

bool AllBytes(const uint8_t* data, uint32_t length, uint8_t value) {
  return std::all_of(data, data + length, [value](uint8_t b) { return b == value; });
}

}  // namespace

SimDevice::SimDevice(CameraSpec spec) : m_spec(std::move(spec)) { ResetRegisters(); }

void SimDevice::ResetRegisters() {
  m_regs.fill(0);
  switch (m_spec.family) {
    case Family::Tarn:
      m_regs[0x0A] = m_spec.tarnId[0];
      m_regs[0x0B] = m_spec.tarnId[1];
      m_regs[0x10] = 0x40;  // power-on exposure of 512 lines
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

Answer SimDevice::Ioctl(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  return m_spec.family == Family::Welk ? TransferStyle(code, in, out)
                                       : RequestStyle(code, in, out);
}

Answer SimDevice::RequestStyle(uint32_t code, const std::vector<uint8_t>& in,
                               std::vector<uint8_t>& out) {
  const auto outLen = static_cast<uint32_t>(out.size());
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
                                std::vector<uint8_t>& out) {
  const auto outLen = static_cast<uint32_t>(out.size());
  switch (code) {
    case kIoctlControlTransfer: {
      if (in.size() < kTransferHeaderSize || in.size() != out.size())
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
      if (in.size() != kTransferSizeBlockSize || out.size() != kTransferSizeBlockSize ||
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
      return Done(length);
    case kRequestWelkStop:
      if (f != Family::Welk || length != 1) return Violation("stop needs Welk and one byte");
      m_streaming = false;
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
      if (m_quorBank == 0 && address == 0 && v == 3) m_streaming = false;  // sensor stop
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
    case Family::Welk: problem = CheckWelkGeometryPacket(data, length); break;
    case Family::Quor: problem = CheckQuorSettingsPacket(data, length); break;
  }
  if (!problem.empty()) return Violation(problem);
  m_lastBulkWrite.assign(data, data + length);
  return Done(length);
}

Answer SimDevice::BulkIn(uint8_t*, uint32_t) {
  // Frames are not produced yet: a read finds no data, as on a camera that does not send.
  return Answer{false, 0, false, {}};
}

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
