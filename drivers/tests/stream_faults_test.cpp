// Faults in the middle of streaming, for every family: an unplugged camera, a short bulk
// read and a stalled endpoint end streaming (a failed read clears the streaming flag and
// readers get CAM_E_FAIL or a time-out), closing stays prompt, and the camera opens again
// once it is back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "drivers/tests/darv_test_support.h"

namespace tesk::darv::testing {
namespace {

using sim::Family;
using Clock = std::chrono::steady_clock;

struct StreamingFamily {
  Family family;
  const char* list;
  CAM_RESULT (*getBitmap)(DARV_BITMAPINFOHEADER*, uint8_t*);
  std::atomic<bool>& streaming;
};

enum class Fault { Unplug, ShortRead, Stall };

const char* NameOf(Fault f) {
  switch (f) {
    case Fault::Unplug: return "unplug";
    case Fault::ShortRead: return "short read";
    case Fault::Stall: return "stall";
  }
  return "";
}

// One whole bitmap: what the reader of a streaming camera gets.
CAM_RESULT ReadBitmap(const StreamingFamily& f) {
  DARV_BITMAPINFOHEADER header{};
  if (const CAM_RESULT r = f.getBitmap(&header, nullptr); r != CAM_OK) return r;
  std::vector<uint8_t> bits(static_cast<size_t>(header.biWidth) *
                            static_cast<size_t>(header.biHeight < 0 ? -header.biHeight
                                                                    : header.biHeight) * 3);
  return f.getBitmap(&header, bits.data());
}

TEST(DarvStreamFaults, EachFaultEndsStreamingClosesPromptlyAndTheCameraOpensAgain) {
  PrivateRuntimeFolder runtime;
  const StreamingFamily families[] = {
      {Family::Tarn, "tarn:2a1tq", &Tarn_GetBitmap, tarn::State().streaming},
      {Family::Welk, "welk:2b2tq", &Welk_GetBitmap, welk::State().streaming},
      {Family::Quor, "quor:2c2tq", &Quor_GetVideoBitmap, quor::State().streaming},
  };
  for (const auto& f : families) {
    for (Fault fault : {Fault::Unplug, Fault::ShortRead, Fault::Stall}) {
      SCOPED_TRACE(std::string(f.list) + ", " + NameOf(fault));
      Rig rig(FamilyOf(f.family), f.list);
      ASSERT_EQ(rig.api.initialize(1), CAM_OK);
      ASSERT_EQ(ReadBitmap(f), CAM_OK);  // streaming, with frames arriving
      switch (fault) {
        case Fault::Unplug: rig.bus->Unplug(0); break;
        // Nothing but the streaming thread talks to the camera now: the next call is a read.
        case Fault::ShortRead: rig.bus->ShortAnswerAt(1); break;
        case Fault::Stall: rig.bus->Stall(0, true); break;
      }
      ASSERT_TRUE(StreamingEnds(f.streaming));
      const CAM_RESULT r = ReadBitmap(f);
      EXPECT_TRUE(r == CAM_E_FAIL || r == CAM_E_TIMEOUT) << r;
      // Still open: a second open of the library is refused until it is closed.
      EXPECT_EQ(rig.api.initialize(1), CAM_E_BUSY);
      const auto t0 = Clock::now();
      EXPECT_EQ(rig.api.uninitialize(), CAM_OK);
      EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));

      if (fault == Fault::Unplug) {
        EXPECT_NE(rig.api.initialize(1), CAM_OK);  // gone until it is plugged in again
        rig.bus->Replug(0);
      }
      if (fault == Fault::Stall) rig.bus->Stall(0, false);
      ASSERT_EQ(rig.api.initialize(1), CAM_OK);
      EXPECT_TRUE(f.streaming);
      EXPECT_EQ(ReadBitmap(f), CAM_OK);
      EXPECT_EQ(rig.api.uninitialize(), CAM_OK);
    }
  }
}

}  // namespace
}  // namespace tesk::darv::testing
