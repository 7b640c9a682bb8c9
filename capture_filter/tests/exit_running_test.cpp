// A capture application that returns from main with a family's filter running (never
// stopped, never released): the server stops the worker and closes the camera, and the
// process ends normally.
#include <gtest/gtest.h>

#include <string>

#include "platform/testing/test_process.h"

namespace tesk::vandrel {
namespace {

class VandrelHostExit : public ::testing::TestWithParam<const char*> {};

TEST_P(VandrelHostExit, EndsNormallyWithTheFilterRunning) {
  const auto r = tesk::testing::RunProcess({VANDREL_EXIT_RUNNING, VANDREL_SO, GetParam()},
                                           {{"TESK_CAMERAS", "tarn:2a1tq,welk:2b3tq,quor:2c2tq"}});
  EXPECT_TRUE(r.exited) << "ended by signal " << r.signal << "\n" << r.output;
  EXPECT_EQ(r.status, 0) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Families, VandrelHostExit, ::testing::Values("Tarn", "Welk", "Quor"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tesk::vandrel
