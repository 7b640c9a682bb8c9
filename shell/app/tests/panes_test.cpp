// The panes in the running program: what the views put into them, the Zoom Preview over
// the view's own picture, the histogram and focus following live video, and the control
// panel's Field Group list.
#include "imaging/image_history.h"  // before Qt

#include <gtest/gtest.h>
#include <sched.h>

#include <QDockWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "camera/ez_usb_camera.h"
#include "imaging/planar_image.h"
#include "imaging/processing/histogram_image.h"
#include "platform/testing/temp_dir.h"
#include "shell/app/control_panel.h"
#include "shell/app/document_host_link.h"
#include "shell/app/measure_link.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/panes/focus_bar.h"
#include "shell/panes/grid_panes.h"
#include "shell/panes/histogram_bar.h"
#include "shell/panes/pane_set.h"
#include "shell/panes/zoom_wnd.h"

namespace tesk::testing {
namespace {

// Pictures of the panes for a person to look at, when TESK_SHOT_DIR names a folder.
void Keep(QWidget* widget, const char* name) {
  if (const char* dir = std::getenv("TESK_SHOT_DIR"))
    widget->grab().save(QString::fromUtf8(dir) + "/" + QString::fromUtf8(name) + ".png");
}

TEST(ControlPanel, TheFieldGroupListTakesTheClientHeightLess110AndNeverLessThanNothing) {
  QMainWindow window;
  auto* pane = new CTaskPane(&window);
  auto* list = new QWidget;
  pane->SetPageContent(CTaskPane::kFieldGroupPage, list);
  window.addDockWidget(Qt::LeftDockWidgetArea, pane);
  window.show();
  for (const auto& [client, height] : {std::pair{400, 290}, {111, 1}, {110, 0}, {40, 0}}) {
    EXPECT_EQ(CTaskPane::FieldGroupListHeight(client), height) << client;
    pane->widget()->resize(260, client);
    EXPECT_EQ(list->maximumHeight(), height) << client;
    EXPECT_EQ(list->minimumHeight(), height) << client;
  }
}

std::unique_ptr<CImageHistory> RedImage() {
  auto image = std::make_unique<CPlanarImage>(32, 32, 3);
  std::memset(image->GetPlane(0), 100, 32 * 32);  // red
  // Four pixels marked for the statistics: red 100 and one green level each.
  uint8_t* marks = image->GetGraphicsPlane();
  for (int i = 0; i < 4; ++i) {
    marks[i] = 1;
    image->GetPlane(1)[i] = uint8_t(10 * i);
  }
  return std::make_unique<CImageHistory>(6, std::move(image));
}

TEST_F(AppFixture, AStillImageFillsThePanesAndTheLiveWindowEmptiesThem) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  frame.OnEnableAll();
  CPaneSet& panes = *frame.Panes();
  CImageWindow* live = frame.ActiveImageWindow();
  ASSERT_TRUE(live && live->IsLiveView());
  // The timer's frame statistics would refill the histogram from live video.
  live->View().EnablePreview(false);
  CImageWindow* still = app->OpenImageWindow(RedImage(), QStringLiteral("Red"), nullptr);
  ASSERT_TRUE(still);
  ASSERT_EQ(frame.ActiveImageWindow(), still);
  still->Doc().m_measurements = {{kMeasureCaliper, kParamCaliperLength, 12.34567, "um"},
                                 {kMeasureCounting, kParamCount, 3, " "},
                                 {kMeasureCircle3Points, kParamDiameter, 2, "um"}};
  app->m_groups.measure.decimals = 3;
  still->View().OnActivateView(true);
  EXPECT_EQ(panes.Measurement()->GridRows(), 4);
  EXPECT_EQ(panes.Measurement()->Cell(1, 2), "12.346");
  ASSERT_EQ(panes.Photometry()->GridRows(), 261);
  EXPECT_EQ(panes.Photometry()->Cell(1, 1), "100.000");                      // red average
  EXPECT_EQ(panes.Photometry()->Cell(1, 2), "15.000");                       // green average of 0, 10, 20, 30
  EXPECT_EQ(panes.Photometry()->Cell(5 + 100, 1), "4");                     // four marked pixels at red 100
  // Drawing the still picture counts its histogram: red 100 and no green but where the
  // marked pixels show in their overlay colour.
  CLutWnd& lut = panes.Histogram()->LutWnd();
  frame.Pane(kPaneHistogram)->raise();  // its tab, behind Measurement's
  still->View().viewport()->grab();
  ASSERT_TRUE(WaitFor([&] { return lut.Histogram().GetPixelCount() > 0; }));
  const CHistogramImage& h = lut.Histogram();
  EXPECT_GT(h.GetCount(2, 50), h.GetPixelCount() * 9 / 10);
  EXPECT_GT(h.GetCount(1, 0), h.GetPixelCount() * 9 / 10);
  Keep(panes.Histogram(), "histogram_pane");
  Keep(panes.Measurement(), "measurement_pane");
  Keep(panes.Photometry(), "photometry_pane");
  Keep(&frame, "main_frame");
  // The record a measurement mode finishes shows as a new row.
  app->DocHost().Measure().AddMeasurementRow({kMeasurePolygon, kParamArea, 0.5, "um2"});
  EXPECT_EQ(panes.Measurement()->GridRows(), 5);
  EXPECT_EQ(panes.Measurement()->Cell(4, 0), "Polygon");
  EXPECT_EQ(panes.Measurement()->Cell(4, 2), "0.500");
  // The live window shows no values.
  live->View().OnActivateView(true);
  EXPECT_EQ(panes.Measurement()->GridRows(), 1);
  EXPECT_EQ(panes.Photometry()->GridRows(), 1);
  app->ExitInstance();
}

TEST_F(AppFixture, TheZoomPreviewMagnifiesTheViewUnderTheMouseAndKeepsItsZoom) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  CImageWindow* still = app->OpenImageWindow(RedImage(), QStringLiteral("Red"), nullptr);
  ASSERT_EQ(frame.ActiveImageWindow(), still);
  CZoomWnd& zoom = *frame.Panes()->ZoomPreview();
  EXPECT_FALSE(frame.CommandState(32800).checked);
  frame.OnCommand(32800);
  EXPECT_TRUE(zoom.IsShown());
  EXPECT_TRUE(frame.CommandState(32800).checked);
  zoom.SetZoom(300);
  QWidget* viewport = still->View().viewport();
  const QPoint centre = still->View().FitRect().center();
  QMouseEvent move(QEvent::MouseMove, QPointF(centre), viewport->mapToGlobal(QPointF(centre)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &move);
  const QImage& picture = zoom.Picture();
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.pixelColor(10, 10), QColor(100, 0, 0));  // the image's own red, three times larger
  EXPECT_EQ(picture.pixelColor(picture.width() / 2, 10), QColor(Qt::black));
  Keep(&zoom, "zoom_preview");
  zoom.close();
  EXPECT_FALSE(zoom.IsShown());
  EXPECT_FALSE(frame.CommandState(32800).checked);
  frame.OnCommand(32800);
  EXPECT_TRUE(zoom.IsShown());
  EXPECT_EQ(zoom.Zoom(), 300);
  app->ExitInstance();
}

// Two cores of those the process may use, for this thread and every thread it starts.
class TwoCores {
 public:
  TwoCores() {
    sched_getaffinity(0, sizeof m_old, &m_old);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
      if (CPU_ISSET(c, &m_old)) CPU_SET(c, &two), ++n;
    sched_setaffinity(0, sizeof two, &two);
  }
  ~TwoCores() { sched_setaffinity(0, sizeof m_old, &m_old); }

 private:
  cpu_set_t m_old;
};

// Stands between the camera and the live view and counts what the preview hands over.
class CountingView : public ICameraView {
 public:
  explicit CountingView(ICameraView& view) : m_view(view) {}
  int ClientWidth() const override { return m_view.ClientWidth(); }
  int ClientHeight() const override { return m_view.ClientHeight(); }
  void Repaint(bool erase) override { m_view.Repaint(erase); }
  void PresentFrame(const QImage& frame, const RECT& rect) override {
    ++presented;
    m_view.PresentFrame(frame, rect);
  }
  void PostCameraValue(int wParam, int lParam) override { m_view.PostCameraValue(wParam, lParam); }
  std::atomic<int> presented{0};

 private:
  ICameraView& m_view;
};

TEST_F(AppFixture, HistogramAndFocusFollowLiveVideoWhileTheViewTakesItsFrames) {
  TwoCores cores;
  // A first start of its own: the window states other tests leave in the profile stay out.
  AppOptions options = Options();
  tesk::testing::TempDir profile;
  options.profilePath = QString::fromStdString((profile.path() / "profile.ini").string());
  auto app = Start(std::move(options));
  CMainFrame& frame = *app->MainFrame();
  CImageWindow* live = frame.ActiveImageWindow();
  ASSERT_TRUE(live && live->IsLiveView() && app->Camera());
  // The histogram on screen (View > Histogram, then its tab): a hidden one counts nothing.
  frame.OnCommand(kPaneHistogram);
  frame.Pane(kPaneHistogram)->raise();
  ASSERT_TRUE(WaitFor([&] { return live->FramesShown() >= 1; }));
  CEzUsbCamera& camera = *app->Camera();
  // The longest exposure (up to a tenth of a second) spaces the frames, leaving the user
  // interface its turn on a busy machine; the counts below never depend on time.
  float exposure = 0, low = 0, high = 0;
  camera.GetExposure(&exposure, &low, &high);
  exposure = std::clamp(100.0f, low, high);
  camera.SetExposure(&exposure);
  CTeskView& view = live->View();
  // Only the active view's pictures go to the histogram.
  ASSERT_EQ(frame.ActiveImageWindow(), live);
  camera.StopPreview();
  QCoreApplication::processEvents();  // the last frame of the view's own preview
  const int shownBefore = view.FramesShown(), skippedBefore = view.FramesSkipped();
  CountingView counting(view);
  camera.StartPreview(&counting, view.IsFitToWindow(), view.CentreX(), view.CentreY());
  CLutWnd& lut = frame.Panes()->Histogram()->LutWnd();
  CFocusBar& focus = *frame.Panes()->Focus();
  const int refreshes = lut.Refreshes(), focusUpdates = focus.Updates();
  ASSERT_TRUE(WaitFor([&] {
    return counting.presented >= 30 && lut.Refreshes() >= refreshes + 3 && focus.Updates() >= focusUpdates + 3;
  }));
  camera.StopPreview();
  QCoreApplication::processEvents();
  // Every frame handed over is shown, or replaced by a newer one before the user interface's
  // turn came (a busy machine may delay that turn past a frame): none is lost or shown twice.
  EXPECT_EQ(view.FramesShown() - shownBefore + view.FramesSkipped() - skippedBefore,
            counting.presented.load());
  EXPECT_GT(view.FramesShown() - shownBefore, 0);
  EXPECT_GT(lut.Histogram().GetPixelCount(), 0u);
  EXPECT_GT(focus.FocusValue(), 0);
  Keep(frame.Panes()->Histogram(), "histogram_live");
  Keep(frame.Panes()->Focus(), "focus_pane");
  if (std::getenv("TESK_SHOT_DIR")) {
    view.EnablePreview(false);
    view.EnablePreview(true);
    WaitFor([&] { return view.FramesShown() >= shownBefore + counting.presented + 3; });
    Keep(&frame, "main_frame_live");
  }
  app->ExitInstance();
}

TEST_F(AppFixture, AHiddenHistogramCountsNothingAndCountsThePictureOnScreenOnceShownAgain) {
  // A first start: Simple Mode, where the Histogram pane is hidden.
  AppOptions options = Options();
  tesk::testing::TempDir profile;
  options.profilePath = QString::fromStdString((profile.path() / "profile.ini").string());
  auto app = Start(std::move(options));
  CMainFrame& frame = *app->MainFrame();
  QDockWidget& pane = *frame.Pane(kPaneHistogram);
  ASSERT_TRUE(pane.isHidden());
  CLutWnd& lut = frame.Panes()->Histogram()->LutWnd();
  CImageWindow* live = frame.ActiveImageWindow();
  ASSERT_TRUE(live && live->IsLiveView());
  // Live video and the camera's timer go on as ever; nothing of either is counted.
  const int refreshes = lut.Refreshes();
  ASSERT_TRUE(WaitFor([&] { return live->FramesShown() >= 20; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(lut.PicturesCounted(), 0);
  EXPECT_EQ(lut.Histogram().GetPixelCount(), 0u);
  EXPECT_EQ(lut.Refreshes(), refreshes);

  // A still image in front, painted over and over while the pane is hidden.
  auto image = std::make_unique<CPlanarImage>(64, 48, 3);
  std::memset(image->GetPlane(0), 200, 64 * 48);  // red
  CImageWindow* still = app->OpenImageWindow(std::make_unique<CImageHistory>(6, std::move(image)),
                                             QStringLiteral("Red"), nullptr);
  ASSERT_TRUE(still && frame.ActiveImageWindow() == still);
  for (int i = 0; i < 3; ++i) still->View().viewport()->grab();
  QCoreApplication::processEvents();
  EXPECT_EQ(lut.PicturesCounted(), 0);

  // View > Histogram, then its tab: the picture on screen is counted once, at once.
  frame.OnCommand(kPaneHistogram);
  pane.raise();
  ASSERT_TRUE(lut.isVisible());
  ASSERT_TRUE(WaitFor([&] { return lut.Histogram().GetPixelCount() > 0; }));
  // The still picture, not a frame of live video: red 200 (the view's white margins aside).
  EXPECT_GE(lut.Histogram().GetCount(2, 100), 64u * 48u);
  still->View().viewport()->grab();  // the same picture again
  QCoreApplication::processEvents();
  EXPECT_EQ(lut.PicturesCounted(), 1);

  // Hidden again: live video in front counts nothing more.
  frame.OnCommand(kPaneHistogram);
  ASSERT_FALSE(lut.isVisible());
  frame.Workspace()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(live->parentWidget()));
  ASSERT_EQ(frame.ActiveImageWindow(), live);
  const int framesBefore = live->FramesShown();
  ASSERT_TRUE(WaitFor([&] { return live->FramesShown() >= framesBefore + 10; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(lut.PicturesCounted(), 1);
  still->Doc().m_bCloseSilently = true;
  app->ExitInstance();
}

}  // namespace
}  // namespace tesk::testing
