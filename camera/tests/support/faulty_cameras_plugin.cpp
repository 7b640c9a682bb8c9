// The simulated cameras of TESK_CAMERAS as a device back end whose open cameras a test can
// break, or watch, while they stream: the camera tests run the linked driver libraries over
// it (TESK_SIMULATOR_PLUGIN names it) and reach its extra exports with dlsym. Each
// library makes a bus of its own; a fault goes to every open device whose name holds the
// given text, on whichever bus it is.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "camera/tests/support/faulty_cameras.h"
#include "platform/devio.h"
#include "simulator/plugin/bus_plugin.h"
#include "simulator/sim_bus.h"

namespace {

using tesk::sim::SimulatedBus;

struct OpenDevice {
  std::shared_ptr<SimulatedBus> bus;
  std::string name;
};

std::mutex g_mutex;
std::map<const TeskDeviceLink*, OpenDevice> g_open;
std::vector<std::pair<std::shared_ptr<SimulatedBus>, size_t>> g_broken;
std::vector<std::shared_ptr<tesk::sim::Recorder>> g_recorders;

// Keeps each open device's bus and name, for tesk_break_open_cameras to find.
struct TrackOpenDevices {
  static std::shared_ptr<SimulatedBus> MakeBus() { return SimulatedBus::FromEnvironment(); }

  static void Opened(const TeskDeviceLink* link, const std::shared_ptr<SimulatedBus>& bus,
                     const char* name) {
    std::lock_guard lock(g_mutex);
    g_open[link] = OpenDevice{bus, name};
  }

  static void Closing(const TeskDeviceLink* link) {
    std::lock_guard lock(g_mutex);
    g_open.erase(link);
  }
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const TeskDevicePlugin* tesk_device_plugin(
    uint32_t hostVersion) {
  return tesk::sim::BusPlugin<TrackOpenDevices>::Table(hostVersion);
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

__attribute__((visibility("default"))) int tesk_record_open_cameras(const char* nameContains) {
  std::lock_guard lock(g_mutex);
  int recorded = 0;
  for (const auto& [link, device] : g_open) {
    if (device.name.find(nameContains) == std::string::npos) continue;
    auto recorder = std::make_shared<tesk::sim::Recorder>();
    device.bus->SetRecorder(recorder);
    g_recorders.push_back(std::move(recorder));
    ++recorded;
  }
  return recorded;
}

__attribute__((visibility("default"))) int tesk_count_recorded_requests(int request, int first) {
  std::lock_guard lock(g_mutex);
  int count = 0;
  for (const auto& recorder : g_recorders)
    for (const tesk::sim::Transaction& t : recorder->Take())
      if (t.kind == tesk::sim::Transaction::Kind::Ioctl && t.code == tesk::kIoctlVendorRequest &&
          t.in.size() > 4 && t.in[4] == request && !t.sent.empty() && t.sent[0] == first)
        ++count;
  return count;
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
