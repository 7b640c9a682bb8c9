#include "imaging/hsv_planes.h"

#include <algorithm>

#include "platform/hot_loop.h"

namespace tesk {

namespace {

// floor(x / d) for 0 <= x < 2^24 and 0 < d < 2^24: the float quotient is within one of
// the answer, and one correction step each way makes it exact. Branch-free, so the plane
// loops vectorise.
inline int ExactQuotient(int x, int d) {
  int q = static_cast<int>(static_cast<float>(x) / static_cast<float>(d));
  q -= static_cast<int>(q * d > x);
  q += static_cast<int>((q + 1) * d <= x);
  return q;
}

// The same for a fixed divisor with its reciprocal given (multiplying is cheaper than
// dividing, and the correction absorbs the reciprocal's rounding).
inline int ExactQuotient(int x, int d, float reciprocal) {
  int q = static_cast<int>(static_cast<float>(x) * reciprocal);
  q -= static_cast<int>(q * d > x);
  q += static_cast<int>((q + 1) * d <= x);
  return q;
}

}  // namespace

// With d = max - min and the sector base 0, 2 or 4, the formula's hue byte is
// truncate(((base + n / d) * 60 [+ 360]) / 360 * 255) = (255 * (base * d + n)) / (6 d)
// with n the signed difference of the other two channels (plus 6 d when negative), and
// the saturation byte is (255 d) / max. A zero d gives hue and saturation 0.
TESK_HOT_LOOP void RgbPlanesToHsv(const uint8_t* __restrict r, const uint8_t* __restrict g,
                                  const uint8_t* __restrict b, uint8_t* __restrict h,
                                  uint8_t* __restrict s, uint8_t* __restrict v, int64_t n) {
  for (int64_t k = 0; k < n; ++k) {
    const int R = r[k], G = g[k], B = b[k];
    const int mx = std::max(R, std::max(G, B));
    const int d = mx - std::min(R, std::min(G, B));
    // The formula tests red, then green, then blue for the maximum.
    const int isR = static_cast<int>(R == mx);
    const int isG = static_cast<int>(G == mx) & (1 - isR);
    int num = isR * (G - B) + isG * (2 * d + (B - R)) + (1 - isR - isG) * (4 * d + (R - G));
    num += (num >> 31) & (6 * d);  // a negative hue goes once round the circle
    v[k] = static_cast<uint8_t>(mx);
    s[k] = static_cast<uint8_t>(ExactQuotient(255 * d, std::max(mx, 1)));
    h[k] = static_cast<uint8_t>(ExactQuotient(255 * num, std::max(6 * d, 1)));
  }
}

// h6 = 6 H / 255 splits into sector i and fraction F / 255 with F = 6 H - 255 i; then
// p, q, t scaled to bytes are V (255 - S) / 255, V (65025 - S F) / 65025 and
// V (65025 - S (255 - F)) / 65025, all truncated. S = 0 makes all three V, and H = 255
// lands in sector 6 with F = 0, which reads like sector 0 at hue 0.
TESK_HOT_LOOP void HsvPlanesToRgb(const uint8_t* __restrict h, const uint8_t* __restrict s,
                                  const uint8_t* __restrict v, uint8_t* __restrict r,
                                  uint8_t* __restrict g, uint8_t* __restrict b, int64_t n) {
  constexpr float k255 = 1.0f / 255, k65025 = 1.0f / 65025;
  for (int64_t k = 0; k < n; ++k) {
    const int H = h[k], S = s[k], V = v[k];
    const int i = ExactQuotient(6 * H, 255, k255);
    const int f = 6 * H - 255 * i;
    const int p = ExactQuotient(V * (255 - S), 255, k255);
    const int q = ExactQuotient(V * (65025 - S * f), 65025, k65025);
    const int t = ExactQuotient(V * (65025 - S * (255 - f)), 65025, k65025);
    // Sector masks (all ones or zero) pick (r, g, b) from v, p, q, t.
    const int m0 = -static_cast<int>(i == 0 || i == 6), m1 = -static_cast<int>(i == 1);
    const int m2 = -static_cast<int>(i == 2), m3 = -static_cast<int>(i == 3);
    const int m4 = -static_cast<int>(i == 4), m5 = -static_cast<int>(i == 5);
    r[k] = static_cast<uint8_t>(((m0 | m5) & V) | (m1 & q) | ((m2 | m3) & p) | (m4 & t));
    g[k] = static_cast<uint8_t>((m0 & t) | ((m1 | m2) & V) | (m3 & q) | ((m4 | m5) & p));
    b[k] = static_cast<uint8_t>(((m0 | m1) & p) | (m2 & t) | ((m3 | m4) & V) | (m5 & q));
  }
}

void PaletteToHsv(const RGBQUAD* palette, uint8_t* hsvQuads, int count) {
  for (int i = 0; i < count; ++i) {
    RgbPlanesToHsv(&palette[i].rgbRed, &palette[i].rgbGreen, &palette[i].rgbBlue,
                   &hsvQuads[4 * i + 2], &hsvQuads[4 * i + 1], &hsvQuads[4 * i], 1);
    hsvQuads[4 * i + 3] = 0;
  }
}

void HsvToPalette(const uint8_t* hsvQuads, RGBQUAD* palette, int count) {
  for (int i = 0; i < count; ++i) {
    HsvPlanesToRgb(&hsvQuads[4 * i + 2], &hsvQuads[4 * i + 1], &hsvQuads[4 * i], &palette[i].rgbRed,
                   &palette[i].rgbGreen, &palette[i].rgbBlue, 1);
    palette[i].rgbReserved = 0;
  }
}

}  // namespace tesk
