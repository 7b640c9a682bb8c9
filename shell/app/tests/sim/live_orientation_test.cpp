// Live video from the sensor to the screen: a camera looking at a colour gradient (red grows
// along the sensor's rows, blue against them, green with the row number) is shown in the
// program's live window with the sensor's first column at the left and its first row at the
// bottom (a frame is a bottom-up bitmap of the rows in the order the driver delivers them), and
// each mirror command turns exactly its axis.
#include <QCoreApplication>
#include <QImage>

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

class LiveOrientation : public testing::WelkBusFixture {
 protected:
  void SetUp() override {
    WelkBusFixture::SetUp();
    UseBus("welk:2b3tq");
    m_bus->SetScene(0, sim::Scene{sim::Scene::Kind::Gradient});
  }
};

// Mean of one channel over a band of the video rectangle: a fifth of it at one edge.
double Band(const QImage& shot, const QRect& video, char edge, int channel) {
  QRect band = video;
  const int w = video.width() / 5, h = video.height() / 5;
  if (edge == 'L') band.setWidth(w);
  if (edge == 'R') band.setLeft(video.right() - w + 1);
  if (edge == 'T') band.setHeight(h);
  if (edge == 'B') band.setTop(video.bottom() - h + 1);
  double sum = 0;
  for (int y = band.top(); y <= band.bottom(); ++y)
    for (int x = band.left(); x <= band.right(); ++x) {
      const QRgb p = shot.pixel(x, y);
      sum += channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p);
    }
  return sum / (double(band.width()) * band.height());
}

TEST_F(LiveOrientation, GradientShowsTheRightWayRoundUnderEachMirror) {
  auto app = Start(WelkOnly());
  CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(app->Camera());
  CEzUsbCamera& camera = *app->Camera();
  CImageWindow* live = frame.ActiveImageWindow();
  ASSERT_TRUE(live && live->IsPreviewing());

  struct Case {
    const char* name;
    uint32_t command;  // 0: none; else the mirror command applied before this case
    bool mirroredX, mirroredY;
  };
  const Case cases[] = {
      {"unmirrored", 0, false, false},
      {"Mirror Horizontal", 32796, true, false},
      {"Mirror Vertical", 32797, true, true},
      {"Mirror Diagonal", 32798, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.command) {
      ASSERT_TRUE(frame.CommandState(c.command).enabled);
      frame.OnCommand(c.command);
    }
    EXPECT_EQ(camera.GetMirrorX(), c.mirroredX);
    EXPECT_EQ(camera.GetMirrorY(), c.mirroredY);
    // Frames made after the change: wait for several more to be shown.
    const int shown = live->FramesShown();
    ASSERT_TRUE(WaitFor([&] { return live->FramesShown() >= shown + 4; }));
    const DisplayRect d = camera.GetDisplayRect();
    const QImage shot = live->View().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The video's width is a multiple of 4 and may reach past the client area by a pixel or two.
    const QRect video = QRect(d.x, d.y, d.width, d.height).intersected(shot.rect());
    ASSERT_GE(video.width(), 20);
    ASSERT_GE(video.height(), 20);
    // Unmirrored, the picture the Welk data source and capture filter show (the sensor read
    // mirrored left to right): red grows to the left, blue to the right, green upwards.
    const double redLR = Band(shot, video, 'R', 0) - Band(shot, video, 'L', 0);
    const double blueLR = Band(shot, video, 'R', 2) - Band(shot, video, 'L', 2);
    const double greenBT = Band(shot, video, 'T', 1) - Band(shot, video, 'B', 1);
    const double sx = c.mirroredX ? 1 : -1, sy = c.mirroredY ? -1 : 1;
    EXPECT_GT(sx * redLR, 40) << redLR;
    EXPECT_LT(sx * blueLR, -40) << blueLR;
    EXPECT_GT(sy * greenBT, 40) << greenBT;
    // Red and blue do not change from top to bottom, nor green from left to right.
    EXPECT_LT(std::abs(Band(shot, video, 'B', 0) - Band(shot, video, 'T', 0)), 20);
    EXPECT_LT(std::abs(Band(shot, video, 'R', 1) - Band(shot, video, 'L', 1)), 20);
  }
}

}  // namespace
}  // namespace tesk
