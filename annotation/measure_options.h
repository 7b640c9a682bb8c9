// The values of the measurement option dialogs and the system calibration dialogs, apart
// from their windows: what the dialogs edit, and the conversions of the grid dialog's texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tesk {

// The system calibration as "Magnifications & Units" edits it.
struct ScalerValues {
  double pixelSizeX = 1.0;
  double pixelSizeY = 1.0;
  double magnification = 100.0;
  double micronsPerUnit = 1.0;
  std::string linearUnit = "um";
  std::string squareUnit = "um2";
  bool applyToOpenImages = false;
  bool applyToFieldGroup = false;
};

// The two-point calibration dialog: the known length between the two points and the unit it
// is given in.
struct ScalerTestValues {
  double knownLength = 100.0;
  double magnification = 100.0;
  std::string linearUnit = "um";
  std::string squareUnit = "um2";
  double micronsPerUnit = 1.0;
};

// Line width and text size of the figures in the graphics plane.
struct OverlayValues {
  bool autoZoom = false;
  int lineWidth = 2;
  double textSize = 0.8;
};

inline constexpr double kMinMagnification = 0.01, kMaxMagnification = 20000.0;
inline constexpr int kMinDecimals = 0, kMaxDecimals = 15;
inline constexpr int kMinLineWidth = 1, kMaxLineWidth = 10;
inline constexpr double kMinTextSize = 0.1, kMaxTextSize = 10.0;

// Origin and spacing of the rectangular (0) and circular (1) grid, in image pixels.
struct GridValues {
  static constexpr int32_t kMinSpacing = 2;
  static constexpr int32_t kMaxSpacing = 1 << 20;
  // Origins beyond this lie so far outside any image that no grid line could reach it.
  static constexpr int32_t kMaxOrigin = 1 << 30;
  std::array<int32_t, 2> originX{0, 0};
  std::array<int32_t, 2> originY{0, 0};
  std::array<int32_t, 2> spacing{16, 16};
};

// What the grid dialog shows and returns besides the values.
struct GridDialogState {
  GridValues values;
  int kind = 0;            // the grid to draw: 0 lines, 1 circles
  bool fromMouse = false;  // the values come from a mouse drag: no "Use Mouse"
  bool useMouse = false;   // closed with "Use Mouse"
  int imageWidth = 0, imageHeight = 0;
  double unitsPerPixel = 1.0;  // system pixel size X / micrometres per unit
  std::string unitName = "um";
};

enum GridUnits { kGridPixel = 0, kGridMetric = 1 };

// An edit's text for a value in pixels: a whole number, or in metric units the value times
// unitsPerPixel with six decimals.
std::string GridEditText(int32_t pixels, int units, double unitsPerPixel);

// Which edit a value comes from; the spacing has its own lower bound.
enum class GridField { kOriginX, kOriginY, kSpacing };

// The pixels an edit's text stands for, or nothing when it is not a number or lies outside
// what a grid can take. Metric texts are divided by unitsPerPixel and rounded to the nearest
// pixel; a unitsPerPixel that is not positive cannot convert. A spacing below 2 becomes 2.
std::optional<int32_t> GridValueFromText(const std::string& text, int units, double unitsPerPixel,
                                         GridField field);

}  // namespace tesk
