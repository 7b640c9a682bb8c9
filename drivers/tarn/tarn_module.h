#pragma once
// Module state of the Tarn library and the operations its exports share.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "drivers/common/eight_bit_family.h"

namespace tesk::darv::tarn {

enum TarnModel { kModelNone = 0, kModel2A1TQ = 1, kModel2A2TQ = 2 };

struct ExposureProperty {
  int mode = 2;  // 2 manual, 4 automatic
  float min = 0, max = 0, value = 0;
};

struct TarnState : EightBitState {
  int index = -1;  // device index 0..31
  int decimation = 2;
  float exposureMin = 0;  // cache for auto exposure, refreshed at each decimation change
  float exposureMax = 0;
};

TarnState& State();

// The transport of the open library.
RequestStyleTransport TransportOf(TarnState& s);

CAM_RESULT ReadExposure(TarnState& s, ExposureProperty* p);
CAM_RESULT WriteExposure(TarnState& s, float ms);
void AcquisitionLoop(TarnState& s);
std::string DeviceName(int index);
CAM_RESULT SetDecimationInternal(TarnState& s, int d);
// The newest frame at the output size; with the frame lock held.
RawAccess8 RawAccess(TarnState& s);
// The flat-field step of GetBitmap.
bool ApplyFlatFieldLocked(TarnState& s, uint8_t* frame, const int32_t* table);
CAM_RESULT StartStreaming(TarnState& s);
CAM_RESULT StopStreaming(TarnState& s);

// The lock name and device name of device index i.
std::string LockName(int index);

// What the shared 8-bit exports need of Tarn: decimation halves both sides.
struct TarnFamily : EightBitTraits<TarnState, ExposureProperty> {
  static TarnState& Get() { return State(); }
  static OutputSize Output(TarnState& s) { return {s.columns / s.decimation, s.rows / s.decimation}; }
  static constexpr std::chrono::milliseconds kBitmapWait{5000};
  static constexpr bool kWaitsForFirstRate = false;
  static constexpr BayerCell kBayer = kTarnBayer;
  static void Close(TarnState& s);
  static int ModelCode(const TarnState& s);
};
using Exports = EightBitExports<TarnFamily>;

}  // namespace tesk::darv::tarn
