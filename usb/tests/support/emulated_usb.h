#pragma once
// USB cameras without hardware: a umockdev testbed with a sysfs entry and a /dev/bus/usb
// node per camera, and an ioctl handler that answers libusb's usbfs requests from the
// simulator's firmware. The whole chain runs for real: driver library -> devio -> USB back
// end -> libusb -> usbfs ioctls -> this handler -> simulated firmware.
//
// Control transfers reach the firmware as the vendor requests of the family's contract,
// bulk OUT transfers as its bulk writes, and bulk IN transfers are filled by a worker per
// camera from the camera's frame stream in submission order, as a device's endpoint would.
// Processes started from the test (under the same umockdev environment) reach the same
// handler through the testbed's socket, so a second process sees the camera as well.
//
// Needs the umockdev preload library (run under umockdev-wrapper).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simulator/sim_bus.h"

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace tesk::usb::testing {

struct UsbIds {
  uint16_t vendor = 0;
  uint16_t product = 0;
  uint8_t bulkIn = 0x82;
  uint8_t bulkOut = 0x01;
};

class EmulatedDevice;

class EmulatedUsb {
 public:
  EmulatedUsb();
  ~EmulatedUsb();
  EmulatedUsb(const EmulatedUsb&) = delete;
  EmulatedUsb& operator=(const EmulatedUsb&) = delete;

  // True when the preload library redirects device access to the testbed.
  static bool Available();

  // Plugs camera `camera` of the simulated bus in at bus 1, the given port, with these ids
  // and endpoints; returns the index of the emulated device.
  size_t Plug(std::shared_ptr<sim::SimulatedBus> bus, size_t camera, int port, UsbIds ids);
  // Removes the device from the testbed: transfers under way end with ENODEV, later
  // ioctls fail, and libusb learns of it through the uevent. Replug puts it back as a
  // freshly powered camera.
  void Unplug(size_t device);
  void Replug(size_t device);
  // The bulk IN endpoint halts before its next transfer (until the host clears it), or
  // the next transfer ends short with half its bytes.
  void StallIn(size_t device);
  void ShortIn(size_t device);
  int HaltsCleared(size_t device) const;
  // A sensor that does not wait: from now on, bytes the camera sends while no bulk IN
  // transfer is queued are lost (by default the device keeps them until one is).
  void DropUnread(size_t device, bool drop);
  // What usbfs memory is left for one client, in bytes: a bulk IN transfer that would take
  // the client's queued bytes past it is refused with ENOMEM, as usbfs refuses one that
  // would take the whole system's past usbfs_memory_mb. May change at any time (memory
  // that others free or take).
  void LimitMemory(size_t device, uint64_t bytes);
  // Bulk IN transfers submitted so far.
  uint64_t TransfersSubmitted(size_t device) const;
  // Bulk IN transfers the device has completed with data.
  uint64_t TransfersServed(size_t device) const;
  // The device node as the testbed keeps it (for permission tests).
  std::string NodeFile(size_t device) const;
  std::string RootDir() const;

 private:
  UMockdevTestbed* m_testbed = nullptr;
  std::vector<std::unique_ptr<EmulatedDevice>> m_devices;
};

}  // namespace tesk::usb::testing
