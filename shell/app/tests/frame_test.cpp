// The main frame: status texts, full screen, the menu swap, dropped files, the colour and
// language menus, TWAIN images and camera selection over the simulated cameras.
#include <QDockWidget>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>
#include <cstring>
#include <vector>

#include "camera/ez_usb_camera.h"
#include "imagedb/ui/db_work_bar.h"
#include "imaging/image_history.h"
#include "imaging/planar_image.h"
#include "platform/testing/temp_dir.h"
#include "shell/app/control_panel.h"
#include "shell/app/document_host_link.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/palettes.h"
#include "shell/app/status_texts.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/app/twain_dib.h"
#include "shell/document/tesk_doc.h"
#include "shell/panes/grid_panes.h"
#include "shell/panes/pane_set.h"
#include "shell/widgets/menus.h"

namespace tesk {
namespace {

using testing::AppFixture;
using testing::WaitFor;

// ---- status texts ---------------------------------------------------------------------

TEST(StatusTexts, PanesAndWidths) {
  EXPECT_EQ(StatusPaneWidth(1), 43);
  EXPECT_EQ(StatusPaneWidth(9), 57);
  EXPECT_EQ(StatusPaneWidth(10), 64);
  EXPECT_EQ(StatusPaneWidth(12), 72);
  StatusTexts t = BareStatusTexts();
  SetPixelInfoTexts(t, PixelInfo{12, 7, 255, 128, 0, 30, 200, 128}, QStringLiteral("mm"));
  EXPECT_EQ(t[0], "x=12");
  EXPECT_EQ(t[4], "B=0");
  EXPECT_EQ(t[7], "I=128");
  EXPECT_EQ(t[8], "mm");
  EXPECT_EQ(t[9], "M");  // untouched
  SetCameraStateTexts(t, CameraState{14.96f, 33.33f, 1.25f, 1024, 768, 640, 480, 16, 8});
  EXPECT_EQ(t[0], "16");
  EXPECT_EQ(t[3], "480");
  EXPECT_EQ(t[6], "1.3");
  EXPECT_EQ(t[7], "33.3");
  EXPECT_EQ(t[8], "15.0fps");
}

// Sizes in the linear unit; a micrometres-per-unit value that is not above 0 shows pixels.
TEST(StatusTexts, CalibrationNeverDividesByANonPositiveUnit) {
  struct Case {
    double micronsPerUnit;
    const char* width;
    const char* height;
  };
  for (const Case& c : {Case{1000.0, "W=1.02", "H=0.77"}, Case{1.0, "W=1024.00", "H=768.00"},
                        Case{0.0, "W=512px", "H=384px"}, Case{-2.0, "W=512px", "H=384px"}}) {
    SCOPED_TRACE(c.micronsPerUnit);
    StatusTexts t = BareStatusTexts();
    SetCalibrationTexts(t, 40.0, 1024.0, 768.0, c.micronsPerUnit, 512, 384);
    EXPECT_EQ(t[9], "40.00X");
    EXPECT_EQ(t[10], c.width);
    EXPECT_EQ(t[11], c.height);
  }
}

TEST_F(AppFixture, StatusPanesFollowTheActiveWindowAndTheLiveCamera) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(app->Camera());
  CImageWindow* live = frame.ActiveImageWindow();
  ASSERT_TRUE(live && live->IsLiveView());
  ASSERT_TRUE(WaitFor([&] { return live->FramesShown() >= 3; }));
  // Another timer changes nothing. (The frame's own timer may have ticked already on a busy
  // machine, so the panes are compared with what they held, not with their labels.)
  frame.ResetStatusPanes();
  ASSERT_EQ(frame.StatusPaneText(5), "B");
  frame.OnTimer(7);
  EXPECT_EQ(frame.StatusPaneText(5), "B");
  frame.OnTimer(CMainFrame::kTimerId);
  EXPECT_EQ(frame.StatusPaneText(5), QString::number(app->Camera()->GetVideoWidth()));
  EXPECT_EQ(frame.StatusPaneText(6), QString::number(app->Camera()->GetVideoHeight()));
  EXPECT_TRUE(frame.StatusPaneText(9).endsWith(QStringLiteral("fps")));
  EXPECT_EQ(frame.StatusPaneText(10), "100.00X");
  app->m_groups.meter.micronsPerUnit = 0.0;
  frame.OnTimer(CMainFrame::kTimerId);
  EXPECT_EQ(frame.StatusPaneText(11), QStringLiteral("W=%1px").arg(app->Camera()->GetVideoWidth()));
  frame.ShowPixelInfo(3, 4, 10, 20, 30, 40, 50, 60);
  EXPECT_EQ(frame.StatusPaneText(1), "x=3");
  EXPECT_EQ(frame.StatusPaneText(9), "um");
  // Without an active image window the panes keep their labels.
  frame.Workspace()->closeAllSubWindows();
  ASSERT_TRUE(WaitFor([&] { return app->ImageWindows().empty(); }));
  EXPECT_EQ(frame.StatusPaneText(1), "x");
  frame.ShowPixelInfo(3, 4, 10, 20, 30, 40, 50, 60);
  EXPECT_EQ(frame.StatusPaneText(1), "x");
  app->ExitInstance();
}

// The toolbars show what the update handlers say, as menus do when they open, also after a
// change that no toolbar command made (a pane closed by its own button, a window opened).
TEST_F(AppFixture, ToolbarButtonsFollowTheUpdateHandlers) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  frame.show();
  auto stale = [&frame] {
    QStringList wrong;
    for (ToolBarId bar : {kToolBarStandard, kToolBarProcessing, kToolBarMeasurement, kToolBarAnnotation})
      for (QAction* action : frame.ToolBar(bar)->actions())
        if (const uint32_t id = ActionCommandId(action)) {
          const CmdUI ui = frame.CommandState(id);
          if (action->isEnabled() != ui.enabled || (ui.checkable && action->isChecked() != ui.checked))
            wrong << QString::number(id);
        }
    return wrong;
  };
  EXPECT_TRUE(WaitFor([&] { return stale().isEmpty(); })) << stale().join(' ').toStdString();
  frame.Pane(kPaneMeasurement)->close();
  EXPECT_TRUE(WaitFor([&] { return stale().isEmpty(); })) << stale().join(' ').toStdString();
  frame.OnOpenNewImage(std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(40, 30, 3)), "still");
  EXPECT_TRUE(WaitFor([&] { return stale().isEmpty(); })) << stale().join(' ').toStdString();
  app->ExitInstance();
}

// With windows open the workspace can have none active (the focus gone to a pane as the
// frame is activated): the window active last stays the one commands act on, in either view
// mode, until another is activated or it closes.
TEST_F(AppFixture, TheWindowActiveLastStaysActiveWhileTheWorkspaceHasNone) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  frame.show();
  for (const QMdiArea::ViewMode mode : {QMdiArea::SubWindowView, QMdiArea::TabbedView}) {
    SCOPED_TRACE(mode);
    frame.Workspace()->setViewMode(mode);
    frame.OnOpenNewImage(std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(40, 30, 3)), "still");
    CImageWindow* still = app->ImageWindows().back();
    frame.Workspace()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(still->parentWidget()));
    frame.Workspace()->setActiveSubWindow(nullptr);
    ASSERT_EQ(frame.Workspace()->activeSubWindow(), nullptr);
    EXPECT_EQ(frame.ActiveImageWindow(), still);
    EXPECT_TRUE(frame.CommandState(32797).enabled) << "Image > Mirror > Vertical on the still image";
    // Closed, the one active before it takes its place.
    frame.Workspace()->setActiveSubWindow(nullptr);
    still->parentWidget()->close();
    ASSERT_TRUE(WaitFor([&] { return frame.ActiveImageWindow() != still; }));
    EXPECT_EQ(frame.ActiveImageWindow(), app->ImageWindows().empty() ? nullptr : app->ImageWindows().back());
  }
  frame.Workspace()->closeAllSubWindows();
  ASSERT_TRUE(WaitFor([&] { return app->ImageWindows().empty(); }));
  EXPECT_EQ(frame.ActiveImageWindow(), nullptr);
  app->ExitInstance();
}

// Window > Cascade, Tile and Arrange Icons place the open windows of the workspace; File >
// Close closes the active one. Tabs show one window at a time: the Window commands rest.
TEST_F(AppFixture, WindowCommandsArrangeTheWorkspaceAndFileCloseClosesTheActiveWindow) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  frame.resize(1200, 900);
  frame.show();
  QMdiArea& area = *frame.Workspace();
  area.setViewMode(QMdiArea::SubWindowView);
  area.closeAllSubWindows();
  ASSERT_TRUE(WaitFor([&] { return app->ImageWindows().empty(); }));
  for (uint32_t id : {57602u, 57649u, 57650u, 57651u, 57652u})
    EXPECT_FALSE(frame.CommandState(id).enabled) << id << " with no window";
  for (int i = 0; i < 3; ++i)
    frame.OnOpenNewImage(std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(40, 30, 3)),
                         QStringLiteral("still %1").arg(i));
  const QList<QMdiSubWindow*> subs = area.subWindowList(QMdiArea::CreationOrder);
  ASSERT_EQ(subs.size(), 3);
  const QSize room = area.viewport()->size();
  // Tile: bands that share the room exactly, the active window first.
  struct Tile {
    uint32_t id;
    bool stacked;  // one above another
  };
  for (const Tile& t : {Tile{57651, true}, Tile{57652, false}}) {
    SCOPED_TRACE(t.id);
    ASSERT_TRUE(frame.CommandState(t.id).enabled);
    frame.OnCommand(t.id);
    EXPECT_EQ(subs[2]->geometry().topLeft(), QPoint(0, 0)) << "the active window first";
    int covered = 0;
    for (QMdiSubWindow* sub : subs) {
      const QRect r = sub->geometry();
      EXPECT_EQ(t.stacked ? r.width() : r.height(), t.stacked ? room.width() : room.height());
      covered += t.stacked ? r.height() : r.width();
      for (QMdiSubWindow* other : subs) {
        if (other != sub) {
          EXPECT_FALSE(r.intersects(other->geometry()));
        }
      }
    }
    EXPECT_EQ(covered, t.stacked ? room.height() : room.width());
  }
  frame.OnCommand(57650);  // cascade: each window further right and down than the one before
  QList<QMdiSubWindow*> stacked = area.subWindowList(QMdiArea::StackingOrder);
  for (int i = 1; i < stacked.size(); ++i) {
    EXPECT_GT(stacked[i]->x(), stacked[i - 1]->x());
    EXPECT_GT(stacked[i]->y(), stacked[i - 1]->y());
  }
  // Arrange Icons: the minimized windows side by side along the bottom.
  subs[0]->showMinimized();
  subs[1]->showMinimized();
  subs[0]->move(300, 100);
  frame.OnCommand(57649);
  for (QMdiSubWindow* sub : {subs[0], subs[1]}) EXPECT_EQ(sub->geometry().bottom(), room.height() - 1);
  EXPECT_EQ(subs[0]->x(), 0);
  EXPECT_EQ(subs[1]->x(), subs[0]->width());
  // File > Close: the active window goes, the others stay.
  area.setActiveSubWindow(subs[2]);
  CImageWindow* active = frame.ActiveImageWindow();
  ASSERT_TRUE(frame.CommandState(57602).enabled);
  frame.OnCommand(57602);
  ASSERT_TRUE(WaitFor([&] { return app->ImageWindows().size() == 2; }));
  for (CImageWindow* w : app->ImageWindows()) EXPECT_NE(w, active);
  // Tabs: one window shows at a time.
  area.setViewMode(QMdiArea::TabbedView);
  for (uint32_t id : {57649u, 57650u, 57651u, 57652u}) EXPECT_FALSE(frame.CommandState(id).enabled) << id;
  EXPECT_TRUE(frame.CommandState(57602).enabled);
  app->ExitInstance();
}

// ---- views ----------------------------------------------------------------------------

std::vector<bool> BarVisibility(CMainFrame& f) {
  std::vector<bool> v;
  for (QWidget* w : std::initializer_list<QWidget*>{
           f.StatusBarWidget(), f.ControlPanel(), f.Pane(kPaneHelpDesk), f.Pane(kPaneDatabase),
           f.Pane(kPaneMeasurement), f.Pane(kPanePhotometry), f.Pane(kPaneHistogram), f.ToolBar(kToolBarStandard),
           f.ToolBar(kToolBarProcessing), f.ToolBar(kToolBarMeasurement), f.ToolBar(kToolBarAnnotation)})
    v.push_back(!w->isHidden());
  return v;
}

TEST_F(AppFixture, FullScreenAndBackRestoresExactlyTheBarsThatWereVisible) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  frame.OnEnableAll();
  frame.Pane(kPaneDatabase)->hide();
  frame.ToolBar(kToolBarProcessing)->hide();
  frame.Pane(kPanePhotometry)->hide();
  const std::vector<bool> before = BarVisibility(frame);
  frame.OnCommand(33053);  // Escape
  EXPECT_TRUE(frame.IsFullScreenMode());
  EXPECT_EQ(BarVisibility(frame), std::vector<bool>(before.size(), false));
  EXPECT_EQ(app->m_bMDITabs, 0);
  EXPECT_FALSE(frame.menuBar()->isHidden());
  EXPECT_FALSE(frame.Pane(kPaneFocus)->isHidden());
  EXPECT_TRUE(frame.CommandState(33053).checked);
  frame.OnCommand(33053);
  EXPECT_FALSE(frame.IsFullScreenMode());
  EXPECT_EQ(BarVisibility(frame), before);
  EXPECT_EQ(app->m_bMDITabs, 1);
  app->ExitInstance();
}

QStringList MenuTitles(CMainFrame& frame) {
  QStringList t;
  for (QAction* a : frame.menuBar()->actions()) t.push_back(a->text());
  return t;
}

TEST_F(AppFixture, TheMenuFollowsTheActiveWindowAndCarriesTheLanguagePopup) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(frame.ActiveImageWindow());
  EXPECT_EQ(frame.MenuPopupCount(), 12);
  EXPECT_EQ(MenuTitles(frame).size(), 12);
  frame.Workspace()->closeAllSubWindows();
  ASSERT_TRUE(WaitFor([&] { return frame.MenuPopupCount() == 4; }));
  EXPECT_EQ(MenuTitles(frame), (QStringList{"&File", "&Edit", "&View", "&Help"}));
  // The Language popup closes the third popup, after a separator, with English checked.
  QMenu* view = frame.menuBar()->actions()[2]->menu();
  const QList<QAction*> items = view->actions();
  ASSERT_GE(items.size(), 2);
  EXPECT_TRUE(items[items.size() - 2]->isSeparator());
  QMenu* language = items.back()->menu();
  ASSERT_TRUE(language);
  ASSERT_EQ(language->actions().size(), 1);
  EXPECT_EQ(language->actions()[0]->text(), "English");
  // Choosing it re-texts the frame: the Histogram pane's title from the string table and
  // the welcome page in the Help Desk.
  frame.OnCommand(32879);  // pane captions with their texts
  frame.ShowGuidePage(QStringLiteral("CameraError.htm"));
  frame.OnCommand(32000);
  EXPECT_EQ(frame.GuidePage(), "Welcome.htm");
  EXPECT_EQ(frame.Pane(kPaneHistogram)->windowTitle(), "Histogram");
  EXPECT_EQ(frame.ControlPanel()->GroupName(6), "Camera Control Extended");
  EXPECT_EQ(frame.ControlPanel()->PageCaption(1), "Imaging Control");
  app->OpenLiveWindow();
  ASSERT_TRUE(WaitFor([&] { return frame.MenuPopupCount() == 12; }));
  app->ExitInstance();
}

TEST_F(AppFixture, TheToolbarMenuLeavesSimpleMode) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(frame.ToolBar(kToolBarStandard)->isHidden());  // the first run is in Simple Mode
  std::unique_ptr<QMenu> menu(static_cast<QMainWindow&>(frame).createPopupMenu());
  ASSERT_TRUE(menu);
  QAction* enableAll = nullptr;
  for (QAction* a : menu->actions()) {
    if (a->text() == "Enable All") enableAll = a;
    // No user-defined toolbars: their places are not shown.
    const uint32_t id = ActionCommandId(a);
    EXPECT_FALSE(id >= 32772 && id <= 32781) << a->text().toStdString();
  }
  ASSERT_TRUE(enableAll);
  enableAll->trigger();
  EXPECT_EQ(BarVisibility(frame), std::vector<bool>(11, true));
  EXPECT_EQ(app->m_bMDITabs, 1);
  app->ExitInstance();
}

TEST(Palettes, TemperatureColoursAndKelvin) {
  EXPECT_EQ(OverlayMenuPalette().size(), 40u);
  EXPECT_STREQ(OverlayMenuPalette()[35].name, "Light Green ");
  EXPECT_EQ(KelvinOfColour(QColor(255, 187, 120)), 3200.0f);
  EXPECT_EQ(KelvinOfColour(Qt::white), 0.0f);
  EXPECT_EQ(KelvinOfColour(QColor(1, 2, 3)), 0.0f);
  EXPECT_EQ(TemperatureEntryFor(6405.0f), 6);
  EXPECT_EQ(TemperatureEntryFor(0.0f), 7);  // off: White
  EXPECT_EQ(TemperatureEntryFor(5000.0f), -1);
}

// The temperature chosen from the colour menu goes to the camera; the menu shows the
// camera's entry selected.
TEST_F(AppFixture, ImageTemperatureColourSetsTheCameraKelvin) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(app->Camera());
  struct Case {
    QColor colour;
    float kelvin;
  };
  for (const Case& c : {Case{QColor(255, 187, 120), 3200.0f}, Case{QColor(211, 224, 255), 9200.0f},
                        Case{QColor(Qt::white), 0.0f}, Case{QColor(1, 2, 3), 0.0f}}) {
    SCOPED_TRACE(c.kelvin);
    frame.ChooseTemperatureColour(c.colour);
    float kelvin = -1.0f, min = 0.0f, max = 0.0f;
    ASSERT_TRUE(app->Camera()->GetKelvin(&kelvin, &min, &max));
    // 0 is off, not a temperature to clamp.
    EXPECT_NEAR(kelvin, c.kelvin == 0.0f ? 0.0f : std::clamp(c.kelvin, min, max), 1.0f);
  }
  app->ExitInstance();
}

// ---- files ----------------------------------------------------------------------------

QString WritePicture(const tesk::testing::TempDir& dir, const char* name, int w, int h) {
  QImage image(w, h, QImage::Format_RGB888);
  image.fill(QColor(40, 90, 160));
  const QString path = QString::fromStdString((dir.path() / name).string());
  EXPECT_TRUE(image.save(path, "BMP"));
  return path;
}

TEST_F(AppFixture, TwoDroppedFilesOpenTwoWindows) {
  tesk::testing::TempDir dir;
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  const QString a = WritePicture(dir, "cells.bmp", 96, 72), b = WritePicture(dir, "tissue.bmp", 128, 64);
  const QString bad = QString::fromStdString((dir.path() / "notes.bmp").string());
  dir.Write("notes.bmp", "not a picture");
  const size_t before = app->ImageWindows().size();
  // The drop list in its order; a file that does not open is passed over. The files are
  // read off the window's thread: their windows come once all are read.
  EXPECT_EQ(frame.OnDropFiles({a, bad, b}), 3);
  ASSERT_TRUE(WaitFor([&] { return app->PendingOpens() == 0; }));
  const std::vector<CImageWindow*> windows = app->ImageWindows();
  ASSERT_EQ(windows.size(), before + 2);
  EXPECT_EQ(windows[before]->windowTitle(), "cells");
  EXPECT_EQ(windows[before + 1]->windowTitle(), "tissue");
  EXPECT_EQ(windows[before + 1]->History()->GetCurrentImage()->GetWidth(), 128);
  EXPECT_TRUE(windows[before]->PathName().isEmpty());  // not a native file
  // A history sent by the Field Group opens a window titled with its place.
  auto history = std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(32, 32, 3));
  frame.OnOpenFieldImage(std::move(history), 0);
  EXPECT_EQ(app->ImageWindows().back()->windowTitle(), "Field-1");
  app->ExitInstance();
}

TEST_F(AppFixture, TheDatabasePaneLivesInItsDockAndTakesTheDatabaseMenu) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(frame.DatabasePane());
  EXPECT_EQ(frame.Pane(kPaneDatabase)->widget(), static_cast<QWidget*>(frame.DatabasePane()));
  EXPECT_TRUE(std::filesystem::exists(app->DatabasePaths().database));
  EXPECT_TRUE(frame.CommandState(32963).enabled);
  frame.OnCommand(32963);  // Load with no record selected
  EXPECT_EQ(frame.StatusPaneText(0), "Please select a record!");
  app->ExitInstance();
}

// The program's document list holds the documents of its image windows, live video among
// them; the exit deletes every one with the windows, and the list is left empty.
TEST_F(AppFixture, TheDocumentListHoldsTheImageWindowsUntilExit) {
  auto app = Start();
  ASSERT_TRUE(app->OpenImageWindow(
      std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(32, 32, 3)), "Still",
      nullptr));
  std::vector<CDocument*> shown;
  for (CImageWindow* window : app->ImageWindows()) shown.push_back(&window->Doc());
  std::vector<CDocument*> listed = app->DocHost().Documents();
  std::sort(shown.begin(), shown.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed, shown);
  app->ExitInstance();
  EXPECT_TRUE(app->DocHost().Documents().empty());
}

TEST_F(AppFixture, OverlayColorRedrawsStillImagesAndIsWhatTheyRenderWith) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  auto image = std::make_unique<CPlanarImage>(64, 64, 3);
  std::memset(image->GetGraphicsPlane(), 1, image->GetPlaneSize());  // every pixel marked
  auto history = std::make_unique<CImageHistory>(6, std::move(image));
  history->SetShowGraphics(1);
  CImageWindow* window = app->OpenImageWindow(std::move(history), "Marked", nullptr);
  ASSERT_TRUE(window);
  const auto centre = [&] {
    QWidget* viewport = window->View().viewport();
    return viewport->grab().toImage().pixelColor(viewport->width() / 2, viewport->height() / 2);
  };
  for (const QColor colour : {QColor(200, 30, 90), QColor(10, 240, 20)}) {
    frame.SetOverlayColour(colour);
    EXPECT_EQ(centre(), colour);
    // What is copied carries the same colour.
    const QByteArray dib = MakeClipboardDib(*window->History(), app->DocHost().OverlayColors());
    ASSERT_GT(dib.size(), 43);
    EXPECT_EQ(QColor(uint8_t(dib[42]), uint8_t(dib[41]), uint8_t(dib[40])), colour);
  }
  app->ExitInstance();
}

TEST_F(AppFixture, ADatabaseImageOpensWithTheValuesStoredUnderItsCaption) {
  auto app = Start();
  CDBWorkBar& pane = *app->MainFrame()->DatabasePane();
  const std::vector<MEASUREITEMINFO> stored = {{3, 1, 12.5, "um"}, {3, 2, 80.25, "um2"}};
  pane.StoreMeasurements(stored, "Slide 7");
  tesk::testing::TempDir dir;
  const QString file = QString::fromStdString((dir.path() / "slide.tkf").string());
  {
    auto history = std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(32, 32, 3));
    CImageWindow* window = app->OpenImageWindow(std::move(history), "Slide", nullptr);
    ASSERT_TRUE(window && window->Doc().OnSaveDocument(file));
  }
  CImageWindow* withValues = app->OpenImageFileWindow("Slide 7", file);
  ASSERT_TRUE(withValues);
  EXPECT_EQ(withValues->Doc().m_measurements, stored);
  // The Measurement pane shows them at once: a title row and one row a value.
  CMeasureInfoBar& values = *app->MainFrame()->Panes()->Measurement();
  ASSERT_EQ(app->MainFrame()->ActiveImageWindow(), withValues);
  EXPECT_EQ(values.GridRows(), 3);
  EXPECT_DOUBLE_EQ(values.Cell(2, 2).toDouble(), 80.25);
  // A caption with nothing stored brings nothing.
  CImageWindow* without = app->OpenImageFileWindow("Slide 8", file);
  ASSERT_TRUE(without);
  EXPECT_TRUE(without->Doc().m_measurements.empty());
  EXPECT_EQ(values.GridRows(), 1);
  app->ExitInstance();
}

// ---- TWAIN images ---------------------------------------------------------------------

std::vector<uint8_t> Dib(int w, int h, int bits, uint32_t colours = 0, uint32_t compression = BI_RGB) {
  BITMAPINFOHEADER header;
  header.biWidth = w;
  header.biHeight = h;
  header.biBitCount = uint16_t(bits);
  header.biClrUsed = colours;
  header.biCompression = compression;
  const size_t table = (bits == 8 && colours == 0 ? 256 : colours) * 4;
  const size_t stride = (size_t(std::abs(w)) * size_t(bits) / 8 + 3) & ~size_t(3);
  std::vector<uint8_t> block(sizeof header + table + stride * size_t(std::abs(h)));
  std::memcpy(block.data(), &header, sizeof header);
  uint8_t* rows = block.data() + sizeof header + table;
  // Byte k of bitmap row r (bottom-up) holds r + 3k.
  for (int r = 0; r < std::abs(h); ++r)
    for (size_t k = 0; k < stride; ++k) rows[size_t(r) * stride + k] = uint8_t(r + 3 * k);
  return block;
}

TEST(TwainDib, TakesOnlyWhatFitsTheBlock) {
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    int width, height, channels;  // 0: refused
  };
  std::vector<uint8_t> truncated = Dib(64, 64, 24);
  truncated.pop_back();
  std::vector<uint8_t> manyColours = Dib(40, 40, 8, 256);
  reinterpret_cast<BITMAPINFOHEADER*>(manyColours.data())->biClrUsed = 1u << 30;
  std::vector<uint8_t> longHeader = Dib(40, 40, 24);
  reinterpret_cast<BITMAPINFOHEADER*>(longHeader.data())->biSize = uint32_t(longHeader.size() + 1);
  std::vector<uint8_t> headerAlone = Dib(64, 64, 24);
  headerAlone.resize(sizeof(BITMAPINFOHEADER));
  std::vector<uint8_t> hugeWidth = Dib(40, 40, 24);
  reinterpret_cast<BITMAPINFOHEADER*>(hugeWidth.data())->biWidth = 0x7FFFFFFF;
  const Case cases[] = {
      {"grey 100x50", Dib(100, 50, 8), 96, 48, 1},
      {"colour 40x40", Dib(40, 40, 24), 40, 40, 3},
      {"32-bit 33x64", Dib(33, 64, 32), 32, 64, 3},
      {"31 wide", Dib(31, 200, 24), 0, 0, 0},
      {"top-down", Dib(64, -64, 24), 0, 0, 0},
      {"16-bit", Dib(64, 64, 16), 0, 0, 0},
      {"compressed", Dib(64, 64, 8, 0, 1), 0, 0, 0},
      {"one byte short", truncated, 0, 0, 0},
      {"colour count past the block", manyColours, 0, 0, 0},
      {"header longer than the block", longHeader, 0, 0, 0},
      {"width past the block", hugeWidth, 0, 0, 0},
      {"header alone", headerAlone, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = ReadTwainDib(c.block.data(), c.block.size(), TwainCalibration{2.0, 3.0, 40.0});
    if (!c.width) {
      EXPECT_FALSE(image);
      continue;
    }
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), c.width);
    EXPECT_EQ(image->GetHeight(), c.height);
    EXPECT_EQ(image->GetChannels(), c.channels);
  }
}

TEST(TwainDib, GreyLevelsTopDownAndCalibration) {
  const std::vector<uint8_t> block = Dib(100, 50, 8);
  auto image = ReadTwainDib(block.data(), block.size(), TwainCalibration{2.0, 3.0, 40.0});
  ASSERT_TRUE(image);
  const uint8_t* grey = image->GetPlane(0);
  // Image row 0 is the bitmap's top row, 49; the colour table is not applied.
  EXPECT_EQ(grey[0], 49);
  EXPECT_EQ(grey[5], uint8_t(49 + 15));
  EXPECT_EQ(grey[size_t(47) * 96], 2);  // row 47 from bitmap row 2: rows 0 and 1 dropped
  double px = 0, py = 0, mag = 0;
  image->GetCalibration(&px, &py, &mag);
  EXPECT_EQ(px, 2.0);
  EXPECT_EQ(py, 3.0);
  EXPECT_EQ(mag, 40.0);
}

TEST_F(AppFixture, TwainImagesGoToTheFieldGroupAndItsCommandsOpenWindows) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  const std::vector<uint8_t> good = Dib(100, 50, 24), small = Dib(31, 200, 24);
  frame.OnTwainImage(small.data(), small.size());
  EXPECT_EQ(frame.FieldGroup().ImageCount(), 0);
  frame.OnTwainImage(good.data(), good.size());
  EXPECT_EQ(frame.FieldGroup().ImageCount(), 1);
  EXPECT_EQ(frame.FieldGroupList()->GetCount(), 1);
  // The Field commands work on what came: the maximum of two images, and one loaded.
  frame.OnTwainImage(good.data(), good.size());
  ASSERT_TRUE(frame.CommandState(32852).enabled);
  EXPECT_FALSE(frame.CommandState(32865).enabled);  // nothing selected to load
  const size_t before = app->ImageWindows().size();
  frame.OnCommand(32852);
  ASSERT_EQ(app->ImageWindows().size(), before + 1);
  EXPECT_EQ(app->ImageWindows().back()->windowTitle(), "MAX");
  frame.FieldGroupList()->SelectItem(1);
  ASSERT_TRUE(frame.CommandState(32865).enabled);
  frame.OnCommand(32865);
  ASSERT_EQ(app->ImageWindows().size(), before + 2);
  EXPECT_EQ(app->ImageWindows().back()->windowTitle(), "Field-2");
  EXPECT_EQ(app->ImageWindows().back()->History()->GetCurrentImage()->GetWidth(), 96);
  app->ExitInstance();
}

// Field > Panorama joins the Field Group's tiles with the panorama options and opens the
// mosaic; the commands wait for tiles of one size.
TEST_F(AppFixture, PanoramaCommandsJoinTheTilesWithTheOptions) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  for (uint32_t id : {33012u, 33013u, 33049u}) EXPECT_FALSE(frame.CommandState(id).enabled) << id;
  // Two overlapping tiles of one textured scene, the second 48 pixels further right.
  const int w = 128, h = 96, shift = 48;
  auto tile = [&](int x0) {
    CPlanarImage image(w, h, 3);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          image.GetPlane(c)[size_t(y) * w + x] = uint8_t(((x + x0) * 37 + y * 11 + ((x + x0) * y % 23) * 5 + c * 50) & 0xff);
    return image;
  };
  frame.FieldGroupList()->AppendImage(tile(0));
  frame.FieldGroupList()->AppendImage(tile(shift));
  app->m_groups.pano.minOverlap = 32;
  for (uint32_t id : {33012u, 33013u, 33049u}) ASSERT_TRUE(frame.CommandState(id).enabled) << id;
  const size_t before = app->ImageWindows().size();
  frame.OnCommand(33012);
  ASSERT_EQ(app->ImageWindows().size(), before + 1);
  EXPECT_EQ(app->ImageWindows().back()->windowTitle(), "Landscape");
  const CPlanarImage& mosaic = *app->ImageWindows().back()->History()->GetCurrentImage();
  EXPECT_GT(mosaic.GetWidth(), w);
  EXPECT_LE(mosaic.GetHeight(), h);
  // The options reach the search: an overlap as large as the step leaves is refused.
  app->m_groups.pano.minOverlap = w * app->m_groups.pano.stepPercent / 100;
  frame.OnCommand(33012);
  EXPECT_EQ(app->ImageWindows().size(), before + 1);
  app->ExitInstance();
}

// ---- camera selection -----------------------------------------------------------------

const CameraListRow* Row(const std::vector<CameraListRow>& rows, int type, const char* model) {
  for (const CameraListRow& r : rows)
    if (r.type == type && r.model == model) return &r;
  return nullptr;
}

// A camera held by a process of its own.
class Holder {
 public:
  Holder(const char* family, int device) {
    m_process.start(QStringLiteral(TESK_HOLD_CAMERA), {QString::fromLatin1(family), QString::number(device)});
    EXPECT_TRUE(m_process.waitForStarted());
    EXPECT_TRUE(WaitFor([&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }));
    m_result = m_process.readLine().trimmed();
  }
  ~Holder() {
    m_process.closeWriteChannel();
    m_process.waitForFinished();
  }
  QByteArray Result() const { return m_result; }

 private:
  QProcess m_process;
  QByteArray m_result;
};

TEST_F(AppFixture, SelectingAnotherCameraOpensItAndRestartsLiveVideo) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(app->Camera());
  ASSERT_EQ(app->Camera()->GetFamilyType(), kFamilyWelk);
  CImageWindow* live = frame.ActiveImageWindow();
  ASSERT_TRUE(WaitFor([&] { return live->FramesShown() >= 2; }));
  const std::vector<CameraListRow> rows = EnumerateCameras(app->Drivers());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].type, kFamilyQuor);  // Quor first, then Welk, then Tarn
  const CameraListRow* tarn = Row(rows, kFamilyTarn, "2a1tq");
  ASSERT_TRUE(tarn);
  const auto welkPreset = app->DefaultPresetPath(*app->Camera());
  ASSERT_TRUE(frame.SelectCamera(*tarn));
  ASSERT_TRUE(app->Camera());
  EXPECT_EQ(app->Camera()->GetFamilyType(), kFamilyTarn);
  EXPECT_TRUE(std::filesystem::exists(welkPreset));  // the old camera's settings were kept
  EXPECT_TRUE(live->IsPreviewing());
  const int shown = live->FramesShown();
  EXPECT_TRUE(WaitFor([&] { return live->FramesShown() >= shown + 2; }));
  EXPECT_EQ(live->windowTitle().toStdString(),
            app->Camera()->GetModelText() + "-" + app->Camera()->GetLabel());
  app->ExitInstance();
}

TEST_F(AppFixture, ABusyCameraLeavesTheCurrentOneRunning) {
  Holder quor("quor", 1), welk("welk", 2);
  ASSERT_EQ(quor.Result(), "00000000");
  ASSERT_EQ(welk.Result(), "00000000");
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(app->Camera());
  const std::vector<CameraListRow> rows = EnumerateCameras(app->Drivers());
  const CameraListRow* busyQuor = Row(rows, kFamilyQuor, "2c2tq");
  ASSERT_TRUE(busyQuor);
  EXPECT_EQ(busyQuor->inUse, 1);
  // Another family: the current camera never stopped.
  const uint64_t id = app->Camera()->GetCameraId();
  EXPECT_FALSE(frame.SelectCamera(*busyQuor));
  ASSERT_TRUE(app->Camera());
  EXPECT_EQ(app->Camera()->GetCameraId(), id);
  EXPECT_TRUE(frame.ActiveImageWindow()->IsPreviewing());
  // The same family: the current camera makes room and comes back.
  const CameraListRow* busyWelk = nullptr;
  for (const CameraListRow& r : rows)
    if (r.type == kFamilyWelk && r.inUse && r.deviceNumber == 2) busyWelk = &r;
  ASSERT_TRUE(busyWelk);
  const std::string model = app->Camera()->GetModelText();
  EXPECT_FALSE(frame.SelectCamera(*busyWelk));
  ASSERT_TRUE(app->Camera());
  EXPECT_EQ(app->Camera()->GetModelText(), model);
  EXPECT_TRUE(frame.ActiveImageWindow()->IsPreviewing());
  EXPECT_FALSE(frame.StatusPaneText(0).isEmpty());
  app->ExitInstance();
}

}  // namespace
}  // namespace tesk
