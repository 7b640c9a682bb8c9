// The camera classes over the linked driver libraries and the simulated cameras: finding,
// opening and identifying cameras of every family.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "camera/EzUsbCamera.h"
#include "camera/tests/support/TestView.h"

namespace tesk {
namespace {

// Locks of this process's cameras go to a folder of its own; the simulated cameras are
// the same list for every test.
class LinkedDrivers : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/camera-test-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    m_runtime = tmpl;
    ::setenv("TESK_RUNTIME_DIR", m_runtime.c_str(), 1);
    ::setenv("TESK_CAMERAS", "tarn:2a1tq,welk:2b3tq,quor:2c2tq,welk:2b1tq", 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(m_runtime, ec);
  }
  std::string m_runtime;
};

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

// Live video and captures need the streaming exports; a family whose library does not
// export them yet is skipped with the reason.
TEST_F(LinkedDrivers, EveryFamilyPreviewsAndCaptures) {
  const std::pair<int, const DriverTable*> families[] = {
      {kFamilyWelk, &LinkedWelkDriver()}, {kFamilyTarn, &LinkedTarnDriver()}, {kFamilyQuor, &LinkedQuorDriver()}};
  int ran = 0;
  for (const auto& [type, table] : families) {
    SCOPED_TRACE(table->family);
    const bool streams = type == kFamilyQuor ? (table->GetVideoBitmap && table->GetStillBitmap)
                                             : table->GetBitmap != nullptr;
    if (!streams) continue;
    ++ran;
    auto camera = CreateCamera(type, 0, LinkedCameraDrivers());
    ASSERT_TRUE(camera);
    camera->SetSettleTimes(std::chrono::milliseconds(100), std::chrono::milliseconds(0));
    ASSERT_GT(camera->GetVideoWidth(), 0);
    testing::TestView view(640, 480);
    camera->StartPreviewFit(&view);
    ASSERT_TRUE(view.WaitFrames(3));
    EXPECT_FALSE(view.LastFrame().isNull());
    auto acquired = camera->Acquire(2, 4);
    ASSERT_TRUE(acquired);
    EXPECT_EQ(acquired->Width() % 8, 0);
    EXPECT_GT(acquired->Width(), 0);
    int factor = 0;
    EXPECT_TRUE(camera->CaptureFullField(CaptureRequest{&factor, 50.0f, 1, 1}));
    const int frames = view.Frames();
    EXPECT_TRUE(view.WaitFrames(frames + 2));  // live video goes on after the captures
    camera->StopPreview();
    EXPECT_EQ(camera->IsOpen(), 1);
  }
  if (ran == 0) GTEST_SKIP() << "no linked driver library exports frames yet";
}

}  // namespace
}  // namespace tesk
