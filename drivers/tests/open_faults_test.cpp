// A fault at every step of an open: the open fails, the library is closed again, the
// camera lock is released and no device handle stays open (the rig checks that), and
// LeakSanitizer finds nothing at exit.
#include <gtest/gtest.h>

#include <set>

#include "drivers/tests/darv_test_support.h"

namespace tesk::darv::testing {
namespace {

using sim::Family;

struct ModelCase {
  Family family;
  const char* model;
};

// By its fields: Google Test would print the record's bytes, padding and the model text's
// address among them, which change from run to run.
void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << sim::FamilyName(c.family) << ":" << c.model;
}

std::string LockNameOf(const Rig& rig) {
  switch (rig.api.family) {
    case Family::Tarn: return "Tarn00-0";
    case Family::Quor: return "QuorMutex-0";
    case Family::Welk: return rig.bus->DeviceName(0).substr(8);
  }
  return {};
}

class DarvOpenFaults : public ::testing::TestWithParam<ModelCase> {
 protected:
  // Number of control calls a clean open makes.
  uint64_t CallsOfAnOpen() {
    Rig rig(FamilyOf(GetParam().family), {Camera(GetParam().family, GetParam().model, 0)});
    auto recorder = std::make_shared<sim::Recorder>();
    rig.bus->SetRecorder(recorder);
    EXPECT_EQ(rig.api.initialize(1), CAM_OK);
    EXPECT_TRUE(rig.bus->Streaming(0));
    // The second timing table of the two- and three-field Quor sensors is written
    // without checking each write; those calls may fail without failing the open.
    const auto* model = quor::FindModel(Camera(GetParam().family, GetParam().model, 0).sensorCode);
    uint64_t step = 0;
    size_t unchecked = 0;
    // The open's own calls: the acquisition thread it starts at the end makes more.
    for (const auto& t : recorder->Take()) {
      if (t.kind != sim::Transaction::Kind::Ioctl || t.thread != std::this_thread::get_id()) continue;
      ++step;
      if (unchecked > 0) {
        m_unchecked.insert(step);
        --unchecked;
      }
      if (model && model->fields > 1 && t.sent == std::vector<uint8_t>{21, 1, 0, 0})
        unchecked = quor::TimingFor(model->sensorCode).second.size();
    }
    return step;
  }
  std::set<uint64_t> m_unchecked;
  PrivateRuntimeFolder m_runtime;
};

TEST_P(DarvOpenFaults, FailedCallAtEveryStep) {
  const uint64_t steps = CallsOfAnOpen();
  ASSERT_GT(steps, 5u);
  for (uint64_t k = 1; k <= steps; ++k) {
    SCOPED_TRACE("failing call " + std::to_string(k) + " of " + std::to_string(steps));
    Rig rig(FamilyOf(GetParam().family), {Camera(GetParam().family, GetParam().model, 0)});
    rig.bus->FailCallAt(k);
    const CAM_RESULT r = rig.api.initialize(1);
    if (m_unchecked.count(k)) {
      EXPECT_EQ(r, CAM_OK);
      continue;
    }
    // Only a device whose identification cannot be read counts as no camera.
    if (r != CAM_E_IO) {
      EXPECT_EQ(r, CAM_E_NO_CAMERA);
      EXPECT_NE(GetParam().family, Family::Tarn);
      EXPECT_EQ(k, 1u);
    }
    EXPECT_FALSE(rig.api.core.open);
    EXPECT_FALSE(NamedLock::IsHeld(LockNameOf(rig)));
    // The library opens again at once.
    EXPECT_EQ(rig.api.initialize(1), CAM_OK);
  }
}

TEST_P(DarvOpenFaults, ShortAnswerOrUnplugAtEveryStep) {
  const uint64_t steps = CallsOfAnOpen();
  for (uint64_t k = 1; k <= steps; ++k) {
    SCOPED_TRACE("call " + std::to_string(k));
    for (bool unplug : {false, true}) {
      Rig rig(FamilyOf(GetParam().family), {Camera(GetParam().family, GetParam().model, 0)});
      if (unplug) rig.bus->UnplugAt(k, 0);
      else rig.bus->ShortAnswerAt(k);
      const CAM_RESULT r = rig.api.initialize(1);
      // A short answer to a request that sends data is not checked by the contract; any
      // other fault must fail the open and leave everything released.
      if (unplug) {
        EXPECT_NE(r, CAM_OK);
      }
      if (r != CAM_OK) {
        EXPECT_FALSE(rig.api.core.open);
        EXPECT_FALSE(NamedLock::IsHeld(LockNameOf(rig)));
      }
    }
  }
}

TEST_P(DarvOpenFaults, IdentityReadFailures) {
  Rig rig(FamilyOf(GetParam().family), {Camera(GetParam().family, GetParam().model, 0)});
  ASSERT_EQ(rig.api.initialize(1), CAM_OK);
  // The acquisition thread's own set-up request must not take the fault meant for the
  // identity read: wait until it delivers frames, when it only reads the stream.
  ASSERT_TRUE(rig.api.core.frameEvent->Wait(std::chrono::seconds(120)));
  int model = 0, high = 0, low = 0;
  rig.bus->ShortAnswerAt(1, sim::SimulatedBus::Counting::NotBulkReads);
  EXPECT_EQ(rig.api.getCameraId(&model, &high, &low), CAM_E_IO);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(low, 0);
  // The Quor library gives the camera up; the others stay open.
  EXPECT_EQ(rig.api.core.open, GetParam().family != Family::Quor);
  EXPECT_EQ(NamedLock::IsHeld(LockNameOf(rig)), GetParam().family != Family::Quor);
}

INSTANTIATE_TEST_SUITE_P(
    Models, DarvOpenFaults,
    ::testing::Values(ModelCase{Family::Tarn, "2a1tq"}, ModelCase{Family::Tarn, "2a2tq"},
                      ModelCase{Family::Welk, "2b1tq"}, ModelCase{Family::Welk, "2b2tq"},
                      ModelCase{Family::Welk, "2b3tq"}, ModelCase{Family::Welk, "2b4tq"},
                      ModelCase{Family::Quor, "2c1tq"}, ModelCase{Family::Quor, "2c2tq"},
                      ModelCase{Family::Quor, "2c3tq"}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.model); });

}  // namespace
}  // namespace tesk::darv::testing
