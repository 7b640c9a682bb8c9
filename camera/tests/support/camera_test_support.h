#pragma once
// Cameras over the scripted drivers, without the protocol's waits.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "camera/camera_families.h"
#include "drivers/records/testing/fake_driver.h"

namespace tesk::testing {

using namespace darv::testing;
using darv::Family;

// The three fakes as the camera factories take them.
inline CameraDrivers FakeDrivers() {
  return {&FakeTable(Family::Welk), &FakeTable(Family::Tarn), &FakeTable(Family::Quor)};
}

inline std::unique_ptr<CEzUsbCamera> MakeFamilyCamera(Family family) {
  const DriverTable& table = FakeTable(family);
  switch (family) {
    case Family::Welk: return std::make_unique<CMtCamera>(table);
    case Family::Tarn: return std::make_unique<COvCamera>(table);
    case Family::Quor: return std::make_unique<CQuorCamera>(table);
  }
  return nullptr;
}

// A camera of the family, opened on the fake (which the caller has scripted).
inline std::unique_ptr<CEzUsbCamera> OpenFake(Family family) {
  auto camera = MakeFamilyCamera(family);
  camera->SetSettleTimes(std::chrono::milliseconds(0));
  if (!camera->Open(0)) return nullptr;
  Fake(family).ClearCalls();
  return camera;
}

class FakeCameraTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetFakes(); }
  void TearDown() override { ResetFakes(); }

  // A camera of the family on the fake with the given frames, whose error events are
  // collected in errors.
  std::unique_ptr<CEzUsbCamera> OpenCollectingErrors(Family family,
                                                     decltype(FakeDriver::fill) fill) {
    Fake(family).fill = std::move(fill);
    auto camera = OpenFake(family);
    if (camera)
      camera->SetErrorHandler([this](const CameraErrorEvent& e) {
        std::lock_guard lock(mutex);
        errors.push_back(e);
      });
    return camera;
  }
  size_t Errors() {
    std::lock_guard lock(mutex);
    return errors.size();
  }

  std::mutex mutex;
  std::vector<CameraErrorEvent> errors;
};

}  // namespace tesk::testing
