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

// Loads the back end at path (never unloaded again) and makes one bus of it. Null, with
// the reason in *error, when the file does not load, does not speak our version or offers
// no devices.
std::shared_ptr<DeviceBackEnd> LoadDevicePlugin(const std::string& path, std::string* error);

// Where the simulator back end is looked for, in order: the file TESK_SIMULATOR_PLUGIN
// names, else the folder of the shared object that holds this code (a driver library),
// else the folder of the program.
std::vector<std::string> SimulatorPluginCandidates();

// The back ends of this process's devices: the simulated cameras while TESK_CAMERAS is
// set (a problem is reported once on stderr, and the process then sees no cameras).
std::vector<std::shared_ptr<DeviceBackEnd>> LoadDeviceBackEnds();

}  // namespace tesk
