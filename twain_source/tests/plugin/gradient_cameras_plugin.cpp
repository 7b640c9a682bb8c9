// The simulated cameras of TESK_CAMERAS looking at a still, noise-free colour gradient, as
// a device back end of its own: every frame of a camera is the same, so a capture through a
// data source and a capture through the driver directly can be compared pixel for pixel.
// Loaded through TESK_SIMULATOR_PLUGIN by the end-to-end tests only.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/device_plugin.h"
#include "simulator/camera_list.h"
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
    const char* text = std::getenv("TESK_CAMERAS");
    const auto list = tesk::sim::ParseCameraList(text ? text : "");
    if (!list) return nullptr;
    auto bus = std::make_shared<tesk::sim::SimulatedBus>(*list);
    tesk::sim::Scene gradient;
    gradient.kind = tesk::sim::Scene::Kind::Gradient;
    for (size_t i = 0; i < list->size(); ++i) bus->SetScene(i, gradient);
    return new TeskDeviceBus{std::move(bus)};
  } catch (...) {
    return nullptr;
  }
}

void DestroyBus(TeskDeviceBus* bus) { delete bus; }

TeskDeviceLink* Open(TeskDeviceBus* bus, const char* name) {
  try {
    auto connection = bus && name ? bus->bus->Open(name) : nullptr;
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
  }
  if (returned) *returned = got;
  return ok ? 1 : 0;
}

void InterfacePaths(TeskDeviceBus* bus, const TeskDeviceGuid* c, TeskPathSink* sink, void* context) {
  if (!bus || !c || !sink) return;
  try {
    tesk::DeviceGuid guid{c->d1, c->d2, c->d3, {}};
    std::memcpy(guid.d4.data(), c->d4, guid.d4.size());
    for (const std::string& path : bus->bus->InterfacePaths(guid)) sink(context, path.c_str());
  } catch (...) {
  }
}

constexpr TeskDevicePlugin kTable = {TESK_DEVICE_PLUGIN_VERSION, sizeof(TeskDevicePlugin), &CreateBus,
                                     &DestroyBus, &Open, &Close, &Ioctl, &InterfacePaths};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TeskDevicePlugin* tesk_device_plugin(uint32_t v) {
  return v == TESK_DEVICE_PLUGIN_VERSION ? &kTable : nullptr;
}
