// The camera classes over the linked driver libraries and the simulated cameras: finding,
// opening and identifying cameras of every family.
#include <gtest/gtest.h>
#include "camera/ez_usb_camera.h"
#include "camera/tests/support/linked_driver_fixture.h"

namespace tesk {
namespace {

using testing::LinkedDrivers;


TEST_F(LinkedDrivers, EnumerateListsQuorThenWelkThenTarn) {
  const auto rows = EnumerateCameras(LinkedCameraDrivers());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].type, kFamilyQuor);
  EXPECT_EQ(rows[0].model, "2c2tq");
  EXPECT_EQ(rows[1].type, kFamilyWelk);
  EXPECT_EQ(rows[1].model, "2b3tq");
  EXPECT_EQ(rows[2].type, kFamilyWelk);
  EXPECT_EQ(rows[2].model, "2b1tq");
  EXPECT_EQ(rows[3].type, kFamilyTarn);
  EXPECT_EQ(rows[3].model, "2a1tq");
  for (const auto& row : rows) EXPECT_EQ(row.inUse, 0) << row.model;
}

std::string ModelText(std::string listed) {
  listed.resize(3);
  for (char& ch : listed) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return listed;
}

TEST_F(LinkedDrivers, OpenFirstCameraOpensAWelkCamera) {
  auto camera = OpenFirstCamera(LinkedCameraDrivers());
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->GetFamilyType(), kFamilyWelk);
  EXPECT_EQ(camera->GetLabel(), "00000000");
  EXPECT_EQ(camera->IsOpen(), 1);
  // Listed as in use while it is open, free again once the camera object is gone.
  auto rows = EnumerateCameras(LinkedCameraDrivers());
  ASSERT_EQ(rows.size(), 4u);
  int inUse = 0;
  for (const auto& row : rows) {
    inUse += row.inUse;
    if (row.inUse) {
      EXPECT_EQ(row.type, kFamilyWelk);
      EXPECT_EQ(ModelText(row.model), camera->GetModelText());
    }
  }
  EXPECT_EQ(inUse, 1);
  camera.reset();
  for (const auto& row : EnumerateCameras(LinkedCameraDrivers())) EXPECT_EQ(row.inUse, 0);
}

TEST_F(LinkedDrivers, EveryFamilyOpensByItsListedNumberOnce) {
  const auto rows = EnumerateCameras(LinkedCameraDrivers());
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.model);
    auto camera = CreateCamera(row.type, row.deviceNumber, LinkedCameraDrivers());
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->GetModelText(), ModelText(row.model));
    // The library serves one camera: a second object of the family does not open.
    EXPECT_FALSE(CreateCamera(row.type, 0, LinkedCameraDrivers()));
  }
}

// A Quor camera keeps the library's values: the 2C2's colour gains and video exposure, the
// library's ranges, and stills up to the 2C2's longest exposure.
TEST_F(LinkedDrivers, QuorOpensWithTheLibrarysRanges) {
  auto camera = CreateCamera(kFamilyQuor, 0, LinkedCameraDrivers());
  ASSERT_TRUE(camera);
  ASSERT_EQ(camera->GetModelText(), "2C2");
  using Getter = int (CEzUsbCamera::*)(float*, float*, float*) const;
  const struct {
    const char* name;
    Getter get;
    float value, min, max;
  } cases[] = {
      {"red", &CEzUsbCamera::GetRedGain, 2.68f, 1.0f, 8.0f},
      {"green", &CEzUsbCamera::GetGreenGain, 2.0f, 1.0f, 8.0f},
      {"blue", &CEzUsbCamera::GetBlueGain, 3.32f, 1.0f, 8.0f},
      {"contrast", &CEzUsbCamera::GetContrast, 0.0f, -1.0f, 1.0f},
      {"gamma", &CEzUsbCamera::GetGamma, 1.0f, 0.01f, 100.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    float value = -1.0f, min = -1.0f, max = -1.0f;
    ASSERT_EQ(((*camera).*c.get)(&value, &min, &max), 1);
    EXPECT_FLOAT_EQ(value, c.value);
    EXPECT_FLOAT_EQ(min, c.min);
    EXPECT_FLOAT_EQ(max, c.max);
  }
  float gain = 0.0f, gainMin = 0.0f, gainMax = 0.0f;
  ASSERT_EQ(camera->GetGain(&gain, &gainMin, &gainMax), 1);
  EXPECT_FLOAT_EQ(gainMin, 1.0f);
  EXPECT_FLOAT_EQ(gainMax, 16.0f);
  // Video exposure: one line time up to one frame time (886 lines of 2544 clocks at 22.5 MHz).
  const double line = 2544 * 1000.0 / 22.5e6, frame = 886 * line;
  float exposure = 0.0f, exposureMin = 0.0f, exposureMax = 0.0f;
  ASSERT_EQ(camera->GetExposure(&exposure, &exposureMin, &exposureMax), 1);
  EXPECT_NEAR(exposure, 50.0, 1e-3);
  EXPECT_NEAR(exposureMin, line, 1e-3);
  EXPECT_NEAR(exposureMax, frame, 1e-2);
  float stillMin = 0.0f, still = 0.0f, stillMax = 0.0f;
  ASSERT_EQ(camera->GetStillExposure(&stillMin, &still, &stillMax), 1);
  EXPECT_NEAR(stillMin, line, 1e-3);
  EXPECT_FLOAT_EQ(stillMax, 410324.0f);
  // The frame mode is the 2C2's alone; this camera streams full frames.
  int mode = 0;
  ASSERT_EQ(camera->GetFrameMode(&mode), 1);
  EXPECT_EQ(mode, 1);
}

}  // namespace
}  // namespace tesk
