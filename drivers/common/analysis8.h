#pragma once
// The exports of the 8-bit libraries (Tarn, Welk) that read the raw frame or shape it with
// the flat-field gain map: colour temperature, white balance, auto exposure, histogram and
// the flat-field model. The family supplies its frame, exposure and gains; everything else
// is the same in both libraries.
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "drivers/common/auto_exposure.h"
#include "drivers/common/flat_field.h"
#include "drivers/common/module_core.h"
#include "drivers/common/white_balance.h"

namespace tesk::darv {

// What the exports need of the family's library.
struct RawAccess8 {
  ModuleCore& core;
  BayerCell bayer;
  // A frame of the frame buffer at the current output size.
  std::function<RawFrame(const uint8_t* frame)> frameAt;
  const std::atomic<bool>& streaming;
  std::chrono::milliseconds frameWait;  // GetBitmap's wait for a frame
  // The newest published frame; valid while the reader and the frame lock are held.
  RawFrame NewestLocked() const TESK_REQUIRES(core.readerLock, core.frameLock) {
    return frameAt(core.LatestLocked());
  }
};

// The red and blue gains as the family's exports read and write them.
struct ColourGainAccess {
  std::function<CAM_RESULT(float* red, float* blue)> read;
  // Written through the setters, which clamp; their results are not the balance's.
  std::function<void(float red, float blue)> write;
};

// The exposure as the family's auto exposure sees it: value with the range the loop
// compares against; the write goes through the family's setter (which clamps).
struct ExposureAccess {
  std::function<CAM_RESULT(ExposureReading*)> read;
  std::function<void(double ms)> write;
};

// The steps of FFC_Create that depend on the family's geometry.
struct FullFrameSteps {
  // Brings the whole sensor at factor 1 to the newest slot (CAM_E_TIMEOUT when no frame
  // comes).
  std::function<CAM_RESULT()> enter;
  // Puts back the geometry the caller had; its result.
  std::function<CAM_RESULT()> restore;
};

class RawAnalysis8 {
 public:
  // At close: the gain map goes; temperature and correction switch stay.
  void Close();

  CAM_RESULT GetKelvin(const ModuleCore& core, float* value, float* min, float* max) const;
  CAM_RESULT SetKelvin(const ModuleCore& core, const float* value);

  CAM_RESULT WhiteBalance(const RawAccess8& raw, const RECT* region, const ColourGainAccess& gains) const;
  CAM_RESULT AutoExposure(const RawAccess8& raw, int target, const RECT* region,
                          const ExposureAccess& exposure) const;
  CAM_RESULT GetHistogram(const RawAccess8& raw, int* histogram, int* bytes) const;

  // The model block of a sensor with `sensorRows` rows.
  CAM_RESULT FfcMemory(const ModuleCore& core, int sensorRows, int* bytes) const;
  // Fits the model to a full-sensor frame (`columns` x `rows`) and builds the gain map;
  // the caller's geometry is restored whatever the fit gave, and the block is written
  // only after a fit.
  CAM_RESULT FfcCreate(const RawAccess8& raw, int columns, int rows, void* model, const FullFrameSteps& steps);
  // Rebuilds the gain map from a block of FfcMemory bytes.
  CAM_RESULT FfcImport(const ModuleCore& core, int columns, int rows, const void* model);
  CAM_RESULT FfcGet(const ModuleCore& core, int* enabled) const;
  CAM_RESULT FfcSet(const ModuleCore& core, const int* enabled);

  // True when the flat-field step changes a frame (switch on, map there).
  bool Applies() const { return m_enabled != 0 && m_hasMap; }
  // The flat-field step of the pipeline; call with the reader lock held. When the switch
  // is on and a map exists, multiplies the gains of the sensor pixels the output came
  // from (`rows`, `columns`) into the frame through `table` (tone or clamp, 65,536
  // entries) and returns true; otherwise leaves the frame and returns false.
  bool ApplyLocked(uint8_t* frame, const std::vector<int>& rows, const std::vector<int>& columns,
                   const int32_t* table) const;
  // The gain map (empty while none exists); with the reader lock held.
  const FlatFieldGainMap& GainMapLocked() const { return m_map; }

 private:
  std::atomic<int> m_kelvin{0};
  std::atomic<int> m_enabled{0};
  std::atomic<bool> m_hasMap{false};  // mirrors !m_map.Empty() for readers without the lock
  FlatFieldGainMap m_map;             // replaced under the reader and the frame lock
};

}  // namespace tesk::darv
