#pragma once
// Colours of black-body radiators for 1000 K to 30,000 K in steps of 100 K, as 8-bit sRGB
// with the largest channel at 255: Planck's law weighted by the CIE 1964 10-degree
// colour-matching functions, converted to linear sRGB, normalised, then encoded with the
// sRGB transfer curve. Computed on demand; a row costs a few hundred exponentials.
#include <array>
#include <cstdint>

namespace tesk::darv {

struct BlackBodyColour {
  uint8_t red = 0, green = 0, blue = 0;
  constexpr bool operator==(const BlackBodyColour&) const = default;
};

constexpr int kBlackBodyRows = 291;  // row t holds 1000 + 100 t kelvin

// Row t of the table (0 <= t < kBlackBodyRows).
BlackBodyColour BlackBodyRow(int t);

// The colour of a radiator at any temperature above 0 K, unrounded (largest channel 1,
// before the transfer curve); what a row is made from.
std::array<double, 3> BlackBodyLinearRgb(double kelvin);

std::array<BlackBodyColour, kBlackBodyRows> MakeBlackBodyTable();

}  // namespace tesk::darv
