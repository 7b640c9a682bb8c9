#include "camera/panel_scales.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tesk {

namespace {

// A float-to-int conversion that cannot overflow: the sliders' positions are small, and a
// value beyond them only pins the position at the end.
int Truncate(double v) {
  if (!std::isfinite(v)) return 0;
  if (v >= 1e9) return 1000000000;
  if (v <= -1e9) return -1000000000;
  return static_cast<int>(v);
}

}  // namespace

int ValueToPosition(PanelScale scale, double v) {
  switch (scale) {
    case PanelScale::Exposure: return Truncate(v * 100.0);
    case PanelScale::Gain: return Truncate(v * 16.0);
    case PanelScale::Gamma:
      if (v >= 1.0) return Truncate(200.0 - 100.0 / v);
      return Truncate(v * 100.0);
    case PanelScale::ColourTarn:
      if (v >= 1.0) return Truncate((v - 1.0) * 64.0 + 128.0);
      if (v <= 0.0) return 0;
      return Truncate(127.0 - (1.0 / v - 1.0) * 64.0);
    case PanelScale::Colour: return Truncate(v * 8.0);
    case PanelScale::Saturation: return Truncate(v * 200.0);
    case PanelScale::Contrast: return Truncate(v * 100.0);
  }
  return 0;
}

double PositionToValue(PanelScale scale, int p) {
  switch (scale) {
    case PanelScale::Exposure: return p * 0.01;
    case PanelScale::Gain: return p * 0.0625;
    case PanelScale::Gamma:
      // Position 200 would divide by zero; the slider's range ends below it.
      if (p > 100) return p < 200 ? 100.0 / (200 - p) : 100.0;
      return p * 0.01;
    case PanelScale::ColourTarn:
      if (p >= 128) return (p - 128) / 64.0 + 1.0;
      return 1.0 / ((127 - p) / 64.0 + 1.0);
    case PanelScale::Colour: return p * 0.125;
    case PanelScale::Saturation: return p * 0.005;
    case PanelScale::Contrast: return p * 0.01;
  }
  return 0.0;
}

SliderRange RangeFor(PanelScale scale, double min, double max) {
  switch (scale) {
    case PanelScale::Gamma:
      // Linear up to 1, reciprocal above: the top of the range is 200 - 100 / max.
      return {Truncate(min * 100.0 + 0.5), max > 0.0 ? Truncate(200.0 - 100.0 / max + 0.5) : 0};
    case PanelScale::ColourTarn:
      return {min > 0.0 ? Truncate(127.0 - (1.0 / min - 1.0) * 64.0) : 0, Truncate((max - 1.0) * 64.0 + 128.0)};
    default: return {ValueToPosition(scale, min), ValueToPosition(scale, max)};
  }
}

std::optional<double> ParseTypedNumber(std::string_view text) {
  if (text.empty() || text.size() > 120) return std::nullopt;
  // Only the characters of a plain decimal number: strtod alone would take "nan", "inf"
  // and hexadecimal forms.
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E' || c == ' '))
      return std::nullopt;
  const std::string s(text);
  const char* begin = s.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  if (end == begin || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
  while (*end == ' ') ++end;
  if (*end != '\0') return std::nullopt;
  return v;
}

}  // namespace tesk
