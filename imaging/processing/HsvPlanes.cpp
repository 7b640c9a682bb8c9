#include "imaging/processing/HsvPlanes.h"

#include <algorithm>

namespace tesk {

namespace {

// Exact division by reciprocal multiplication: floor(x * ceil(2^k / d) / 2^k) equals
// floor(x / d) whenever x < 2^n and k >= n + log2(d), which the callers below keep.
struct Reciprocals {
  uint64_t byMax[256];   // 2^32 / max, for 255 d < 2^16
  uint64_t bySixD[256];  // 2^32 / (6 d), for 255 * numerator < 2^19
  Reciprocals() {
    byMax[0] = bySixD[0] = 0;
    for (uint64_t i = 1; i < 256; ++i) {
      byMax[i] = ((uint64_t(1) << 32) + i - 1) / i;
      bySixD[i] = ((uint64_t(1) << 32) + 6 * i - 1) / (6 * i);
    }
  }
};
const Reciprocals kRecip;

constexpr uint64_t kBy255 = ((uint64_t(1) << 32) + 254) / 255;        // x < 2^16
constexpr uint64_t kBy65025 = ((uint64_t(1) << 40) + 65024) / 65025;  // x < 2^24

// With d = max - min and the sector base 0, 2 or 4, the formula's hue byte is
// truncate(((base + n / d) * 60 [+ 360]) / 360 * 255) = (255 * (base * d + n)) / (6 d)
// with n the signed difference of the other two channels (plus 6 d when negative).
inline void RgbToHsvExact(int r, int g, int b, uint8_t& h, uint8_t& s, uint8_t& v) {
  const int mx = std::max(r, std::max(g, b));
  const int mn = std::min(r, std::min(g, b));
  v = static_cast<uint8_t>(mx);
  const int d = mx - mn;
  if (d == 0) {  // also max 0
    s = 0;
    h = 0;
    return;
  }
  s = static_cast<uint8_t>((uint64_t(255 * d) * kRecip.byMax[mx]) >> 32);
  int num;
  if (r == mx)
    num = g - b;
  else if (g == mx)
    num = 2 * d + (b - r);
  else
    num = 4 * d + (r - g);
  if (num < 0) num += 6 * d;
  h = static_cast<uint8_t>((uint64_t(255 * num) * kRecip.bySixD[d]) >> 32);
}

// h6 = 6 H / 255 splits into sector i and fraction F / 255 with F = 6 H - 255 i; then
// p, q, t scaled to bytes are V (255 - S) / 255, V (65025 - S F) / 65025 and
// V (65025 - S (255 - F)) / 65025, all truncated.
inline void HsvToRgbExact(int h, int s, int v, uint8_t& r, uint8_t& g, uint8_t& b) {
  if (s == 0) {
    r = g = b = static_cast<uint8_t>(v);
    return;
  }
  if (h == 255) h = 0;
  const int i = static_cast<int>((uint64_t(6 * h) * kBy255) >> 32);
  const int f = 6 * h - 255 * i;
  const auto p = static_cast<uint8_t>((uint64_t(v * (255 - s)) * kBy255) >> 32);
  const auto q = static_cast<uint8_t>((uint64_t(v * (65025 - s * f)) * kBy65025) >> 40);
  const auto t = static_cast<uint8_t>((uint64_t(v * (65025 - s * (255 - f))) * kBy65025) >> 40);
  const auto vv = static_cast<uint8_t>(v);
  switch (i) {
    case 0: r = vv, g = t, b = p; break;
    case 1: r = q, g = vv, b = p; break;
    case 2: r = p, g = vv, b = t; break;
    case 3: r = p, g = q, b = vv; break;
    case 4: r = t, g = p, b = vv; break;
    default: r = vv, g = p, b = q; break;
  }
}

}  // namespace

void PaletteToHsv(const RGBQUAD* palette, uint8_t* hsvQuads, int count) {
  for (int i = 0; i < count; ++i) {
    RgbToHsvExact(palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue, hsvQuads[4 * i + 2],
                  hsvQuads[4 * i + 1], hsvQuads[4 * i]);
    hsvQuads[4 * i + 3] = 0;
  }
}

void HsvToPalette(const uint8_t* hsvQuads, RGBQUAD* palette, int count) {
  for (int i = 0; i < count; ++i) {
    HsvToRgbExact(hsvQuads[4 * i + 2], hsvQuads[4 * i + 1], hsvQuads[4 * i], palette[i].rgbRed,
                  palette[i].rgbGreen, palette[i].rgbBlue);
    palette[i].rgbReserved = 0;
  }
}

void RgbPlanesToHsv(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* h, uint8_t* s,
                    uint8_t* v, int64_t n) {
  for (int64_t i = 0; i < n; ++i) RgbToHsvExact(r[i], g[i], b[i], h[i], s[i], v[i]);
}

void HsvPlanesToRgb(const uint8_t* h, const uint8_t* s, const uint8_t* v, uint8_t* r, uint8_t* g,
                    uint8_t* b, int64_t n) {
  for (int64_t i = 0; i < n; ++i) HsvToRgbExact(h[i], s[i], v[i], r[i], g[i], b[i]);
}

}  // namespace tesk
