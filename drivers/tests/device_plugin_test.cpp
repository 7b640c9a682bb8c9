// The simulated cameras reach a library only as a back end loaded at run time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/device_plugins.h"
#include "platform/testing/env_guard.h"
#include "simulator/camera_list.h"

namespace tesk {
namespace {

// Sets an environment variable for the test and restores it after.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) {
    if (value)
      m_env.Set(name, value);
    else
      m_env.Unset(name);
  }

 private:
  testing::ScopedEnv m_env;
};

TEST(DevicePlugin, SimulatorLoadsOnlyWhileCamerasAreNamed) {
  ScopedVariable plugin(kSimulatorPluginVariable, DARV_SIMULATOR_PLUGIN);
  {
    // Without TESK_CAMERAS the real cameras' back end is the one looked for.
    ScopedVariable cameras("TESK_CAMERAS", nullptr);
    ScopedVariable usb(kUsbPluginVariable, "/nonexistent/libtesk_usb_cameras.so");
    EXPECT_TRUE(LoadDeviceBackEnds().empty());
  }
  ScopedVariable cameras("TESK_CAMERAS", "tarn:2a1tq,welk:2b3tq,welk:2b1tq");
  auto backEnds = LoadDeviceBackEnds();
  ASSERT_EQ(backEnds.size(), 1u);
  // Through the table: interfaces in list order, devices that open and answer.
  const auto paths = backEnds[0]->InterfacePaths(sim::kTransferStyleInterface);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_NE(paths[0], paths[1]);
  EXPECT_TRUE(backEnds[0]->InterfacePaths(DeviceGuid{}).empty());
  DeviceIo io;
  io.AddBackEnd(backEnds[0]);
  const DeviceIo::Handle h = io.Open("\\\\.\\Tarn00-0");
  ASSERT_NE(h, DeviceIo::kInvalidHandle);
  EXPECT_EQ(io.Open("\\\\.\\Tarn00-1"), DeviceIo::kInvalidHandle);
  // A malformed request fails and nothing is written back.
  uint8_t in[3] = {}, out[8] = {};
  uint32_t returned = 99;
  EXPECT_FALSE(io.Ioctl(h, kIoctlVendorRequest, in, sizeof in, out, sizeof out, &returned));
  EXPECT_EQ(returned, 0u);
  EXPECT_TRUE(io.Close(h));
  // Every load makes a bus of its own.
  auto again = LoadDeviceBackEnds();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0].get(), backEnds[0].get());
}

TEST(DevicePlugin, MissingOrForeignBackEndLeavesNoCameras) {
  ScopedVariable cameras("TESK_CAMERAS", "tarn:2a1tq");
  for (const char* path : {"/nonexistent/libtesk_simulated_cameras.so", DARV_Tarn_SO}) {
    SCOPED_TRACE(path);
    ScopedVariable plugin(kSimulatorPluginVariable, path);
    EXPECT_TRUE(LoadDeviceBackEnds().empty());
    std::string error;
    EXPECT_EQ(LoadDevicePlugin(path, &error), nullptr);
    EXPECT_FALSE(error.empty());
  }
}

TEST(DevicePlugin, FoundBesideTheLibraryOrProgram) {
  ScopedVariable plugin(kSimulatorPluginVariable, nullptr);
  const auto candidates = SimulatorPluginCandidates();
  ASSERT_FALSE(candidates.empty());
  // This program sits beside the driver libraries and the back end.
  EXPECT_EQ(candidates.front(), DARV_SIMULATOR_PLUGIN);
  ScopedVariable named(kSimulatorPluginVariable, "/elsewhere/back_end.so");
  EXPECT_EQ(SimulatorPluginCandidates(), std::vector<std::string>{"/elsewhere/back_end.so"});
}

}  // namespace
}  // namespace tesk
