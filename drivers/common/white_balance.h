#pragma once
// The colour temperature setting and the one-shot white balance: from the channel means
// of a raw frame region to new red and blue gains that render a neutral object in the
// colour of a black body at the chosen temperature (neutral while the temperature is 0).
#include "drivers/Darv_Common.h"
#include "drivers/common/histogram.h"

namespace tesk::darv {

constexpr int kKelvinMin = 3000;
constexpr int kKelvinMax = 9000;

// SetKelvin: 3000..9000 is stored truncated, a value whose integer part is 0 stores 0
// (off); anything else, NaN and infinities included, is CAM_E_OUT_OF_RANGE and leaves
// *stored alone.
CAM_RESULT KelvinFromSetter(float value, int* stored);

// Target colour (red, green, blue) of the balance for a stored temperature: (1, 1, 1)
// for 0; otherwise the 8-bit colour of the table row for kelvin - 1000, interpolated
// between neighbouring rows for temperatures between them.
struct TargetColour {
  int red = 1, green = 1, blue = 1;
};
TargetColour WhiteBalanceTarget(int kelvin);

struct WhiteBalanceGains {
  double red = 1.0;
  double blue = 1.0;
};

// Measures the region (the part of it inside the frame; ResolveRegion's result lies wholly
// inside) and computes the gains to write through the red and blue setters, from the
// gains the sensor has now. CAM_E_INVALID_ARG when any Bayer position of the region has a
// mean below 1 (black or too small an area), CAM_E_OUT_OF_RANGE for a temperature that is
// neither 0 nor 3000..9000 or a current gain that is not a positive finite number; *out
// is written only on CAM_OK.
CAM_RESULT ComputeWhiteBalance(const RawFrame& frame, const RECT& region, const BayerCell& cell, int kelvin,
                               const WhiteBalanceGains& current, WhiteBalanceGains* out);

}  // namespace tesk::darv
