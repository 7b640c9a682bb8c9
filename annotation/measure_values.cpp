/*
 * Converts measured micrometre values into the user's unit, turns them into document records and
 * label text, and computes pixel sizes for calibration and lens changes. MeasurementRecords and
 * MeasurementLabel both convert through LengthInUnit and AreaInUnit with the same calibration, so
 * a label shows the same numbers as its records. The helpers in the unnamed namespace only build
 * label text and never use the user's prefixes or units as a format.
 */
#include "annotation/measure_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tesk {

double LengthInUnit(double micrometres, double micronsPerUnit) {
  return micronsPerUnit > 0.0 ? micrometres / micronsPerUnit : micrometres;
}

double AreaInUnit(double squareMicrometres, double micronsPerUnit) {
  // Area divides by the square of the unit: with 2 micrometres per unit, 100 square micrometres
  // become 25.
  return micronsPerUnit > 0.0 ? squareMicrometres / (micronsPerUnit * micronsPerUnit)
                              : squareMicrometres;
}

std::vector<MEASUREITEMINFO> MeasurementRecords(int mode, const MeasuredValues& m,
                                                const UnitCalibration& c) {
  const double u = c.micronsPerUnit;
  switch (mode) {
    case kModeCounting:
      return {{kMeasureCounting, kParamCount, m.first, " "}};
    case kModeAngle:
      return {{kMeasureAngle, kParamAngle, m.first, "degree"}};
    case kModePolyline:
      return {{kMeasurePolyline, kParamTotalLength, LengthInUnit(m.first, u), c.linearUnit},
              {kMeasurePolyline, kParamMeanLength, LengthInUnit(m.second, u), c.linearUnit}};
    case kModeCircle: {
      // The diameter is derived from the converted radius, not measured: a radius of 3 micrometres
      // at 1 micrometre per unit gives 3 and 6.
      const double radius = LengthInUnit(m.first, u);
      return {{kMeasureCircle3Points, kParamRadius, radius, c.linearUnit},
              {kMeasureCircle3Points, kParamDiameter, 2.0 * radius, c.linearUnit}};
    }
    case kModeAreaPerimeter:
    case kModePolygon: {
      // Both modes produce the same two records, area then perimeter, and differ only in the tool
      // kind they carry.
      const int32_t tool = mode == kModePolygon ? kMeasurePolygon : kMeasureAreaPerimeter;
      return {{tool, kParamArea, AreaInUnit(m.first, u), c.squareUnit},
              {tool, kParamPerimeter, LengthInUnit(m.second, u), c.linearUnit}};
    }
    case kModeCaliper:
      return {{kMeasureCaliper, kParamCaliperLength, LengthInUnit(m.first, u), c.linearUnit}};
    // Calibrate and any other mode not listed add no records.
    default:
      return {};
  }
}

namespace {

// The number with the options' decimal places, as "%.<d>f" prints it; the decimals are the
// only thing that shapes the format.
std::string Number(double value, int decimals) {
  // Precision is clamped to 0..15 before it reaches the format, so an out-of-range decimals value
  // cannot ask snprintf for more.
  const int d = std::clamp(decimals, 0, 15);
  char text[512];
  const int n = std::snprintf(text, sizeof text, "%.*f", d, value);
  if (n < 0) return {};
  // A huge value printed in fixed notation can exceed 512 characters; snprintf then reports the
  // full length, the text is printed again into a buffer of that length plus the terminator, and
  // resize drops the terminator.
  if (static_cast<size_t>(n) < sizeof text) return std::string(text, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), "%.*f", d, value);
  big.resize(static_cast<size_t>(n));
  return big;
}

std::string Term(const std::string& prefix, double value, int decimals, const std::string& unit) {
  std::string term = prefix;
  term.append(Number(value, decimals)).append(" ").append(unit);
  return term;
}

// A labelled part of a two-value label: " " + term when wanted, otherwise a single blank.
std::string Part(bool wanted, const std::string& prefix, double value, int decimals,
                 const std::string& unit) {
  // Each part starts with the blank, so two wanted parts give " T=1.00 um M=0.50 um", and an
  // unwanted one leaves only its blank.
  std::string part(" ");
  if (wanted) part.append(Term(prefix, value, decimals, unit));
  return part;
}

}  // namespace

std::optional<std::string> MeasurementLabel(int mode, const MeasuredValues& m,
                                            const LabelOptions& o, const UnitCalibration& c) {
  if (!o.generate) return std::nullopt;
  const double u = c.micronsPerUnit;
  const int d = o.decimals;
  switch (mode) {
    case kModeAngle:
      return Term(o.anglePrefix, m.first, d, "degree");
    case kModeCaliper:
      return Term(o.lengthPrefix, LengthInUnit(m.first, u), d, c.linearUnit);
    case kModePolyline:
      // With neither value wanted no label is made, rather than a text of two blanks.
      if (!o.total && !o.mean) return std::nullopt;
      return Part(o.total, o.totalPrefix, LengthInUnit(m.first, u), d, c.linearUnit) +
             Part(o.mean, o.meanPrefix, LengthInUnit(m.second, u), d, c.linearUnit);
    case kModeAreaPerimeter:
    case kModePolygon:
      if (!o.area && !o.perimeter) return std::nullopt;
      return Part(o.area, o.areaPrefix, AreaInUnit(m.first, u), d, c.squareUnit) +
             Part(o.perimeter, o.perimeterPrefix, LengthInUnit(m.second, u), d, c.linearUnit);
    case kModeCircle: {
      if (!o.radius && !o.diameter) return std::nullopt;
      const double radius = LengthInUnit(m.first, u);
      std::string label;
      if (o.radius) label = Term(o.radiusPrefix, radius, d, c.linearUnit);
      if (o.diameter) {
        // Unlike the two-part labels, the circle label puts a blank only between its terms, e.g.
        // "R=3.00 um D=6.00 um", with none in front.
        if (!label.empty()) label += " ";
        label += Term(o.diameterPrefix, 2.0 * radius, d, c.linearUnit);
      }
      return label;
    }
    default:
      return std::nullopt;
  }
}

std::optional<double> CalibratedPixelSize(double knownLength, double micronsPerUnit,
                                          double pixelDistance) {
  // The negated comparisons also reject NaN, which fails every > test.
  if (!(micronsPerUnit > 0.0) || !(pixelDistance > 0.0) || !(knownLength > 0.0)) return std::nullopt;
  // A pixel size of zero or one that overflows would turn every later measurement into 0 or
  // infinity.
  const double size = knownLength * micronsPerUnit / pixelDistance;
  if (!(size > 0.0) || !std::isfinite(size)) return std::nullopt;
  return size;
}

double RescaledPixelSize(double pixelSize, double oldMagnification, double newMagnification) {
  if (!(oldMagnification > 0.0) || !(newMagnification > 0.0)) return pixelSize;
  // Pixel size scales inversely with magnification: 0.5 micrometres at 10 becomes 0.25 at 20.
  return pixelSize * (oldMagnification / newMagnification);
}

}  // namespace tesk
