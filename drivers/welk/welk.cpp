// Exports of the Welk library: enumeration, open, close and the camera identity.
#include <cstring>

#include "drivers/Darv_Welk.h"
#include "drivers/welk/welk_module.h"

namespace tesk::darv::welk {
namespace {

// Highest device number Welk_Initialize accepts.
constexpr int kMaxDeviceNumber = 32;
// A device reporting any other vendor id is skipped in enumeration and refused on open.
constexpr uint16_t kVendorId = 0x7E10;

// Per-model row: the five-letter name for enumeration, the public model code, and the sensor size
// that sizes the frame buffer and the starting format.
struct ModelInfo {
  int model;
  const char* text;
  int code;
  int columns, rows;
};

constexpr ModelInfo kModels[] = {
    {kModel2B1TQ, "2b1tq", CAM_MODEL_2B1TQ, 2048, 1536},
    {kModel2B2TQ, "2b2tq", CAM_MODEL_2B2TQ, 2592, 1944},
    {kModel2B3TQ, "2b3tq", CAM_MODEL_2B3TQ, 2048, 1536},
    {kModel2B4TQ, "2b4tq", CAM_MODEL_2B4TQ, 2560, 1936},
};

// Returns nullptr for kModelNone or an unknown model; callers turn that into an unknown sensor, a
// skipped device or model code 0.
const ModelInfo* Info(int model) {
  for (const auto& m : kModels)
    if (m.model == model) return &m;
  return nullptr;
}

// The model needs both the chip id read from register 0x00 and the product id; any other pair
// yields kModelNone.
int ModelFromIds(uint16_t chipId, uint16_t idProduct) {
  if (chipId == 0x1621) {
    if (idProduct == 0x7E12) return kModel2B3TQ;
    if (idProduct == 0x7E10) return kModel2B1TQ;
  } else if (chipId == 0x1801) {
    if (idProduct == 0x7E14) return kModel2B4TQ;
    if (idProduct == 0x7E13) return kModel2B2TQ;
  }
  return kModelNone;
}

// Order matters: the device is opened and its vendor checked, the chip id read, the model
// identified, chip-specific registers written, then the frame buffer allocated before the starting
// format is applied; each failure returns at once with its own code.
CAM_RESULT PrepareSensor(WelkState& s, const std::string& path) {
  TransferStyleTransport t = TransportOf(s);
  s.path = path;
  uint16_t vendor = 0, product = 0;
  s.core.device = t.OpenDevice(path, &vendor, &product);
  if (s.core.device == kNoHandle || vendor != kVendorId) return CAM_E_NO_CAMERA;
  const Handle h = s.core.device;
  uint16_t chip = 0;
  if (!ReadRegister16(t, h, 0x00, &chip)) return CAM_E_IO;
  if (!WriteRegister16(t, h, 0x0D, 0x0001) || !WriteRegister16(t, h, 0x0D, 0x0000))
    return CAM_E_IO;
  s.model = ModelFromIds(chip, product);
  const ModelInfo* info = Info(s.model);
  if (!info) return CAM_E_UNKNOWN_SENSOR;
  if (chip == 0x1621) {
    if (!WriteRegister16(t, h, 0x1E, 0x8040) || !WriteRegister16(t, h, 0x4E, 0x0020))
      return CAM_E_IO;
  } else {
    if (!WriteRegister16(t, h, 0x1E, 0x4006)) return CAM_E_IO;
  }
  s.columns = info->columns;
  s.rows = info->rows;
  // The sensor's timing state starts as the whole sensor with all factors 1.
  s.format = FrameFormat{0, 0, static_cast<uint16_t>(s.columns), static_cast<uint16_t>(s.rows),
                         1, 1, 1, 1};
  // Only the 0x1801 chip gets the four starting colour gains of 2.0; the first failed write
  // returns its code.
  if (chip == 0x1801) {
    for (uint8_t address : {0x2B, 0x2E, 0x2C, 0x2D})  // green (both), blue, red
      if (const CAM_RESULT r = WriteColourGain(s, address, 2.0f); r != CAM_OK) return r;
  }
  // A read brings up to 511 bytes past the frame.
  if (!s.AllocateFrameBuffer(static_cast<size_t>(s.columns) * s.rows + 512)) return CAM_E_OUT_OF_MEMORY;
  return SetFrameFormatInternal(s, s.format);
}

// Streaming stops before the frame buffer is released; model and path are cleared last, so
// ModelCode reads 0 until the next open.
void CloseLibrary(WelkState& s) {
  if (s.thread.joinable()) StopStreaming(s);
  s.frameBuffer.reset();
  s.frameRate = 0;  // measured for this opening; the next one starts with none
  s.processing.Close();
  s.analysis.Close();
  TransferStyleTransport t = TransportOf(s);
  s.core.CloseAll(t);
  s.model = kModelNone;
  s.path.clear();
}

// Single module state with CloseLibrary as its close function; State hands this instance to the
// exports.
ModuleState<WelkState, &CloseLibrary> g_state;

}  // namespace

WelkState& State() { return g_state.Get(); }

void WelkFamily::Close(WelkState& s) { CloseLibrary(s); }

int WelkFamily::ModelCode(const WelkState& s) {
  const ModelInfo* info = Info(s.model);
  return info ? info->code : 0;
}

}  // namespace tesk::darv::welk

using namespace tesk::darv;
using namespace tesk::darv::welk;

// count holds the capacity on entry and the number of cameras on return; a null list only counts.
// With a list too small, the first entries are filled, CAM_E_FAIL returned and count left
// unchanged.
CAM_RESULT Welk_EnumCamera(int* count, CameraListEntry* list) {
  if (!count) return CAM_E_INVALID_ARG;
  const int capacity = *count;
  if (list && capacity != 0 && !BufferSizeOk(capacity, sizeof(CameraListEntry)))
    return CAM_E_BAD_BUFFER;
  WelkState& s = State();
  TransferStyleTransport t = TransportOf(s);
  std::string path;
  // Index 0 returns the number of interfaces; devices are then numbered from 1.
  const int interfaces = t.FindDevicePath(0, &path);
  int found = 0;
  for (int k = 1; k <= interfaces; ++k) {
    if (t.FindDevicePath(k, &path) < k) break;  // an interface went away meanwhile
    uint16_t vendor = 0, product = 0, chip = 0;
    const Handle h = t.OpenDevice(path, &vendor, &product);
    if (h == kNoHandle) continue;
    const bool read = ReadRegister16(t, h, 0x00, &chip);
    // Closed right after the chip read, so enumeration leaves no device open.
    t.Close(h);
    if (!read || vendor != kVendorId) continue;
    const ModelInfo* info = Info(ModelFromIds(chip, product));
    if (!info) continue;
    if (list && found < capacity) {
      CameraListEntry& e = list[found];
      // Copies exactly the five letters, without a terminator.
      std::memcpy(e.model, info->text, 5);
      e.deviceNumber = k;
      e.inUse = CameraLockExists(LockName(path)) ? 1 : 0;
    }
    ++found;
  }
  if (list && found > capacity) return CAM_E_FAIL;
  *count = found;
  return CAM_OK;
}

// Refuses a second open and numbers outside 0 to kMaxDeviceNumber; OpenCamera gets the lock name,
// a step preparing the sensor then opening processing, and CloseLibrary as the close step.
CAM_RESULT Welk_Initialize(int n) {
  WelkState& s = State();
  if (s.core.open) return CAM_E_BUSY;
  if (n < 0 || n > kMaxDeviceNumber) return CAM_E_OUT_OF_RANGE;
  TransferStyleTransport t = TransportOf(s);
  std::string path;
  if (t.FindDevicePath(n, &path) == 0) return CAM_E_NO_CAMERA;
  return OpenCamera(
      s.core, LockName(path),
      [&] {
        const CAM_RESULT r = PrepareSensor(s, path);
        if (r != CAM_OK) return r;
        return s.processing.Open() ? CAM_OK : CAM_E_OUT_OF_MEMORY;
      },
      [&] { CloseLibrary(s); });
}

CAM_RESULT Welk_Uninitialize(void) { return Exports::Uninitialize(); }

CAM_RESULT Welk_GetCameraID(int* model, int* high, int* low) { return Exports::GetCameraID(model, high, low); }
