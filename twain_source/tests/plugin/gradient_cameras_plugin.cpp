// The simulated cameras of TESK_CAMERAS looking at a still, noise-free colour gradient, as
// a device back end of its own: every frame of a camera is the same, so a capture through a
// data source and a capture through the driver directly can be compared pixel for pixel.
// Loaded through TESK_SIMULATOR_PLUGIN by the end-to-end tests only.
#include <cstdlib>
#include <memory>

#include "simulator/camera_list.h"
#include "simulator/plugin/bus_plugin.h"

namespace {

struct StillGradient {
  // An unreadable list offers no bus at all.
  static std::shared_ptr<tesk::sim::SimulatedBus> MakeBus() {
    const char* text = std::getenv("TESK_CAMERAS");
    const auto list = tesk::sim::ParseCameraList(text ? text : "");
    if (!list) return nullptr;
    auto bus = std::make_shared<tesk::sim::SimulatedBus>(*list);
    tesk::sim::Scene gradient;
    gradient.kind = tesk::sim::Scene::Kind::Gradient;
    for (size_t i = 0; i < list->size(); ++i) bus->SetScene(i, gradient);
    return bus;
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TeskDevicePlugin* tesk_device_plugin(
    uint32_t hostVersion) {
  return tesk::sim::BusPlugin<StillGradient>::Table(hostVersion);
}
