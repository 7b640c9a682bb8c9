// A host that ends, or unloads a driver library, with its camera streaming: the library
// stops the acquisition and lets the camera go, and the process ends as the host meant it to
// (not by an abort from a running acquisition thread's destruction).
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "platform/testing/test_process.h"

namespace tesk::darv::testing {
namespace {

struct Library {
  const char* prefix;
  const char* path;
};

class DarvExitWithCamera : public ::testing::TestWithParam<std::tuple<Library, const char*>> {};

TEST_P(DarvExitWithCamera, StopsTheAcquisitionAndEndsNormally) {
  const auto& [library, mode] = GetParam();
  const auto r = tesk::testing::RunProcess({DARV_EXIT_WITH_CAMERA, library.path, library.prefix, mode},
                                           {{"TESK_CAMERAS", "tarn:2a1tq,welk:2b3tq,quor:2c2tq"}});
  EXPECT_TRUE(r.exited) << "ended by signal " << r.signal << "\n" << r.output;
  EXPECT_EQ(r.status, 0) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Families, DarvExitWithCamera,
    ::testing::Combine(::testing::Values(Library{"Tarn", DARV_Tarn_SO}, Library{"Welk", DARV_Welk_SO},
                                         Library{"Quor", DARV_Quor_SO}),
                       ::testing::Values("return", "unload")),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).prefix) + "_" + std::get<1>(info.param);
    });

}  // namespace
}  // namespace tesk::darv::testing
