// One measured value as the document keeps it, the Measurement pane shows it and the image
// database stores it.
#pragma once

#include <cstdint>
#include <string>

namespace tesk {

// Which measurement produced a value.
enum MeasureToolKind : int32_t {
  kMeasureCounting = 1,
  kMeasureAngle = 2,
  kMeasurePolyline = 3,
  kMeasureCircle3Points = 4,
  kMeasureAreaPerimeter = 5,
  kMeasureCaliper = 6,
  kMeasurePolygon = 7,
};

// Which quantity a value is.
enum MeasureParamId : int32_t {
  kParamCount = 1,
  kParamAngle = 2,
  kParamTotalLength = 3,
  kParamMeanLength = 4,
  kParamRadius = 5,
  kParamArea = 6,
  kParamPerimeter = 7,
  kParamCaliperLength = 8,
  kParamDiameter = 9,
};

struct MEASUREITEMINFO {
  int32_t toolKind = 0;
  int32_t paramID = 0;
  double value = 0.0;
  std::string unit;  // unit text as shown, e.g. "um", "um2", "degree", " "

  friend bool operator==(const MEASUREITEMINFO&, const MEASUREITEMINFO&) = default;
};

}  // namespace tesk
