#pragma once
// Module state of the Tarn library and the operations its exports share.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "drivers/common/analysis8.h"
#include "drivers/common/module_core.h"
#include "drivers/common/processing8.h"

namespace tesk::darv::tarn {

enum TarnModel { kModelNone = 0, kModel2A1TQ = 1, kModel2A2TQ = 2 };

struct ExposureProperty {
  int mode = 2;  // 2 manual, 4 automatic
  float min = 0, max = 0, value = 0;
};

struct TarnState {
  ModuleCore core;
  int index = -1;  // device index 0..31
  int model = kModelNone;
  int columns = 0;
  int rows = 0;
  int decimation = 2;
  uint32_t rawFrameSize = 0;
  float exposureMin = 0;  // cache for auto exposure, refreshed at each decimation change
  float exposureMax = 0;
  std::atomic<bool> streaming{false};
  std::atomic<float> frameRate{0};
  std::thread thread;  // acquisition
  AlignedArray<uint8_t> frameBuffer;
  Processing8 processing;  // settings kept across openings
  RawAnalysis8 analysis;   // temperature and flat-field switch kept; the gain map is not

  // Slots of the frame buffer: read area, newest frame, working copy.
  uint8_t* ReadSlot() { return frameBuffer.get(); }
  uint8_t* NewestSlot() { return frameBuffer.get() + rawFrameSize; }
  uint8_t* WorkSlot() { return frameBuffer.get() + 2 * static_cast<size_t>(rawFrameSize); }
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

}  // namespace tesk::darv::tarn
