#pragma once
// The USB transport of the driver libraries: the two kernel-driver contracts (request
// style for Tarn and Quor, transfer style for Welk) over the device I/O table, with the
// vendor requests of the camera firmware. Every operation reports success only.
#include <cstdint>
#include <string>

#include "platform/devio.h"

namespace tesk::darv {

using Handle = DeviceIo::Handle;
inline constexpr Handle kNoHandle = DeviceIo::kInvalidHandle;

// Vendor request codes of the camera firmware.
inline constexpr uint8_t kRequestStart = 0xB3;
inline constexpr uint8_t kRequestQuorRegister = 0xB5;
inline constexpr uint8_t kRequestSensorRegister = 0xB7;
inline constexpr uint8_t kRequestWelkStop = 0xB8;
inline constexpr uint8_t kRequestIdentity = 0xB9;
inline constexpr uint8_t kRequestModelDescriptor = 0xBF;

inline constexpr uint32_t kWelkTransferChunk = 1572864;
inline constexpr uint8_t kEndpointBulkIn = 0x86;
inline constexpr uint8_t kEndpointBulkOut = 0x02;

enum class Direction { HostToDevice, DeviceToHost };

// Operations both styles offer. A device-to-host request succeeds only when the device
// answered every byte asked for, so a short answer never leaves bytes unset.
class Transport {
 public:
  explicit Transport(DeviceIo& io) : m_io(io) {}
  virtual ~Transport() = default;
  virtual bool VendorRequest(Handle h, uint8_t request, Direction dir, uint16_t value, void* data,
                             uint32_t length) = 0;
  virtual bool BulkWrite(Handle h, const void* data, uint32_t length) = 0;
  void Close(Handle h) {
    if (h != kNoHandle) m_io.Close(h);
  }
  // Request 0xB9: the camera's 8-byte identity.
  bool ReadCameraId(Handle h, uint8_t id[8]) {
    return VendorRequest(h, kRequestIdentity, Direction::DeviceToHost, 0, id, 8);
  }
  DeviceIo& Io() { return m_io; }

 protected:
  DeviceIo& m_io;
};

// Named devices, the 10-byte vendor-request header, pipe-numbered bulk transfers.
class RequestStyleTransport : public Transport {
 public:
  using Transport::Transport;
  // "\\.\" + prefix + index, e.g. "\\.\Tarn00-3".
  static std::string DeviceName(const char* prefix, int index);
  Handle OpenDevice(const std::string& name) { return m_io.Open(name); }
  bool VendorRequest(Handle h, uint8_t request, Direction dir, uint16_t value, void* data,
                     uint32_t length) override;
  bool BulkWrite(Handle h, const void* data, uint32_t length) override;
  bool BulkRead(Handle h, void* data, uint32_t length);
};

// Interfaces found by class GUID, the 38-byte transfer header, endpoint-addressed bulk.
class TransferStyleTransport : public Transport {
 public:
  using Transport::Transport;
  // Number of interfaces; *path becomes the n-th (1-based), or the last one when n is 0 or
  // beyond the count.
  int FindDevicePath(int n, std::string* path);
  // With vendor and product given, also reads the device descriptor; a failed read
  // closes the handle again.
  Handle OpenDevice(const std::string& path, uint16_t* idVendor = nullptr,
                    uint16_t* idProduct = nullptr);
  bool ControlTransfer(Handle h, uint8_t requestType, uint8_t request, uint16_t value, void* data,
                       uint16_t length);
  bool VendorRequest(Handle h, uint8_t request, Direction dir, uint16_t value, void* data,
                     uint32_t length) override;
  bool BulkWrite(Handle h, const void* data, uint32_t length) override;
  // Opens the path anew for the read and closes it after.
  bool BulkRead(const std::string& path, void* data, uint32_t length);
  bool SetTransferSize(Handle h);
};

// Sensor registers through request 0xB7: 8-bit registers (Tarn; a read of n bytes covers
// n consecutive registers) and 16-bit registers sent high byte first (Welk).
bool ReadRegisters8(Transport& t, Handle h, uint8_t address, uint8_t* data, uint32_t length);
bool WriteRegister8(Transport& t, Handle h, uint8_t address, uint8_t value);
bool ReadRegister16(Transport& t, Handle h, uint8_t address, uint16_t* value);
bool WriteRegister16(Transport& t, Handle h, uint8_t address, uint16_t value);

}  // namespace tesk::darv
