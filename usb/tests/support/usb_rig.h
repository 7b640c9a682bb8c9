#pragma once
// What the USB camera tests share: a private data folder (with a camera table naming the
// test ids) and runtime folder, the USB back end loaded as devio loads it (no
// TESK_CAMERAS), one table of the three families' exports, and the same camera on the
// simulated bus for the reference path.
#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/Darv_Quor.h"
#include "drivers/Darv_Tarn.h"
#include "drivers/Darv_Welk.h"
#include "drivers/common/module_core.h"
#include "platform/devio.h"
#include "platform/testing/env_guard.h"
#include "platform/testing/temp_dir.h"
#include "simulator/sim_bus.h"
#include "usb/tests/support/emulated_usb.h"

namespace tesk::usb::testing {

// Ids of the test cameras: Welk's are those of the shipped table; Tarn and Quor ids are
// made up and named in the data folder's table, as a user would add a camera.
inline constexpr UsbIds kTarnIds{0x7E20, 0x2A10, 0x82, 0x01};
inline constexpr UsbIds kWelkIds{0x7E10, 0x7E12, 0x86, 0x02};
inline constexpr UsbIds kWelk2B1Ids{0x7E10, 0x7E10, 0x86, 0x02};
inline constexpr UsbIds kWelk2B2Ids{0x7E10, 0x7E13, 0x86, 0x02};
inline constexpr UsbIds kQuorIds{0x7E30, 0x2C20, 0x81, 0x02};
inline constexpr const char* kDataTable =
    "# test cameras\n"
    "7e20:2a10 tarn\n"
    "7e30:2c20 quor\n";

using Bitmap = std::vector<uint8_t>;

struct FamilyApi {
  const char* name;  // as darv_hold_camera takes it
  darv::ModuleCore& core;
  CAM_RESULT (*initialize)(int);
  CAM_RESULT (*uninitialize)();
  std::function<CAM_RESULT(int* count, std::vector<std::string>* models)> list;
  // The newest video bitmap (header and bits).
  CAM_RESULT (*bitmap)(DARV_BITMAPINFOHEADER*, uint8_t*);
};
const FamilyApi& Tarn();
const FamilyApi& Welk();
const FamilyApi& Quor();

// Environment of one test, put back as it was when the rig ends.
class UsbRig {
 public:
  // Stretched: the back end's time-outs ten times longer, for tests that stream on a
  // loaded machine; Shipped: those a user gets.
  enum class TimeOuts { Stretched, Shipped };
  explicit UsbRig(TimeOuts timeOuts = TimeOuts::Stretched);
  const std::filesystem::path& DataDir() const { return m_data.path(); }
  // The back ends devio would load in this process now.
  static std::shared_ptr<DeviceIo> SystemIo();

 private:
  tesk::testing::ScopedEnv m_env;  // put back when the rig ends
  tesk::testing::TempDir m_data, m_runtime;
};

// A simulated bus with the camera list, frames at the time scale, a smooth scene with
// no noise and no drift (every frame alike, so two paths give the same bitmaps).
std::shared_ptr<sim::SimulatedBus> GradientBus(const char* list, double timeScale = 0.05);

// One bitmap through the family's library (after Initialize), waiting out time-outs while
// the camera streams.
CAM_RESULT ReadBitmap(const FamilyApi& api, CAM_RESULT (*getter)(DARV_BITMAPINFOHEADER*, uint8_t*),
                      Bitmap* out);

// Index of the first differing byte, or -1.
long FirstDifference(const Bitmap& a, const Bitmap& b);

}  // namespace tesk::usb::testing
