#pragma once
// A camera family made of recording functions, for the rules the filter applies itself:
// what reaches the driver, and what the filter makes of the driver's answers. One fake per
// process (the functions are plain function pointers, as the driver exports are).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "capture_filter/capture_filter.h"
#include "capture_filter/test_graph.h"
#include "platform/thread_annotations.h"

namespace tesk::vandrel::testing {

struct FakeState {
  // What the camera reports.
  CAM_RESULT initializeResult = CAM_OK;
  CAM_RESULT setterResult = CAM_OK;  // every setter answers this
  float fps = 25.0f;
  int width = 7;   // 21 bytes of pixels a row: rows are padded to 24
  int height = 5;
  float value = 2.5f, min = 0.5f, max = 8.0f;  // every range

  // What reached it.
  std::vector<std::string> calls;
  int initializeCount = 0, uninitializeCount = 0;
  int aeTarget = 0;
  bool aeRegion = false, wbRegion = false;
  DARV_RECT aeRect{}, wbRect{};
  float lut[4] = {};
  float lastSet = 0;
  int flip[2] = {};
  int bitmaps = 0;
};

struct FakeCamera : FakeState {
  Mutex mutex;

  void Reset() {
    MutexLock lock(mutex);
    static_cast<FakeState&>(*this) = FakeState{};
  }
  void Call(const char* name) {
    MutexLock lock(mutex);
    calls.emplace_back(name);
  }
  std::vector<std::string> Calls() {
    MutexLock lock(mutex);
    return calls;
  }
  void Clear() {
    MutexLock lock(mutex);
    calls.clear();
  }
};

inline FakeCamera& Fake() {
  static FakeCamera camera;
  return camera;
}

namespace fake {
inline CAM_RESULT Initialize(int) { ++Fake().initializeCount; Fake().Call("Initialize"); return Fake().initializeResult; }
inline CAM_RESULT Uninitialize() { ++Fake().uninitializeCount; Fake().Call("Uninitialize"); return CAM_OK; }
inline void Prepare() { Fake().Call("Prepare"); }
inline CAM_RESULT FrameRate(float* fps) { *fps = Fake().fps; return CAM_OK; }
// Frame k: byte i of the image is (k + i) mod 256, padding included.
inline CAM_RESULT Bitmap(DARV_BITMAPINFOHEADER* h, uint8_t* bits) {
  FakeCamera& c = Fake();
  *h = DARV_BITMAPINFOHEADER{40, c.width, -c.height, 1, 24, 0, RowStride24(c.width) * static_cast<uint32_t>(c.height), 0, 0, 0, 0};
  if (bits) {
    int k;
    {
      MutexLock lock(c.mutex);
      k = c.bitmaps++;
    }
    for (uint32_t i = 0; i < h->biSizeImage; ++i) bits[i] = static_cast<uint8_t>(k + static_cast<int>(i));
  }
  return CAM_OK;
}
inline CAM_RESULT CameraId(int* m, int* hi, int* lo) { Fake().Call("GetCameraID"); *m = 0x2B3; *hi = 11; *lo = 22; return CAM_OK; }
inline CAM_RESULT GetFlip(int* h, int* v) { Fake().Call("GetImageFlip"); *h = Fake().flip[0]; *v = Fake().flip[1]; return CAM_OK; }
inline CAM_RESULT SetFlip(const int* h, const int* v) { Fake().Call("SetImageFlip"); Fake().flip[0] = *h; Fake().flip[1] = *v; return Fake().setterResult; }
inline CAM_RESULT Get(float* v, float* mn, float* mx) { Fake().Call("Get"); *v = Fake().value; *mn = Fake().min; *mx = Fake().max; return CAM_OK; }
inline CAM_RESULT Set(const float* v) { Fake().Call("Set"); Fake().lastSet = *v; return Fake().setterResult; }
inline CAM_RESULT Ae(int target, const DARV_RECT* r) {
  Fake().Call("AutoExposure");
  Fake().aeTarget = target;
  Fake().aeRegion = r != nullptr;
  if (r) Fake().aeRect = *r;
  return Fake().setterResult;
}
inline CAM_RESULT Wb(const DARV_RECT* r) {
  Fake().Call("WhiteBalance");
  Fake().wbRegion = r != nullptr;
  if (r) Fake().wbRect = *r;
  return Fake().setterResult;
}
inline CAM_RESULT Lut(float a, float b, float c, float d) {
  Fake().Call("LUT");
  Fake().lut[0] = a; Fake().lut[1] = b; Fake().lut[2] = c; Fake().lut[3] = d;
  return Fake().setterResult;
}
}  // namespace fake

inline constexpr CLSID kFakeClsid{0x7B2E4A1F, 0x3C5D, 0x4E6F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5F}};

// With a green gain (as Welk and Quor) or without (as Tarn).
inline const FamilyDriver kFakeWithGreen = {
    "Fake", kFakeClsid, &fake::Initialize, &fake::Uninitialize, &fake::Prepare, &fake::FrameRate, &fake::Bitmap,
    &fake::CameraId, &fake::GetFlip, &fake::SetFlip, &fake::Get, &fake::Set, &fake::Ae, &fake::Get, &fake::Set,
    &fake::Get, &fake::Set, &fake::Get, &fake::Set, &fake::Get, &fake::Set, &fake::Get, &fake::Set, &fake::Get,
    &fake::Set, &fake::Get, &fake::Set, &fake::Wb, &fake::Lut};
inline const FamilyDriver kFakeWithoutGreen = [] {
  FamilyDriver d = kFakeWithGreen;
  d.getGreenGain = nullptr;
  d.setGreenGain = nullptr;
  return d;
}();

class CFakeCaptureFilter final : public CCaptureFilter {
 public:
  CFakeCaptureFilter(const FamilyDriver& driver, HRESULT* hr)
      : CCaptureFilter(driver, hr, [](HRESULT* r, CCaptureFilter* f) {
          return std::make_unique<CCaptureStream>(r, f, f->Driver());
        }) {}
};

// A filter over the fake, referenced; null when it could not be made.
inline ComPtr<CFakeCaptureFilter> MakeFakeFilter(const FamilyDriver& driver = kFakeWithGreen, HRESULT* result = nullptr) {
  HRESULT hr = S_OK;
  auto* filter = new CFakeCaptureFilter(driver, &hr);
  if (result) *result = hr;
  if (FAILED(hr)) {
    delete filter;
    return {};
  }
  return ComPtr<CFakeCaptureFilter>(filter);
}

// The class object of the fake, for the test graph.
inline HRESULT FakeGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  static const CFactoryTemplate table[] = {{"Fake", kFakeClsid, [](IUnknown*, HRESULT* hr) -> IUnknown* {
                                              auto* f = new CFakeCaptureFilter(kFakeWithGreen, hr);
                                              if (FAILED(*hr)) {
                                                delete f;
                                                return nullptr;
                                              }
                                              return static_cast<IBaseFilter*>(f);
                                            }}};
  return GetClassObjectFromTable(table, 1, clsid, iid, object);
}

}  // namespace tesk::vandrel::testing
