/*
 * Provides the shared test harness: one table of the three families' exports, lookups into it,
 * camera specs, and the Rig that installs a simulated bus in a family's module for one test. On
 * teardown the Rig checks that nothing was left open and that the bus recorded no violations.
 * EnumInto converts each family's own list record into the common Listed form, so that capacity
 * tests are written once for all families. A Rig must be built before initialize is called, and
 * its destructor uninitializes the library before it detaches the device IO.
 */
#include "drivers/tests/darv_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tesk::darv::testing {
namespace {

template <typename Entry>
CAM_RESULT EnumInto(CAM_RESULT (*fn)(int*, Entry*), int* count, int capacity,
                    std::vector<Listed>* out) {
  // The list always holds at least one record, so the export is handed a real list and never the
  // NULL that asks for the count alone. Records are then read back until the first one whose model
  // still starts with 0xCC. For example, with capacity 2 and one camera, one record is copied and
  // the loop stops at the second.
  std::vector<Entry> list(capacity > 0 ? capacity : 1);
  std::memset(list.data(), 0xCC, list.size() * sizeof(Entry));
  const CAM_RESULT r = fn(count, list.data());
  out->clear();
  for (const Entry& e : list) {
    if (static_cast<uint8_t>(e.model[0]) == 0xCC) break;
    out->push_back(Listed{std::string(e.model, 5), e.deviceNumber, e.inUse});
  }
  return r;
}

}  // namespace

const std::vector<FamilyApi>& Families() {
  // The table is a function-local static, built once on first use, and each entry refers to its
  // family's module core.
  static const std::vector<FamilyApi> families = {
      {"Tarn", sim::Family::Tarn, tarn::State().core,
       [](int* c, int cap, std::vector<Listed>* o) { return EnumInto(&Tarn_EnumCamera, c, cap, o); },
       [](int* c) { return Tarn_EnumCamera(c, nullptr); }, &Tarn_Initialize, &Tarn_Uninitialize,
       &Tarn_GetCameraID},
      {"Welk", sim::Family::Welk, welk::State().core,
       [](int* c, int cap, std::vector<Listed>* o) { return EnumInto(&Welk_EnumCamera, c, cap, o); },
       [](int* c) { return Welk_EnumCamera(c, nullptr); }, &Welk_Initialize, &Welk_Uninitialize,
       &Welk_GetCameraID},
      {"Quor", sim::Family::Quor, quor::State().core,
       [](int* c, int cap, std::vector<Listed>* o) { return EnumInto(&Quor_EnumCamera, c, cap, o); },
       [](int* c) { return Quor_EnumCamera(c, nullptr); }, &Quor_Initialize, &Quor_Uninitialize,
       &Quor_GetCameraID},
  };
  return families;
}

const FamilyApi& FamilyOf(sim::Family family) {
  for (const auto& f : Families())
    if (f.family == family) return f;
  // An unknown family falls back to the first entry rather than failing.
  return Families().front();
}

sim::CameraSpec Camera(sim::Family family, const char* model, size_t position) {
  sim::CameraSpec cameraSpec = *sim::KnownModel(family, model);
  cameraSpec.identity = sim::IdentityFor(family, model, position);
  return cameraSpec;
}

Rig::Rig(const FamilyApi& a, std::vector<sim::CameraSpec> cameras)
    : api(a), bus(std::make_shared<sim::SimulatedBus>(std::move(cameras))),
      io(std::make_shared<DeviceIo>()) {
  io->AddBackEnd(bus);
  // Frames come fifty times as fast as on the cameras, so that a stop never waits long.
  bus->SetTimeScale(0.02);
  // A plain grey field, cheap to produce; tests that look at images pick their scene.
  for (size_t i = 0; i < bus->CameraCount(); ++i)
    bus->SetScene(i, sim::Scene{sim::Scene::Kind::Uniform, 128, 128, 128});
  // From here the module reaches only the simulated bus, and NoSleep turns the module's sleeps
  // into immediate returns.
  api.core.UseDeviceIo(io);
  api.core.UseSleep(&NoSleep);
}

Rig::Rig(const FamilyApi& a, const char* list) : Rig(a, *sim::ParseCameraList(list)) {}

Rig::~Rig() {
  // Whatever a test left open is closed, so the next test starts from a closed library.
  api.uninitialize();
  // The handles are checked after uninitialize, so any handle still open is one the library failed
  // to close.
  EXPECT_EQ(io->OpenHandleCount(), 0u) << api.name << " left device handles open";
  EXPECT_TRUE(bus->Violations().empty()) << api.name << ": " << bus->Violations().front();
  api.core.UseDeviceIo(nullptr);
}

}  // namespace tesk::darv::testing
