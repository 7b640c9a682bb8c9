/*
 * Checks how raw measurements become stored records and label text for each measuring mode, and
 * how a pixel size comes from a two-point calibration or is rescaled for a lens change. Lengths
 * are divided by the unit's micrometre count and areas by its square: with 1000 per mm, 3000
 * becomes 3.0 mm and 2e6 becomes 2.0 mm2. A unit of zero or less skips that division but still
 * names the unit.
 */
#include "annotation/measure_values.h"

#include <gtest/gtest.h>

namespace tesk {
namespace {

TEST(MeasureValues, RecordsPerModeInTheirOrderAndUnits) {
  // 1000 micrometres per unit, with names for the linear and the square unit.
  const UnitCalibration mm{1000.0, "mm", "mm2"};
  struct Case {
    int mode;
    MeasuredValues measured;
    std::vector<MEASUREITEMINFO> want;
  };
  // Counting and angle values are passed through unchanged. A circle's single value yields both a
  // radius and twice it as a diameter (250 gives 0.25 and 0.5 mm). Calibrate yields no records at
  // all.
  const Case cases[] = {
      {kModeCounting, {7, 0}, {{1, 1, 7.0, " "}}},
      {kModeAngle, {45.5, 0}, {{2, 2, 45.5, "degree"}}},
      {kModePolyline, {3000, 1500}, {{3, 3, 3.0, "mm"}, {3, 4, 1.5, "mm"}}},
      {kModeCircle, {250, 0}, {{4, 5, 0.25, "mm"}, {4, 9, 0.5, "mm"}}},
      {kModeAreaPerimeter, {2e6, 6000}, {{5, 6, 2.0, "mm2"}, {5, 7, 6.0, "mm"}}},
      {kModePolygon, {2e6, 6000}, {{7, 6, 2.0, "mm2"}, {7, 7, 6.0, "mm"}}},
      {kModeCaliper, {500, 0}, {{6, 8, 0.5, "mm"}}},
      {kModeCalibrate, {500, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(MeasurementRecords(c.mode, c.measured, mm), c.want);
  }
}

// For both 0 and -5 the raw values come back unscaled, yet the records still carry the given unit
// names.
TEST(MeasureValues, UnitOfZeroOrLessKeepsMicrometresButNamesTheUnit) {
  for (double u : {0.0, -5.0}) {
    const auto records = MeasurementRecords(kModeAreaPerimeter, {400, 80}, {u, "mm", "mm2"});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].value, 400.0);
    EXPECT_EQ(records[0].unit, "mm2");
    EXPECT_EQ(records[1].value, 80.0);
    EXPECT_EQ(records[1].unit, "mm");
  }
}

TEST(MeasureValues, LabelsJoinPrefixNumberAndUnit) {
  const UnitCalibration mm{1000.0, "mm", "mm2"};
  LabelOptions o;
  // 100 pixels at 0.5 um per pixel with 1000 um per unit.
  EXPECT_EQ(MeasurementLabel(kModeCaliper, {50, 0}, o, mm), "L=0.05 mm");
  // Angles keep their value and the unit "degree", whatever the calibration.
  EXPECT_EQ(MeasurementLabel(kModeAngle, {30.25, 0}, o, mm), "A=30.25 degree");
  EXPECT_EQ(MeasurementLabel(kModePolyline, {3000, 1500}, o, mm), " T=3.00 mm M=1.50 mm");
  EXPECT_EQ(MeasurementLabel(kModeAreaPerimeter, {2e6, 6000}, o, mm), " S=2.00 mm2 P=6.00 mm");
  EXPECT_EQ(MeasurementLabel(kModeCircle, {250, 0}, o, mm), "R=0.25 mm D=0.50 mm");
  EXPECT_EQ(MeasurementLabel(kModeCounting, {3, 0}, o, mm), std::nullopt);

  // With decimals at 0, values are rounded: a mean of 1600 gives 1.6 mm and shows as 2, and a
  // circle of 300 gives a diameter of 0.6 and shows as 1. The separating spaces of the parts
  // switched off remain.
  o.total = false;
  o.area = false;
  o.radius = false;
  o.decimals = 0;
  EXPECT_EQ(MeasurementLabel(kModePolyline, {3000, 1600}, o, mm), "  M=2 mm");
  EXPECT_EQ(MeasurementLabel(kModePolygon, {2e6, 6000}, o, mm), "  P=6 mm");
  EXPECT_EQ(MeasurementLabel(kModeCircle, {300, 0}, o, mm), "D=1 mm");

  // With every part of a mode switched off, that mode yields no label at all.
  o.mean = false;
  o.perimeter = false;
  o.diameter = false;
  EXPECT_EQ(MeasurementLabel(kModePolyline, {3000, 1500}, o, mm), std::nullopt);
  EXPECT_EQ(MeasurementLabel(kModePolygon, {2e6, 6000}, o, mm), std::nullopt);
  EXPECT_EQ(MeasurementLabel(kModeCircle, {250, 0}, o, mm), std::nullopt);

  LabelOptions off;
  off.generate = false;
  EXPECT_EQ(MeasurementLabel(kModeCaliper, {50, 0}, off, mm), std::nullopt);
}

TEST(MeasureValues, UserTextInLabelsIsNeverAFormat) {
  LabelOptions o;
  o.lengthPrefix = "%s%n%d=";
  o.decimals = 99;  // out of range: the widest the options allow
  // The prefix and unit are copied through as plain text, and decimals of 99 are held to 15
  // places.
  const auto label = MeasurementLabel(kModeCaliper, {1.5, 0}, o, {1.0, "%x", "%x2"});
  EXPECT_EQ(label, "%s%n%d=1.500000000000000 %x");
}

TEST(MeasureValues, TwoPointCalibrationAndLensChange) {
  // 100 um known length in a unit of 1 um over 200 pixels: 0.5 um per pixel.
  EXPECT_EQ(CalibratedPixelSize(100, 1, 200), 0.5);
  // 0.1 mm over 200 pixels.
  EXPECT_EQ(CalibratedPixelSize(0.1, 1000, 200), 0.5);
  EXPECT_EQ(CalibratedPixelSize(100, 0, 200), std::nullopt);
  EXPECT_EQ(CalibratedPixelSize(100, 1, 0), std::nullopt);
  // A known length that is not positive would make every later measurement 0 or negative.
  EXPECT_EQ(CalibratedPixelSize(0, 1000, 200), std::nullopt);
  EXPECT_EQ(CalibratedPixelSize(-5, 1000, 200), std::nullopt);
  // 1e300 × 1e300 overflows a double, so no size is given.
  EXPECT_EQ(CalibratedPixelSize(1e300, 1e300, 1), std::nullopt);

  // The old size is scaled by the second argument over the third, 0.8 × 100 / 200 = 0.4. A zero
  // second argument leaves it unchanged.
  EXPECT_EQ(RescaledPixelSize(0.8, 100, 200), 0.4);
  EXPECT_EQ(RescaledPixelSize(0.8, 200, 100), 1.6);
  EXPECT_EQ(RescaledPixelSize(0.8, 0, 100), 0.8);
}

}  // namespace
}  // namespace tesk
