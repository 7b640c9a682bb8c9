// Exports of the Quor library: enumeration, open, close and the camera identity.
#include <cstring>
#include <new>

#include "drivers/Darv_Quor.h"
#include "drivers/quor/quor_module.h"

namespace tesk::darv::quor {
namespace {

// Device names are tried for indices 0 to 31; Quor_Initialize takes n from 0 to this count, where
// 0 means the first device that opens.
constexpr int kDeviceIndices = 32;

// Opens and identifies the camera, then sets it up in order: geometry and settings, buffers, frame
// slots, field buffer, gains, streaming. Any failure returns at once with the state set up so far.
CAM_RESULT PrepareSensor(QuorState& s, int index) {
  RequestStyleTransport t = TransportOf(s);
  s.index = index;
  s.core.device = t.OpenDevice(DeviceName(index));
  uint16_t code = 0;
  if (s.core.device == kNoHandle || !ReadModelDescriptor(t, s.core.device, &code))
    return CAM_E_NO_CAMERA;
  s.model = FindModel(code);
  if (!s.model) return CAM_E_UNKNOWN_SENSOR;
  const QuorModel& m = *s.model;
  s.columns = m.columns;
  s.rows = m.rows;
  // 1.5 bytes per pixel: 640 by 480 gives 460800 bytes.
  s.packedFrameSize = static_cast<uint32_t>(m.columns) * m.rows * 3 / 2;
  s.videoExposure = m.defaultVideoExposure;
  // The readout belongs to this camera: nothing of an earlier one's is sent to it.
  s.readoutByte = 0;
  s.longExposure = false;
  s.fieldCounter = 0;
  s.fieldRotation = 0;
  s.redGain = m.red;
  s.greenGain = m.green;
  s.blueGain = m.blue;
  if (code == 336) s.globalGain = 1.5f;
  const size_t pixels = static_cast<size_t>(m.columns) * m.rows;
  // A front area (twice the packed frame, four bytes per pixel and 512) and then two packed slots,
  // each rounded up to a multiple of 32: a 460801-byte frame gets 460832-byte slots.
  const size_t front = (s.packedFrameSize + pixels * 4 + 512) * 2;
  const size_t packedSlot = (s.packedFrameSize + 31) / 32 * 32;
  s.frameBuffer = AllocateAligned<uint8_t>(front + 2 * packedSlot);
  if (!s.frameBuffer || !s.processing.Open()) return CAM_E_OUT_OF_MEMORY;
  {
    // Reader lock before frame lock, so nobody sees the slots half changed; CloseLibrary also
    // takes the reader lock.
    MutexLock readers(s.core.readerLock);
    MutexLock lock(s.core.frameLock);
    s.core.SetFrameSlots(s.frameBuffer.get() + front, s.frameBuffer.get() + front + packedSlot);
  }
  if (m.fields > 1) {
    try {
      // Multi-field sensors get half a packed frame; a failed allocation becomes
      // CAM_E_OUT_OF_MEMORY rather than an exception.
      s.fieldBuffer.assign(s.packedFrameSize / 2, 0);
    } catch (const std::bad_alloc&) {
      return CAM_E_OUT_OF_MEMORY;
    }
  }
  if (const CAM_RESULT r = SetGlobalGainInternal(s, s.globalGain); r != CAM_OK) return r;
  // Channels 0 to 3 are red, green, green, blue; the first failing setter ends the opening.
  const float channelGains[4] = {s.redGain, s.greenGain, s.greenGain, s.blueGain};
  for (int ch = 0; ch < 4; ++ch)
    if (const CAM_RESULT r = SetChannel(s, ch, channelGains[ch]); r != CAM_OK) return r;
  return StartStreaming(s);
}

void CloseLibrary(QuorState& s) {
  if (s.streaming || s.thread.joinable()) StopStreaming(s);  // also a thread a failed read ended
  // Freed only after streaming stops, since the frame slots point into this buffer.
  s.frameBuffer.reset();
  s.frameRate = 0;  // measured for this opening; the next one starts with none
  s.processing.Close();
  s.fieldBuffer = {};
  {
    MutexLock readers(s.core.readerLock);
    s.gainMap = {};
  }
  RequestStyleTransport t = TransportOf(s);
  s.core.CloseAll(t);
  s.model = nullptr;
  s.index = -1;
}

bool AnyDeviceOpens(RequestStyleTransport& t, int* first) {
  for (int i = 0; i < kDeviceIndices; ++i) {
    const Handle h = t.OpenDevice(DeviceName(i));
    if (h == kNoHandle) continue;
    t.Close(h);
    *first = i;
    return true;
  }
  return false;
}

ModuleState<QuorState, &CloseLibrary> g_state;

}  // namespace

QuorState& State() { return g_state.Get(); }

}  // namespace tesk::darv::quor

using namespace tesk::darv;
using namespace tesk::darv::quor;

// With a null list, *count becomes the number of devices that open. Otherwise *count is the
// capacity. Known models fill entries while room lasts but are always counted, so capacity 2 with
// three known cameras fills two entries and returns CAM_E_FAIL with *count unchanged. Unknown
// models are skipped, so this count can be lower.
CAM_RESULT Quor_EnumCamera(int* count, QuorCameraListEntry* list) {
  if (!count) return CAM_E_INVALID_ARG;
  QuorState& s = State();
  RequestStyleTransport t = TransportOf(s);
  if (!list) {
    // Without a list every device that opens counts, whatever its sensor.
    int opened = 0;
    for (int i = 0; i < kDeviceIndices; ++i) {
      const Handle h = t.OpenDevice(DeviceName(i));
      if (h == kNoHandle) continue;
      t.Close(h);
      ++opened;
    }
    *count = opened;
    return CAM_OK;
  }
  const int capacity = *count;
  if (capacity < 1) return CAM_E_OUT_OF_RANGE;
  if (!BufferSizeOk(capacity, sizeof(QuorCameraListEntry))) return CAM_E_BAD_BUFFER;
  int found = 0;
  for (int i = 0; i < kDeviceIndices; ++i) {
    const Handle h = t.OpenDevice(DeviceName(i));
    if (h == kNoHandle) continue;
    uint16_t code = 0;
    const bool read = ReadModelDescriptor(t, h, &code);
    t.Close(h);
    const QuorModel* m = read ? FindModel(code) : nullptr;
    if (!m) continue;
    if (found < capacity) {
      QuorCameraListEntry& e = list[found];
      std::memcpy(e.model, m->text, 5);
      // 1-based, like n in Quor_Initialize, which opens index n - 1.
      e.deviceNumber = static_cast<uint8_t>(i + 1);
      e.inUse = CameraLockExists(LockName(i)) ? 1 : 0;
    }
    ++found;
  }
  if (found > capacity) return CAM_E_FAIL;
  *count = found;
  return CAM_OK;
}

CAM_RESULT Quor_Initialize(int n) {
  QuorState& s = State();
  if (s.core.open) return CAM_E_BUSY;
  if (n < 0 || n > kDeviceIndices) return CAM_E_OUT_OF_RANGE;
  RequestStyleTransport t = TransportOf(s);
  int first = -1;
  if (!AnyDeviceOpens(t, &first)) return CAM_E_NO_CAMERA;
  // n 3 opens index 2, not necessarily the device AnyDeviceOpens found; PrepareSensor reports
  // CAM_E_NO_CAMERA if it fails to open.
  const int index = n == 0 ? first : n - 1;
  return OpenCamera(
      s.core, LockName(index),
      [&] {
        s.frameMode = 1;
        s.fullFrameOverride = false;
        return PrepareSensor(s, index);
      },
      [&] { CloseLibrary(s); });
}

CAM_RESULT Quor_Uninitialize(void) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  CloseLibrary(s);
  return CAM_OK;
}

CAM_RESULT Quor_GetCameraID(int* model, int* high, int* low) {
  QuorState& s = State();
  if (!s.core.open) return CAM_E_NOT_INITIALIZED;
  if (AnyNull(model, high, low)) return CAM_E_INVALID_ARG;
  RequestStyleTransport t = TransportOf(s);
  int idHigh = 0, idLow = 0;
  if (!ReadIdentityHalves(t, s.core.device, &idHigh, &idLow)) {
    CloseLibrary(s);  // a camera that cannot say who it is is given up
    return CAM_E_IO;
  }
  *model = s.model->modelCode;
  *high = idHigh;
  *low = idLow;
  return CAM_OK;
}
