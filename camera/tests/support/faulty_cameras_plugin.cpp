// The simulated cameras of TESK_CAMERAS as a device back end whose open cameras a test can
// break while they stream: the camera tests run the linked driver libraries over it
// (TESK_SIMULATOR_PLUGIN names it) and reach its two extra exports with dlsym. Each
// library makes a bus of its own; a fault goes to every open device whose name holds the
// given text, on whichever bus it is.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "camera/tests/support/faulty_cameras.h"
#include "platform/device_plugin.h"
#include "simulator/sim_bus.h"

struct TeskDeviceBus {
  std::shared_ptr<tesk::sim::SimulatedBus> bus;
};
struct TeskDeviceLink {
  std::unique_ptr<tesk::DeviceConnection> connection;
};

namespace {

using tesk::sim::SimulatedBus;

struct OpenDevice {
  std::shared_ptr<SimulatedBus> bus;
  std::string name;
};

std::mutex g_mutex;
std::map<const TeskDeviceLink*, OpenDevice> g_open;
std::vector<std::pair<std::shared_ptr<SimulatedBus>, size_t>> g_broken;

TeskDeviceBus* CreateBus() {
  try {
    return new TeskDeviceBus{SimulatedBus::FromEnvironment()};
  } catch (...) {
    return nullptr;
  }
}

void DestroyBus(TeskDeviceBus* bus) { delete bus; }

TeskDeviceLink* Open(TeskDeviceBus* bus, const char* name) {
  if (!bus || !name) return nullptr;
  try {
    auto connection = bus->bus->Open(name);
    if (!connection) return nullptr;
    auto* link = new TeskDeviceLink{std::move(connection)};
    std::lock_guard lock(g_mutex);
    g_open[link] = OpenDevice{bus->bus, name};
    return link;
  } catch (...) {
    return nullptr;
  }
}

void Close(TeskDeviceLink* link) {
  {
    std::lock_guard lock(g_mutex);
    g_open.erase(link);
  }
  delete link;
}

int Ioctl(TeskDeviceLink* link, uint32_t code, const void* in, uint32_t inLength, void* out,
          uint32_t outLength, uint32_t* returned) {
  uint32_t got = 0;
  bool ok = false;
  try {
    ok = link && link->connection->Ioctl(code, in, inLength, out, outLength, &got);
  } catch (...) {
  }
  if (returned) *returned = got;
  return ok ? 1 : 0;
}

void InterfacePaths(TeskDeviceBus* bus, const TeskDeviceGuid* interfaceClass, TeskPathSink* sink,
                    void* context) {
  if (!bus || !interfaceClass || !sink) return;
  try {
    tesk::DeviceGuid guid{interfaceClass->d1, interfaceClass->d2, interfaceClass->d3, {}};
    std::memcpy(guid.d4.data(), interfaceClass->d4, guid.d4.size());
    for (const std::string& path : bus->bus->InterfacePaths(guid)) sink(context, path.c_str());
  } catch (...) {
  }
}

constexpr TeskDevicePlugin kTable = {TESK_DEVICE_PLUGIN_VERSION, sizeof(TeskDevicePlugin),
                                     &CreateBus, &DestroyBus, &Open, &Close, &Ioctl,
                                     &InterfacePaths};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const TeskDevicePlugin* tesk_device_plugin(
    uint32_t hostVersion) {
  return hostVersion == TESK_DEVICE_PLUGIN_VERSION ? &kTable : nullptr;
}

__attribute__((visibility("default"))) int tesk_break_open_cameras(const char* nameContains,
                                                                   int fault) {
  std::lock_guard lock(g_mutex);
  std::vector<std::pair<std::shared_ptr<SimulatedBus>, size_t>> found;
  for (const auto& [link, device] : g_open) {
    if (device.name.find(nameContains) == std::string::npos) continue;
    for (size_t i = 0; i < device.bus->CameraCount(); ++i) {
      std::pair<std::shared_ptr<SimulatedBus>, size_t> camera{device.bus, i};
      if (device.bus->DeviceName(i) == device.name &&
          std::find(found.begin(), found.end(), camera) == found.end())
        found.push_back(camera);
    }
  }
  for (const auto& [bus, camera] : found) {
    switch (fault) {
      case kFaultUnplug: bus->Unplug(camera); break;
      // The next call on the bus: the streaming thread's read, when nothing else talks to
      // the camera.
      case kFaultShortRead: bus->ShortAnswerAt(1); break;
      case kFaultStall: bus->Stall(camera, true); break;
      default: return 0;
    }
    g_broken.push_back({bus, camera});
  }
  return static_cast<int>(found.size());
}

__attribute__((visibility("default"))) void tesk_mend_cameras() {
  std::lock_guard lock(g_mutex);
  for (const auto& [bus, camera] : g_broken) {
    bus->Stall(camera, false);
    bus->Replug(camera);
  }
  g_broken.clear();
}

}  // extern "C"
