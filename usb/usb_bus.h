#pragma once
// Real cameras on USB as a device back end of devio: the two kernel-driver contracts of
// the driver libraries answered with libusb (usbfs), so the libraries run unchanged.
//
// - Request style (Tarn, Quor): "\\.\Tarn00-<n>" and "\\.\Quor00-<n>" name the n-th present
//   device of the family's ids in bus/port order; vendor requests become control transfers,
//   pipe 0 the interface's bulk OUT endpoint, pipe 1 its bulk IN endpoint.
// - Transfer style (Welk): one interface path per present device of the family, for the
//   family's interface class; control blocks and endpoint-addressed bulk transfers.
//
// Thread-safe.
#include <libusb.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/devio.h"
#include "platform/thread_annotations.h"
#include "usb/camera_table.h"
#include "usb/usb_device.h"

namespace tesk::usb {

// Interface class of the transfer-style contract (Welk).
inline constexpr DeviceGuid kTransferStyleInterface{
    0x7B2E4A16, 0x3C5D, 0x4E6F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x56}};

// The access rules installed with the program, named when a camera cannot be opened.
inline constexpr const char* kRulesFileName = "70-tesk-cameras.rules";

struct BusOptions {
  CameraTable table;
  // The ids the installed rules cover (the shipped table); a camera of another id is told
  // the rules line to add instead of the file.
  CameraTable shipped;
  std::string rulesFile = kRulesFileName;  // as named in the permission message
  ReadPlan readPlan;
};

class UsbBus : public DeviceBackEnd, public std::enable_shared_from_this<UsbBus> {
 public:
  // Null, with the reason, when libusb cannot start.
  static std::shared_ptr<UsbBus> Create(BusOptions options, std::string* error);
  ~UsbBus() override;

  std::unique_ptr<DeviceConnection> Open(std::string_view name) override;
  std::vector<std::string> InterfacePaths(const DeviceGuid& interfaceClass) override;

  // A present camera of the table.
  struct Present {
    CameraFamily family;
    uint16_t vendor = 0, product = 0;
    std::string location;  // "<bus>-<port>.<port>...", the same in every process
    std::string name;      // device name or interface path
  };
  std::vector<Present> PresentCameras();

  // Each present camera and whether it opens now: permission, or its interface claimed by
  // another program. A camera this bus has open counts as opening.
  std::vector<CameraAccess> Survey() override;

 private:
  explicit UsbBus(BusOptions options) : m_options(std::move(options)) {}
  std::shared_ptr<UsbDevice> OpenDevice(const Present& camera);
  CameraAccess Denied(const Present& camera) const;

  BusOptions m_options;
  libusb_context* m_context = nullptr;
  Mutex m_mutex;
  std::map<std::string, std::weak_ptr<UsbDevice>> m_open TESK_GUARDED_BY(m_mutex);  // by location
  std::set<std::string> m_deniedReported TESK_GUARDED_BY(m_mutex);
};

}  // namespace tesk::usb
