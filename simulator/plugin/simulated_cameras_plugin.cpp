// The simulated cameras as a device back end of their own shared object: the table of
// platform/device_plugin.h over a SimulatedBus made from TESK_CAMERAS.
#include "simulator/plugin/bus_plugin.h"

namespace {

struct FromEnvironment {
  static std::shared_ptr<tesk::sim::SimulatedBus> MakeBus() {
    return tesk::sim::SimulatedBus::FromEnvironment();
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TeskDevicePlugin* tesk_device_plugin(
    uint32_t hostVersion) {
  return tesk::sim::BusPlugin<FromEnvironment>::Table(hostVersion);
}
