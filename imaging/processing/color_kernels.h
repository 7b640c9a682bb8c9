#pragma once
// Tone tables and the colour operations on byte planes.
#include <cstdint>
#include <opencv2/core.hpp>

namespace tesk {

// table[i] = i.
void BuildIdentityLut(uint8_t* table);
// table[i] = truncate(255 * (i / 255)^(g / 100)), g being the gamma times 100. Returns 0
// and leaves the table when g <= 0, else 1.
int BuildGammaLut(uint8_t* table, int g);

namespace proc {

// Every byte v becomes 255 - v.
void NegateBytes(cv::Mat& bytes);
// The monochrome value of each pixel written into all three planes: mode 0 the largest
// channel, 1 the integer mean, 2 the luminance 0.212671 R + 0.71516 G + 0.072169 B
// truncated; another mode leaves the planes.
void MonochromePlanes(cv::Mat& r, cv::Mat& g, cv::Mat& b, int mode);

struct WhiteBalanceGains {
  double r = 1.0, g = 1.0, b = 1.0;
};
// Gains that take the pixel (r, g, b) to percent % of its brightest channel, tinted by
// tint (r / g and b / g) when given. False when a channel of the pixel is 0.
bool ComputeWhiteBalanceGains(int r, int g, int b, int percent, const WhiteBalanceGains* tint,
                              WhiteBalanceGains& out);
// v -> min(255, truncate(v * gain)) on each plane.
void ApplyGains(cv::Mat& r, cv::Mat& g, cv::Mat& b, const WhiteBalanceGains& gains);

}  // namespace proc
}  // namespace tesk
