#pragma once
// Processing settings of the Tarn and Welk libraries (module state that outlives an
// opening), the part of them the Quor library's 12-bit settings share, and the GetBitmap
// of the 8-bit libraries.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "drivers/common/pipeline8.h"
#include "drivers/records/c_records.h"
#include "platform/thread_annotations.h"
#include "platform/win_types.h"

namespace tesk::darv {

// True for a finite float; NaN and infinity are out of range for every float setter.
inline bool Finite(float v) { return v == v && v - v == 0; }

// The calling rules of SetGamma and LUT, whatever the depth of the pipeline.
inline bool GammaOutOfRange(float g) { return !Finite(g) || g * 100 + 0.5 < 1 || g > 100; }
CAM_RESULT CheckLutPoints(float x1, float y1, float x2, float y2);

// What the 8-bit and the 12-bit settings keep alike: contrast, the flips, and the
// saturation level with its tables, which a setter builds before it takes the frame lock.
// Levels run from 1 to Top; the middle one leaves the colours alone and needs no tables.
template <typename Tables, std::unique_ptr<Tables> (*Build)(int), int Top>
class ProcessingControls {
 public:
  static constexpr int kNeutralSaturation = (Top + 1) / 2;

  // What the getters report for a level. Floats are single precision throughout, and the
  // setters convert back in single precision too.
  static float ContrastValue(int c) { return c * 0.01f; }
  static float SaturationValue(int S) { return (S - 1) / (Top - 1.0f); }

  CAM_RESULT SetContrast(float x, Mutex& frameLock) {
    if (!Finite(x)) return CAM_E_OUT_OF_RANGE;
    const int c = LevelOf(x, x * 100.0f, -100, 100, &ContrastValue);
    MutexLock lock(frameLock);
    m_contrast = c;
    return CAM_OK;
  }
  CAM_RESULT SetSaturation(float x, Mutex& frameLock) {
    if (!Finite(x)) return CAM_E_OUT_OF_RANGE;
    const int S = LevelOf(x, x * (Top - 1.0f) + 1.0f, 1, Top, &SaturationValue);
    std::unique_ptr<Tables> tables = Build(S);
    MutexLock lock(frameLock);
    m_saturation = S;
    m_saturationTables.swap(tables);
    return CAM_OK;
  }
  void SetFlip(const int* horizontal, const int* vertical, Mutex& frameLock) {
    MutexLock lock(frameLock);
    if (horizontal) m_flipH = *horizontal != 0;
    if (vertical) m_flipV = *vertical != 0;
  }

  int Contrast() const { return m_contrast; }
  int Saturation() const { return m_saturation; }
  bool FlipH() const { return m_flipH; }
  bool FlipV() const { return m_flipV; }

 protected:
  // A level kept from an earlier opening gets its tables back (they were freed at close).
  void RestoreSaturationTables() {
    if (m_saturation != kNeutralSaturation) m_saturationTables = Build(m_saturation);
  }
  void FreeSaturationTables() { m_saturationTables.reset(); }
  // Null at the neutral level; call with the frame lock held.
  const Tables* SaturationTablesLocked() const {
    return m_saturation != kNeutralSaturation ? m_saturationTables.get() : nullptr;
  }

 private:
  // The level of value x, `level` being x on the level scale: truncated, except that the
  // value the getter reports for a level selects that level again (c·0.01 lies a rounding
  // step below c/100 for some c, and truncation alone would drop a level).
  static int LevelOf(float x, float level, int lo, int hi, float (*value)(int)) {
    const int n = static_cast<int>(std::clamp(level, float(lo), float(hi)));
    for (const int m : {n - 1, n + 1})
      if (m >= lo && m <= hi && value(m) == x) return m;
    return n;
  }

  std::unique_ptr<Tables> m_saturationTables;
  std::atomic<int> m_contrast{0};
  std::atomic<int> m_saturation{kNeutralSaturation};
  std::atomic<bool> m_flipH{false};
  std::atomic<bool> m_flipV{false};
};

class Processing8 : public ProcessingControls<SaturationTables, BuildSaturationTables, 511> {
 public:
  // At open: identity LUT and tone table, clamp table; saturation tables for a value kept
  // from an earlier opening. False when a block cannot be had.
  bool Open();
  // At close: every table freed.
  void Close();

  // Setters build their tables first and publish them under the frame lock.
  CAM_RESULT SetGamma(float g, Mutex& frameLock);
  CAM_RESULT SetLut(float x1, float y1, float x2, float y2, Mutex& frameLock);

  // The clamp table (65,536 entries), for a step that stands in for the tone step.
  const int32_t* ClampTable() const { return m_clamp.get(); }
  double Gamma() const { return m_gamma; }

  // The settings of one frame; call with the frame lock held.
  PipelineSettings SettingsLocked() const;

 private:
  std::array<int32_t, 256> m_lut{};
  AlignedArray<int32_t> m_tone;
  AlignedArray<int32_t> m_clamp;
  std::atomic<bool> m_toneFlag{false};  // set by the first LUT or SetGamma, for good
  std::atomic<double> m_gamma{1.0};
};

// The exports over the processing settings, the same in both 8-bit libraries: each checks
// that a camera is open and the calling rules, then goes to the settings.
class ProcessingExports {
 public:
  ProcessingExports(ModuleCore& core, Processing8& processing) : m_core(core), m_p(processing) {}
  CAM_RESULT GetImageFlip(int* horizontal, int* vertical);
  CAM_RESULT SetImageFlip(const int* horizontal, const int* vertical);
  CAM_RESULT GetSaturation(float* value, float* min, float* max);
  CAM_RESULT SetSaturation(const float* value);
  CAM_RESULT GetContrast(float* value, float* min, float* max);
  CAM_RESULT SetContrast(const float* value);
  CAM_RESULT GetGamma(float* value, float* min, float* max);
  CAM_RESULT SetGamma(const float* value);
  CAM_RESULT LUT(float x1, float y1, float x2, float y2);

 private:
  ModuleCore& m_core;
  Processing8& m_p;
};

// GetBitmap of the 8-bit libraries: checks, header, wait for a new frame, then take it
// under the frame lock and run the pipeline with the frame lock free (the reader lock held).
struct OutputSize {
  int width = 0, height = 0;
  bool operator==(const OutputSize&) const = default;
};
struct FrameSource8 {
  ModuleCore& core;
  const std::atomic<bool>& streaming;
  // The output size; read again under the frame lock, where a geometry change since the
  // header was filled fails the call instead of overrunning the caller's buffer.
  std::function<OutputSize()> size;
  std::chrono::milliseconds wait;
  uint8_t* work;  // working copy, for the steps that change the frame
  BayerCell bayer;
  const Processing8& processing;
  // Flat-field step, with the reader lock held, on the working frame with the table of the
  // tone step (tone or clamp); true when it applied that table, so the tone step is done.
  std::function<bool(uint8_t* frame, OutputSize size, const int32_t* table)> flatField = nullptr;
  // True when the flat-field step would change the frame (switch on, map there).
  std::function<bool()> flatFieldOn = nullptr;
  // The widest vector loops to use (benchmarks lower it).
  SimdLevel maxLevel = SimdLevel::kAvx512;
};
CAM_RESULT GetBitmap8(const FrameSource8& source, DARV_BITMAPINFOHEADER* header, uint8_t* bits);
// The header of every bitmap export: 24 bits, top-down rows, everything else 0.
void FillBitmapHeader(DARV_BITMAPINFOHEADER* header, int width, int height);

// Frames per second over windows of a little more than a second.
class FrameRateMeter {
 public:
  void Start() {
    m_count = 0;
    m_windowStart = std::chrono::steady_clock::now();
  }
  void Count() { ++m_count; }
  // Stores the rate when the window is over; starts the next one.
  void Update(std::atomic<float>& rate) {
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double, std::milli>(now - m_windowStart).count();
    if (elapsed <= 1000) return;
    rate = static_cast<float>(m_count * 1000.0 / elapsed);
    Start();
  }

 private:
  uint64_t m_count = 0;
  std::chrono::steady_clock::time_point m_windowStart;
};

}  // namespace tesk::darv
