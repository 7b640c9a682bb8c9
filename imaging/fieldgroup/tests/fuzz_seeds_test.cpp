// The committed fuzz seeds are the golden files of the tests, so that the fuzzers start from
// files the readers accept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fov_golden.h"
#include "imaging/fieldgroup/channel_combine.h"

namespace {

std::vector<uint8_t> Seed(const char* relative) {
  std::ifstream in(std::filesystem::path(TESK_SOURCE_DIR) / "imaging/fieldgroup/fuzz/corpus" / relative,
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FuzzSeeds, MatchTheGoldenFiles) {
  EXPECT_EQ(Seed("fov_reader/golden_ab.fov"), fovgolden::FovAB(0x11223344, -5));
  EXPECT_EQ(Seed("ccl_reader/default.CCL"), tesk::CclBytes(tesk::CombineCurve{}));
}

}  // namespace
