#pragma once
// Module state of the Welk library and the operations its exports share.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "drivers/Darv_Welk.h"
#include "drivers/common/eight_bit_family.h"

namespace tesk::darv::welk {

// The library's model numbers.
enum WelkModel { kModelNone = 0, kModel2B1TQ = 841, kModel2B2TQ = 842, kModel2B3TQ = 843,
                 kModel2B4TQ = 844 };

inline constexpr int kHorizontalBlanking = 40;
inline constexpr int kVerticalBlanking = 22;

struct WelkState : EightBitState {
  std::string path;  // device interface path
  FrameFormat format{};  // with the blanking constants, the sensor's timing state
};

WelkState& State();
TransferStyleTransport TransportOf(WelkState& s);

// Exposure (property 1) in ms with its range, from the shutter width registers.
struct Exposure {
  float value = 0, min = 0, max = 0;
};
CAM_RESULT ReadExposure(WelkState& s, Exposure* e);
CAM_RESULT WriteExposure(WelkState& s, float ms);
// Colour gain of one register: value and the range its doubling bit gives.
CAM_RESULT ReadColourGain(WelkState& s, uint8_t address, float* value, float* min, float* max);
// Colour gain of one register (read-modify-write keeping the high byte and bit 6).
CAM_RESULT WriteColourGain(WelkState& s, uint8_t address, float gain);

CAM_RESULT SetFrameFormatInternal(WelkState& s, const FrameFormat& f);
// The output size of the current window.
inline int OutputWidth(const FrameFormat& f) { return f.width / f.columnSkip; }
inline int OutputHeight(const FrameFormat& f) { return f.height / f.rowSkip; }
// The newest frame at the output size; with the frame lock held.
RawAccess8 RawAccess(WelkState& s);
// The flat-field step of GetBitmap.
bool ApplyFlatFieldLocked(WelkState& s, uint8_t* frame, const int32_t* table);
CAM_RESULT StartStreaming(WelkState& s);
// The acquisition thread's loop.
void AcquisitionLoop(WelkState& s);
CAM_RESULT StopStreaming(WelkState& s);

// The lock name of a device path: the path from its ninth character on.
std::string LockName(const std::string& path);

// What the shared 8-bit exports need of Welk: the window gives the output size, and
// GetFrameRate waits for a first measured rate.
struct WelkFamily : EightBitTraits<WelkState, Exposure> {
  static WelkState& Get() { return State(); }
  static OutputSize Output(WelkState& s) { return {OutputWidth(s.format), OutputHeight(s.format)}; }
  static constexpr std::chrono::milliseconds kBitmapWait{2000};
  static constexpr bool kWaitsForFirstRate = true;
  static constexpr BayerCell kBayer = kWelkBayer;
  static void Close(WelkState& s);
  static int ModelCode(const WelkState& s);
};
using Exports = EightBitExports<WelkFamily>;

}  // namespace tesk::darv::welk
