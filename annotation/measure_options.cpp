#include "annotation/measure_options.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace tesk {

namespace {

// Decimal text is read and written the same way whatever the user's locale, so that a value
// shown in one session reads back in another.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return s;
}

template <typename T>
std::optional<T> Parse(std::string_view s) {
  s = Trimmed(s);
  T value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::string GridEditText(int32_t pixels, int units, double unitsPerPixel) {
  char text[64];
  if (units != kGridMetric) {
    const auto r = std::to_chars(text, text + sizeof text, pixels);
    return std::string(text, r.ptr);
  }
  const double value = double(pixels) * unitsPerPixel;
  const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) return "0.000000";
  return std::string(text, r.ptr);
}

std::optional<int32_t> GridValueFromText(const std::string& text, int units, double unitsPerPixel,
                                         GridField field) {
  double pixels = 0.0;
  if (units != kGridMetric) {
    const auto whole = Parse<int64_t>(text);
    if (!whole) return std::nullopt;
    pixels = double(*whole);
  } else {
    const auto value = Parse<double>(text);
    if (!value || !std::isfinite(*value) || !(unitsPerPixel > 0.0) || !std::isfinite(unitsPerPixel))
      return std::nullopt;
    // The nearest pixel: a value shown with six decimals reads back as the pixel it came from.
    pixels = std::round(*value / unitsPerPixel);
    if (!std::isfinite(pixels)) return std::nullopt;
  }
  if (field == GridField::kSpacing) {
    if (pixels > GridValues::kMaxSpacing) return std::nullopt;
    return pixels < GridValues::kMinSpacing ? GridValues::kMinSpacing : int32_t(pixels);
  }
  if (std::fabs(pixels) > GridValues::kMaxOrigin) return std::nullopt;
  return int32_t(pixels);
}

}  // namespace tesk
