#pragma once
// Module state of the Quor library and the operations its exports share.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "drivers/common/module_core.h"

namespace tesk::darv::quor {

struct TimingWrite {
  uint8_t address;
  uint32_t value;
};
struct TimingTables {
  std::span<const TimingWrite> first;   // bank 1
  std::span<const TimingWrite> second;  // bank 0
};
TimingTables TimingFor(int sensorCode);

// Per-model values of the sensors the library knows.
struct QuorModel {
  int sensorCode;
  const char* text;
  int modelCode;  // GetCameraID
  int columns, rows, fields;
  double pixelClock;  // Hz
  int lineLength;     // clocks
  int frameLines;
  double frameTime;  // ms
  double defaultVideoExposure;
  float red, green, blue;
  int gainBase;
};
const QuorModel* FindModel(int sensorCode);

struct QuorState {
  ModuleCore core;
  int index = -1;
  const QuorModel* model = nullptr;
  int columns = 0, rows = 0;  // current frame geometry
  uint32_t packedFrameSize = 0;
  std::atomic<bool> streaming{false};
  AlignedArray<uint8_t> frameBuffer;
  AlignedArray<int32_t> toneTable, lutTable, clampTable;
  std::vector<uint8_t> fieldBuffer;  // assembly frame and one field

  // Kept across openings in one process (module state of the library).
  int frameMode = 1;
  int videoMode = 1;
  bool fullFrameOverride = false;
  double videoExposure = 0;
  double stillExposure = 150;
  double stillMinimum = 0;
  float redGain = 1, greenGain = 1, blueGain = 1;
  uint16_t channels[4] = {511, 511, 511, 511};  // red, green, green, blue
  float globalGain = 1.25f;
  uint32_t globalGainRegister = 0;
  uint32_t shutterRegister = 0;
  uint32_t frameCount = 0;
  bool longExposure = false;
  uint8_t readoutByte = 0;
  int fieldCounter = 0;
  int fieldRotation = 0;
};

QuorState& State();
RequestStyleTransport TransportOf(QuorState& s);
std::string DeviceName(int index);
std::string LockName(int index);

// Reads the model descriptor: the sensor code.
bool ReadModelDescriptor(RequestStyleTransport& t, Handle h, uint16_t* sensorCode);
// Register write through request 0xB5 on the given handle.
bool WriteQuorRegister(RequestStyleTransport& t, Handle h, uint8_t address, uint32_t value);

CAM_RESULT SetGlobalGainInternal(QuorState& s, float* gain);
CAM_RESULT SetChannel(QuorState& s, int channel, float gain);
CAM_RESULT ProgramExposure(QuorState& s, double* ms);
CAM_RESULT StartStreaming(QuorState& s);
CAM_RESULT StopStreaming(QuorState& s);

}  // namespace tesk::darv::quor
