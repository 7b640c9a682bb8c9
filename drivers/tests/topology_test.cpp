// Enumeration over simulated topologies and the open of each listed camera.
#include <gtest/gtest.h>

#include "drivers/tests/darv_test_support.h"
#include "platform/endian.h"

namespace tesk::darv::testing {
namespace {

using sim::Family;

// Describes one simulated bus. countWithoutList is the count that enumCount must report, listed is
// what enumList must return, and cameraOfEntry gives the index into cameras for each listed entry.
struct Topology {
  const char* what;
  Family family;
  std::vector<sim::CameraSpec> cameras;
  int countWithoutList;
  std::vector<Listed> listed;
  std::vector<size_t> cameraOfEntry;  // bus position of each listed camera
};

std::vector<Topology> Topologies() {
  // Three cameras that differ from their model's defaults: one with a foreign vendor id, one with
  // an unrecognised sensor code and one with a different chip id.
  sim::CameraSpec foreign = Camera(Family::Welk, "2b3tq", 1);
  foreign.idVendor = 0x04B4;
  sim::CameraSpec oddSensor = Camera(Family::Quor, "2c1tq", 1);
  oddSensor.sensorCode = 392;
  sim::CameraSpec oddChip = Camera(Family::Welk, "2b1tq", 3);
  oddChip.chipId = 0x1700;
  // In the Welk case, four cameras give a count of 2 and list numbers 1 and 3, at bus positions 0
  // and 2. In the Quor case, the count of 3 includes the camera with the unknown sensor, but only
  // two are listed.
  return {
      {"two Tarn", Family::Tarn,
       {Camera(Family::Tarn, "2a1tq", 0), Camera(Family::Tarn, "2a2tq", 1)}, 2,
       {{"2a1tq", 1, 0}, {"2a2tq", 2, 0}}, {0, 1}},
      {"two Welk around a foreign vendor", Family::Welk,
       {Camera(Family::Welk, "2b1tq", 0), foreign, Camera(Family::Welk, "2b2tq", 2), oddChip}, 2,
       {{"2b1tq", 1, 0}, {"2b2tq", 3, 0}}, {0, 2}},
      {"Quor with an unknown sensor code", Family::Quor,
       {Camera(Family::Quor, "2c2tq", 0), oddSensor, Camera(Family::Quor, "2c3tq", 2)}, 3,
       {{"2c2tq", 1, 0}, {"2c3tq", 3, 0}}, {0, 2}},
      {"each family sees its own", Family::Tarn,
       {Camera(Family::Welk, "2b4tq", 0), Camera(Family::Tarn, "2a2tq", 1),
        Camera(Family::Quor, "2c1tq", 2)},
       1, {{"2a2tq", 1, 0}}, {1}},
  };
}

TEST(DarvTopology, ListsCountsAndOpensEachListedCamera) {
  PrivateRuntimeFolder runtime;
  for (const Topology& t : Topologies()) {
    SCOPED_TRACE(t.what);
    const FamilyApi& api = FamilyOf(t.family);
    Rig rig(api, t.cameras);
    int count = 0;
    ASSERT_EQ(api.enumCount(&count), CAM_OK);
    EXPECT_EQ(count, t.countWithoutList);
    // count is set to 8 before each list call, and afterwards it must hold the number of entries
    // listed.
    count = 8;
    std::vector<Listed> listed;
    ASSERT_EQ(api.enumList(&count, 8, &listed), CAM_OK);
    EXPECT_EQ(count, static_cast<int>(t.listed.size()));
    EXPECT_EQ(listed, t.listed);

    for (size_t i = 0; i < t.listed.size(); ++i) {
      // Each camera is opened by its listed number.
      ASSERT_EQ(api.initialize(t.listed[i].number), CAM_OK) << t.listed[i].model;
      int model = 0, high = 0, low = 0;
      ASSERT_EQ(api.getCameraId(&model, &high, &low), CAM_OK);
      const auto& id = t.cameras[t.cameraOfEntry[i]].identity;
      // high must equal bytes 4 to 7 of the camera's identity and low must equal bytes 0 to 3,
      // both read little-endian.
      EXPECT_EQ(static_cast<uint32_t>(high), LoadLE32(id.data() + 4));
      EXPECT_EQ(static_cast<uint32_t>(low), LoadLE32(id.data()));
      // The open camera is in use, also for this process; the others are not.
      count = 8;
      ASSERT_EQ(api.enumList(&count, 8, &listed), CAM_OK);
      // Only the entry just opened is marked in use; every other listed entry reads 0.
      for (size_t j = 0; j < listed.size(); ++j) EXPECT_EQ(listed[j].inUse, i == j ? 1 : 0);
      EXPECT_EQ(api.uninitialize(), CAM_OK);
    }
  }
}

TEST(DarvTopology, ModelCodesOfGetCameraId) {
  PrivateRuntimeFolder runtime;
  const struct {
    Family family;
    const char* model;
    int code;
  } cases[] = {{Family::Tarn, "2a1tq", 0x2A1}, {Family::Tarn, "2a2tq", 0x2A2},
               {Family::Welk, "2b1tq", 0x2B1}, {Family::Welk, "2b2tq", 0x2B2},
               {Family::Welk, "2b3tq", 0x2B3}, {Family::Welk, "2b4tq", 0x2B4},
               {Family::Quor, "2c1tq", 0x2C1}, {Family::Quor, "2c2tq", 0x2C2},
               {Family::Quor, "2c3tq", 0x2C3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    // Each model is opened alone on its bus, and getCameraId must report the code that matches its
    // name.
    Rig rig(FamilyOf(c.family), {Camera(c.family, c.model, 0)});
    ASSERT_EQ(rig.api.initialize(1), CAM_OK);
    int model = 0, high = 0, low = 0;
    EXPECT_EQ(rig.api.getCameraId(&model, &high, &low), CAM_OK);
    EXPECT_EQ(model, c.code);
  }
}

TEST(DarvTopology, DeviceNumberZeroAndDevicesThatCannotBeOpened) {
  PrivateRuntimeFolder runtime;
  int model = 0, high = 0, low = 0;
  {
    // Welk 0 takes the interface enumerated last; Tarn and Quor the first that opens.
    Rig rig(FamilyOf(Family::Welk), "welk:2b1tq,welk:2b4tq");
    ASSERT_EQ(Welk_Initialize(0), CAM_OK);
    Welk_GetCameraID(&model, &high, &low);
    EXPECT_EQ(model, 0x2B4);
  }
  {
    Rig rig(FamilyOf(Family::Tarn), "tarn:2a2tq,tarn:2a1tq");
    // With the 2a2tq at bus position 0 unplugged, device 0 opens the 2a1tq. A second open is then
    // refused as busy.
    rig.bus->Unplug(0);
    ASSERT_EQ(Tarn_Initialize(0), CAM_OK);
    Tarn_GetCameraID(&model, &high, &low);
    EXPECT_EQ(model, 0x2A1);
    EXPECT_EQ(Tarn_Initialize(0), CAM_E_BUSY);
  }
  {
    // No device at index 4: the lock was made and is released again.
    Rig rig(FamilyOf(Family::Tarn), "tarn:2a1tq");
    EXPECT_EQ(Tarn_Initialize(5), CAM_E_NO_CAMERA);
    EXPECT_FALSE(NamedLock::IsHeld("Tarn00-4"));
    EXPECT_FALSE(tarn::State().core.open);
  }
  {
    sim::CameraSpec odd = Camera(Family::Quor, "2c1tq", 0);
    odd.sensorCode = 305;
    Rig rig(FamilyOf(Family::Quor), {odd});
    // An unrecognised sensor code is reported as such, rather than as no camera.
    EXPECT_EQ(Quor_Initialize(1), CAM_E_UNKNOWN_SENSOR);
    EXPECT_EQ(Quor_Initialize(2), CAM_E_NO_CAMERA);  // opens nothing at index 1
    // After either failed open, no Quor lock is left held.
    EXPECT_FALSE(NamedLock::IsHeld("QuorMutex-0"));
  }
  {
    sim::CameraSpec foreign = Camera(Family::Welk, "2b1tq", 0);
    foreign.idVendor = 0x1234;
    Rig rig(FamilyOf(Family::Welk), {foreign});
    // A camera with another vendor id is not opened, even though it carries a Welk model.
    EXPECT_EQ(Welk_Initialize(1), CAM_E_NO_CAMERA);
  }
  // With no cameras at all, every family refuses device 0. The count is preset to 5 so that it
  // must actually be written back as 0.
  for (const FamilyApi& api : Families()) {
    Rig rig(api, "");
    EXPECT_EQ(api.initialize(0), CAM_E_NO_CAMERA) << api.name;
    int count = 5;
    EXPECT_EQ(api.enumCount(&count), CAM_OK);
    EXPECT_EQ(count, 0);
  }
}

}  // namespace
}  // namespace tesk::darv::testing
