// Exports of the Tarn library: enumeration, open, close and the camera identity.
#include <cstring>
#include <iterator>

#include "drivers/Darv_Tarn.h"
#include "drivers/tarn/tarn_module.h"

namespace tesk::darv::tarn {
namespace {

// Enumerates and opens Tarn cameras through the request-style transport, probing up to 32 device
// names built from one prefix and telling models apart by two identity bytes read at register
// 0x0A. Tarn_Initialize turns a device number into an index. It then hands OpenCamera a
// preparation step and CloseLibrary as the closing step. The preparation step is PrepareSensor
// (reset and program the sensor, size the frame buffer, set decimation 1) followed by opening
// processing. All exports share the one TarnState that State() returns, and CloseLibrary puts its
// model and index back to the unopened values.
constexpr int kDeviceIndices = 32;
constexpr const char* kDevicePrefix = "Tarn00-";

struct RegisterValue {
  uint8_t address, value;
};

constexpr RegisterValue k2A2Preparation[] = {
    {0x13, 0xC0}, {0x0C, 0x18}, {0x09, 0x00}, {0x0D, 0x31}, {0x0F, 0x42}, {0x14, 0xC2}, {0x15, 0x02},
    {0x35, 0x48}, {0x36, 0x20}, {0x37, 0x04}, {0x38, 0xD3}, {0x39, 0x00}, {0x3C, 0x1F}, {0x44, 0x00},
    {0x49, 0x19}, {0x4B, 0x08}, {0x4C, 0x30}, {0x4D, 0x00}, {0x4F, 0x0A}, {0x50, 0x4F}, {0x12, 0x40},
    {0x17, 0x14}, {0x18, 0x64}, {0x19, 0x00}, {0x1A, 0x78}, {0x1B, 0x00}, {0x33, 0x1B}, {0x48, 0x00},
    {0x3F, 0x01}, {0x40, 0xD7}, {0x41, 0xF5}, {0x42, 0xED}, {0x43, 0x04}};

// Any other pair gives kModelNone, which enumeration skips and PrepareSensor rejects with
// CAM_E_UNKNOWN_SENSOR.
int ModelFromId(const uint8_t id[2]) {
  if (id[0] == 0x36 && id[1] == 0x10) return kModel2A1TQ;
  if (id[0] == 0x56 && id[1] == 0x11) return kModel2A2TQ;
  return kModelNone;
}

CAM_RESULT PrepareSensor(TarnState& s, int index) {
  RequestStyleTransport t = TransportOf(s);
  s.index = index;
  // The handle is stored before it is checked, so when a later step fails the opened device is
  // still held in s.core.device.
  s.core.device = t.OpenDevice(DeviceName(index));
  if (s.core.device == kNoHandle) return CAM_E_NO_CAMERA;
  const Handle h = s.core.device;
  uint8_t id[2];
  if (!ReadRegisters8(t, h, 0x0A, id, 2)) return CAM_E_IO;
  if (!WriteRegister8(t, h, 0x12, 0x80)) return CAM_E_IO;
  s.core.Sleep(5);
  if (!WriteRegister8(t, h, 0x12, 0x80)) return CAM_E_IO;
  s.core.Sleep(5);
  if (!WriteRegister8(t, h, 0x11, 0x80) || !WriteRegister8(t, h, 0x12, 0x40) ||
      !WriteRegister8(t, h, 0x32, 0x36))
    return CAM_E_IO;
  // The identity is acted on only after the common writes, so an unrecognised sensor still
  // receives them before CAM_E_UNKNOWN_SENSOR is returned.
  s.model = ModelFromId(id);
  if (s.model == kModel2A1TQ) {
    if (!WriteRegister8(t, h, 0x12, 0x40) || !WriteRegister8(t, h, 0x13, 0x00) ||
        !WriteRegister8(t, h, 0x32, 0x12))
      return CAM_E_IO;
    s.columns = 2048;
    s.rows = 1536;
  } else if (s.model == kModel2A2TQ) {
    for (const auto& rv : k2A2Preparation)
      if (!WriteRegister8(t, h, rv.address, rv.value)) return CAM_E_IO;
    s.columns = 2560;
    s.rows = 1920;
  } else {
    return CAM_E_UNKNOWN_SENSOR;
  }
  // One byte per sensor pixel at full resolution, e.g. 2560 × 1920 = 4,915,200 bytes for the 2A2;
  // the size_t cast keeps the product out of int arithmetic.
  if (!s.AllocateFrameBuffer(static_cast<size_t>(s.columns) * s.rows)) return CAM_E_OUT_OF_MEMORY;
  s.decimation = 2;  // so that the call below always reprograms
  return SetDecimationInternal(s, 1);
}

void CloseLibrary(TarnState& s) {
  // Streaming stops before the frame buffer and the processing and analysis parts are released;
  // model and index go back to kModelNone and -1 last.
  if (s.thread.joinable()) StopStreaming(s);
  s.frameBuffer.reset();
  s.frameRate = 0;  // measured for this opening; the next one starts with none
  s.processing.Close();
  s.analysis.Close();
  RequestStyleTransport t = TransportOf(s);
  s.core.CloseAll(t);
  s.model = kModelNone;
  s.index = -1;
}

ModuleState<TarnState, &CloseLibrary> g_state;

}  // namespace

std::string DeviceName(int index) { return RequestStyleTransport::DeviceName(kDevicePrefix, index); }

TarnState& State() { return g_state.Get(); }

void TarnFamily::Close(TarnState& s) { CloseLibrary(s); }

// Maps the internal model to the exported CAM_MODEL_ constant, and gives 0 when no known sensor is
// open.
int TarnFamily::ModelCode(const TarnState& s) {
  if (s.model == kModel2A1TQ) return CAM_MODEL_2A1TQ;
  if (s.model == kModel2A2TQ) return CAM_MODEL_2A2TQ;
  return 0;
}

}  // namespace tesk::darv::tarn

using namespace tesk::darv;
using namespace tesk::darv::tarn;

CAM_RESULT Tarn_EnumCamera(int* count, CameraListEntry* list) {
  if (!count) return CAM_E_INVALID_ARG;
  // *count is the capacity of list on entry and the number found on success; with a null list only
  // the count is gathered.
  const int capacity = *count;
  if (list && capacity != 0 && !BufferSizeOk(capacity, sizeof(CameraListEntry)))
    return CAM_E_BAD_BUFFER;
  TarnState& s = State();
  RequestStyleTransport t = TransportOf(s);
  int found = 0;
  for (int index = 0; index < kDeviceIndices; ++index) {
    // Each device is opened only long enough to read its identity and is closed again whether or
    // not the read worked.
    const Handle h = t.OpenDevice(DeviceName(index));
    if (h == kNoHandle) continue;
    uint8_t id[2];
    const bool read = ReadRegisters8(t, h, 0x0A, id, 2);
    t.Close(h);
    if (!read || ModelFromId(id) == kModelNone) continue;
    if (list && found < capacity) {
      CameraListEntry& e = list[found];
      std::memcpy(e.model, ModelFromId(id) == kModel2A1TQ ? "2a1tq" : "2a2tq", 5);
      // Device numbers are one-based, matching Tarn_Initialize, which opens index n - 1.
      e.deviceNumber = index + 1;
      e.inUse = CameraLockExists(LockName(index)) ? 1 : 0;
    }
    ++found;
  }
  // When more cameras were found than list holds, the first capacity entries are filled and
  // CAM_E_FAIL is returned with *count left as the caller's capacity.
  if (list && found > capacity) return CAM_E_FAIL;
  *count = found;
  return CAM_OK;
}

CAM_RESULT Tarn_Initialize(int n) {
  TarnState& s = State();
  // The library holds one camera at a time in its single state, so a second open is refused rather
  // than replacing the first.
  if (s.core.open) return CAM_E_BUSY;
  if (n < 0 || n > kDeviceIndices) return CAM_E_OUT_OF_RANGE;
  RequestStyleTransport t = TransportOf(s);
  int index = n - 1;
  // n = 0 takes the first index whose device opens, without reading its identity, so PrepareSensor
  // may still reject it as an unknown sensor.
  if (n == 0) {
    for (int i = 0; i < kDeviceIndices && index < 0; ++i) {
      const Handle h = t.OpenDevice(DeviceName(i));
      if (h == kNoHandle) continue;
      t.Close(h);
      index = i;
    }
    if (index < 0) return CAM_E_NO_CAMERA;
  }
  return OpenCamera(
      s.core, LockName(index),
      [&] {
        // Processing opens only after the sensor is prepared; whichever step fails first decides
        // the result OpenCamera receives.
        const CAM_RESULT r = PrepareSensor(s, index);
        if (r != CAM_OK) return r;
        return s.processing.Open() ? CAM_OK : CAM_E_OUT_OF_MEMORY;
      },
      [&] { CloseLibrary(s); });
}

CAM_RESULT Tarn_Uninitialize(void) { return Exports::Uninitialize(); }

CAM_RESULT Tarn_GetCameraID(int* model, int* high, int* low) { return Exports::GetCameraID(model, high, low); }
