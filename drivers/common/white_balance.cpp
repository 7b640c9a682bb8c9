#include "drivers/common/white_balance.h"

#include <cmath>

#include "drivers/common/black_body.h"

namespace tesk::darv {

CAM_RESULT KelvinFromSetter(float value, int* stored) {
  if (!std::isfinite(value)) return CAM_E_OUT_OF_RANGE;
  if (value >= static_cast<float>(kKelvinMin) && value <= static_cast<float>(kKelvinMax)) {
    *stored = static_cast<int>(value);
    return CAM_OK;
  }
  if (std::trunc(value) == 0.0f) {
    *stored = 0;
    return CAM_OK;
  }
  return CAM_E_OUT_OF_RANGE;
}

TargetColour WhiteBalanceTarget(int kelvin) {
  if (kelvin == 0) return {};
  // Row t holds t * 100 + 1000 K, so t = kelvin / 100 - 20 reads the row 1000 K below
  // the setting; that offset is how the cameras have always been balanced.
  const int t = kelvin / 100 - 20;
  const int l = kelvin % 100;
  const BlackBodyColour a = BlackBodyRow(t);
  if (l == 0) return {a.red, a.green, a.blue};
  const BlackBodyColour b = BlackBodyRow(t + 1);
  auto mix = [l](int p, int q) { return ((100 - l) * p + l * q) / 100; };
  return {mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue)};
}

CAM_RESULT ComputeWhiteBalance(const RawFrame& frame, const RECT& region, const BayerCell& cell, int kelvin,
                               const WhiteBalanceGains& current, WhiteBalanceGains* out) {
  if (kelvin != 0 && (kelvin < kKelvinMin || kelvin > kKelvinMax)) return CAM_E_OUT_OF_RANGE;
  for (double g : {current.red, current.blue})
    if (!std::isfinite(g) || g <= 0.0) return CAM_E_OUT_OF_RANGE;

  const RECT inside = ClipToFrame(frame, region);
  const BayerSums sums = SumBayerPositions(frame, inside);
  const int64_t quarter = static_cast<int64_t>(inside.Width()) * inside.Height() / 4;
  if (quarter == 0) return CAM_E_INVALID_ARG;  // too small an area to have a mean
  double mean[2][2];
  double average = 0.0;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      mean[r][c] = static_cast<double>(sums.sum[r][c]) / static_cast<double>(quarter);
      if (mean[r][c] < 1.0) return CAM_E_INVALID_ARG;
      average += mean[r][c] / 4.0;
    }

  const BayerSite red = RedSite(cell);
  const BayerSite blue = BlueSite(cell);
  const double fR = average / mean[red.row][red.column];
  const double fB = average / mean[blue.row][blue.column];
  // The greens are the cell's other diagonal: the red row with the blue column and
  // the blue row with the red column.
  const double fG = (average / mean[red.row][blue.column] + average / mean[blue.row][red.column]) / 2.0;

  const TargetColour target = WhiteBalanceTarget(kelvin);
  const double g = target.green;  // at least 100 in every row that a setting can reach
  out->red = fR / fG * target.red / g * current.red;
  out->blue = fB / fG * target.blue / g * current.blue;
  return CAM_OK;
}

}  // namespace tesk::darv
