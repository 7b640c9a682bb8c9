#pragma once
// Module state of the Quor library and the operations its exports share.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "drivers/common/flat_field.h"
#include "drivers/common/module_core.h"
#include "drivers/common/pipeline12.h"
#include "drivers/common/processing8.h"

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
  double maxStillExposure;  // 4096 frame times
  float red, green, blue;
  int gainBase;
};
const QuorModel* FindModel(int sensorCode);

struct QuorState {
  ModuleCore core;
  int index = -1;
  const QuorModel* model = nullptr;
  int columns = 0, rows = 0;  // current frame geometry (the quarter frame: averaged width)
  uint32_t packedFrameSize = 0;  // bytes of one frame of the current readout
  std::atomic<bool> streaming{false};
  std::atomic<bool> firstFrame{false};
  std::atomic<float> frameRate{0};
  std::thread thread;  // acquisition
  SettingsClock settingsClock;     // set before each sensor start, then the reader's
  uint64_t fieldSettings[3] = {};  // the writes each slot's field of the frame carries
  AlignedArray<uint8_t> frameBuffer;
  std::vector<uint8_t> fieldBuffer;  // one field as read
  // Sensor columns x rows; replaced under the reader and the frame lock, read by processing
  // with the reader lock held.
  FlatFieldGainMap gainMap TESK_GUARDED_BY(core.readerLock);

  // Kept across openings in one process (module state of the library).
  Processing12 processing;
  std::atomic<int> flatFieldSwitch{0};
  int kelvin = 0;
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
  bool assembled = false;  // the first call after a sensor start reads every field

  size_t FullPackedSize() const { return static_cast<size_t>(model->columns) * model->rows * 3 / 2; }
  // Slots of the frame buffer: read area (packed), the unpacked samples followed by the
  // colour image, and two packed slots that take turns as the newest and the taken frame.
  uint8_t* ReadSlot() { return frameBuffer.get(); }
  uint16_t* WorkSamples() {
    return reinterpret_cast<uint16_t*>(frameBuffer.get() + 2 * FullPackedSize());
  }
};

QuorState& State();
RequestStyleTransport TransportOf(QuorState& s);
std::string DeviceName(int index);
std::string LockName(int index);

// Reads the model descriptor: the sensor code.
bool ReadModelDescriptor(RequestStyleTransport& t, Handle h, uint16_t* sensorCode);
// Register write through request 0xB5 on the given handle.
bool WriteQuorRegister(RequestStyleTransport& t, Handle h, uint8_t address, uint32_t value);

// The global gain quantised to the sensor's steps: (register, gain it gives).
struct QuantisedGain {
  uint32_t reg;
  float gain;
};
QuantisedGain QuantiseGlobalGain(int gainBase, float gain);
CAM_RESULT SetGlobalGainInternal(QuorState& s, float gain);
CAM_RESULT SetChannel(QuorState& s, int channel, float gain);
// The exposure routine: clamps *ms to what the readout allows and writes the shutter.
CAM_RESULT ProgramExposure(QuorState& s, double* ms);
bool SendSettingsPacket(QuorState& s);
bool RequestReadout(QuorState& s, int request);
bool WriteBank0Register(QuorState& s, uint8_t address, uint32_t value);
// Sensor start: counters reset only when `fresh` (a still's next field keeps them).
bool SensorStart(QuorState& s, bool fresh = true);
bool SensorStop(QuorState& s);
// Frame mode and geometry of a readout, changed under the frame lock.
void SetGeometry(QuorState& s, int frameMode, int columns, int rows, int rawColumns);
CAM_RESULT StartStreaming(QuorState& s);
CAM_RESULT StopStreaming(QuorState& s);

// The field-assembling read of one frame into target (full packed frame size). A read
// that times out is tried again for `fieldWait` from the start of its field's read, when
// given (a long exposure: each field comes once its own exposure and readout are over).
// `settings`: the writes every field of the frame was made after.
bool ReadFrame(QuorState& s, uint8_t* target, uint64_t* settings,
               std::chrono::milliseconds fieldWait = std::chrono::milliseconds(0));
void AcquisitionLoop(QuorState& s);

// The samples of a packed frame, unpacked into the work area (the quarter frame halved
// horizontally when `averaged`, else its first two samples of every four kept); with the
// reader lock held.
RawFrame Unpack(QuorState& s, const uint8_t* packed, bool averaged) TESK_REQUIRES(s.core.readerLock);
Arrangement CurrentArrangement(const QuorState& s);
// Processes a packed frame into bgr with the flat field and the pipeline, the settings
// being those the caller read with the frame lock held; reader lock held.
void ProcessFrame(QuorState& s, const uint8_t* packed, const Pipeline12Settings& settings, uint8_t* bgr)
    TESK_REQUIRES(s.core.readerLock);

}  // namespace tesk::darv::quor
