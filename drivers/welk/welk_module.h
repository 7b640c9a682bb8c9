#pragma once
// Module state of the Welk library and the operations its exports share.
#include <atomic>
#include <cstdint>
#include <string>

#include "drivers/Darv_Welk.h"
#include "drivers/common/module_core.h"

namespace tesk::darv::welk {

// The library's model numbers.
enum WelkModel { kModelNone = 0, kModel2B1TQ = 841, kModel2B2TQ = 842, kModel2B3TQ = 843,
                 kModel2B4TQ = 844 };

inline constexpr int kHorizontalBlanking = 40;
inline constexpr int kVerticalBlanking = 22;

struct WelkState {
  ModuleCore core;
  std::string path;  // device interface path
  int model = kModelNone;
  int columns = 0;
  int rows = 0;
  FrameFormat format{};  // with the blanking constants, the sensor's timing state
  uint32_t rawFrameSize = 0;
  std::atomic<bool> streaming{false};
  AlignedArray<uint8_t> frameBuffer;
  EightBitTables tables;
};

WelkState& State();
TransferStyleTransport TransportOf(WelkState& s);

// Exposure (property 1) in ms with its range, from the shutter width registers.
struct Exposure {
  float value = 0, min = 0, max = 0;
};
CAM_RESULT ReadExposure(WelkState& s, Exposure* e);
CAM_RESULT WriteExposure(WelkState& s, float ms);
// Colour gain of one register (read-modify-write keeping the high byte and bit 6).
CAM_RESULT WriteColourGain(WelkState& s, uint8_t address, float gain);

CAM_RESULT SetFrameFormatInternal(WelkState& s, const FrameFormat& f);
CAM_RESULT StartStreaming(WelkState& s);
CAM_RESULT StopStreaming(WelkState& s);

// The lock name of a device path: the path from its ninth character on.
std::string LockName(const std::string& path);

}  // namespace tesk::darv::welk
