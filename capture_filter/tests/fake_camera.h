#pragma once
// The filter over the scripted driver (drivers/records/testing), for the rules the filter
// applies itself: what reaches the driver, and what the filter makes of the driver's
// answers. Its Welk family has a green gain, its Tarn family none.
#include <cstring>
#include <string>
#include <vector>

#include "capture_filter/capture_filter.h"
#include "capture_filter/test_graph.h"
#include "drivers/records/testing/fake_driver.h"
#include "platform/thread_annotations.h"

namespace tesk::vandrel::testing {

using darv::Family;
using darv::testing::FakeDriver;

inline FakeDriver& Fake(Family family = Family::Welk) { return darv::testing::Fake(family); }

// Both families closed, each with 7 x 5 frames at 25 a second (21 bytes of pixels a row:
// rows are padded to 24), every range 2.5 in 0.5..8, and frame k's byte i (k + i) mod 256,
// padding included.
inline void ResetFake() {
  for (Family family : {Family::Welk, Family::Tarn}) {
    FakeDriver& fake = Fake(family);
    fake.Reset(family);
    auto lock = fake.Lock();
    fake.model = 0x2B3;
    fake.idHigh = 11;
    fake.idLow = 22;
    fake.frameFormat = FrameFormat{0, 0, 7, 5, 1, 1, 1, 1};
    fake.fullWidth = 7;
    fake.fullHeight = 5;
    for (darv::testing::FakeRange& range : fake.ranges) range = {2.5f, 0.5f, 8.0f};
    fake.fill = [](uint8_t* bits, int width, int height, int k) {
      const uint32_t bytes = RowStride24(width) * static_cast<uint32_t>(height);
      for (uint32_t i = 0; i < bytes; ++i) bits[i] = static_cast<uint8_t>(k + static_cast<int>(i));
    };
  }
}

inline void FakePrepare(const darv::DriverTable& exports) { Fake(exports.family).Note("Prepare"); }

inline constexpr CLSID kFakeClsid{0x7B2E4A1F, 0x3C5D, 0x4E6F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5F}};

// With a green gain (as Welk and Quor) or without (as Tarn).
inline const FamilyDriver kFakeWithGreen = {darv::testing::FakeTable(Family::Welk), kFakeClsid,
                                            &FakePrepare};
inline const FamilyDriver kFakeWithoutGreen = {darv::testing::FakeTable(Family::Tarn), kFakeClsid,
                                               &FakePrepare};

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
