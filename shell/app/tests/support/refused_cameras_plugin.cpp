// A USB back end whose one camera the user may not have: nothing opens, and asked why, it
// answers as the USB back end does for a camera refused in the way TESK_REFUSED_CAMERA names
// ("denied": the installed rules cover its ids; "unlisted": only the user's table names them;
// "busy": another program holds it). The program's tests load it with TESK_USB_PLUGIN.
#include <cstdlib>
#include <string>

#include "platform/device_plugin_table.h"

namespace {

class RefusedCameras : public tesk::DeviceBackEnd {
 public:
  std::unique_ptr<tesk::DeviceConnection> Open(std::string_view) override { return nullptr; }
  std::vector<std::string> InterfacePaths(const tesk::DeviceGuid&) override { return {}; }
  std::vector<tesk::CameraAccess> Survey() override {
    const char* how = std::getenv("TESK_REFUSED_CAMERA");
    const std::string kind = how ? how : "";
    tesk::CameraAccess c{"tarn", 0x046D, 0x0825, "2-1.4", tesk::CameraAccess::State::Denied,
                         {},     {},     {}};
    if (kind == "denied") c.rulesFile = "/usr/lib/udev/rules.d/70-tesk-cameras.rules";
    else if (kind == "unlisted")
      c.ruleLine = "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"046d\", ATTR{idProduct}==\"0825\"";
    else if (kind == "busy") c.state = tesk::CameraAccess::State::Busy;
    else return {};
    return {c};
  }
};

struct Policy {
  static std::shared_ptr<RefusedCameras> MakeBus() { return std::make_shared<RefusedCameras>(); }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TeskDevicePlugin* tesk_device_plugin(
    uint32_t hostVersion) {
  return tesk::DevicePluginTable<Policy>::Table(hostVersion);
}
