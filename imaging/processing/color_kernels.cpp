/*
 * Builds 256-entry byte tables for tone curves and changes byte colour planes in place: negation,
 * monochrome conversion and white balance. ComputeWhiteBalanceGains derives a gain per channel
 * from a reference pixel. ApplyGains then turns each gain into one lookup table and runs it over
 * its plane.
 */
#include "imaging/processing/color_kernels.h"

#include <algorithm>
#include <cmath>

namespace tesk {

void BuildIdentityLut(uint8_t* table) {
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
}

int BuildGammaLut(uint8_t* table, int g) {
  if (g <= 0) return 0;
  const double e = g / 100.0;
  for (int i = 0; i < 256; ++i) {
    // Example: g = 200 (gamma 2) and i = 128 give 255 * 0.502^2 = 64.25, stored as 64. The min
    // caps any result above 255.
    const double v = 255.0 * std::pow(i / 255.0, e);
    table[i] = static_cast<uint8_t>(std::min(255.0, v));
  }
  return 1;
}

namespace proc {

void NegateBytes(cv::Mat& bytes) { cv::bitwise_not(bytes, bytes); }

void MonochromePlanes(cv::Mat& r, cv::Mat& g, cv::Mat& b, int mode) {
  if (mode < 0 || mode > 2) return;
  CV_Assert(r.size() == g.size() && r.size() == b.size());
  for (int y = 0; y < r.rows; ++y) {
    uint8_t* pr = r.ptr<uint8_t>(y);
    uint8_t* pg = g.ptr<uint8_t>(y);
    uint8_t* pb = b.ptr<uint8_t>(y);
    for (int x = 0; x < r.cols; ++x) {
      int m;
      if (mode == 0)
        m = std::max({pr[x], pg[x], pb[x]});
      else if (mode == 1)
        m = (pr[x] + pg[x] + pb[x]) / 3;
      else  // the weights in millionths sum to one, so white stays 255
        m = int((212671LL * pr[x] + 715160LL * pg[x] + 72169LL * pb[x]) / 1000000);
      pr[x] = pg[x] = pb[x] = static_cast<uint8_t>(m);
    }
  }
}

bool ComputeWhiteBalanceGains(int r, int g, int b, int percent, const WhiteBalanceGains* tint,
                              WhiteBalanceGains& out) {
  if (r <= 0 || g <= 0 || b <= 0) return false;
  // Example: pixel (200, 100, 50) at percent 100 gives target 200 and gains 1, 2 and 4.
  const double target = std::max({r, g, b}) * percent * 0.01;
  out.r = target / r;
  out.g = target / g;
  out.b = target / b;
  // Only the tint's ratios to its own green matter, and the green gain is left as it is.
  if (tint && tint->g != 0) {
    out.r *= tint->r / tint->g;
    out.b *= tint->b / tint->g;
  }
  return true;
}

void ApplyGains(cv::Mat& r, cv::Mat& g, cv::Mat& b, const WhiteBalanceGains& gains) {
  auto apply = [](cv::Mat& plane, double gain) {
    uint8_t table[256];
    for (int v = 0; v < 256; ++v) {
      const double x = v * gain;
      // A negative gain gives 0 rather than a wrapped byte.
      table[v] = x >= 255.0 ? 255 : x > 0.0 ? static_cast<uint8_t>(x) : 0;
    }
    cv::LUT(plane, cv::Mat(1, 256, CV_8U, table), plane);
  };
  apply(r, gains.r);
  apply(g, gains.g);
  apply(b, gains.b);
}

}  // namespace proc
}  // namespace tesk
