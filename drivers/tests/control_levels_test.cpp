// Contrast and saturation are levels behind float values: every level a getter reports,
// set again, gives that level back, for each family.
#include <gtest/gtest.h>

#include <set>

#include "drivers/tests/darv_test_support.h"

namespace tesk::darv::testing {
namespace {

using Getter = CAM_RESULT (*)(float*, float*, float*);
using Setter = CAM_RESULT (*)(const float*);

struct LevelControl {
  const char* name;
  sim::Family family;
  const char* camera;
  Getter get;
  Setter set;
  int levels;
  int first;  // the level of value 0 on the level scale: -100 for contrast, 1 for saturation
};

const LevelControl kControls[] = {
    {"Tarn contrast", sim::Family::Tarn, "tarn:2a1tq", &Tarn_GetContrast, &Tarn_SetContrast, 201, -100},
    {"Welk contrast", sim::Family::Welk, "welk:2b1tq", &Welk_GetContrast, &Welk_SetContrast, 201, -100},
    {"Quor contrast", sim::Family::Quor, "quor:2c1tq", &Quor_GetContrast, &Quor_SetContrast, 201, -100},
    {"Tarn saturation", sim::Family::Tarn, "tarn:2a1tq", &Tarn_GetSaturation, &Tarn_SetSaturation, 511, 1},
    {"Welk saturation", sim::Family::Welk, "welk:2b1tq", &Welk_GetSaturation, &Welk_SetSaturation, 511, 1},
    {"Quor saturation", sim::Family::Quor, "quor:2c1tq", &Quor_GetSaturation, &Quor_SetSaturation, 8191, 1},
};

float Get(const LevelControl& c) {
  float v = -7;
  EXPECT_EQ(c.get(&v, nullptr, nullptr), CAM_OK);
  return v;
}

TEST(DarvControlLevels, ReportedValueSetAgainKeepsItsLevel) {
  for (const LevelControl& c : kControls) {
    SCOPED_TRACE(c.name);
    Rig rig(FamilyOf(c.family), c.camera);
    ASSERT_EQ(rig.api.initialize(0), CAM_OK);
    const bool contrast = c.first < 0;
    std::set<float> reported;
    for (int level = 0; level < c.levels; ++level) {
      // The middle of each level's step on the value scale reaches that level.
      const float x = contrast ? (c.first + level + (c.first + level < 0 ? -0.5f : 0.5f)) / 100.0f
                               : (level + 0.5f) / (c.levels - 1.0f);
      ASSERT_EQ(c.set(&x), CAM_OK);
      const float v = Get(c);
      ASSERT_EQ(c.set(&v), CAM_OK);
      ASSERT_EQ(Get(c), v) << "level " << level << " reported " << v;
      reported.insert(v);
    }
    EXPECT_EQ(reported.size(), static_cast<size_t>(c.levels));
    // The library keeps the level across openings: leave the neutral one.
    const float neutral = contrast ? 0.0f : 0.5f;
    ASSERT_EQ(c.set(&neutral), CAM_OK);
  }
}

// The value the example came from: 0.29 is a contrast of 29, read back as 0.29.
TEST(DarvControlLevels, ContrastOfTwentyNineReadsBackAsSet) {
  Rig rig(FamilyOf(sim::Family::Welk), "welk:2b2tq");
  ASSERT_EQ(Welk_Initialize(0), CAM_OK);
  const float x = 0.29f;
  ASSERT_EQ(Welk_SetContrast(&x), CAM_OK);
  float v = 0;
  ASSERT_EQ(Welk_GetContrast(&v, nullptr, nullptr), CAM_OK);
  EXPECT_EQ(v, 29 * 0.01f);
  // Between two levels the lower one holds (toward zero for negative values).
  for (const auto& [set, level] : {std::pair{0.2999f, 29}, {-0.2999f, -29}, {0.5399f, 53}}) {
    ASSERT_EQ(Welk_SetContrast(&set), CAM_OK);
    ASSERT_EQ(Welk_GetContrast(&v, nullptr, nullptr), CAM_OK);
    EXPECT_EQ(v, level * 0.01f) << set;
  }
  const float neutral = 0;
  ASSERT_EQ(Welk_SetContrast(&neutral), CAM_OK);
}

}  // namespace
}  // namespace tesk::darv::testing
