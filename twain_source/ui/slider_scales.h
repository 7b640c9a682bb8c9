#pragma once
// How the dialogs' sliders map positions to camera values and back (whole positions, cut
// toward zero).
#include <cmath>

namespace tesk::twain::scales {

// Camera dialog: exposure 100 positions per ms, gain 16 per unit, colour temperature one
// per 100 K.
inline int ExposurePosition(double ms) { return static_cast<int>(ms * 100); }
inline double ExposureValue(int pos) { return pos * 0.01; }
inline int GainPosition(double gain) { return static_cast<int>(gain * 16); }
inline double GainValue(int pos) { return pos * 0.0625; }
inline int KelvinPosition(double kelvin) { return static_cast<int>(kelvin / 100); }
inline double KelvinValue(int pos) { return pos * 100.0; }

// Manual white balance: 8 positions per unit of gain.
inline int ColourGainPosition(double gain) { return static_cast<int>(gain * 8); }
inline double ColourGainValue(int pos) { return pos * 0.125; }

// Tarn white balance: piecewise around 1.0 (128 after "Set", 127 after opening).
inline double TarnGainValue(int pos) {
  return pos >= 128 ? (pos - 128) / 64.0 + 1 : 1 / ((127 - pos) / 64.0 + 1);
}
inline int TarnGainPosition(double gain, bool atOpening) {
  const bool upper = atOpening ? gain > 1 : gain >= 1;
  return static_cast<int>(upper ? (gain - 1) * 64 + 128 : 127 - (1 / gain - 1) * 64);
}
inline int TarnGainMinPosition(double min) { return static_cast<int>(127 - (1 / min - 1) * 64); }
inline int TarnGainMaxPosition(double max) { return static_cast<int>((max - 1) * 64 + 128); }

// Enhance: gamma p x 0.01 up to 100, 100 / (200 - p) above; saturation 200 per unit;
// contrast 100 per unit.
inline double GammaValue(int pos) { return pos <= 100 ? pos * 0.01 : 100.0 / (200 - pos); }
inline int GammaPosition(double g) {
  return static_cast<int>(std::lround(g < 1 ? g * 100 : 200 - 100 / g));
}
inline int GammaMinPosition(double min) { return static_cast<int>(std::lround(min * 100)); }
inline int GammaMaxPosition(double max) { return static_cast<int>(std::lround(200 - 100 / max)); }
inline int SaturationPosition(double s) { return static_cast<int>(std::lround(s * 200)); }
inline double SaturationValue(int pos) { return pos * 0.005; }
inline int ContrastPosition(double c) { return static_cast<int>(std::lround(c * 100)); }
inline double ContrastValue(int pos) { return pos * 0.01; }

}  // namespace tesk::twain::scales
