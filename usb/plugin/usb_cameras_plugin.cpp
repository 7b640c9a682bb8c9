// Real USB cameras as a device back end of their own shared object: the table of
// platform/device_plugin.h over a UsbBus. devio loads it when TESK_CAMERAS is not set.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/device_plugin_table.h"
#include "platform/folders.h"
#include "usb/usb_bus.h"

namespace {

// The access rules where cmake --install puts them, seen from this back end's folder; run
// from the build tree, which has no such file, the ones generated there.
std::string RulesFile(const std::filesystem::path& here) {
  const auto installed = (here / TESK_UDEV_RULES_FROM_PLUGIN).lexically_normal();
  const auto built = (here / TESK_UDEV_RULES_IN_BUILD_TREE).lexically_normal();
  std::error_code ec;
  if (!std::filesystem::exists(installed, ec) && std::filesystem::exists(built, ec)) return built.string();
  return installed.string();
}

struct UsbCameras {
  static std::shared_ptr<tesk::usb::UsbBus> MakeBus() {
    tesk::usb::BusOptions options;
    std::vector<std::string> problems;
    bool found = false;
    const auto here = tesk::ModuleFolderOf(reinterpret_cast<const void*>(&MakeBus));
    for (const auto& file : tesk::usb::CameraTableFiles(tesk::DataFolder(), here))
      found = options.table.AddFile(file, &problems) || found;
    // The installed rules were written from the table beside the back end.
    options.shipped.AddFile(tesk::usb::CameraTableFiles({}, here).front(), nullptr);
    for (const std::string& p : problems) std::fprintf(stderr, "Tesk: camera table %s\n", p.c_str());
    if (!found)
      std::fprintf(stderr, "Tesk: no camera table (%s) beside %s or in the data folder\n",
                   tesk::usb::kCameraTableFile, here.c_str());
    options.rulesFile = RulesFile(here);
    // Emulated cameras on a loaded test machine answer far slower than real ones: tests
    // stretch the time-outs (never below the cameras' own).
    if (const char* scale = std::getenv("TESK_USB_TIMEOUT_SCALE")) {
      const long factor = std::strtol(scale, nullptr, 10);
      if (factor > 1 && factor <= 100) {
        options.readPlan.requestTimeout *= factor;
        options.readPlan.readIdleTimeout *= factor;
      }
    }
    std::string error;
    auto bus = tesk::usb::UsbBus::Create(std::move(options), &error);
    if (!bus) std::fprintf(stderr, "Tesk: USB cameras unavailable: %s\n", error.c_str());
    return bus;
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TeskDevicePlugin* tesk_device_plugin(
    uint32_t hostVersion) {
  return tesk::DevicePluginTable<UsbCameras>::Table(hostVersion);
}
