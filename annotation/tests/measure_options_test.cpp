// The grid dialog's texts: shown in pixels or in the user's unit, read back with range checks.
#include "annotation/measure_options.h"

#include <gtest/gtest.h>

#include <limits>

namespace tesk {
namespace {

TEST(GridText, ShownInPixelsOrInTheUserUnit) {
  EXPECT_EQ(GridEditText(100, kGridPixel, 0.5), "100");
  EXPECT_EQ(GridEditText(-7, kGridPixel, 0.5), "-7");
  EXPECT_EQ(GridEditText(100, kGridMetric, 0.5), "50.000000");
  EXPECT_EQ(GridEditText(3, kGridMetric, 1.0 / 3.0), "1.000000");
}

TEST(GridText, ReadBackWithRangeChecks) {
  struct Case {
    const char* text;
    int units;
    double unitsPerPixel;
    GridField field;
    std::optional<int32_t> pixels;
  };
  const auto X = GridField::kOriginX, S = GridField::kSpacing;
  const Case cases[] = {
      {"25", kGridMetric, 0.5, GridField::kOriginY, 50},
      {" 25.9 ", kGridMetric, 1.0, X, 26},  // the nearest pixel
      {"25.4", kGridMetric, 1.0, X, 25},
      {"-25.9", kGridMetric, 1.0, X, -26},
      {"0.300000", kGridMetric, 0.1, X, 3},  // as 3 pixels are shown at 0.1: 0.3 / 0.1 lies just below 3
      {"+12", kGridPixel, 1.0, X, 12},
      {"12.5", kGridPixel, 1.0, X, std::nullopt},  // pixels are whole numbers
      {"", kGridPixel, 1.0, X, std::nullopt},
      {"abc", kGridMetric, 1.0, X, std::nullopt},
      {"1e400", kGridMetric, 1.0, X, std::nullopt},
      {"nan", kGridMetric, 1.0, X, std::nullopt},
      {"10", kGridMetric, 0.0, X, std::nullopt},  // no unit to divide by
      {"10", kGridMetric, -1.0, X, std::nullopt},
      {"1e-300", kGridMetric, 1e-300, X, 1},
      {"99999999999", kGridPixel, 1.0, X, std::nullopt},
      {"1", kGridPixel, 1.0, S, 2},  // below 2 becomes 2
      {"-5", kGridPixel, 1.0, S, 2},
      {"0.1", kGridMetric, 0.1, S, 2},
      {"2000000", kGridPixel, 1.0, S, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GridValueFromText(c.text, c.units, c.unitsPerPixel, c.field), c.pixels);
  }
}

// A value shown in the user's unit reads back as the pixel it was shown for.
TEST(GridText, ShownValuesReadBackUnchanged) {
  for (const double unitsPerPixel : {0.1, 0.3, 1.0 / 3.0, 0.7, 2.5, 1e-5}) {
    for (int32_t pixels = -300; pixels <= 300; ++pixels) {
      const std::string text = GridEditText(pixels, kGridMetric, unitsPerPixel);
      ASSERT_EQ(GridValueFromText(text, kGridMetric, unitsPerPixel, GridField::kOriginX), pixels)
          << text << " at " << unitsPerPixel;
    }
  }
}

}  // namespace
}  // namespace tesk
