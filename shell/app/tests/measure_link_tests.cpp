// The measurement modes inside the program: the Measure commands reach the active image
// window, show their Guide page in the Help Desk, and a finished measurement adds its label
// annotation, which Clear Measurements removes again.
#include "imaging/image_history.h"  // before Qt

#include <QApplication>
#include <QMouseEvent>
#include <filesystem>
#include <initializer_list>

#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/document/tesk_doc.h"
#include "shell/document/view_measure.h"

namespace tesk {
namespace {

using testing::AppFixture;

// An empty subclass, so that these tests form their own suite over the application fixture.
class MeasureLinkTest : public AppFixture {};

// Sends a left press and release straight to the viewport; sendEvent handles each before it
// returns.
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
  std::vector<uint8_t> grey(size_t(200) * 150 * 3, 90);
  auto history = std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(200, 150, 3, grey.data()));
  CImageWindow* window = app->OpenImageWindow(std::move(history), QStringLiteral("measured"), nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(frame.ActiveImageWindow(), window);
  CTeskView& view = window->View();
  CTeskDoc& doc = window->Doc();

  frame.OnCommand(32847);  // Measure > Caliper
  EXPECT_EQ(view.m_nMeasureMode, kModeCaliper);
  EXPECT_EQ(frame.GuidePage(), "Caliper.htm");
  EXPECT_TRUE(frame.CommandState(32847).checked);
  // Two clicks 60 pixels apart give the caliper its start and end and finish one measurement,
  // which adds one label annotation.
  Click(view, {20, 20});
  Click(view, {80, 20});
  ASSERT_EQ(doc.m_measurements.size(), 1u);
  ASSERT_EQ(doc.Annotations().size(), 1u);
  EXPECT_TRUE(doc.Annotations()[0]->isMeasurementLabel);

  // Clearing removes both the measurements and their labels and leaves the measurement mode.
  frame.OnCommand(32848);  // Measure > Clear Measurements
  EXPECT_TRUE(doc.m_measurements.empty());
  EXPECT_TRUE(doc.Annotations().empty());
  EXPECT_EQ(view.m_nMeasureMode, kModeNone);
}

TEST_F(MeasureLinkTest, EveryModeHasItsGuidePageInstalled) {
  // Guide pages must be installed in Guide/English beside the built program.
  const std::filesystem::path guide = std::filesystem::path(TESK_PROGRAM).parent_path() / "Guide" / "English";
  // Each of these eleven modes must name a non-empty page that exists in that folder.
  for (int mode : std::initializer_list<int>{kModeCalibrate, kModeGridLines, kModeGridCircles, kModeLightDensity, kModeCounting, kModeAngle,
                   kModePolyline, kModeCircle, kModeAreaPerimeter, kModeCaliper, kModePolygon}) {
    SCOPED_TRACE(mode);
    const QString page = GuidePageOfMode(mode);
    ASSERT_FALSE(page.isEmpty());
    EXPECT_TRUE(std::filesystem::exists(guide / page.toStdString()));
  }
}

}  // namespace
}  // namespace tesk
