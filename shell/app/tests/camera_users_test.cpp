// The bitmap overlay handed to the camera, and the screen gamma ramp.
#include <QImage>

#include "camera/ez_usb_camera.h"
#include "platform/testing/temp_dir.h"
#include "shell/app/camera_users.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/screen_gamma.h"
#include "shell/app/tests/support/app_fixture.h"

namespace tesk {
namespace {

using testing::AppFixture;
using testing::WaitFor;

// At 100 percent each of the 256 entries is i/255 of 65535, truncated to uint16_t; since 65535 is
// 255 times 257, entry 128 comes out exactly 128 × 257 = 32896, entry 0 is 0 and entry 255 is
// 65535.
TEST(ScreenGamma, RampOfAValueInPercent) {
  const std::vector<uint16_t> identity = GammaRamp(100);
  ASSERT_EQ(identity.size(), 256u);
  EXPECT_EQ(identity[0], 0);
  EXPECT_EQ(identity[128], uint16_t(128.0 / 255.0 * 65535.0));
  EXPECT_EQ(identity[255], 65535);
  // Above 100 the mid-tones brighten; the value is held to 1..400.
  EXPECT_GT(GammaRamp(200)[128], identity[128]);
  EXPECT_LT(GammaRamp(50)[128], identity[128]);
  // Whole ramps are compared, so a value past either end must give the very same 256 entries as
  // the end it is held to.
  EXPECT_EQ(GammaRamp(1000), GammaRamp(400));
  EXPECT_EQ(GammaRamp(-5), GammaRamp(1));
}

// The bitmap and its settings are written before Start, so the overlay is loaded while the
// application starts and is already present when the camera comes up.
TEST_F(AppFixture, TheOverlayIsSharedWithTheCameraAndNeverFreedUnderIt) {
  tesk::testing::TempDir dir;
  QImage logo(100, 60, QImage::Format_RGB888);
  logo.fill(QColor(10, 200, 30));
  const std::string path = (dir.path() / "logo.bmp").string();
  ASSERT_TRUE(logo.save(QString::fromStdString(path), "BMP"));
  BitmapOverlaySettings stored;
  stored.filePath = path;
  stored.applyToPreview = 1;
  stored.showCrosshairs = 1;
  std::filesystem::create_directories(Settings());
  ASSERT_TRUE(stored.SerializeSettings(Settings() / "BitmapOverlay", false));

  auto app = Start();
  ASSERT_TRUE(app->Camera());
  ASSERT_EQ(app->Camera()->GetFamilyType(), kFamilyWelk);  // the family that draws it
  CameraUsers& users = app->Users();
  // Two overlays are built from one 100 x 60 file: index 0 keeps the file's size and index 1 is a
  // smaller 52 x 30 copy.
  ASSERT_TRUE(users.Overlay(0) && users.Overlay(1));
  EXPECT_EQ(users.Overlay(0)->width, 100);
  EXPECT_EQ(users.Overlay(0)->height, 60);
  EXPECT_EQ(users.Overlay(1)->width, 52);
  EXPECT_EQ(users.Overlay(1)->height, 30);
  CImageWindow* live = app->MainFrame()->ActiveImageWindow();
  // Two shown frames mean live video is running with the overlay before it is cleared.
  ASSERT_TRUE(WaitFor([&] { return live->FramesShown() >= 2; }));
  // Cleared while live video stamps it: the camera keeps drawing its own reference.
  users.ClearOverlay();
  EXPECT_FALSE(users.Overlay(0));
  EXPECT_TRUE(app->m_groups.bitmapOverlay.filePath.empty());
  const int shown = live->FramesShown();
  // Three further frames after the clear show that the video keeps running with the overlay gone
  // from the users' side.
  EXPECT_TRUE(WaitFor([&] { return live->FramesShown() >= shown + 3; }));
  app->ExitInstance();
}

// A file named .bmp whose bytes are no decodable picture is stored as the overlay; on start the
// overlay is not built, and both the stored path and applyToPreview are reset.
TEST_F(AppFixture, AnOverlayFileThatIsNoPictureClearsTheOverlay) {
  tesk::testing::TempDir dir;
  BitmapOverlaySettings stored;
  stored.filePath = dir.Write("small.bmp", "BM not really").string();
  stored.applyToPreview = 1;
  std::filesystem::create_directories(Settings());
  ASSERT_TRUE(stored.SerializeSettings(Settings() / "BitmapOverlay", false));
  auto app = Start();
  ASSERT_TRUE(app->Camera());
  EXPECT_FALSE(app->Users().Overlay(0));
  EXPECT_TRUE(app->m_groups.bitmapOverlay.filePath.empty());
  EXPECT_EQ(app->m_groups.bitmapOverlay.applyToPreview, 0);
  app->ExitInstance();
}

}  // namespace
}  // namespace tesk
