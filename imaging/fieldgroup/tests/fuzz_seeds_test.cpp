// The committed fuzz seeds are the golden files of the tests, so that the fuzzers start from
// files the readers accept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fov_golden.h"
#include "imaging/fieldgroup/channel_combine.h"

namespace tesk {

namespace {

std::vector<uint8_t> Seed(const char* relative) {
  std::ifstream in(std::filesystem::path(TESK_SOURCE_DIR) / "imaging/fieldgroup/fuzz/corpus" / relative,
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FuzzSeeds, MatchTheGoldenFiles) {
  // The reader's seeds start with the number of images the store holds before the file.
  auto ab = fovgolden::FovAB(0x11223344, -5);
  ab.insert(ab.begin(), 0);
  EXPECT_EQ(Seed("fov_reader/golden_ab.fov"), ab);
  ab[0] = 7;
  EXPECT_EQ(Seed("fov_reader/golden_ab_one_slot_left.fov"), ab);
  EXPECT_EQ(Seed("ccl_reader/default.CCL"), tesk::CclBytes(tesk::CombineCurve{}));
}

}  // namespace

}  // namespace tesk
