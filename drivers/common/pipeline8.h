#pragma once
// The 8-bit frame pipeline of the Tarn and Welk libraries: tone (LUT composed with gamma),
// contrast around the frame mean, demosaic with mirroring, saturation. Tables are built
// by the setters into new blocks and published under the frame lock, so a frame is never
// processed with half a table.
#include <array>
#include <cstdint>
#include <memory>

#include "drivers/common/demosaic.h"
#include "drivers/common/demosaic8_simd.h"
#include "drivers/common/module_core.h"

namespace tesk::darv {

inline constexpr BayerCell kWelkBayer = {1, 0, 2, 1};  // G R / B G
inline constexpr BayerCell kTarnBayer = {2, 1, 1, 0};  // B G / G R

// The LUT curve of LUT(x1, y1, x2, y2) over 0..255; false when a point is outside 0..255.
// Callers check x2 - x1 >= 0.01 first.
bool BuildLutCurve(float x1, float y1, float x2, float y2, std::array<int32_t, 256>* lut);
// The same over 0..M (lut of M + 1 entries), for the 12-bit pipeline too.
bool BuildLutCurve(float x1, float y1, float x2, float y2, int M, int32_t* lut);
// tone[i] = truncate(255 · (lut[i]/M)^gamma) for i = 0..M.
void BuildToneEntries(const int32_t* lut, int M, double gamma, int32_t* tone);
// tone[i] = truncate(255 · (lut[i]/255)^gamma) for i < 256, 255 above: 65,536 entries.
AlignedArray<int32_t> BuildToneTable(const std::array<int32_t, 256>& lut, double gamma);

// Saturation tables of S (1..511, neutral 256).
struct SaturationTables {
  int S = 256;
  std::array<int32_t, 256> scale{};
  std::array<int32_t, 766> lum{};           // over B + G + R
  std::array<int32_t, 1024> offsetClamp{};  // v = -512 .. 511 at index v + 512, clamped to 0..255
};
std::unique_ptr<SaturationTables> BuildSaturationTables(int S);
// The saturation tables over 0..M with scale (S·j) >> shift: scale of M + 1 entries, lum
// of 3M + 1 (over B + G + R), offsetClamp of 4M + 4 (v = -(2M + 2) .. 2M + 1 at index
// v + 2M + 2, clamped to 0..M).
void FillSaturationTables(int S, int M, int shift, int32_t* scale, int32_t* lum, int32_t* offsetClamp);

// The slope of the contrast curve over 0..M: b = truncate(c · 0.01 · max(mean, M − mean)).
int ContrastSlope(int c, int mean, int M);
// The contrast curve of c (-100..100) around a mean (already raised to 1 when 0).
std::array<int32_t, 256> BuildContrastCurve(int c, int mean);
// The same over 0..M into M + 1 entries.
void BuildContrastCurve(int c, int mean, int M, int32_t* curve);

struct PipelineSettings {
  const int32_t* tone = nullptr;  // null: the tone step is skipped
  int contrast = 0;               // c, -100..100
  const SaturationTables* saturation = nullptr;  // null or S = 256: neutral
  bool flipH = false;
  bool flipV = false;
  // The widest vector loops to use (tests and benchmarks lower it); the processor's best
  // is used when it is lower.
  SimdLevel maxLevel = SimdLevel::kAvx512;
};

// Runs the pipeline over the raw frame (changed in place by the tone and contrast steps)
// into `bgr`, width × height × 3 bytes, rows top to bottom, unpadded.
void RunPipeline8(uint8_t* raw, int width, int height, const BayerCell& bayer,
                  const PipelineSettings& settings, uint8_t* bgr);

// The demosaic alone (reference for tests): at a red or blue site the other of them is
// the mean of the four diagonals and green of the four direct neighbours; at a green site
// green is (sample + diagonal mean) / 2 and the others the means of their pair; borders
// read the mirrored neighbour. Averages round down.
void Demosaic8(const uint8_t* raw, int width, int height, const BayerCell& bayer, bool flipH,
               bool flipV, uint8_t* bgr);

}  // namespace tesk::darv
