#include "drivers/common/auto_exposure.h"

#include <algorithm>
#include <cmath>

namespace tesk::darv {

CAM_RESULT CheckAutoExposureTarget(int target) {
  return target >= 1 && target <= 100 ? CAM_OK : CAM_E_OUT_OF_RANGE;
}

double AutoExposureBrightness(const RawFrame& frame, const RECT& region) {
  const RECT inside = ClipToFrame(frame, region);
  const BayerSums s = SumBayerPositions(frame, inside);
  const int64_t largest = std::max({s.sum[0][0], s.sum[0][1], s.sum[1][0], s.sum[1][1]});
  const double area = static_cast<double>(inside.Width()) * static_cast<double>(inside.Height());
  if (area == 0.0) return 1.0;  // nothing seen: as dark as it gets
  const double brightness = 4.0 * static_cast<double>(largest) / area - 10.0;
  if (brightness < 1.0) return 1.0;
  // A clipped channel says nothing about how far over the goal the scene is; a large
  // stand-in makes the next round cut the exposure hard. Twelve-bit samples end at 4095,
  // so a fully clipped channel measures exactly 4085 and must count as clipped.
  if (frame.IsTwelveBit()) return brightness >= 4085.0 ? 8190.0 : brightness;
  return brightness > 240.0 ? 500.0 : brightness;
}

AutoExposureRun::AutoExposureRun(int target, bool twelveBit)
    : m_twelveBit(twelveBit), m_goal(twelveBit ? target * 4095 / 100 : target * 250 / 100) {}

AutoExposureStep AutoExposureRun::Next(const RawFrame& frame, const RECT& region,
                                       const ExposureReading& exposure) {
  return NextFromBrightness(AutoExposureBrightness(frame, region), exposure);
}

AutoExposureStep AutoExposureRun::NextFromBrightness(double brightness, const ExposureReading& exposure) {
  ++m_rounds;
  const double current = exposure.value;
  const double next = m_goal / brightness * current;
  // After a black or clipped frame the new exposure is a blind step, not an estimate:
  // a small step there is no sign of having arrived, so only a bound or the last round
  // ends the run.
  const bool measured = m_twelveBit ? brightness > 1.0 && brightness < 8190.0
                                    : brightness > 1.0 && brightness < 500.0;
  bool done;
  if (m_twelveBit)
    done = next > exposure.max - 0.1 || next < exposure.min + 0.1 || (measured && std::fabs(next - current) < 24.0);
  else
    done = next >= exposure.max - 0.1 || next <= exposure.min + 0.1 || (measured && std::fabs(next - current) < 6.0);
  return {next, done || m_rounds >= kMaxRounds};
}

bool AwaitFrameOfCurrentSettings(ModuleCore& core, const std::atomic<bool>& streaming, int fields,
                                 std::chrono::milliseconds frameWait, const AutoExposureRun& run,
                                 CAM_RESULT* result) {
  // A stopped stream publishes nothing more: only the frame there may serve.
  const int frames = streaming ? 2 * (fields + 2) : 0;
  if (core.WaitForCurrentSettings(frames, frameWait)) return true;
  if (streaming) *result = CAM_E_TIMEOUT;
  else *result = run.Rounds() > 0 ? CAM_OK : CAM_E_FAIL;
  return false;
}

}  // namespace tesk::darv
