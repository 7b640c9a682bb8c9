// The workspace as a user leaves and finds it: dock widths across runs, where image windows
// go with tabs off, the control panel's first page and the toolbar menu on a button.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>

#include "imaging/image_history.h"
#include "imaging/planar_image.h"
#include "shell/app/control_panel.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/app/window_placement.h"
#include "shell/widgets/menus.h"

namespace tesk {
namespace {

using testing::AppFixture;
using testing::WaitFor;

// PlaceNewWindow takes the window size, the room, the previous window's rect if there is one, and
// a 24-pixel step. For example, a 400×300 window following one at (0,0) goes to (24,24).
TEST(WindowPlacement, NewWindowsCascadeInsideTheRoom) {
  const QSize room(1000, 700);
  struct Case {
    const char* what;
    QSize size;
    std::optional<QRect> previous;
    QRect expected;
  };
  // Traced: stepping from (100,100) gives (124,124), but 124+670 is more than 700, so y goes back
  // to 0 while x keeps 124. From (300,50), 324+900 is more than 1000, so x goes back to 0 and y is
  // 74. A window larger than the room is cut to the room at the origin.
  const Case cases[] = {
      {"first window", {400, 300}, std::nullopt, {0, 0, 400, 300}},
      {"one step from the one before", {400, 300}, QRect(0, 0, 400, 300), {24, 24, 400, 300}},
      {"a tall window back at the top", {480, 670}, QRect(100, 100, 400, 300), {124, 0, 480, 670}},
      {"a wide window back at the left", {900, 200}, QRect(300, 50, 400, 300), {0, 74, 900, 200}},
      {"larger than the room", {1400, 900}, QRect(50, 50, 400, 300), {0, 0, 1000, 700}},
      {"exactly the room", {1000, 700}, std::nullopt, {0, 0, 1000, 700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QRect placed = PlaceNewWindow(c.size, room, c.previous, 24);
    EXPECT_EQ(placed, c.expected);
    // Every placement, the oversized one included, must end inside the room.
    EXPECT_TRUE(QRect(QPoint(0, 0), room).contains(placed));
  }
}

// FitInside shifts a rect back inside before it cuts any side. (600,500,300,200) in 800×600 moves
// to (500,400) and keeps 300×200. Only a side longer than the room shrinks: a height of 900
// becomes 600 at y 0, while x stays 200.
TEST(WindowPlacement, FitInsideMovesBeforeItShrinks) {
  const QSize room(800, 600);
  const std::pair<QRect, QRect> cases[] = {
      {{100, 100, 300, 200}, {100, 100, 300, 200}},  // inside already
      {{600, 500, 300, 200}, {500, 400, 300, 200}},  // over the bottom right: moved back
      {{-40, -10, 300, 200}, {0, 0, 300, 200}},      // over the top left
      {{200, 100, 500, 900}, {200, 0, 500, 600}},    // taller than the room
      {{0, 0, 2000, 2000}, {0, 0, 800, 600}},
  };
  for (const auto& [window, expected] : cases) EXPECT_EQ(FitInside(window, room), expected);
}

TEST_F(AppFixture, NewImageWindowsWithTabsOffLieInsideTheWorkspace) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  frame.showNormal();
  frame.resize(1100, 700);
  // With tabs off the sub-windows are placed freely, so their geometry is what this test checks.
  ASSERT_EQ(app->m_bMDITabs, 0);  // the first run has no tabs
  ASSERT_TRUE(WaitFor([&] { return frame.Workspace()->isVisible(); }));
  QCoreApplication::processEvents();
  // The room is measured as the workspace viewport after events have run, so the frame's resize
  // has already been applied.
  const QRect room(QPoint(0, 0), frame.Workspace()->viewport()->size());
  // Tall pictures: their windows are taller than what is left below a cascade.
  for (int i = 0; i < 4; ++i)
    frame.OnOpenNewImage(std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(480, 640, 3)),
                         QStringLiteral("tall %1").arg(i));
  // Four 480×640 pictures cascade, and each window's geometry must lie within the viewport rect.
  for (QMdiSubWindow* sub : frame.Workspace()->subWindowList()) {
    SCOPED_TRACE(sub->windowTitle().toStdString());
    EXPECT_TRUE(room.contains(sub->geometry()))
        << sub->geometry().x() << "," << sub->geometry().y() << " " << sub->width() << "x" << sub->height()
        << " in " << room.width() << "x" << room.height();
  }
  app->ExitInstance();
}

TEST_F(AppFixture, TheControlPanelOpensOnItsImagingControlPage) {
  auto app = Start();
  EXPECT_EQ(app->MainFrame()->ControlPanel()->ActivePage(), CTaskPane::kImagingPage);
  EXPECT_EQ(app->MainFrame()->ControlPanel()->PageCaption(CTaskPane::kImagingPage), "Imaging Control");
  app->ExitInstance();
}

// The menu that a right click at the widget's centre brings up, closed again.
QStringList ContextMenuAt(QWidget* widget) {
  const QPoint at = widget->rect().center();
  // The event carries both the widget-local centre and its global position, as a real right click
  // would.
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
  QCoreApplication::sendEvent(widget, &event);
  QStringList texts;
  // If no popup came up, the list stays empty and the caller's check for "Enable All" fails.
  if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
    for (QAction* a : menu->actions()) texts.push_back(a->text());
    menu->close();
  }
  return texts;
}

TEST_F(AppFixture, ARightClickOnAToolbarButtonOrBesideItShowsTheToolbarMenu) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  frame.OnEnableAll();
  frame.showNormal();
  frame.resize(1400, 900);
  QToolBar* bar = frame.ToolBar(kToolBarStandard);
  ASSERT_TRUE(WaitFor([&] { return bar->isVisible(); }));
  QCoreApplication::processEvents();
  QWidget* enabled = nullptr;
  QWidget* disabled = nullptr;
  // The first enabled and the first disabled button are taken, skipping separators and actions
  // that have no widget. Even after OnEnableAll, the assertion requires both kinds to exist.
  for (QAction* a : bar->actions()) {
    QWidget* button = bar->widgetForAction(a);
    if (!button || a->isSeparator()) continue;
    if (a->isEnabled() && !enabled) enabled = button;
    if (!a->isEnabled() && !disabled) disabled = button;
  }
  ASSERT_TRUE(enabled && disabled);
  // The bar itself stands for a right click beside the buttons.
  for (QWidget* target : {enabled, disabled, static_cast<QWidget*>(bar)}) {
    SCOPED_TRACE(target->metaObject()->className());
    const QStringList texts = ContextMenuAt(target);
    EXPECT_TRUE(texts.contains("Enable All")) << texts.join(", ").toStdString();
  }
  app->ExitInstance();
}

// The widths are keyed by name so that two runs can be compared dock by dock.
std::map<std::string, int> DockWidths(CMainFrame& frame) {
  return {{"control panel", frame.ControlPanel()->width()},
          {"measurement", frame.Pane(kPaneMeasurement)->width()},
          {"focus", frame.Pane(kPaneFocus)->width()}};
}

TEST_F(AppFixture, DockWidthsComeBackAsTheyWereLeft) {
  AppOptions options = Options();
  {
    QSettings profile(options.profilePath, QSettings::IniFormat);
    // Written into the profile before the first start, so the frame is not started maximized and
    // its size can come back exactly.
    profile.setValue("Settings/MainWindowMaximized", 0);
  }
  std::map<std::string, int> left;
  // The frame as large as the screen lets it be: it starts inside the screen.
  QSize size;
  {
    auto app = Start(options);
    CMainFrame& frame = *app->MainFrame();
    frame.OnEnableAll();
    size = frame.screen()->availableSize();
    frame.resize(size);
    ASSERT_TRUE(WaitFor([&] { return frame.isVisible(); }));
    // The 8-pixel tolerance below allows for the dock layout rounding these requested widths.
    frame.resizeDocks({frame.ControlPanel(), frame.Pane(kPaneMeasurement)}, {400, 150},
                      Qt::Horizontal);
    // Ten rounds of events let the dock layout settle before the widths are read.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    left = DockWidths(frame);
    EXPECT_NEAR(left["control panel"], 400, 8);
    EXPECT_NEAR(left["measurement"], 150, 8);
    frame.close();
    app->ExitInstance();
  }
  // Three more starts use the same profile. Each must bring back the frame size and every width to
  // within 2 pixels, so repeated saving does not make them drift.
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    auto app = Start(options);
    CMainFrame& frame = *app->MainFrame();
    ASSERT_TRUE(WaitFor([&] { return frame.isVisible(); }));
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(frame.size(), size);
    const std::map<std::string, int> now = DockWidths(frame);
    for (const auto& [dock, width] : left) EXPECT_NEAR(now.at(dock), width, 2) << dock;
    frame.close();
    app->ExitInstance();
  }
}

}  // namespace
}  // namespace tesk
