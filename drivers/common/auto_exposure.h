#pragma once
// The one-shot auto exposure as a sequence of rounds. Each round takes the frame measured
// at the current exposure and says which exposure to set next and whether to stop; the
// library between rounds sets the exposure, sleeps and copies the next frame. The level
// aimed at is 2.5 x target on the 8-bit scale (40.95 x target on the 12-bit scale) on the
// brightest Bayer position after a black level of 10.
#include <atomic>
#include <chrono>

#include "drivers/Darv_Common.h"
#include "drivers/common/histogram.h"
#include "drivers/common/module_core.h"

namespace tesk::darv {

// target outside 1..100: CAM_E_OUT_OF_RANGE.
CAM_RESULT CheckAutoExposureTarget(int target);

// Brightness of the region's brightest Bayer position less the black level; below 1 it
// becomes 1, above 240 it becomes 500; on the 12-bit scale from 4085 (fully clipped) on
// it becomes 8190.
double AutoExposureBrightness(const RawFrame& frame, const RECT& region);

// The exposure as the family reports it, in milliseconds.
struct ExposureReading {
  double value = 0;
  double min = 0;
  double max = 0;
};

struct AutoExposureStep {
  double exposure = 0;  // to be set (the setter clamps it to the range)
  bool done = false;    // no further round
};

class AutoExposureRun {
 public:
  static constexpr int kMaxRounds = 6;
  static constexpr int kPauseMs = 1000;  // between rounds, without the frame lock

  // twelveBit selects the Quor scale and stop rule. The target must have passed
  // CheckAutoExposureTarget.
  AutoExposureRun(int target, bool twelveBit);

  // The goal level: target * 250 / 100, or target * 4095 / 100, integer division.
  int Goal() const { return m_goal; }
  int Rounds() const { return m_rounds; }

  // One round on a frame measured at exposure.value. After the sixth round the run is
  // done whatever the frame showed.
  AutoExposureStep Next(const RawFrame& frame, const RECT& region, const ExposureReading& exposure);
  // The same from a brightness already measured.
  AutoExposureStep NextFromBrightness(double brightness, const ExposureReading& exposure);

 private:
  bool m_twelveBit;
  int m_goal;
  int m_rounds = 0;
};

// Before each round: waits until the newest frame was made after every exposure and gain
// write so far, so that a round never pairs a frame with settings that did not make it
// (the exposure just set from outside, the last round's, a range probe's). The wait is
// for published frames, at most a few: the frame under way, the one a sensor may take a
// setting late for, every field of an interlaced frame, and as many again for frames
// dropped on a busy lock; `frameWait` bounds each as GetBitmap's wait does. True when
// there is such a frame to measure. False ends the run with *result: a stream that has
// stopped ends it after a measured round (CAM_OK: nothing newer can come) and fails it
// before one (CAM_E_FAIL); a stream that sends no such frame fails it (CAM_E_TIMEOUT).
bool AwaitFrameOfCurrentSettings(ModuleCore& core, const std::atomic<bool>& streaming, int fields,
                                 std::chrono::milliseconds frameWait, const AutoExposureRun& run,
                                 CAM_RESULT* result);

}  // namespace tesk::darv
