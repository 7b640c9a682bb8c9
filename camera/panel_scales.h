#pragma once
// Slider positions of the camera panels and the values they stand for, and the reading of
// a typed number. The panels keep integer slider positions; these tables turn them into
// the values the camera's setters take and back.
#include <optional>
#include <string_view>

namespace tesk {

enum class PanelScale { Exposure, Gain, Gamma, ColourTarn, Colour, Saturation, Contrast };

// The position a value stands at (truncated as the sliders are integers).
int ValueToPosition(PanelScale scale, double value);
double PositionToValue(PanelScale scale, int position);

// Colour gains: the Tarn family centres gain 1.0 at 128; the others are linear.
inline PanelScale ColourScale(bool tarn) { return tarn ? PanelScale::ColourTarn : PanelScale::Colour; }

// Slider range of a parameter from its minimum and maximum.
struct SliderRange {
  int min = 0;
  int max = 0;
  bool operator==(const SliderRange&) const = default;
};
SliderRange RangeFor(PanelScale scale, double min, double max);

// A number the user typed into a value edit: at most 120 characters, a finite decimal
// number and nothing else. Text such as "nan", "inf", "1e999" or "12abc" gives nothing, so
// it never reaches a camera setter.
std::optional<double> ParseTypedNumber(std::string_view text);

}  // namespace tesk
