// The camera classes over the linked driver libraries and the simulated cameras: finding,
// opening and identifying cameras of every family.
#include <gtest/gtest.h>
#include "camera/EzUsbCamera.h"
#include "camera/tests/support/LinkedDriverFixture.h"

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

}  // namespace
}  // namespace tesk
