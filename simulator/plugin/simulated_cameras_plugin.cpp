// The simulated cameras as a device back end of their own shared object: the table of
// platform/device_plugin.h over a SimulatedBus made from TESK_CAMERAS. Nothing may throw
// across the seam, so each entry catches and answers with a failure.
#include <cstring>
#include <memory>

#include "platform/device_plugin.h"
#include "simulator/sim_bus.h"

struct TeskDeviceBus {
  std::shared_ptr<tesk::sim::SimulatedBus> bus;
};
struct TeskDeviceLink {
  std::unique_ptr<tesk::DeviceConnection> connection;
};

namespace {

TeskDeviceBus* CreateBus() {
  try {
    return new TeskDeviceBus{tesk::sim::SimulatedBus::FromEnvironment()};
  } catch (...) {
    return nullptr;
  }
}

void DestroyBus(TeskDeviceBus* bus) { delete bus; }

TeskDeviceLink* Open(TeskDeviceBus* bus, const char* name) {
  if (!bus || !name) return nullptr;
  try {
    auto connection = bus->bus->Open(name);
    return connection ? new TeskDeviceLink{std::move(connection)} : nullptr;
  } catch (...) {
    return nullptr;
  }
}

void Close(TeskDeviceLink* link) { delete link; }

int Ioctl(TeskDeviceLink* link, uint32_t code, const void* in, uint32_t inLength, void* out,
          uint32_t outLength, uint32_t* returned) {
  uint32_t got = 0;
  bool ok = false;
  try {
    ok = link && link->connection->Ioctl(code, in, inLength, out, outLength, &got);
  } catch (...) {
    ok = false;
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

extern "C" __attribute__((visibility("default"))) const TeskDevicePlugin* tesk_device_plugin(
    uint32_t hostVersion) {
  return hostVersion == TESK_DEVICE_PLUGIN_VERSION ? &kTable : nullptr;
}
