// Back ends and hosts of different builds load each other: the table's size, not its
// version, says which entries a back end has.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/device_plugins.h"

namespace tesk {
namespace {

struct Build {
  const char* what;
  const char* path;
  size_t cameras;  // what the survey reports
};

// A back end from before the survey reports none (its table ends before it, and what lies
// behind would crash a host that read on); one from a later build, with an entry more than
// this host knows, reports its camera.
TEST(DevicePlugins, BackEndsOfOtherBuildsLoadAndWork) {
  for (const Build& b : {Build{"older table", OLDER_TABLE_PLUGIN, 0},
                         Build{"larger table", LARGER_TABLE_PLUGIN, 1}}) {
    SCOPED_TRACE(b.what);
    std::string error;
    auto backEnd = LoadDevicePlugin(b.path, &error);
    ASSERT_NE(backEnd, nullptr) << error;
    EXPECT_EQ(backEnd->InterfacePaths(DeviceGuid{}), std::vector<std::string>{"\\\\.\\Echo0"});
    DeviceIo io;
    io.AddBackEnd(backEnd);
    const DeviceIo::Handle h = io.Open("\\\\.\\Echo0");
    ASSERT_NE(h, DeviceIo::kInvalidHandle);
    const uint8_t in[4] = {1, 2, 3, 4};
    uint8_t out[4] = {};
    uint32_t returned = 0;
    EXPECT_TRUE(io.Ioctl(h, kIoctlVendorRequest, in, sizeof in, out, sizeof out, &returned));
    EXPECT_EQ(returned, sizeof out);
    EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
    EXPECT_TRUE(io.Close(h));
    const auto cameras = backEnd->Survey();
    ASSERT_EQ(cameras.size(), b.cameras);
    if (b.cameras) {
      EXPECT_EQ(cameras[0].family, "tarn");
      EXPECT_EQ(cameras[0].state, CameraAccess::State::Opens);
    }
  }
}

}  // namespace
}  // namespace tesk
