// Opening each family over its driver, closing, and the functions that find cameras.
#include <gtest/gtest.h>

#include <cstring>

#include "camera/tests/support/camera_test_support.h"

namespace tesk::testing {
namespace {

using Calls = std::vector<std::string>;

class CameraOpen : public FakeCameraTest {};

// Each family must call its driver in exactly the listed order. The buffers and the gain and
// exposure values read back afterwards are the ones the open sequence leaves behind.
TEST_F(CameraOpen, EachFamilyOpensInItsOrderWithItsBuffersAndDefaults) {
  struct Case {
    Family family;
    Calls calls;
    int64_t frameBytes;
    const char* model;
    float red, green, blue, exposure;
  };
  // These range queries come between the exposure read and the gain calls for all three families.
  const Calls ranges = {"GetGlobalGain()", "GetSaturation()", "GetContrast()", "GetGamma()",
                        "GetKelvin()", "GetBlueGain()"};
  // The first list is taken by value so that it can be extended in place and returned.
  auto join = [](Calls a, const Calls& b, const Calls& c) {
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
  };
  const Case cases[] = {
      {Family::Welk,
       join({"Initialize(0)", "GetCameraID()", "GetFrameFormat()", "SetFrameFormat(0,0,128,96,2,2,2,2)",
             "GetBitmap(header)", "GetExposureTime()"},
            ranges,
            {"GetGreenGain()", "GetRedGain()", "SetBlueGain(2.25)", "SetGreenGain(2)", "SetRedGain(2.75)",
             "SetExposureTime(15)", "SetImageFlip(1,0)"}),
       12 * 64 * 48, "2B3", 2.75f, 2.0f, 2.25f, 15.0f},
      {Family::Tarn,
       join({"Initialize(0)", "GetCameraID()", "SetDecimation(2)", "GetBitmap(header)", "GetExposureTime()"},
            ranges, {"GetRedGain()", "SetImageFlip(0,1)"}),
       12 * 64 * 48, "2A1", 1.0f, 0.0f, 1.0f, 10.0f},
      {Family::Quor,
       join({"Initialize(0)", "GetCameraID()", "GetVideoBitmap(header)", "GetVideoExposureTime()"}, ranges,
            {"GetGreenGain()", "GetRedGain()", "SetImageFlip(1,0)"}),
       3 * 64 * 48, "2C1", 1.0f, 1.0f, 1.0f, 10.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.family));
    auto camera = MakeFamilyCamera(c.family);
    camera->SetSettleTimes(std::chrono::milliseconds(0));
    // Open reports success as 1, not as a bool.
    ASSERT_EQ(camera->Open(0), 1);
    EXPECT_EQ(Fake(c.family).Calls(), c.calls);
    EXPECT_EQ(camera->IsOpen(), 1);
    EXPECT_EQ(camera->GetModelText(), c.model);
    EXPECT_EQ(camera->GetLabel(), "00000000");
    EXPECT_EQ(camera->GetVideoWidth(), 64);
    EXPECT_EQ(camera->GetVideoHeight(), 48);
    EXPECT_EQ(camera->GetFrameBytes(), c.frameBytes);
    // The frame buffer is the frame bytes plus the 54 header bytes.
    EXPECT_EQ(camera->GetFrameBufferSize(), size_t(c.frameBytes) + 54);
    EXPECT_EQ(camera->GetColorFlag(), 1);
    EXPECT_EQ(camera->GetVideoFormatMode(), c.family == Family::Quor ? 1 : 2);
    float value = -1.0f, min = -1.0f, max = -1.0f;
    ASSERT_EQ(camera->GetRedGain(&value), 1);
    EXPECT_FLOAT_EQ(value, c.red);
    // Tarn has no green gain, so the call returns 0 and the value is not compared.
    EXPECT_EQ(camera->GetGreenGain(&value), c.family == Family::Tarn ? 0 : 1);
    if (c.family != Family::Tarn) {
      EXPECT_FLOAT_EQ(value, c.green);
    }
    ASSERT_EQ(camera->GetBlueGain(&value), 1);
    EXPECT_FLOAT_EQ(value, c.blue);
    ASSERT_EQ(camera->GetExposure(&value, &min, &max), 1);
    EXPECT_FLOAT_EQ(value, c.exposure);
    EXPECT_FLOAT_EQ(min, 0.1f);
    EXPECT_FLOAT_EQ(max, 1000.0f);
    // The calls are cleared first so that only those from destroying the camera remain: exactly
    // one Uninitialize.
    Fake(c.family).ClearCalls();
    camera.reset();
    EXPECT_EQ(Fake(c.family).Calls(), Calls{"Uninitialize()"});
  }
}

// Quor's buffer follows the reported model rather than the video size. 0x2C3 gets 27 bytes per
// 64-by-48 pixel, and 0x2C2 a full 2048-by-1536 three-byte frame.
TEST_F(CameraOpen, QuorFrameBufferFollowsTheModel) {
  struct Case {
    int model;
    int64_t frameBytes;
  };
  const Case cases[] = {{0x2C1, 3 * 64 * 48}, {0x2C3, 27 * 64 * 48}, {0x2C2, 3 * 2048 * 1536}};
  for (const auto& c : cases) {
    // The fakes are reset so that each model is set on a fresh fake with an empty call log.
    ResetFakes();
    Fake(Family::Quor).model = c.model;
    auto camera = OpenFake(Family::Quor);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->GetFrameBytes(), c.frameBytes) << std::hex << c.model;
    EXPECT_EQ(camera->GetFrameBufferSize(), size_t(c.frameBytes) + 54);
  }
}

// When Initialize fails, CreateCamera returns nothing and makes no further driver call, not even
// Uninitialize.
TEST_F(CameraOpen, AFailedInitializeOpensNothingAndClosesNothing) {
  for (CAM_RESULT failure : {CAM_E_BUSY, CAM_E_NO_CAMERA, CAM_E_OUT_OF_RANGE}) {
    ResetFakes();
    Fake(Family::Welk).initializeResult = failure;
    EXPECT_FALSE(CreateCamera(kFamilyWelk, 3, FakeDrivers()));
    EXPECT_EQ(Fake(Family::Welk).Calls(), Calls{"Initialize(3)"});
  }
  // Type 64 matches no family, so no driver is touched.
  EXPECT_FALSE(CreateCamera(64, 0, FakeDrivers()));
  EXPECT_TRUE(Fake(Family::Quor).Calls().empty());
}

// Device number 2 must reach the driver's Initialize unchanged, and the camera must report the
// type it was created with.
TEST_F(CameraOpen, CreateCameraPassesTheDeviceNumberToItsFamily) {
  const std::pair<int, Family> families[] = {
      {kFamilyWelk, Family::Welk}, {kFamilyTarn, Family::Tarn}, {kFamilyQuor, Family::Quor}};
  for (auto [type, family] : families) {
    auto camera = CreateCamera(type, 2, FakeDrivers());
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->GetFamilyType(), type);
    EXPECT_EQ(Fake(family).Calls().front(), "Initialize(2)");
  }
}

TEST_F(CameraOpen, OpenFirstCameraTriesWelkThenTarnThenQuor) {
  struct Case {
    bool welk, tarn, quor;
    int opened;  // 0: none
  };
  const Case cases[] = {{true, true, true, kFamilyWelk},
                        {false, true, true, kFamilyTarn},
                        {false, false, true, kFamilyQuor},
                        {false, false, false, 0}};
  for (const auto& c : cases) {
    ResetFakes();
    Fake(Family::Welk).initializeResult = c.welk ? CAM_OK : CAM_E_NO_CAMERA;
    Fake(Family::Tarn).initializeResult = c.tarn ? CAM_OK : CAM_E_NO_CAMERA;
    Fake(Family::Quor).initializeResult = c.quor ? CAM_OK : CAM_E_NO_CAMERA;
    auto camera = OpenFirstCamera(FakeDrivers());
    // A result of 0 stands for no camera opened.
    EXPECT_EQ(camera ? camera->GetFamilyType() : 0, c.opened);
    // Families after the one that opened are never asked.
    EXPECT_EQ(Fake(Family::Tarn).CountCalls("Initialize"), c.welk ? 0 : 1);
    EXPECT_EQ(Fake(Family::Quor).CountCalls("Initialize"), (c.welk || c.tarn) ? 0 : 1);
  }
}

// Only five model characters are copied, and e{} leaves the rest of the entry zeroed.
CameraListEntry Entry(const char* model, int number, int inUse) {
  CameraListEntry e{};
  std::memcpy(e.model, model, 5);
  e.deviceNumber = number;
  e.inUse = inUse;
  return e;
}

// Rows come Quor first, then Welk, then Tarn, each in its driver's order. Welk is asked twice:
// once for the count and once for the list.
TEST_F(CameraOpen, EnumerateCamerasListsQuorThenWelkThenTarn) {
  Fake(Family::Tarn).cameras = {Entry("2a1tq", 1, 0)};
  Fake(Family::Welk).cameras = {Entry("2b3tq", 1, 1), Entry("2b1tq", 2, 0)};
  QuorCameraListEntry quor{};
  std::memcpy(quor.model, "2c2tq", 5);
  quor.deviceNumber = 1;
  quor.inUse = 1;
  Fake(Family::Quor).quorCameras = {quor};
  // A row holds the family type, the device number, the model text and the in-use flag.
  const std::vector<CameraListRow> expected = {{kFamilyQuor, 1, "2c2tq", 1},
                                               {kFamilyWelk, 1, "2b3tq", 1},
                                               {kFamilyWelk, 2, "2b1tq", 0},
                                               {kFamilyTarn, 1, "2a1tq", 0}};
  EXPECT_EQ(EnumerateCameras(FakeDrivers()), expected);
  EXPECT_EQ(Fake(Family::Welk).Calls(), (Calls{"EnumCamera(count)", "EnumCamera(list)"}));
}

// All 200 entries are returned in driver order, so the last row is device 200.
TEST_F(CameraOpen, EnumerateCamerasIsNotLimitedToAFixedList) {
  for (int i = 0; i < 200; ++i) Fake(Family::Tarn).cameras.push_back(Entry("2a2tq", i + 1, 0));
  const auto rows = EnumerateCameras(FakeDrivers());
  ASSERT_EQ(rows.size(), 200u);
  EXPECT_EQ(rows.back(), (CameraListRow{kFamilyTarn, 200, "2a2tq", 0}));
}

}  // namespace
}  // namespace tesk::testing
