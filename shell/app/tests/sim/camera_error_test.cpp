// Camera errors end to end: the Welk library's own code over a simulated bus that this
// test holds, so that it can unplug the camera while the program shows its live video.
#include <QCoreApplication>
#include <algorithm>

#include "camera/camera_events.h"
#include "camera/driver_table.h"
#include "camera/ez_usb_camera.h"
#include "drivers/Darv_Welk.h"
#include "drivers/welk/welk_module.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/sim/welk_bus_fixture.h"
#include "shell/app/tests/support/app_fixture.h"
#include "simulator/camera_list.h"
#include "simulator/sim_bus.h"

namespace tesk {
namespace {

using testing::WaitFor;

class CameraErrors : public testing::WelkBusFixture {
 protected:
  void SetUp() override {
    WelkBusFixture::SetUp();
    UseBus("welk:2b3tq,welk:2b1tq");
  }
};

size_t IndexOf(const std::vector<std::string>& trace, const char* step) {
  return size_t(std::find(trace.begin(), trace.end(), step) - trace.begin());
}

TEST_F(CameraErrors, UnpluggedCameraIsClosedAndALateReportIsIgnored) {
  auto app = Start(WelkOnly());
  CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(app->Camera());
  CImageWindow* live = frame.ActiveImageWindow();
  ASSERT_TRUE(live && live->IsPreviewing());
  ASSERT_TRUE(WaitFor([&] { return live->FramesShown() >= 2; }));
  const uint64_t oldId = app->Camera()->GetCameraId();
  const std::string model = app->Camera()->GetModelText();
  const size_t unplugged = model == "2B3" ? 0 : 1;
  m_bus->Unplug(unplugged);

  ASSERT_TRUE(WaitFor([&] { return !app->Camera(); }));
  const std::vector<std::string>& t = app->Trace();
  // Live video stopped before the camera went, and the panels learnt of it after.
  EXPECT_LT(IndexOf(t, "camera-error.preview-stopped"), IndexOf(t, "camera-error.camera-deleted"));
  EXPECT_LT(IndexOf(t, "camera-error.camera-deleted"), IndexOf(t, "camera-error.panels-reset"));
  EXPECT_LT(IndexOf(t, "camera-error.panels-reset"), t.size());
  EXPECT_FALSE(app->PreviewActive());
  EXPECT_FALSE(live->IsPreviewing());
  EXPECT_EQ(live->windowTitle(), "Video");
  EXPECT_EQ(frame.GuidePage(), "CameraError.htm");

  // The other camera is chosen; a report of the old camera arriving now changes nothing.
  const std::vector<CameraListRow> rows = EnumerateCameras(app->Drivers());
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_TRUE(frame.SelectCamera(rows[0]));
  ASSERT_TRUE(app->Camera());
  const uint64_t newId = app->Camera()->GetCameraId();
  EXPECT_NE(newId, oldId);
  PostCameraMessage(app.get(), WM_CAMERA_ERROR, 0, 0, oldId);
  ASSERT_TRUE(WaitFor([&] { return std::count(t.begin(), t.end(), "camera-error.ignored") == 1; }));
  ASSERT_TRUE(app->Camera());
  EXPECT_EQ(app->Camera()->GetCameraId(), newId);
  EXPECT_TRUE(live->IsPreviewing());
  const int shown = live->FramesShown();
  EXPECT_TRUE(WaitFor([&] { return live->FramesShown() >= shown + 2; }));
  app->ExitInstance();
}

// With a single camera File > Select Camera has no list to show: after a fault it opens the
// camera again, as the camera-error page tells the user.
class OneCamera : public testing::WelkBusFixture {};

TEST_F(OneCamera, SelectCameraReopensItAfterAFault) {
  UseBus("welk:2b3tq");
  auto app = Start(WelkOnly());
  CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(app->Camera());
  CImageWindow* live = frame.ActiveImageWindow();
  ASSERT_TRUE(live && live->IsPreviewing());
  const uint64_t before = app->Camera()->GetCameraId();
  frame.OnCommand(32986);  // File > Select Camera with the camera open: nothing to do
  ASSERT_TRUE(app->Camera());
  EXPECT_EQ(app->Camera()->GetCameraId(), before);

  m_bus->Unplug(0);
  ASSERT_TRUE(WaitFor([&] { return !app->Camera(); }));
  EXPECT_EQ(frame.GuidePage(), "CameraError.htm");
  frame.OnCommand(32986);  // no camera on the bus: nothing opens
  EXPECT_FALSE(app->Camera());
  m_bus->Replug(0);
  frame.OnCommand(32986);
  ASSERT_TRUE(app->Camera());
  EXPECT_NE(app->Camera()->GetCameraId(), before);
  EXPECT_TRUE(live->IsPreviewing());
  const int shown = live->FramesShown();
  EXPECT_TRUE(WaitFor([&] { return live->FramesShown() >= shown + 2; }));
  app->ExitInstance();
}

}  // namespace
}  // namespace tesk
