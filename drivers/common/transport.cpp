/*
 * Implements the two kernel-driver contracts behind Transport, and the sensor-register helpers
 * built on VendorRequest. The request style sends a small header and puts the payload in the
 * output block. The transfer style wraps each control transfer in a TransferHeader followed by the
 * payload, and uses one buffer to send and receive. Every call goes through m_io.Ioctl, and
 * success needs the ioctl to succeed and, where checked, the returned count to equal the length
 * asked for.
 */
#include "drivers/common/transport.h"

#include <cstring>
#include <vector>

#include "platform/endian.h"

namespace tesk::darv {
namespace {

// Interface class of the transfer-style kernel driver.
constexpr DeviceGuid kInterfaceClass{
    0x7B2E4A16, 0x3C5D, 0x4E6F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x56}};

}  // namespace

std::string RequestStyleTransport::DeviceName(const char* prefix, int index) {
  return std::string("\\\\.\\") + prefix + std::to_string(index);
}

bool RequestStyleTransport::VendorRequest(Handle h, uint8_t request, Direction dir, uint16_t value,
                                          void* data, uint32_t length) {
  VendorRequestHeader header;
  header.direction = dir == Direction::DeviceToHost ? 1 : 0;
  header.request = request;
  header.value = value;
  uint32_t returned = 0;
  if (!m_io.Ioctl(h, kIoctlVendorRequest, &header, sizeof header, data, length, &returned))
    return false;
  // A host-to-device request succeeds on the ioctl alone; a device-to-host one also needs the full
  // count, so a 2-byte read answered with 1 byte fails.
  return dir == Direction::HostToDevice || returned == length;
}

bool RequestStyleTransport::BulkWrite(Handle h, const void* data, uint32_t length) {
  uint8_t pipe[kPipeNumberSize];
  // Pipe 0 carries bulk writes and pipe 1 (BulkRead) bulk reads, stored little-endian in the input
  // block.
  StoreLE32(pipe, 0);
  uint32_t returned = 0;
  // The kernel driver takes the data in the output block, whatever the direction.
  return m_io.Ioctl(h, kIoctlPipeBulkWrite, pipe, sizeof pipe, const_cast<void*>(data), length,
                    &returned) &&
         returned == length;
}

bool RequestStyleTransport::BulkRead(Handle h, void* data, uint32_t length) {
  uint8_t pipe[kPipeNumberSize];
  StoreLE32(pipe, 1);
  uint32_t returned = 0;
  return m_io.Ioctl(h, kIoctlPipeBulkRead, pipe, sizeof pipe, data, length, &returned) &&
         returned == length;
}

int TransferStyleTransport::FindDevicePath(int n, std::string* path) {
  const std::vector<std::string> paths = m_io.InterfacePaths(kInterfaceClass);
  const int count = static_cast<int>(paths.size());
  // With count 3, n 2 picks paths[1] and n 0 or 5 picks paths[2]; with no interfaces *path keeps
  // its old value.
  if (count > 0) *path = (n <= 0 || n > count) ? paths.back() : paths[n - 1];
  return count;
}

Handle TransferStyleTransport::OpenDevice(const std::string& path, uint16_t* idVendor,
                                          uint16_t* idProduct) {
  const Handle h = m_io.Open(path);
  if (h == kNoHandle || !idVendor || !idProduct) return h;
  uint8_t descriptor[18] = {};
  // A standard USB GET_DESCRIPTOR request for the 18-byte device descriptor, whose idVendor and
  // idProduct lie little-endian at offsets 8 and 10.
  if (!ControlTransfer(h, 0x80, 6, 0x0100, descriptor, sizeof descriptor)) {
    m_io.Close(h);
    return kNoHandle;
  }
  *idVendor = LoadLE16(descriptor + 8);
  *idProduct = LoadLE16(descriptor + 10);
  return h;
}

bool TransferStyleTransport::ControlTransfer(Handle h, uint8_t requestType, uint8_t request,
                                             uint16_t value, void* data, uint16_t length) {
  TransferHeader header;
  header.bmRequestType = requestType;
  header.bRequest = request;
  header.wValue = value;
  header.wLength = length;
  header.bufferOffset = kTransferHeaderSize;
  header.bufferLength = length;
  // Header then payload in one block, so length 2 gives kTransferHeaderSize + 2 bytes; the payload
  // is copied in for both directions and copied back at the end.
  std::vector<uint8_t> block(kTransferHeaderSize + length);
  header.StoreTo(block.data());
  if (length) std::memcpy(block.data() + kTransferHeaderSize, data, length);
  const auto size = static_cast<uint32_t>(block.size());
  uint32_t returned = 0;
  if (!m_io.Ioctl(h, kIoctlControlTransfer, block.data(), size, block.data(), size, &returned))
    return false;
  // A device-to-host answer must fill the whole block; otherwise bytes would stay unset.
  if ((requestType & 0x80) && returned != size) return false;
  if (length) std::memcpy(data, block.data() + kTransferHeaderSize, length);
  return true;
}

bool TransferStyleTransport::VendorRequest(Handle h, uint8_t request, Direction dir, uint16_t value,
                                           void* data, uint32_t length) {
  // wLength holds only 16 bits; 70000 would otherwise wrap to 4464.
  if (length > 0xFFFF) return false;
  // 0xC0 has bit 0x80 set, which ControlTransfer reads as device-to-host and then requires a full
  // answer; 0x40 does not.
  const uint8_t type = dir == Direction::DeviceToHost ? 0xC0 : 0x40;
  return ControlTransfer(h, type, request, value, data, static_cast<uint16_t>(length));
}

bool TransferStyleTransport::BulkWrite(Handle h, const void* data, uint32_t length) {
  TransferHeader header;
  header.endpoint = kEndpointBulkOut;
  uint8_t block[kTransferHeaderSize];
  // Only the header is input, its endpoint choosing the direction; the data travels in the output
  // block.
  header.StoreTo(block);
  uint32_t returned = 0;
  return m_io.Ioctl(h, kIoctlBulkTransfer, block, sizeof block, const_cast<void*>(data), length,
                    &returned) &&
         returned == length;
}

bool TransferStyleTransport::BulkRead(const std::string& path, void* data, uint32_t length) {
  const Handle h = m_io.Open(path);
  if (h == kNoHandle) return false;
  TransferHeader header;
  header.endpoint = kEndpointBulkIn;
  uint8_t block[kTransferHeaderSize];
  header.StoreTo(block);
  uint32_t returned = 0;
  const bool ok = m_io.Ioctl(h, kIoctlBulkTransfer, block, sizeof block, data, length, &returned) &&
                  returned == length;
  m_io.Close(h);
  return ok;
}

bool TransferStyleTransport::SetTransferSize(Handle h) {
  // Byte 0 names the bulk-in endpoint, bytes 1 to 4 hold kWelkTransferChunk little-endian; only
  // the ioctl's success is checked, not the returned count.
  uint8_t block[kTransferSizeBlockSize];
  block[0] = kEndpointBulkIn;
  StoreLE32(block + 1, kWelkTransferChunk);
  uint32_t returned = 0;
  return m_io.Ioctl(h, kIoctlSetTransferSize, block, sizeof block, block, sizeof block, &returned);
}

bool ReadRegisters8(Transport& t, Handle h, uint8_t address, uint8_t* data, uint32_t length) {
  // The 8-bit address travels in the request's value; length bytes come back in one request.
  return t.VendorRequest(h, kRequestSensorRegister, Direction::DeviceToHost, address, data, length);
}

bool WriteRegister8(Transport& t, Handle h, uint8_t address, uint8_t value) {
  return t.VendorRequest(h, kRequestSensorRegister, Direction::HostToDevice, address, &value, 1);
}

bool ReadRegister16(Transport& t, Handle h, uint8_t address, uint16_t* value) {
  uint8_t data[2] = {};
  if (!t.VendorRequest(h, kRequestSensorRegister, Direction::DeviceToHost, address, data, 2))
    return false;
  *value = static_cast<uint16_t>((data[0] << 8) | data[1]);
  return true;
}

bool WriteRegister16(Transport& t, Handle h, uint8_t address, uint16_t value) {
  uint8_t data[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return t.VendorRequest(h, kRequestSensorRegister, Direction::HostToDevice, address, data, 2);
}

}  // namespace tesk::darv
