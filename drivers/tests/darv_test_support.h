#pragma once
// Test rig of the driver libraries: a simulated bus for one family's module, a private
// runtime folder for the camera locks, and one table of the three families so that
// behaviour they share is tested once for all.
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drivers/Darv_Quor.h"
#include "drivers/Darv_Tarn.h"
#include "drivers/Darv_Welk.h"
#include "drivers/quor/quor_module.h"
#include "drivers/tarn/tarn_module.h"
#include "drivers/welk/welk_module.h"
#include "platform/testing/env_guard.h"
#include "simulator/sim_bus.h"

namespace tesk::darv::testing {

// Locks go to a folder of this test process, so parallel tests never meet.
class PrivateRuntimeFolder {
 public:
  PrivateRuntimeFolder() {
    char tmpl[] = "/tmp/darv-test-XXXXXX";
    m_dir = ::mkdtemp(tmpl);
    m_env.Set("TESK_RUNTIME_DIR", m_dir);
  }
  ~PrivateRuntimeFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  const std::string& Path() const { return m_dir; }

 private:
  std::string m_dir;
  tesk::testing::ScopedEnv m_env;
};

// A camera as listed, whatever the family's record.
struct Listed {
  std::string model;
  int number = 0;
  int inUse = 0;
  bool operator==(const Listed&) const = default;
};

struct FamilyApi {
  const char* name;
  sim::Family family;
  ModuleCore& core;
  // EnumCamera with a list of the given capacity (the list is prefilled with 0xCC bytes).
  std::function<CAM_RESULT(int* count, int capacity, std::vector<Listed>* out)> enumList;
  std::function<CAM_RESULT(int* count)> enumCount;
  CAM_RESULT (*initialize)(int);
  CAM_RESULT (*uninitialize)();
  CAM_RESULT (*getCameraId)(int*, int*, int*);
};

const std::vector<FamilyApi>& Families();
const FamilyApi& FamilyOf(sim::Family family);

inline void NoSleep(int) {}

// Waits for a library's streaming thread to give up after a fault; the bound only keeps a
// broken library from hanging the test run.
inline bool StreamingEnds(const std::atomic<bool>& streaming) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (streaming && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return !streaming;
}

// Waits until camera 0 of the bus has sent `units` more frames (fields of the interlaced
// Quor sensors). The limit only ends a stream that has stopped: on a machine whose cores
// are all busy, frames take many times their period.
inline bool WaitForUnitsSent(const sim::SimulatedBus& bus, uint64_t units) {
  const uint64_t start = bus.FramesDelivered(0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (bus.FramesDelivered(0) < start + units) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A bus with the given cameras, installed in the family's module (which must be closed).
struct Rig {
  Rig(const FamilyApi& api, std::vector<sim::CameraSpec> cameras);
  Rig(const FamilyApi& api, const char* list);
  ~Rig();
  const FamilyApi& api;
  std::shared_ptr<sim::SimulatedBus> bus;
  std::shared_ptr<DeviceIo> io;
};

// A camera of a known model at a list position (for hand-built topologies).
sim::CameraSpec Camera(sim::Family family, const char* model, size_t position);

}  // namespace tesk::darv::testing
