/*
 * Converts single pixels between byte RGB and byte HSV, each channel 0..255, with 255 hue steps
 * spanning the colour circle. Both directions compute in doubles and truncate back to bytes, so a
 * round trip can lose a step.
 */
#include "imaging/ByteHsv.h"

#include <algorithm>
#include <cmath>

namespace tesk::pixel {

void RgbToHsv(int R, int G, int B, int* H, int* S, int* V) {
  const double r = R / 255.0;
  const double g = G / 255.0;
  const double b = B / 255.0;
  const double mx = std::max({r, g, b});
  const double mn = std::min({r, g, b});
  const double v = mx;
  // Black gives saturation 0, which also avoids dividing by zero; any grey keeps hue 0.
  const double s = mx != 0.0 ? (mx - mn) / mx : 0.0;
  double h = 0.0;
  if (s != 0.0) {
    const double d = mx - mn;
    if (r == mx) {
      h = (g - b) / d;
    } else if (g == mx) {
      h = 2.0 + (b - r) / d;
    } else {
      h = 4.0 + (r - g) / d;
    }
    h *= 60.0;
    if (h < 0.0) h += 360.0;
    // Degrees folded to 0..1: pure blue gives 4 × 60 = 240, then 240 / 360 × 255 truncates to H =
    // 170.
    h /= 360.0;
  }
  *H = static_cast<int>(h * 255.0);
  *S = static_cast<int>(s * 255.0);
  *V = static_cast<int>(v * 255.0);
}

void HsvToRgb(int H, int S, int V, int* R, int* G, int* B) {
  double h = H / 255.0;
  const double s = S / 255.0;
  const double v = V / 255.0;
  double r = v, g = v, b = v;
  if (s != 0.0) {
    // H = 255 gives exactly 1.0, which wraps to sector 0 (red) instead of a sixth sector.
    if (h == 1.0) h = 0.0;
    const double h6 = h * 6.0;
    const int i = static_cast<int>(std::floor(h6));
    const double f = h6 - i;
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * f);
    const double t = v * (1.0 - s * (1.0 - f));
    switch (i) {
      case 0: r = v; g = t; b = p; break;
      case 1: r = q; g = v; b = p; break;
      case 2: r = p; g = v; b = t; break;
      case 3: r = p; g = q; b = v; break;
      case 4: r = t; g = p; b = v; break;
      // Covers sector 5, magenta to red.
      default: r = v; g = p; b = q; break;
    }
  }
  *R = static_cast<int>(r * 255.0);
  *G = static_cast<int>(g * 255.0);
  *B = static_cast<int>(b * 255.0);
}

}  // namespace tesk::pixel
