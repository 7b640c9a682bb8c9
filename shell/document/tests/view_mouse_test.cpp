// The view's mouse outside measurements: dragging the picture at 1:1, the double click into
// the Field Group or onto the capture, and the white-balance and exposure areas on a still
// image and on live video.
#include "imaging/image_history.h"  // before Qt

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <cstdlib>

#include "camera/driver_table.h"
#include "camera/ez_usb_camera.h"
#include "platform/testing/env_guard.h"
#include "shell/document/tests/measure_fixture.h"
#include "shell/document/tests/support/document_fixture.h"
#include "shell/document/view_mouse.h"

namespace tesk {
namespace {

using testing::GreyHistory;
using testing::MeasureHost;
using testing::MeasureWindow;
using testing::WaitFor;

// Command identifiers passed to MeasureWindow::Command and to the command routes, used as they
// stand.
constexpr uint32_t kCmdAreaWhiteBalance = 32950, kCmdCounting = 32842, kCmdAbort = 32975;

// Delivers a mouse event to the viewport at once, in client coordinates. button is the button that
// caused the event; held is the set of buttons down during it.
void SendClient(CTeskView& view, QEvent::Type type, QPoint client, Qt::MouseButton button = Qt::LeftButton,
                Qt::MouseButtons held = Qt::NoButton) {
  const QPointF at(client);
  QMouseEvent e(type, at, view.viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &e);
}

// Press, then two moves (halfway and at the end) with the left button held, then release, so that
// panning sees intermediate positions.
void Drag(CTeskView& view, QPoint from, QPoint to) {
  SendClient(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  SendClient(view, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
  SendClient(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  SendClient(view, QEvent::MouseButtonRelease, to);
}

// Reproduces Qt's sequence for a real double click: press, release, double click, release. The
// second press therefore arrives as MouseButtonDblClick.
void DoubleClick(CTeskView& view, QPoint client) {
  SendClient(view, QEvent::MouseButtonPress, client, Qt::LeftButton, Qt::LeftButton);
  SendClient(view, QEvent::MouseButtonRelease, client);
  SendClient(view, QEvent::MouseButtonDblClick, client, Qt::LeftButton, Qt::LeftButton);
  SendClient(view, QEvent::MouseButtonRelease, client);
}

// Asks the view's commands first, then the document's, for the enabled and checked state that a
// menu would show.
CmdUI UpdateOf(const MeasureWindow& w, uint32_t id) {
  return RouteUpdate(CommandRoute{&w.View().Commands(), &w.Doc().Commands()}, id);
}

// ClientToImage converts the coordinates in place, so copies are converted and returned as an
// image point.
QPoint ImageAt(const CTeskView& view, QPoint client) {
  int x = client.x(), y = client.y();
  view.ClientToImage(x, y);
  return {x, y};
}

// A 400 x 300 image at 1:1 in a window that shows only part of it.
class PanTest : public ::testing::Test {
 protected:
  // A 160 x 120 frame around a 400 x 300 image at 1:1 leaves room to scroll. processEvents lets
  // the resize reach the view before any test reads it.
  PanTest() : w(host, GreyHistory(400, 300)) {
    w.frame->resize(160, 120);
    QApplication::processEvents();
  }
  CTeskView& View() { return w.View(); }
  MeasureHost host;
  MeasureWindow w;
};

TEST_F(PanTest, DraggingMovesThePictureWithTheMouseAndStopsAtItsEdges) {
  ASSERT_FALSE(View().IsFitToWindow());
  struct Case {
    const char* what;
    QPoint from, to;
    // Where the centre ends; (-1, -1): the picture follows the mouse.
    QPoint centre;
  };
  const Case cases[] = {
      {"a short drag", {100, 60}, {70, 40}, {-1, -1}},
      {"dragged right and down past the top left", {10, 10}, {150, 110}, {0, 0}},
      {"dragged left and up past the bottom right", {150, 110}, {10, 10}, {400, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Recentres before each case so that the cases do not depend on one another.
    View().OnViewCentre();
    const QPoint grabbed = ImageAt(View(), c.from);
    if (c.centre.x() < 0) {
      Drag(View(), c.from, c.to);
      // A drag that is not stopped by an edge keeps the grabbed image point under the mouse.
      EXPECT_EQ(ImageAt(View(), c.to), grabbed);
    } else {
      // Four drags move the picture far past its edge, so the centre must stop at a corner of the
      // image: (0, 0) or (400, 300).
      for (int i = 0; i < 4; ++i) Drag(View(), c.from, c.to);  // far enough for the clamp
      EXPECT_EQ(QPoint(View().CentreX(), View().CentreY()), c.centre);
    }
    // The scroll bars follow, and the mouse is free again.
    EXPECT_EQ(View().horizontalScrollBar()->value(), View().CentreX());
    EXPECT_EQ(View().verticalScrollBar()->value(), View().CentreY());
    const QPoint centre(View().CentreX(), View().CentreY());
    // A move with no button held after the release must not pan any more.
    SendClient(View(), QEvent::MouseMove, {5, 5});
    EXPECT_EQ(QPoint(View().CentreX(), View().CentreY()), centre);
  }
}

TEST_F(PanTest, NothingPansWhenFittedOrWhileAModeCollectsPoints) {
  View().OnViewCentre();
  // The picture is moved off the centre first, so that any later unwanted pan would be detectable.
  Drag(View(), {100, 60}, {20, 20});
  const QPoint centre(View().CentreX(), View().CentreY());
  w.Command(kCmdCounting);
  Drag(View(), {100, 60}, {20, 20});
  EXPECT_EQ(QPoint(View().CentreX(), View().CentreY()), centre);
  // In a mode, the press becomes the first counted point instead of starting a pan.
  EXPECT_EQ(View().m_measurePoints.size(), 1u);
  w.Command(kCmdAbort);
  View().OnViewFitToWindow();
  QApplication::processEvents();
  const QPoint fitted = ImageAt(View(), {50, 50});
  Drag(View(), {50, 50}, {10, 10});
  // A fitted picture shows all of itself, so a drag leaves the same image point under the client
  // point.
  EXPECT_EQ(ImageAt(View(), {50, 50}), fitted);
}

TEST(ViewMouseTest, DoubleClickKeepsTheImageInTheFieldGroupOnlyWithoutAMode) {
  MeasureHost host;
  MeasureWindow w(host, GreyHistory(120, 90));
  DoubleClick(w.View(), w.Client(30, 30));
  // Without a mode, a double click on a still image appends it, 120 x 90, to the Field Group.
  EXPECT_EQ(host.ui.appended, (std::vector<std::pair<int, int>>{{120, 90}}));
  // In a mode the second press is one more point.
  w.Command(kCmdCounting);
  DoubleClick(w.View(), w.Client(30, 30));
  EXPECT_EQ(host.ui.appended.size(), 1u);
  // In the counting mode, both presses are points and the double click neither appends nor
  // captures.
  EXPECT_EQ(w.View().m_measurePoints.size(), 2u);
  EXPECT_EQ(host.ui.captures, 0);
}

TEST(ViewMouseTest, WhiteBalanceAreaOnAStillImageBalancesTowardTheTargetAsOneStep) {
  struct Case {
    QColor target;
    QRgb expected;  // the clicked colour (200, 100, 50) afterwards
  };
  // 90 % of the largest channel, tinted by the target's red and blue against its green.
  const Case cases[] = {
      {Qt::white, qRgb(180, 180, 180)},
      {QColor(255, 187, 120), qRgb(245, 180, 115)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.name().toStdString());
    MeasureHost host;
    host.ui.whiteBalanceTarget = c.target;
    auto history = GreyHistory(80, 60);
    CPlanarImage* image = history->GetCurrentImage();
    const uint8_t rgb[3] = {200, 100, 50};
    // Every pixel gets the same colour, so the pixel read at (10, 10) shows the result no matter
    // where the sampled area lies.
    for (int p = 0; p < 3; ++p) std::memset(image->GetPlane(p), rgb[p], image->GetPlaneSize());
    MeasureWindow w(host, std::move(history));
    const auto update = UpdateOf(w, kCmdAreaWhiteBalance);
    EXPECT_TRUE(update.enabled);
    EXPECT_FALSE(update.checked);
    w.Command(kCmdAreaWhiteBalance);
    EXPECT_EQ(w.View().m_nMeasureMode, kModeWhiteBalanceArea);
    EXPECT_TRUE(UpdateOf(w, kCmdAreaWhiteBalance).checked);
    EXPECT_EQ(host.ui.guide, std::vector<std::string>{"ColorBalance.htm"});
    const int index = w.History().GetCurrentIndex();
    w.Click({40, 30});
    EXPECT_EQ(w.View().m_nMeasureMode, kModeNone);
    // The click ends the mode and adds a step; undo must then bring back the original colour
    // exactly.
    EXPECT_NE(w.History().GetCurrentIndex(), index);
    const QRgb got = testing::ImagePixel(w.History(), 10, 10);
    EXPECT_NEAR(qRed(got), qRed(c.expected), 1);
    EXPECT_NEAR(qGreen(got), qGreen(c.expected), 1);
    EXPECT_NEAR(qBlue(got), qBlue(c.expected), 1);
    EXPECT_TRUE(w.Doc().IsModified());
    w.History().Undo();
    EXPECT_EQ(testing::ImagePixel(w.History(), 10, 10), qRgb(200, 100, 50));
  }
}

TEST(ViewMouseTest, ExposureAreaOnAStillImageWaitsForAbort) {
  MeasureHost host;
  MeasureWindow w(host, GreyHistory(80, 60));
  // Returns whether the mode could start; on a still image the test expects a click neither ends
  // the mode nor adds a step.
  ASSERT_TRUE(w.View().BeginExposureArea());
  EXPECT_EQ(host.ui.guide, std::vector<std::string>{"AAE.htm"});
  const int index = w.History().GetCurrentIndex();
  w.Click({40, 30});
  EXPECT_EQ(w.View().m_nMeasureMode, kModeExposureArea);
  EXPECT_EQ(w.History().GetCurrentIndex(), index);
  w.Command(kCmdAbort);
  EXPECT_EQ(w.View().m_nMeasureMode, kModeNone);
}

TEST(CameraAreaRegionTest, SquareAroundThePointWithRowsFromTheBottom) {
  struct Case {
    int x, y, side, height;
    RECT region;
  };
  // left = x - side / 2 and right = left + side, while y is counted up from the bottom: with x =
  // 100, y = 50, side 64 and height 480, the row 480 - 50 = 430 gives top 398 and bottom 462.
  const Case cases[] = {
      {100, 50, 64, 480, {68, 398, 132, 462}},
      {0, 479, 64, 480, {-32, -31, 32, 33}},  // the camera clips what lies outside
      {10, 10, 65, 100, {-22, 58, 43, 123}},
  };
  for (const Case& c : cases) {
    const RECT r = CameraAreaRegion(c.x, c.y, c.side, c.height);
    EXPECT_EQ(r.left, c.region.left);
    EXPECT_EQ(r.top, c.region.top);
    EXPECT_EQ(r.right, c.region.right);
    EXPECT_EQ(r.bottom, c.region.bottom);
  }
}

// Live video of a simulated camera in a window of its own.
class LiveMouseTest : public ::testing::Test {
 protected:
  // Declared first, so it is destroyed after the frame and the camera, and the variable stays set
  // for as long as the camera lives.
  tesk::testing::ScopedEnv env;  // ends after the camera
  void SetUp() override {
    env.SetDefault("TESK_CAMERAS", "welk:2b3tq");
    camera = OpenFirstCamera(LinkedCameraDrivers());
    ASSERT_TRUE(camera);
    host.camera = camera.get();
    frame = std::make_unique<CChildFrame>(host, nullptr);
    frame->resize(400, 300);
    frame->show();
    frame->View().OnInitialUpdate();
    ASSERT_TRUE(frame->View().IsPreviewing());
    // Waits for at least two frames so that the live image is on screen before any mouse event
    // arrives.
    ASSERT_TRUE(WaitFor([&] { return frame->View().FramesShown() >= 2; }));
  }
  void TearDown() override {
    // The frame, which uses the camera, is destroyed before the camera.
    frame.reset();
    camera.reset();
  }
  MeasureHost host;
  std::unique_ptr<CEzUsbCamera> camera;
  std::unique_ptr<CChildFrame> frame;
};

TEST_F(LiveMouseTest, AnAreaClickGoesToTheCameraOnceAndEndsTheMode) {
  CTeskView& view = frame->View();
  const CommandRoute route{&view.Commands(), &frame->Doc().Commands()};
  EXPECT_TRUE(RouteUpdate(route, kCmdAreaWhiteBalance).enabled);
  float red = 0, blue = 0;
  ASSERT_TRUE(camera->GetRedGain(&red));
  ASSERT_TRUE(camera->GetBlueGain(&blue));

  ASSERT_TRUE(RouteCommand(route, kCmdAreaWhiteBalance));
  EXPECT_EQ(view.m_nMeasureMode, kModeWhiteBalanceArea);
  // Unlike on a still image, live video does not show the area command as checked while its mode
  // is active.
  EXPECT_FALSE(RouteUpdate(route, kCmdAreaWhiteBalance).checked);
  const QPoint middle(view.viewport()->width() / 2, view.viewport()->height() / 2);
  SendClient(view, QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
  // On live video the area goes to the camera, recorded once in areasApplied, and the mode ends.
  SendClient(view, QEvent::MouseButtonRelease, middle);
  EXPECT_EQ(view.m_nMeasureMode, kModeNone);
  EXPECT_EQ(host.ui.areasApplied, std::vector<int>{kModeWhiteBalanceArea});
  float red2 = 0, blue2 = 0;
  camera->GetRedGain(&red2);
  camera->GetBlueGain(&blue2);
  // The simulated sensor has a colour cast: balancing changes the gains.
  EXPECT_TRUE(red2 != red || blue2 != blue);

  ASSERT_TRUE(view.BeginExposureArea());
  EXPECT_EQ(view.m_nMeasureMode, kModeExposureArea);
  SendClient(view, QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
  // The exposure area is taken and the mode ends at the press, before any release.
  EXPECT_EQ(view.m_nMeasureMode, kModeNone);
  EXPECT_EQ(host.ui.areasApplied, (std::vector<int>{kModeWhiteBalanceArea, kModeExposureArea}));
  // A second click is no area any more.
  SendClient(view, QEvent::MouseButtonRelease, middle);
  // With the mode ended, a further click applies no area.
  SendClient(view, QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
  SendClient(view, QEvent::MouseButtonRelease, middle);
  EXPECT_EQ(host.ui.areasApplied.size(), 2u);
}

TEST_F(LiveMouseTest, DoubleClickCapturesAndAStoppedPreviewTakesNoArea) {
  CTeskView& view = frame->View();
  // On live video, a double click captures instead of appending to the Field Group.
  DoubleClick(view, {50, 50});
  EXPECT_EQ(host.ui.captures, 1);
  EXPECT_TRUE(host.ui.appended.empty());
  // Without its preview camera the window takes no area.
  view.EnablePreview(false);
  EXPECT_FALSE(view.BeginWhiteBalanceArea());
  EXPECT_EQ(view.m_nMeasureMode, kModeNone);
  const CommandRoute route{&view.Commands(), &frame->Doc().Commands()};
  EXPECT_FALSE(RouteUpdate(route, kCmdAreaWhiteBalance).enabled);
}

}  // namespace
}  // namespace tesk
