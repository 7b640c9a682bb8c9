// The measurement modes inside the program: the Measure commands reach the active image
// window, show their Guide page in the Help Desk, and a finished measurement adds its label
// annotation, which Clear Measurements removes again.
#include "imaging/image_history.h"  // before Qt

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <filesystem>
#include <initializer_list>

#include "shell/app/image_window.h"
#include "camera/ez_usb_camera.h"
#include "camera/ui/dlg_capture.h"
#include "shell/app/control_panel.h"
#include "shell/app/document_host_link.h"
#include "shell/app/main_frame.h"
#include "shell/app/measure_link.h"
#include "shell/widgets/localize.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/document/tesk_doc.h"
#include "shell/document/view_measure.h"
#include "shell/document/view_mouse.h"

namespace tesk {
namespace {

using testing::AppFixture;

// An empty subclass, so that these tests form their own suite over the application fixture.
class MeasureLinkTest : public AppFixture {};

// Sends a left press with the button held, then a release with no button, straight to the
// viewport; sendEvent handles each event before it returns, so its effect can be checked right
// after the call.
void Click(CTeskView& view, QPoint client) {
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, QPointF(client), view.viewport()->mapToGlobal(QPointF(client)), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &e);
  }
}

TEST_F(MeasureLinkTest, CaliperInTheProgramShowsItsGuideAndLabelsTheImage) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  // A 200 by 150 picture with three channels, every byte 90, gives a plain grey still image to
  // measure on.
  std::vector<uint8_t> grey(size_t(200) * 150 * 3, 90);
  auto history = std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(200, 150, 3, grey.data()));
  // A fresh image window becomes the active one, and the Measure commands below act on it.
  CImageWindow* window = app->OpenImageWindow(std::move(history), QStringLiteral("measured"), nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(frame.ActiveImageWindow(), window);
  CTeskView& view = window->View();
  CTeskDoc& doc = window->Doc();

  frame.OnCommand(32847);  // Measure > Caliper
  EXPECT_EQ(view.m_nMeasureMode, kModeCaliper);
  EXPECT_EQ(frame.GuidePage(), "Caliper.htm");
  EXPECT_TRUE(frame.CommandState(32847).checked);
  // The first click fixes the caliper's start and the second its end, 60 pixels to the right,
  // which finishes one measurement.
  Click(view, {20, 20});
  Click(view, {80, 20});
  // One finished measurement gives exactly one annotation, and that annotation is its label.
  ASSERT_EQ(doc.m_measurements.size(), 1u);
  ASSERT_EQ(doc.Annotations().size(), 1u);
  EXPECT_TRUE(doc.Annotations()[0]->isMeasurementLabel);

  frame.OnCommand(32848);  // Measure > Clear Measurements
  EXPECT_TRUE(doc.m_measurements.empty());
  EXPECT_TRUE(doc.Annotations().empty());
  // Clearing the measurements also leaves the measurement mode.
  EXPECT_EQ(view.m_nMeasureMode, kModeNone);
}

TEST_F(MeasureLinkTest, EveryModeHasItsGuidePageInstalled) {
  // Guide pages are looked for in Guide/English beside the built program, so the test checks the
  // files installed with it.
  const std::filesystem::path guide = std::filesystem::path(TESK_PROGRAM).parent_path() / "Guide" / "English";
  for (int mode : std::initializer_list<int>{kModeCalibrate, kModeWhiteBalanceArea, kModeExposureArea, kModeGridLines,
                                             kModeGridCircles, kModeLightDensity, kModeCounting, kModeAngle,
                                             kModePolyline, kModeCircle, kModeAreaPerimeter, kModeCaliper,
                                             kModePolygon}) {
    SCOPED_TRACE(mode);
    // Each listed mode must name a page, and that page must exist on disk.
    const QString page = GuidePageOfMode(mode);
    ASSERT_FALSE(page.isEmpty());
    EXPECT_TRUE(std::filesystem::exists(guide / page.toStdString()));
  }
}

TEST(WhiteBalanceTarget, CameraTemperatureOrTheChosenColour) {
  const QColor chosen(10, 20, 30);
  struct Case {
    const char* what;
    bool camera;
    std::optional<float> kelvin;
    QColor expected;
  };
  // Without a camera the chosen colour wins even with a temperature; with a camera and no
  // temperature the target is white; 3209.5 is near its row while 3210 is not, and a temperature
  // between rows gives white.
  const Case cases[] = {
      {"no camera: the Image Temperature choice", false, 3200.0f, chosen},
      {"a camera without a temperature", true, std::nullopt, Qt::white},
      {"within 10 kelvin", true, 3209.5f, QColor(255, 187, 120)},
      {"10 kelvin away is not near", true, 3210.0f, Qt::white},
      {"between the rows", true, 5000.0f, Qt::white},
      {"the last row", true, 9195.0f, QColor(211, 224, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WhiteBalanceTargetColour(c.camera, c.kelvin, chosen), c.expected);
  }
}

// Returns the first push button among parent's descendants whose ControlId is id, or null when
// none has it.
QPushButton* ButtonWithId(QWidget* parent, uint32_t id) {
  for (QPushButton* b : parent->findChildren<QPushButton*>())
    if (ControlId(b) == id) return b;
  return nullptr;
}

TEST_F(MeasureLinkTest, CapturePanelAreaButtonsHandTheAreaToTheLiveWindow) {
  auto app = Start();
  ASSERT_TRUE(app->Camera());
  CMainFrame& frame = *app->MainFrame();
  CImageWindow* live = frame.ActiveImageWindow();
  ASSERT_TRUE(live && live->IsPreviewing());
  // Waiting for a shown frame makes sure the live window is showing video before its area buttons
  // are pressed.
  ASSERT_TRUE(testing::WaitFor([&] { return live->View().FramesShown() >= 1; }));
  // dynamic_cast gives null when the control panel's second group is not the capture dialog, and
  // the assertion stops the test there.
  auto* capture = dynamic_cast<CDlgCapture*>(frame.ControlPanel()->GroupContent(1));
  ASSERT_NE(capture, nullptr);
  CTeskView& view = live->View();
  const QPoint middle(view.viewport()->width() / 2, view.viewport()->height() / 2);
  const struct {
    uint32_t button;
    int mode;
    const char* guide;
  } cases[] = {{1106, kModeWhiteBalanceArea, "ColorBalance.htm"}, {1104, kModeExposureArea, "AAE.htm"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guide);
    QPushButton* button = ButtonWithId(capture, c.button);
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(view.m_nMeasureMode, c.mode);
    EXPECT_EQ(frame.GuidePage(), c.guide);
    // A single click in the middle of the view picks the area and returns the view to no mode.
    Click(view, middle);
    EXPECT_EQ(view.m_nMeasureMode, kModeNone);
  }
}

TEST_F(MeasureLinkTest, DoubleClickOnAStillImageAppendsItToTheFieldGroup) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  std::vector<uint8_t> grey(size_t(64) * 48 * 3, 90);
  auto history = std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(64, 48, 3, grey.data()));
  CImageWindow* window = app->OpenImageWindow(std::move(history), QStringLiteral("kept"), nullptr);
  ASSERT_NE(window, nullptr);
  const int before = frame.FieldGroup().ImageCount();
  CTeskView& view = window->View();
  const QPoint at(view.viewport()->width() / 2, view.viewport()->height() / 2);
  // Press, release, double-click and release is the order in which a double click arrives; only
  // the release events carry no held button.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                            QEvent::MouseButtonRelease}) {
    const bool down = type != QEvent::MouseButtonRelease;
    QMouseEvent e(type, QPointF(at), view.viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &e);
  }
  EXPECT_EQ(frame.FieldGroup().ImageCount(), before + 1);
}

TEST_F(MeasureLinkTest, ACalibrationChangeOffersUpdateForTheSelectedPreset) {
  auto app = Start();
  ASSERT_TRUE(app->Camera());
  auto* capture = dynamic_cast<CDlgCapture*>(app->MainFrame()->ControlPanel()->GroupContent(1));
  ASSERT_NE(capture, nullptr);
  std::string error;
  ASSERT_TRUE(capture->Presets().Add("objective 10x", PresetCalibration{}, &error)) << error;
  // Adding a preset selects it, and its Update button stays off until the calibration changes.
  ASSERT_EQ(capture->Presets().Selection(), 0);
  ASSERT_FALSE(capture->UpdateButton()->isEnabled());
  app->DocHost().Measure().CalibrationChanged();
  EXPECT_TRUE(capture->UpdateButton()->isEnabled());
}

}  // namespace
}  // namespace tesk
