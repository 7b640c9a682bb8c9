// Measured values in the user's unit: records a finished measurement makes, the label text it
// may add, and the calibration arithmetic of two-point calibration and lens changes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "annotation/measure_item.h"

namespace tesk {

// Measurement modes of the image view that produce values.
enum MeasureMode : int {
  kModeCalibrate = 10,
  kModeCounting = 101,
  kModeAngle = 102,
  kModePolyline = 103,
  kModeCircle = 104,
  kModeAreaPerimeter = 105,
  kModeCaliper = 106,
  kModePolygon = 107,
};

// The part of the system calibration that converts micrometres into the user's unit.
struct UnitCalibration {
  double micronsPerUnit = 1.0;
  std::string linearUnit = "um";
  std::string squareUnit = "um2";
};

// Micrometres into the user's unit; a unit of zero or fewer micrometres leaves the value as it
// is rather than dividing by it.
double LengthInUnit(double micrometres, double micronsPerUnit);
double AreaInUnit(double squareMicrometres, double micronsPerUnit);

// What a measurement operation returned: for Counting the count, Angle the angle, Polyline total
// and mean, Circle the radius, Area Perimeter and Polygon area and perimeter, Caliper the length.
// Lengths in micrometres, areas in square micrometres.
struct MeasuredValues {
  double first = 0.0;
  double second = 0.0;
};

// The records a mode adds to the document, in the order they are added; none for a mode that
// makes no values. The unit texts are copied now, so later unit changes leave them alone.
std::vector<MEASUREITEMINFO> MeasurementRecords(int mode, const MeasuredValues& measured,
                                                const UnitCalibration& calibration);

// The label options of the measure options.
struct LabelOptions {
  bool generate = true;
  int decimals = 2;
  std::string anglePrefix = "A=", totalPrefix = "T=", meanPrefix = "M=", radiusPrefix = "R=",
              areaPrefix = "S=", diameterPrefix = "D=", perimeterPrefix = "P=", lengthPrefix = "L=";
  bool area = true, perimeter = true, total = true, mean = true, radius = true, diameter = true;
};

// The label text a finished measurement adds as an annotation, or nothing when none is wanted.
// Prefixes and units are the user's own text and are joined to the formatted number, never
// used as a format.
std::optional<std::string> MeasurementLabel(int mode, const MeasuredValues& measured,
                                            const LabelOptions& options,
                                            const UnitCalibration& calibration);

// Two-point calibration: the pixel size (micrometres per pixel) for a known length in the
// dialog's unit spanning `pixelDistance` pixels; nothing when the unit, the known length or
// the distance is not positive, which leaves every calibration as it was.
std::optional<double> CalibratedPixelSize(double knownLength, double micronsPerUnit,
                                          double pixelDistance);

// A lens change from `oldMagnification` to `newMagnification` scales the pixel size by their
// ratio; a magnification that is not positive leaves the pixel size unchanged.
double RescaledPixelSize(double pixelSize, double oldMagnification, double newMagnification);

}  // namespace tesk
