#pragma once
// The 12-bit frame pipeline of the Quor library: unpacking of the packed sensor data, the
// processing settings (tone from LUT and gamma, contrast around the frame mean,
// saturation, mirroring) and one fused pass from 16-bit samples to the caller's 24-bit
// image. The tone step comes last and reduces the samples to 8 bits. Tables are built by
// the setters outside the frame lock and published under it.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "drivers/Darv_Common.h"
#include "drivers/common/demosaic.h"
#include "drivers/common/demosaic8_simd.h"
#include "drivers/common/module_core.h"
#include "drivers/common/processing8.h"

namespace tesk::darv {

inline constexpr BayerCell kQuorBayer = {0, 1, 1, 2};  // R G / G B
inline constexpr int kTwelveBitMax = 4095;

// Two pixels in three bytes: p0 = (b0 << 4) | (b1 & 0x0F), p1 = (b2 << 4) | (b1 >> 4).
// `count` samples (even), with the processor's widest vector loops.
void UnpackTwelveBit(const uint8_t* packed, size_t count, uint16_t* samples);
// The quarter frame's unpacking: of every four packed pixels p0..p3 it keeps
// (p0 + p2) / 2 and (p1 + p3) / 2, halving the width. `count` packed pixels (a multiple of 4).
void UnpackTwelveBitHalving(const uint8_t* packed, size_t count, uint16_t* samples);

// How the samples become pixels.
enum class Arrangement {
  Mosaic,           // full Bayer frame (R G / G B), one pixel per sample
  Video,            // one field of every third row: two field rows give three image rows
  QuarterRedGreen,  // frame mode -2: each averaged pair (red, green) gives two pixels
  QuarterGreenBlue, // frame mode 2: each averaged pair (green, blue) gives two pixels
};

struct ImageSize {
  int width = 0, height = 0;
  bool operator==(const ImageSize&) const = default;
};
// The image of `width` x `height` samples in an arrangement.
ImageSize ArrangedSize(Arrangement arrangement, int width, int height);

// Saturation tables over 12-bit values for S (1..8191, neutral 4096).
struct SaturationTables12 {
  int S = 4096;
  std::vector<int32_t> scale;        // 4096 entries
  std::vector<int32_t> lum;          // 12,286 entries, over B + G + R
  std::vector<int32_t> offsetClamp;  // v = -8192 .. 8191 at index v + 8192, clamped to 0..4095
};
std::unique_ptr<SaturationTables12> BuildSaturationTables12(int S);

struct Pipeline12Settings {
  const int32_t* tone = nullptr;  // 4096 entries to 0..255
  int contrast = 0;               // c, -100..100
  const SaturationTables12* saturation = nullptr;  // null or S = 4096: neutral
  bool flipH = false;
  bool flipV = false;
  // The widest vector loops to use (tests and benchmarks lower it); the processor's best
  // is used when it is lower.
  SimdLevel maxLevel = SimdLevel::kAvx512;
};

// Runs demosaic (or the mode's arrangement), contrast, saturation and tone over samples of
// 0..4095 into bgr (the arranged size x 3 bytes, top-down, unpadded).
void RunPipeline12(const uint16_t* samples, int width, int height, Arrangement arrangement,
                   const Pipeline12Settings& settings, uint8_t* bgr);

// Processing settings of the Quor library: module state that outlives an opening.
class Processing12 : public ProcessingControls<SaturationTables12, BuildSaturationTables12, 8191> {
 public:
  bool Open();   // identity LUT, tone i·255/4095; saturation tables for a kept value
  void Close();  // every table freed

  CAM_RESULT SetGamma(float g, Mutex& frameLock);
  CAM_RESULT SetLut(float x1, float y1, float x2, float y2, Mutex& frameLock);

  double Gamma() const { return m_gamma; }

  // The settings of one frame; call with the frame lock held.
  Pipeline12Settings SettingsLocked() const;

 private:
  std::vector<int32_t> m_lut;   // 4096 entries
  std::vector<int32_t> m_tone;  // 4096 entries
  std::atomic<double> m_gamma{1.0};
};

}  // namespace tesk::darv
