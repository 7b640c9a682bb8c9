// The application's option commands: the camera's LUT through the application's message
// map with a simulated camera and without one, and the screen gamma ramp's values.
#include <cmath>

#include "camera/ez_usb_camera.h"
#include "shell/app/main_frame.h"
#include "shell/app/option_commands.h"
#include "shell/app/screen_gamma.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/core/commands.h"
#include "shell/dialogs/dlg_lut.h"

namespace tesk {
namespace {

using testing::AppFixture;

TEST(ScreenGammaRamp, Entry128AtGamma200) {
  EXPECT_EQ(GammaRamp(200)[128], uint16_t(std::pow(128.0 / 255.0, 0.5) * 65535.0));
  EXPECT_EQ(GammaRamp(200)[128], 46431);  // 0.70850 of full scale
}

TEST_F(AppFixture, LutApplyFollowsTheCameraAndTheCameraKeepsTheCurve) {
  auto app = Start();
  ASSERT_TRUE(app->Camera());
  CommandRoute route;
  route.app = &app->Commands();
  CDlgLUT& lut = app->OptionDialogs().Lut();
  ASSERT_TRUE(lut.SetPoints(0.2f, 0.0f, 0.8f, 1.0f));

  CmdUI ui = RouteUpdate(route, 33033);
  EXPECT_TRUE(ui.enabled);
  EXPECT_FALSE(ui.checked);
  ASSERT_TRUE(RouteCommand(route, 33033));
  ui = RouteUpdate(route, 33033);
  EXPECT_TRUE(ui.checked);
  EXPECT_EQ(app->m_groups.lut.m_bApplied, 1);

  // Reset: the identity, the curve still marked applied.
  ASSERT_TRUE(RouteCommand(route, 33034));
  EXPECT_FLOAT_EQ(app->m_groups.lut.m_fX1, 0.0f);
  EXPECT_FLOAT_EQ(app->m_groups.lut.m_fX2, 1.0f);

  // Without a camera the command is off and shows no mark; the flag itself stays.
  app->MainFrame()->CloseCurrentCamera();
  ASSERT_FALSE(app->Camera());
  EXPECT_EQ(lut.Camera(), nullptr);
  ui = RouteUpdate(route, 33033);
  EXPECT_FALSE(ui.enabled);
  EXPECT_FALSE(ui.checked);
  ASSERT_TRUE(RouteCommand(route, 33033));
  EXPECT_EQ(app->m_groups.lut.m_bApplied, 1);
  app->ExitInstance();
}

}  // namespace
}  // namespace tesk
