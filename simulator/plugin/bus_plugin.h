#ifndef TESK_SIMULATOR_PLUGIN_BUS_PLUGIN_H
#define TESK_SIMULATOR_PLUGIN_BUS_PLUGIN_H
// The table of platform/device_plugin.h over a SimulatedBus, shared by every back end that
// serves simulated cameras: the one devio loads and those the tests build with a twist.
// A back end names a policy with
//   static std::shared_ptr<SimulatedBus> MakeBus();   may throw; null: no bus
// and, where it keeps track of what is open,
//   static void Opened(const TeskDeviceLink*, const std::shared_ptr<SimulatedBus>&,
//                      const char* name);             may throw: the open then fails
//   static void Closing(const TeskDeviceLink*);       must not throw
// The policy lives in the back end's anonymous namespace, so each shared object gets its
// own table. Nothing may throw across the seam: each entry catches and answers with a
// failure.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/device_plugin.h"
#include "simulator/sim_bus.h"

struct TeskDeviceBus {
  std::shared_ptr<tesk::sim::SimulatedBus> bus;
};
struct TeskDeviceLink {
  std::unique_ptr<tesk::DeviceConnection> connection;
};

namespace tesk::sim {

template <class Policy>
class BusPlugin {
 public:
  // The table for hostVersion, or null when it is not the version built here.
  static const TeskDevicePlugin* Table(uint32_t hostVersion) {
    return hostVersion == TESK_DEVICE_PLUGIN_VERSION ? &kTable : nullptr;
  }

 private:
  static TeskDeviceBus* CreateBus() {
    try {
      auto bus = Policy::MakeBus();
      return bus ? new TeskDeviceBus{std::move(bus)} : nullptr;
    } catch (...) {
      return nullptr;
    }
  }

  static void DestroyBus(TeskDeviceBus* bus) { delete bus; }

  static TeskDeviceLink* Open(TeskDeviceBus* bus, const char* name) {
    if (!bus || !name) return nullptr;
    try {
      auto connection = bus->bus->Open(name);
      if (!connection) return nullptr;
      auto link = std::make_unique<TeskDeviceLink>(TeskDeviceLink{std::move(connection)});
      if constexpr (requires { Policy::Opened(link.get(), bus->bus, name); })
        Policy::Opened(link.get(), bus->bus, name);
      return link.release();
    } catch (...) {
      return nullptr;
    }
  }

  static void Close(TeskDeviceLink* link) {
    if constexpr (requires { Policy::Closing(link); }) Policy::Closing(link);
    delete link;
  }

  static int Ioctl(TeskDeviceLink* link, uint32_t code, const void* in, uint32_t inLength,
                   void* out, uint32_t outLength, uint32_t* returned) {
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

  static void InterfacePaths(TeskDeviceBus* bus, const TeskDeviceGuid* interfaceClass,
                             TeskPathSink* sink, void* context) {
    if (!bus || !interfaceClass || !sink) return;
    try {
      DeviceGuid guid{interfaceClass->d1, interfaceClass->d2, interfaceClass->d3, {}};
      std::memcpy(guid.d4.data(), interfaceClass->d4, guid.d4.size());
      for (const std::string& path : bus->bus->InterfacePaths(guid)) sink(context, path.c_str());
    } catch (...) {
    }
  }

  static constexpr TeskDevicePlugin kTable = {
      TESK_DEVICE_PLUGIN_VERSION, sizeof(TeskDevicePlugin), &CreateBus, &DestroyBus, &Open,
      &Close, &Ioctl, &InterfacePaths};
};

}  // namespace tesk::sim

#endif
