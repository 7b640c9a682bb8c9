// Slider positions and values of the camera panels, and typed numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "camera/panel_scales.h"

namespace tesk {
namespace {

// Each case pins one scale's value-to-position conversion. The linear scales multiply by a fixed
// factor: Exposure 37.0 × 100 = 3700, Gain 1.5 × 16 = 24, Colour 2.75 × 8 = 22, Saturation 0.5 ×
// 200 = 100, Contrast −0.25 × 100 = −25.
TEST(PanelScales, ValueToPosition) {
  struct Case {
    PanelScale scale;
    double value;
    int position;
  };
  // ColourTarn puts 1.0 at 128, with 64 positions per unit above it, so 2.0 gives 192. Exposure
  // 1e300 would be 1e302 positions, so it must clamp to 1000000000 instead of wrapping the int.
  const Case cases[] = {
      {PanelScale::Exposure, 37.0, 3700},    {PanelScale::Exposure, 40.0, 4000},
      {PanelScale::Gain, 1.5, 24},           {PanelScale::Gamma, 2.0, 150},
      {PanelScale::Gamma, 10.0, 190},        {PanelScale::Gamma, 0.5, 50},
      {PanelScale::ColourTarn, 1.0, 128},    {PanelScale::ColourTarn, 0.5, 63},
      {PanelScale::ColourTarn, 2.0, 192},    {PanelScale::Colour, 2.75, 22},
      {PanelScale::Saturation, 0.5, 100},    {PanelScale::Contrast, -0.25, -25},
      // Values no slider holds pin at the end instead of overflowing.
      {PanelScale::Exposure, 1e300, 1000000000}, {PanelScale::ColourTarn, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.scale)) + " value " + std::to_string(c.value));
    EXPECT_EQ(ValueToPosition(c.scale, c.value), c.position);
  }
}

// Within 1e-9, each position maps back to the value it was made from. Gamma's cases fit p/100
// below 100 and 1/(2 − p/100) above: 150 gives 1/0.5 = 2 and 190 gives 1/0.1 = 10. At 200 that
// denominator reaches zero, which is why the finiteness check follows.
TEST(PanelScales, PositionToValue) {
  struct Case {
    PanelScale scale;
    int position;
    double value;
  };
  const Case cases[] = {
      {PanelScale::Exposure, 3700, 37.0},  {PanelScale::Gain, 24, 1.5},
      {PanelScale::Gamma, 50, 0.5},        {PanelScale::Gamma, 150, 2.0},
      {PanelScale::Gamma, 190, 10.0},      {PanelScale::ColourTarn, 128, 1.0},
      {PanelScale::ColourTarn, 255, 2.984375}, {PanelScale::ColourTarn, 0, 1.0 / (127.0 / 64.0 + 1.0)},
      {PanelScale::Colour, 22, 2.75},      {PanelScale::Saturation, 100, 0.5},
      {PanelScale::Contrast, -25, -0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.scale)) + " position " + std::to_string(c.position));
    EXPECT_NEAR(PositionToValue(c.scale, c.position), c.value, 1e-9);
  }
  // The reciprocal half never divides by zero.
  EXPECT_TRUE(std::isfinite(PositionToValue(PanelScale::Gamma, 200)));
}

TEST(PanelScales, RangesFromTheCameraLimits) {
  EXPECT_EQ(RangeFor(PanelScale::Exposure, 0.1, 1000.0), (SliderRange{10, 100000}));
  EXPECT_EQ(RangeFor(PanelScale::Gamma, 0.01, 100.0), (SliderRange{1, 199}));
  EXPECT_EQ(RangeFor(PanelScale::ColourTarn, 0.25, 4.0), (SliderRange{-65, 320}));
  EXPECT_EQ(RangeFor(PanelScale::Colour, 0.25, 4.0), (SliderRange{2, 32}));
  EXPECT_EQ(RangeFor(PanelScale::Saturation, 0.0, 1.0), (SliderRange{0, 200}));
}

// A plain decimal is accepted, with an optional sign, leading space and exponent. Hex, a decimal
// comma, trailing letters, a lone sign, NaN, infinities and values beyond double's range are
// refused.
TEST(PanelScales, TypedNumbersThatAreNoNumberAreRefused) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"2.0", 2.0}, {"-30", -30.0}, {" 1.5", 1.5}, {"1e3", 1000.0},
      {"", std::nullopt}, {"nan", std::nullopt}, {"NaN", std::nullopt}, {"inf", std::nullopt},
      {"-infinity", std::nullopt}, {"1e999", std::nullopt}, {"0x10", std::nullopt},
      {"12abc", std::nullopt}, {"-", std::nullopt}, {"1,5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseTypedNumber(c.text), c.value);
  }
  // 121 ones would be a finite double of about 1.1e120, so overflow is not what refuses this text.
  EXPECT_EQ(ParseTypedNumber(std::string(121, '1')), std::nullopt);
}

}  // namespace
}  // namespace tesk
