#pragma once
// The data source's camera over the scripted driver (drivers/records/testing): each
// family's fake scripted as these tests assume it, with frames whose every byte is the
// frame's number. One camera's family at a time is the one Fake() names.
#include <cstdint>
#include <cstring>
#include <vector>

#include "drivers/records/testing/fake_driver.h"
#include "twain_source/ds_driver.h"

namespace tesk::twain::testing {

using namespace darv::testing;

// Numbers (from 1) of the frames the calling thread was handed, in order.
inline std::vector<int>& FramesOfThisThread() {
  thread_local std::vector<int> frames;
  return frames;
}

// The family of the camera the test makes; Welk until it makes one.
inline DsFamily& FakeFamily() {
  static DsFamily family = DsFamily::Welk;
  return family;
}
inline FakeDriver& Fake() { return darv::testing::Fake(FakeFamily()); }

// Every byte of every frame is `byte`, or with none the frame's number (mod 256).
inline void FillFrames(int byte = -1) {
  FakeDriver& fake = Fake();
  auto lock = fake.Lock();
  fake.fill = [byte](uint8_t* bits, int width, int height, int index) {
    const int n = index + 1;
    FramesOfThisThread().push_back(n);
    const int64_t stride = (static_cast<int64_t>(width) * 3 + 3) & ~int64_t{3};
    std::memset(bits, byte >= 0 ? byte : n & 0xFF, static_cast<size_t>(stride * height));
  };
}

// Every family closed: a 2B3 camera whose sensor window at factors 1 (and Quor's video) is
// 64 x 48, Quor's stills 128 x 96, with the data source's usual ranges.
inline void ResetFake() {
  for (DsFamily family : {DsFamily::Welk, DsFamily::Tarn, DsFamily::Quor}) {
    FakeFamily() = family;
    FakeDriver& fake = Fake();
    fake.Reset(family);
    {
      auto lock = fake.Lock();
      fake.model = 0x2B3;
      fake.fullWidth = family == DsFamily::Quor ? 128 : 64;
      fake.fullHeight = family == DsFamily::Quor ? 96 : 48;
      fake.quorVideoWidth = 64;
      fake.quorVideoHeight = 48;
      fake.frameFormat = FrameFormat{0, 0, 64, 48, 1, 1, 1, 1};
      fake.ranges[kExposure] = {30, 0.1f, 2000};
      fake.ranges[kGain] = {1, 1, 4};
      fake.ranges[kRed] = fake.ranges[kGreen] = fake.ranges[kBlue] = {1, 0.5f, 4};
      fake.ranges[kGamma] = {1, 0.2f, 5};
      fake.ranges[kSaturation] = {0.5f, 0, 2};
      fake.ranges[kContrast] = {0, -1, 1};
      fake.ranges[kKelvin] = {0, 3000, 9000};
      fake.ranges[kStillExposure].value = 0;
    }
    FillFrames();
  }
  FakeFamily() = DsFamily::Welk;
}

// The table of the family's fake, which Fake() then names.
inline const darv::DriverTable& UseFake(DsFamily family) {
  FakeFamily() = family;
  return FakeTable(family);
}

}  // namespace tesk::twain::testing
