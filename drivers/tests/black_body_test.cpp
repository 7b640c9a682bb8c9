// The black-body colour table made from Planck's law and the 10-degree observer.
#include "drivers/common/black_body.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tesk::darv {
namespace {

TEST(DarvBlackBody, PublishedRows) {
  const auto table = MakeBlackBodyTable();
  const struct {
    int kelvin;
    BlackBodyColour colour;
  } rows[] = {
      {2000, {255, 137, 18}}, {3000, {255, 180, 107}}, {5000, {255, 228, 206}},
      {6500, {255, 249, 253}}, {8000, {227, 233, 255}},
  };
  for (const auto& r : rows) {
    const BlackBodyColour c = table[(r.kelvin - 1000) / 100];
    EXPECT_EQ(c, r.colour) << r.kelvin << " K: " << int(c.red) << ", " << int(c.green) << ", " << int(c.blue);
  }
}

TEST(DarvBlackBody, RowsRunFromRedToBlueWithTheLargestChannelAt255) {
  const auto table = MakeBlackBodyTable();
  ASSERT_EQ(table.size(), 291u);
  for (int t = 0; t < kBlackBodyRows; ++t) {
    const BlackBodyColour c = table[t];
    EXPECT_EQ(std::max({c.red, c.green, c.blue}), 255) << t;
    if (t > 0) {
      // Hotter is never redder nor less blue.
      EXPECT_LE(c.red, table[t - 1].red) << t;
      EXPECT_GE(c.blue, table[t - 1].blue) << t;
    }
  }
  EXPECT_EQ(table.front().blue, 0);  // 1000 K lies outside the gamut on the blue side
  EXPECT_EQ(table.front().red, 255);
  EXPECT_EQ(table.back().blue, 255);
  EXPECT_LT(table.back().red, 170);
}

}  // namespace
}  // namespace tesk::darv
