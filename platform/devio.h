#pragma once
// Device I/O in the shape the camera kernel drivers expect: devices are opened by name
// (or by the path of a device interface), every transfer is one control call with a
// control code, an input block and an output block, and interfaces are discovered by
// their class GUID. Behind it sit back ends that play the kernel-driver side: the
// simulated cameras now, real USB devices later.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/camera_access.h"
#include "platform/thread_annotations.h"

namespace tesk {

// Control codes of the two kernel-driver contracts.
// Request style (named devices, 10-byte vendor-request header, pipe-numbered bulk).
inline constexpr uint32_t kIoctlVendorRequest = 0x222059;
inline constexpr uint32_t kIoctlPipeBulkWrite = 0x222051;
inline constexpr uint32_t kIoctlPipeBulkRead = 0x22204E;
// Transfer style (interfaces by class GUID, 38-byte transfer header).
inline constexpr uint32_t kIoctlControlTransfer = 0x220020;
inline constexpr uint32_t kIoctlBulkTransfer = 0x22004B;
inline constexpr uint32_t kIoctlSetTransferSize = 0x220038;

inline constexpr size_t kVendorRequestHeaderSize = 10;
inline constexpr size_t kTransferHeaderSize = 38;
inline constexpr size_t kTransferSizeBlockSize = 5;
inline constexpr size_t kPipeNumberSize = 4;

// Vendor-request header of the request style (byte for byte).
struct VendorRequestHeader {
  uint8_t direction = 0;    // 0 host to device, 1 device to host
  uint8_t requestType = 2;  // vendor
  uint8_t recipient = 0;    // device
  uint8_t reserved1 = 0;
  uint8_t request = 0;
  uint8_t reserved2 = 0;
  uint16_t value = 0;
  uint16_t index = 0;
};
static_assert(sizeof(VendorRequestHeader) == kVendorRequestHeaderSize);

// Transfer header of the transfer style: 38 bytes, packed, little-endian. Kept as
// explicit fields and (de)serialised by hand, so no padding question arises.
struct TransferHeader {
  uint8_t bmRequestType = 0;
  uint8_t bRequest = 0;
  uint16_t wValue = 0;
  uint16_t wIndex = 0;
  uint16_t wLength = 0;
  uint32_t timeout = 0;
  uint8_t reserved = 0;
  uint8_t endpoint = 0;
  uint32_t kernelStatus = 0;
  uint32_t usbStatus = 0;
  uint32_t isoPacketOffset = 0;
  uint32_t isoPacketLength = 0;
  uint32_t bufferOffset = 0;
  uint32_t bufferLength = 0;

  void StoreTo(uint8_t* out) const;  // kTransferHeaderSize bytes
  static TransferHeader LoadFrom(const uint8_t* in);
  bool operator==(const TransferHeader&) const = default;
};

// A device interface class identifier, {d1-d2-d3-d4[0..1]-d4[2..7]}.
struct DeviceGuid {
  uint32_t d1 = 0;
  uint16_t d2 = 0;
  uint16_t d3 = 0;
  std::array<uint8_t, 8> d4{};
  bool operator==(const DeviceGuid&) const = default;
};
// Lower-case registry form with braces.
std::string GuidToString(const DeviceGuid& guid);

// One opened device on the kernel-driver side. Ioctl may get the same block as in and
// out (the control transfer does that), so implementations read the input before
// writing the output. Called from several threads; implementations lock themselves.
class DeviceConnection {
 public:
  virtual ~DeviceConnection() = default;
  virtual bool Ioctl(uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
                     uint32_t* returned) = 0;
};

class DeviceBackEnd {
 public:
  virtual ~DeviceBackEnd() = default;
  // Opens the device of that name or interface path; null when this back end has none.
  virtual std::unique_ptr<DeviceConnection> Open(std::string_view name) = 0;
  // Paths of the present interfaces of the class, in enumeration order.
  virtual std::vector<std::string> InterfacePaths(const DeviceGuid& interfaceClass) = 0;
  // The present cameras and whether each opens now; empty where the back end cannot tell.
  virtual std::vector<CameraAccess> Survey() { return {}; }
};

// The handle table. Each driver library owns one (its module state), so libraries
// loaded together never share handles.
class DeviceIo {
 public:
  using Handle = int32_t;
  static constexpr Handle kInvalidHandle = -1;

  DeviceIo() = default;
  DeviceIo(const DeviceIo&) = delete;
  DeviceIo& operator=(const DeviceIo&) = delete;

  void AddBackEnd(std::shared_ptr<DeviceBackEnd> backEnd);

  // The first back end that knows the name opens it; kInvalidHandle when none does.
  Handle Open(std::string_view name);
  bool Close(Handle handle);
  // False for an unknown handle without reaching any back end. *returned (when given)
  // is set to 0 first and then to what the back end reports.
  bool Ioctl(Handle handle, uint32_t code, const void* in, uint32_t inLen, void* out,
             uint32_t outLen, uint32_t* returned);
  // Interfaces of the class over all back ends, in back-end order.
  std::vector<std::string> InterfacePaths(const DeviceGuid& interfaceClass);

  size_t OpenHandleCount() const;

 private:
  // Guards the tables; back ends are called outside it.
  mutable Mutex m_mutex;
  std::vector<std::shared_ptr<DeviceBackEnd>> m_backEnds TESK_GUARDED_BY(m_mutex);
  std::unordered_map<Handle, std::shared_ptr<DeviceConnection>> m_handles TESK_GUARDED_BY(m_mutex);
  Handle m_next TESK_GUARDED_BY(m_mutex) = 1;
};

}  // namespace tesk
