#ifndef TESK_PLATFORM_DEVICE_PLUGIN_TABLE_H
#define TESK_PLATFORM_DEVICE_PLUGIN_TABLE_H
// The table of platform/device_plugin.h over a DeviceBackEnd, shared by every back end
// built as a shared object: the simulated cameras, the USB cameras and the ones tests
// build with a twist. A back end names a policy with
//   static std::shared_ptr<SomeBackEnd> MakeBus();    may throw; null: no bus
// and, where it keeps track of what is open,
//   static void Opened(const TeskDeviceLink*, const std::shared_ptr<SomeBackEnd>&,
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
#include "platform/devio.h"

struct TeskDeviceBus {
  std::shared_ptr<tesk::DeviceBackEnd> bus;
};
struct TeskDeviceLink {
  std::unique_ptr<tesk::DeviceConnection> connection;
};

namespace tesk {

template <class Policy>
class DevicePluginTable {
 public:
  // The table for hostVersion, or null when it is not the version built here.
  static const TeskDevicePlugin* Table(uint32_t hostVersion) {
    return hostVersion == TESK_DEVICE_PLUGIN_VERSION ? &kTable : nullptr;
  }

 private:
  using BackEnd = typename decltype(Policy::MakeBus())::element_type;

  static TeskDeviceBus* CreateBus() {
    try {
      std::shared_ptr<DeviceBackEnd> bus = Policy::MakeBus();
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
      if constexpr (requires { Policy::Opened(link.get(), std::shared_ptr<BackEnd>(), name); })
        Policy::Opened(link.get(), std::static_pointer_cast<BackEnd>(bus->bus), name);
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

  static void Survey(TeskDeviceBus* bus, TeskAccessSink* sink, void* context) {
    if (!bus || !sink) return;
    try {
      for (const CameraAccess& c : bus->bus->Survey()) {
        const TeskCameraAccess a{c.family.c_str(),
                                 c.vendor,
                                 c.product,
                                 c.location.c_str(),
                                 static_cast<int32_t>(c.state),
                                 c.detail.c_str(),
                                 c.rulesFile.c_str(),
                                 c.ruleLine.c_str()};
        sink(context, &a);
      }
    } catch (...) {
    }
  }

  static constexpr TeskDevicePlugin kTable = {TESK_DEVICE_PLUGIN_VERSION,
                                              sizeof(TeskDevicePlugin),
                                              &CreateBus,
                                              &DestroyBus,
                                              &Open,
                                              &Close,
                                              &Ioctl,
                                              &InterfacePaths,
                                              &Survey};
};

}  // namespace tesk

#endif
