// A host that returns from main with a family's source enabled, or after closing it, with
// and without its dialog: the process ends normally and the source has saved its camera
// settings. A host without Qt of its own gets the source's window thread, which must last
// until the toolkit's cleanup at exit has run (the host checks it, see show_source).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "platform/testing/test_process.h"

namespace tesk::twain::testing {
namespace {

struct Family {
  const char* name;
  const char* cameras;
};

class TwainHostExit
    : public ::testing::TestWithParam<std::tuple<Family, const char*, const char*>> {};

TEST_P(TwainHostExit, EndsNormallyAndSavesItsSettings) {
  const auto& [family, ui, ending] = GetParam();
  tesk::testing::TempDir data;
  std::vector<std::string> host = {TESK_TWAIN_SHOW_SOURCE, TESK_TWAIN_DSM_SO, family.name, "0"};
  if (std::string(ending) == "enabled") host.push_back("leave");
  if (std::string(ui) == "noui") host.push_back("noui");
  const auto r = tesk::testing::RunProcess(host,
                                           {{"TESK_CAMERAS", family.cameras},
                                            {"TESK_DATA_DIR", data.path().string()},
                                            {"TESK_TWAIN_DS_DIR", TESK_TWAIN_FAMILY_DIR},
                                            {"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_TRUE(r.exited) << "ended by signal " << r.signal << "\n" << r.output;
  EXPECT_EQ(r.status, 0) << r.output;
  const auto settings = data.path() / "TWAIN_32" / (std::string(family.name) + ".ls");
  std::error_code ec;
  EXPECT_GT(std::filesystem::file_size(settings, ec), 0u) << settings;
}

INSTANTIATE_TEST_SUITE_P(Families, TwainHostExit,
                         ::testing::Combine(::testing::Values(Family{"Welk", "welk:2b3tq"},
                                                              Family{"Tarn", "tarn:2a1tq"},
                                                              Family{"Quor", "quor:2c2tq"}),
                                            ::testing::Values("dialog", "noui"),
                                            ::testing::Values("enabled", "closed")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param) + "_" + std::get<2>(info.param);
                         });

}  // namespace
}  // namespace tesk::twain::testing
