#pragma once
// Loading device back ends that are shared objects of their own (platform/device_plugin.h)
// and presenting each as a DeviceBackEnd of devio.
#include <memory>
#include <string>
#include <vector>

#include "platform/devio.h"

namespace tesk {

// File name of the simulated cameras' back end.
inline constexpr const char* kSimulatorPluginFile = "libtesk_simulated_cameras.so";
// Names a simulator back end to load instead of the one found beside the library or program.
inline constexpr const char* kSimulatorPluginVariable = "TESK_SIMULATOR_PLUGIN";
// File name of the real cameras' back end (USB), and the variable that names another.
inline constexpr const char* kUsbPluginFile = "libtesk_usb_cameras.so";
inline constexpr const char* kUsbPluginVariable = "TESK_USB_PLUGIN";

// Loads the back end at path (never unloaded again) and makes one bus of it. Null, with
// the reason in *error, when the file does not load, does not speak our version or offers
// no devices.
std::shared_ptr<DeviceBackEnd> LoadDevicePlugin(const std::string& path, std::string* error);

// Where a back end is looked for, in order: the file the variable names, else the folder
// of the shared object that holds this code (a driver library), else the folder of the
// program.
std::vector<std::string> PluginCandidates(const char* file, const char* variable);
// The same with the folders given: the file the variable names, else the file in each.
std::vector<std::string> PluginCandidatesIn(const std::vector<std::string>& folders,
                                            const char* file, const char* variable);
inline std::vector<std::string> SimulatorPluginCandidates() {
  return PluginCandidates(kSimulatorPluginFile, kSimulatorPluginVariable);
}

// The back ends of this process's devices: the simulated cameras while TESK_CAMERAS is
// set, else the real cameras on USB. A problem is reported on stderr, and the process
// then sees no cameras.
std::vector<std::shared_ptr<DeviceBackEnd>> LoadDeviceBackEnds();
// The same, looking in `folder` (that of the driver libraries) instead.
std::vector<std::shared_ptr<DeviceBackEnd>> LoadDeviceBackEnds(const std::string& folder);

}  // namespace tesk
