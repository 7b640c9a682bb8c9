/*
 * Models one camera's side of the kernel-driver contract. Ioctl picks the request-style or
 * transfer-style decoder according to the firmware. Each decoder checks the input block field by
 * field and either returns a Violation or passes vendor and bulk requests on to VendorIn,
 * VendorOut, BulkOut or BulkIn. Those handle identity, start and stop here and defer the rest to
 * the family's Firmware. Streaming state (started, stalled, transfer size, scene) lives in the
 * device and is passed to the firmware on each start.
 */
#include "simulator/sim_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/endian.h"
#include "simulator/firmware.h"

namespace tesk::sim {
namespace {

constexpr uint32_t kWelkChunk = 1572864;

// The final call covers enum values outside the listed cases; they get Tarn firmware.
std::unique_ptr<Firmware> FirmwareOf(const CameraSpec& cameraSpec) {
  switch (cameraSpec.family) {
    case Family::Tarn: return MakeTarnFirmware(cameraSpec);
    case Family::Welk: return MakeWelkFirmware(cameraSpec);
    case Family::Quor: return MakeQuorFirmware(cameraSpec);
  }
  return MakeTarnFirmware(cameraSpec);
}

}  // namespace

// Uppercase hex with a 0x prefix, e.g. 255 gives "0xFF".
std::string Hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// True for zero length, since all_of is true on an empty range.
bool AllBytes(const uint8_t* data, uint32_t length, uint8_t value) {
  return std::all_of(data, data + length, [value](uint8_t b) { return b == value; });
}

SimDevice::SimDevice(CameraSpec cameraSpec)
    : m_spec(std::move(cameraSpec)), m_firmware(FirmwareOf(m_spec)) {}
SimDevice::~SimDevice() = default;
SimDevice::SimDevice(SimDevice&&) noexcept = default;
SimDevice& SimDevice::operator=(SimDevice&&) noexcept = default;

uint32_t SimDevice::Register(uint8_t address) const { return m_firmware->Register(address); }
uint32_t SimDevice::QuorRegister(int bank, uint8_t address) const {
  return m_firmware->BankRegister(bank, address);
}
std::shared_ptr<BulkSource> SimDevice::Stream() const { return m_firmware->Stream(); }
double SimDevice::FramePeriodMs() const { return m_firmware->FramePeriodMs(); }
double SimDevice::ExposureMs() const { return m_firmware->ExposureMs(); }

Answer SimDevice::Ioctl(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                        uint32_t outLen) {
  return m_firmware->TransferStyle() ? TransferStyle(code, in, out, outLen)
                                     : RequestStyle(code, in, out, outLen);
}

// The size test runs first, so in[13] is read only when the block is a full transfer header; this
// is the same endpoint byte that TransferStyle routes to BulkIn.
bool SimDevice::IsBulkRead(uint32_t code, const uint8_t* in, uint32_t inLen) {
  return code == kIoctlPipeBulkRead ||
         (code == kIoctlBulkTransfer && inLen == kTransferHeaderSize && in[13] == 0x86);
}

Answer SimDevice::RequestStyle(uint32_t code, const std::vector<uint8_t>& in,
                               std::vector<uint8_t>& out, uint32_t outLen) {
  switch (code) {
    case kIoctlVendorRequest: {
      // The size check comes before the memcpy, so a short block is rejected rather than read past
      // its end.
      if (in.size() != kVendorRequestHeaderSize)
        return Violation("vendor request header of " + std::to_string(in.size()) + " bytes");
      VendorRequestHeader h;
      std::memcpy(&h, in.data(), sizeof h);
      if (h.direction > 1 || h.requestType != 2 || h.recipient != 0 || h.reserved1 != 0 ||
          h.reserved2 != 0 || h.index != 0)
        return Violation("malformed vendor request header");
      // Direction 1 reads from the device, 0 writes to it; any other value was rejected above.
      return h.direction ? VendorIn(h.request, h.value, out.data(), outLen)
                         : VendorOut(h.request, h.value, out.data(), outLen);
    }
    // Writes must name pipe 0 and reads pipe 1, each as a little-endian 32-bit value.
    case kIoctlPipeBulkWrite:
      if (in.size() != kPipeNumberSize || LoadLE32(in.data()) != 0)
        return Violation("bulk write needs pipe 0");
      return BulkOut(out.data(), outLen);
    case kIoctlPipeBulkRead:
      if (in.size() != kPipeNumberSize || LoadLE32(in.data()) != 1)
        return Violation("bulk read needs pipe 1");
      return BulkIn(outLen);
    default:
      return Violation("control code " + Hex(code) + " is not of the request style");
  }
}

Answer SimDevice::TransferStyle(uint32_t code, const std::vector<uint8_t>& in,
                                std::vector<uint8_t>& out, uint32_t outLen) {
  switch (code) {
    case kIoctlControlTransfer: {
      // Header and data travel as one block, so the output block must be exactly as long as the
      // input. For an 8-byte identity read both are the header size plus 8.
      if (in.size() < kTransferHeaderSize || in.size() != outLen)
        return Violation("control transfer needs one block of header and data in and out");
      const auto n = static_cast<uint32_t>(in.size() - kTransferHeaderSize);
      const TransferHeader h = TransferHeader::LoadFrom(in.data());
      // Every field the contract leaves unused must be zero, and both length fields must equal the
      // data length n.
      if (h.wIndex != 0 || h.wLength != n || h.timeout != 0 || h.reserved != 0 ||
          h.endpoint != 0 || h.kernelStatus != 0 || h.usbStatus != 0 || h.isoPacketOffset != 0 ||
          h.isoPacketLength != 0 || h.bufferOffset != kTransferHeaderSize || h.bufferLength != n)
        return Violation("malformed transfer header");
      // The block comes back whole: header unchanged, data behind it.
      std::memcpy(out.data(), in.data(), in.size());
      uint8_t* data = out.data() + kTransferHeaderSize;
      Answer a;
      // Standard device-to-host, vendor device-to-host and vendor host-to-device requests are
      // accepted; any other request type is a violation.
      if (h.bmRequestType == 0x80) {
        if (h.bRequest != 6 || h.wValue != 0x0100 || n != 18)
          return Violation("only the device descriptor is a standard request");
        // The vendor and product ids go into bytes 8 to 11, low byte first.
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
      // On success the count covers the whole block (header plus data), not just the data.
      if (a.ok) a.returned = static_cast<uint32_t>(in.size());
      a.answered = a.ok;  // the whole block comes back
      return a;
    }
    case kIoctlBulkTransfer: {
      if (in.size() != kTransferHeaderSize) return Violation("bulk transfer header size");
      // A default header with only the endpoint copied from the input: the comparison passes only
      // if every other field is zero.
      TransferHeader expected;
      expected.endpoint = in[13];
      if (!(TransferHeader::LoadFrom(in.data()) == expected))
        return Violation("bulk transfer header must be zero but the endpoint");
      if (expected.endpoint == 0x02) return BulkOut(out.data(), outLen);
      if (expected.endpoint == 0x86) {
        // A transfer-style bulk read is refused until the transfer-size block has been accepted,
        // and its length must be a whole number of 512-byte units up to that size.
        if (m_transferSize != kWelkChunk) return Violation("bulk read before the transfer size");
        if (outLen % 512 != 0 || outLen > kWelkChunk)
          return Violation("bulk read of " + std::to_string(outLen) + " bytes");
        return BulkIn(outLen);
      }
      return Violation("endpoint " + Hex(expected.endpoint));
    }
    case kIoctlSetTransferSize:
      // The block must name the read endpoint and exactly kWelkChunk, and it is echoed back
      // unchanged.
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
  // The identity read is answered here for every family; all other device-to-host requests go to
  // the firmware.
  if (request == kRequestIdentity) {
    if (value != 0 || length != 8) return Violation("identity read needs value 0 and 8 bytes");
    std::memcpy(data, m_spec.identity.data(), 8);
    return Answered(8);
  }
  return m_firmware->VendorIn(request, value, data, length);
}

Answer SimDevice::VendorOut(uint8_t request, uint16_t value, const uint8_t* data,
                            uint32_t length) {
  switch (request) {
    case kRequestStart: {
      // Acceptance is checked before any state changes, so a rejected start leaves the stream and
      // start count untouched.
      if (std::string problem = m_firmware->AcceptStart(data, length); !problem.empty())
        return Violation(std::move(problem));
      m_streaming = true;
      ++m_starts;
      uint64_t seed = 0;
      // The eight identity bytes are packed first byte highest, giving each camera its own fixed
      // seed.
      for (uint8_t b : m_spec.identity) seed = (seed << 8) | b;
      Answer a = Done(length);
      // The new stream is returned unprepared; the bus prepares it after releasing its lock.
      a.started = m_firmware->Start(m_scene, m_timeScale, m_stalled, seed);
      return a;
    }
    case kRequestWelkStop:
      if (std::string problem = m_firmware->AcceptStop(length); !problem.empty())
        return Violation(std::move(problem));
      StopStream();
      // Reports one byte done, whatever length was passed.
      return Done(1);
    default: {
      bool stopped = false;
      // The firmware sets stopped when a request ends streaming, and the device state follows.
      Answer a = m_firmware->VendorOut(request, value, data, length, &stopped);
      if (stopped) StopStream();
      return a;
    }
  }
}

Answer SimDevice::BulkOut(const uint8_t* data, uint32_t length) {
  if (std::string problem = m_firmware->AcceptBulkWrite(data, length); !problem.empty())
    return Violation(std::move(problem));
  // Kept for LastBulkWrite, so tests can inspect the most recent write.
  m_lastBulkWrite.assign(data, data + length);
  return Done(length);
}

Answer SimDevice::BulkIn(uint32_t length) {
  if (std::string problem = m_firmware->CheckBulkRead(m_streaming); !problem.empty())
    return Violation(std::move(problem));
  // A camera that does not stream sends nothing: the read times out in the kernel driver.
  Answer a;
  // The count is the full request; the bus reads that many bytes from the stream outside its lock.
  a.returned = length;
  a.answered = true;
  a.stream = m_streaming ? m_firmware->Stream() : nullptr;
  // With no stream, answered stays true but ok is false, so the bus returns zero bytes.
  a.ok = a.stream != nullptr;
  return a;
}

void SimDevice::StopStream() {
  m_streaming = false;
  m_firmware->Stop();
}

// The flag is kept for the next start, and the running firmware is told at once.
void SimDevice::SetStalled(bool stalled) {
  m_stalled = stalled;
  m_firmware->SetStalled(stalled);
}

void SimDevice::Unplugged() { StopStream(); }

}  // namespace tesk::sim
