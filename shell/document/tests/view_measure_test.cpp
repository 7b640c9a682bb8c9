// The measurement modes of the image view: which click finishes each mode, what it records
// and labels, when the points are dropped, calibration, grids by mouse, Light Density and the
// undo steps of the commands.
#include "imaging/image_history.h"  // before Qt

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <cmath>

#include "imaging/point_list.h"
#include "shell/core/settings_groups.h"
#include "shell/document/tests/measure_fixture.h"

namespace tesk {
namespace {

using testing::GreyHistory;
using testing::MeasureHost;
using testing::MeasureWindow;

// Command identifiers passed to MeasureWindow::Command, used as they stand.
constexpr uint32_t kCmdCaliper = 32847, kCmdAngle = 32843, kCmdPolyline = 32844, kCmdCircle = 32845,
                   kCmdArea = 32846, kCmdPolygon = 32873, kCmdCounting = 32842, kCmdCalibrate = 32861,
                   kCmdLightDensity = 32840, kCmdClear = 32848, kCmdGridLine = 32834, kCmdGridOptions = 32838,
                   kCmdMagnifications = 32914, kCmdAbort = 32975, kCmdNegative = 32832;

// A fresh MeasureHost per test records what the view asks of the user interface: guide pages,
// result rows, labels and dialog answers.
class ViewMeasureTest : public ::testing::Test {
 protected:
  MeasureHost host;
};

TEST_F(ViewMeasureTest, CaliperRecordsTheLengthInTheUserUnitAndLabelsIt) {
  // 100 pixels at 0.5 micrometre per pixel with 1000 micrometres per unit: 0.05 mm.
  host.groups.meter.micronsPerUnit = 1000;
  host.groups.meter.linearUnit = "mm";
  host.groups.meter.squareUnit = "mm2";
  MeasureWindow w(host, GreyHistory(300, 200, 0.5));
  const int stepsBefore = w.History().GetCurrentIndex();
  w.Command(kCmdCaliper);
  EXPECT_EQ(host.ui.guide, std::vector<std::string>{"Caliper.htm"});
  w.Click({50, 80});
  // The first click only starts the line; nothing is recorded until the second click.
  EXPECT_TRUE(w.Doc().m_measurements.empty());
  w.Click({150, 80});
  ASSERT_EQ(w.Doc().m_measurements.size(), 1u);
  const MEASUREITEMINFO& m = w.Doc().m_measurements[0];
  EXPECT_EQ(m.toolKind, kMeasureCaliper);
  EXPECT_EQ(m.paramID, kParamCaliperLength);
  EXPECT_NEAR(m.value, 0.05, 1e-12);
  EXPECT_EQ(m.unit, "mm");
  EXPECT_EQ(host.ui.rows, w.Doc().m_measurements);
  ASSERT_EQ(host.ui.labels.size(), 1u);
  EXPECT_EQ(host.ui.labels[0].second, "L=0.05 mm");
  EXPECT_EQ(host.ui.labels[0].first, w.Client(150, 80));  // at the last click
  // Drawn as one undo step; the mode stays for the next measurement.
  EXPECT_EQ(w.History().GetCurrentIndex(), (stepsBefore + 1) % w.History().GetDepth());
  // The caliper figure leaves many marked pixels in the graphics plane, and undoing the step must
  // clear every one of them.
  EXPECT_GT(w.GraphicsMarks(), 100u);
  EXPECT_EQ(w.View().m_nMeasureMode, kModeCaliper);
  EXPECT_TRUE(w.View().m_measurePoints.empty());
  w.History().Undo();
  EXPECT_EQ(w.GraphicsMarks(), 0u);
}

// For each mode, no measurement may exist before its last click. Modes marked rightDoubleClick
// keep collecting points until a right double click ends the mode; the others finish at a fixed
// click count and stay in their mode.
TEST_F(ViewMeasureTest, EachModeFinishesAtItsClickAndKeepsOrDropsItsPoints) {
  struct Case {
    uint32_t command;
    int mode;
    std::vector<QPoint> clicks;
    bool rightDoubleClick;  // finished by the right double click
    std::vector<int32_t> params;
  };
  const Case cases[] = {
      {kCmdAngle, kModeAngle, {{100, 50}, {50, 50}, {50, 120}}, false, {kParamAngle}},
      {kCmdCircle, kModeCircle, {{100, 50}, {150, 100}, {100, 150}}, false, {kParamRadius, kParamDiameter}},
      {kCmdCaliper, kModeCaliper, {{10, 10}, {40, 50}}, false, {kParamCaliperLength}},
      {kCmdCounting, kModeCounting, {{10, 10}, {40, 50}, {60, 70}}, true, {kParamCount}},
      {kCmdPolyline, kModePolyline, {{10, 10}, {40, 50}, {60, 70}}, true, {kParamTotalLength, kParamMeanLength}},
      {kCmdPolygon, kModePolygon, {{10, 10}, {110, 10}, {110, 60}}, true, {kParamArea, kParamPerimeter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    MeasureHost h;
    MeasureWindow w(h, GreyHistory(200, 200));
    w.Command(c.command);
    for (size_t i = 0; i < c.clicks.size(); ++i) {
      EXPECT_TRUE(w.Doc().m_measurements.empty()) << "finished before click " << i + 1;
      w.Click(c.clicks[i]);
    }
    if (c.rightDoubleClick) {
      EXPECT_TRUE(w.Doc().m_measurements.empty());
      EXPECT_EQ(w.View().m_measurePoints.size(), c.clicks.size());
      // The point (199, 199) lies away from every collected point; the expectation is that the
      // double click finishes the measurement rather than adding a point.
      w.RightDoubleClick({199, 199});
      EXPECT_EQ(w.View().m_nMeasureMode, kModeNone);
    } else {
      EXPECT_EQ(w.View().m_nMeasureMode, c.mode);
    }
    std::vector<int32_t> params;
    for (const MEASUREITEMINFO& m : w.Doc().m_measurements) params.push_back(m.paramID);
    EXPECT_EQ(params, c.params);
    EXPECT_TRUE(w.View().m_measurePoints.empty());
    if (!c.rightDoubleClick) {
      // The next click starts a new measurement of the same kind.
      w.Click({5, 5});
      EXPECT_EQ(w.View().m_measurePoints.size(), 1u);
      EXPECT_EQ(w.Doc().m_measurements.size(), c.params.size());
    }
  }
}

TEST_F(ViewMeasureTest, AreaPerimeterFinishesEachDragAtButtonUp) {
  // Cleared before the window opens; the test then expects exactly two results, area and
  // perimeter, per drag.
  host.groups.measure.generate = 0;
  MeasureWindow w(host, GreyHistory(200, 200));
  w.Command(kCmdArea);
  // Two drags are made in the same mode. Each adds two results, while indices 0 and 1 still hold
  // the first square: 100 x 100 = 10000 and 4 x 100 = 400.
  for (int drag = 1; drag <= 2; ++drag) {
    w.Send(QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
    for (QPoint p : {QPoint(120, 20), QPoint(120, 120), QPoint(20, 120)}) w.Move(p, Qt::LeftButton);
    // One point for the press and one for each of the three moves with the button held.
    EXPECT_EQ(w.View().m_measurePoints.size(), 4u);
    w.Send(QEvent::MouseButtonRelease, {20, 120});
    ASSERT_EQ(w.Doc().m_measurements.size(), size_t(2 * drag));
    EXPECT_DOUBLE_EQ(w.Doc().m_measurements[0].value, 100.0 * 100.0);
    EXPECT_DOUBLE_EQ(w.Doc().m_measurements[1].value, 400.0);
    EXPECT_EQ(w.View().m_nMeasureMode, kModeAreaPerimeter);
  }
  // Moving without the button held traces nothing.
  w.Move({50, 50});
  EXPECT_TRUE(w.View().m_measurePoints.empty());
  EXPECT_TRUE(host.ui.labels.empty());
}

// With no points, a right double click must not record results, add a history step or mark the
// document modified, yet it still ends the mode.
TEST_F(ViewMeasureTest, RightDoubleClickWithNothingToMeasureRecordsNothingAndAddsNoStep) {
  MeasureWindow w(host, GreyHistory(100, 100));
  const int index = w.History().GetCurrentIndex();
  w.Command(kCmdCounting);
  w.RightDoubleClick({10, 10});
  EXPECT_TRUE(w.Doc().m_measurements.empty());
  EXPECT_TRUE(host.ui.labels.empty());
  EXPECT_EQ(w.History().GetCurrentIndex(), index);
  EXPECT_EQ(w.View().m_nMeasureMode, kModeNone);
  EXPECT_FALSE(w.Doc().IsModified());
  // Collinear circle points are refused the same way, and the circle's points go.
  w.Command(kCmdCircle);
  // (0, 0), (5, 5) and (10, 10) lie on one line, so no circle passes through them; no step is
  // added and the points are dropped.
  for (QPoint p : {QPoint(0, 0), QPoint(5, 5), QPoint(10, 10)}) w.Click(p);
  EXPECT_TRUE(w.Doc().m_measurements.empty());
  EXPECT_EQ(w.History().GetCurrentIndex(), index);
  EXPECT_TRUE(w.View().m_measurePoints.empty());
}

// A non-measuring command (Negative), a switch to another mode, and Abort each discard the
// collected points without finishing the measurement.
TEST_F(ViewMeasureTest, AnEditingCommandOrAnotherModeDropsThePointsWithoutMeasuring) {
  MeasureWindow w(host, GreyHistory(100, 100));
  w.Command(kCmdPolygon);
  w.Click({10, 10});
  w.Click({60, 10});
  w.Command(kCmdNegative);
  EXPECT_EQ(w.View().m_nMeasureMode, kModeNone);
  EXPECT_TRUE(w.View().m_measurePoints.empty());
  w.Command(kCmdPolyline);
  w.Click({10, 10});
  w.Click({60, 10});
  w.Command(kCmdAngle);
  EXPECT_TRUE(w.View().m_measurePoints.empty());
  w.Click({70, 70});
  w.Command(kCmdAbort);
  EXPECT_EQ(w.View().m_nMeasureMode, kModeNone);
  // Checks that Abort really left no mode behind to finish.
  w.RightDoubleClick({10, 10});
  EXPECT_TRUE(w.Doc().m_measurements.empty());
}

TEST_F(ViewMeasureTest, CalibrationByTwoPoints) {
  struct Case {
    const char* name;
    QPoint a, b;
    std::optional<ScalerTestValues> answer;
    bool dialogShown;
    double pixelSize;  // 0: nothing changes
  };
  // A known length of 50 mm at magnification 40, with 1000 micrometres per mm; the zeroUnit and
  // zeroLength variants each break one of these so that the calibration is refused.
  ScalerTestValues mm{50.0, 40.0, "mm", "mm2", 1000.0};
  ScalerTestValues zeroUnit = mm, zeroLength = mm;
  zeroUnit.micronsPerUnit = 0;
  zeroLength.knownLength = 0;
  const Case cases[] = {
      // 50 mm over 200 pixels: 50 * 1000 / 200 micrometres per pixel.
      {"ok", {20, 30}, {220, 30}, mm, true, 250.0},
      {"diagonal", {0, 0}, {120, 160}, mm, true, 250.0},
      {"cancelled", {20, 30}, {220, 30}, std::nullopt, true, 0},
      {"unit not positive", {20, 30}, {220, 30}, zeroUnit, true, 0},
      {"length not positive", {20, 30}, {220, 30}, zeroLength, true, 0},
      {"same point", {20, 30}, {20, 30}, mm, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeasureHost h;
    h.ui.scalerTestAnswer = c.answer;
    // The image starts calibrated at 2.0 per pixel. On refusal it must stay at 2.0, and the host
    // settings must keep their defaults: "um" and a pixel size of 1.0.
    MeasureWindow w(h, GreyHistory(300, 200, 2.0));
    const int index = w.History().GetCurrentIndex();
    w.Command(kCmdCalibrate);
    EXPECT_EQ(h.ui.guide, std::vector<std::string>{"Calibrate.htm"});
    w.Click(c.a);
    w.Click(c.b);
    EXPECT_EQ(h.ui.scalerTests, c.dialogShown ? 1 : 0);
    // Calibration is a one-shot mode: it ends after the second click whether or not the
    // calibration succeeded.
    EXPECT_EQ(w.View().m_nMeasureMode, kModeNone);
    double px = 0, py = 0, mag = 0;
    w.History().GetCalibration(&px, &py, &mag);
    if (c.pixelSize > 0) {
      EXPECT_DOUBLE_EQ(px, c.pixelSize);
      EXPECT_DOUBLE_EQ(py, c.pixelSize);
      EXPECT_DOUBLE_EQ(mag, 40.0);
      EXPECT_DOUBLE_EQ(h.groups.meter.pixelSizeX, c.pixelSize);
      EXPECT_DOUBLE_EQ(h.groups.meter.pixelSizeY, c.pixelSize);
      EXPECT_EQ(h.groups.meter.linearUnit, "mm");
      EXPECT_EQ(h.groups.meter.squareUnit, "mm2");
      EXPECT_DOUBLE_EQ(h.groups.meter.micronsPerUnit, 1000.0);
      EXPECT_EQ(w.History().GetCurrentIndex(), (index + 1) % w.History().GetDepth());
    } else {
      EXPECT_DOUBLE_EQ(px, 2.0);
      EXPECT_EQ(h.groups.meter.linearUnit, "um");
      EXPECT_DOUBLE_EQ(h.groups.meter.pixelSizeX, 1.0);
      EXPECT_EQ(w.History().GetCurrentIndex(), index);
    }
    EXPECT_TRUE(w.Doc().m_measurements.empty());
  }
}

// Grid options answered with "use mouse" enter the grid-lines mode. A left drag from (40, 40) then
// proposes a grid whose spacing is the horizontal drag length.
TEST_F(ViewMeasureTest, GridByMouse) {
  struct Case {
    int dragTo;  // image x of the button up; the drag starts at (40, 40)
    IMeasureUi::GridResult answer;
    bool dialog, drawn;
  };
  const Case cases[] = {
      {41, IMeasureUi::kGridOk, false, false},  // a 1-pixel drag draws nothing
      {40, IMeasureUi::kGridOk, false, false},
      {60, IMeasureUi::kGridCancel, true, false},
      {60, IMeasureUi::kGridOk, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dragTo);
    MeasureHost h;
    h.ui.gridAnswer = IMeasureUi::kGridUseMouse;
    MeasureWindow w(h, GreyHistory(200, 150));
    w.Command(kCmdGridOptions);
    ASSERT_EQ(h.ui.grids.size(), 1u);
    // The first dialog comes from the menu command, so it is not marked as coming from the mouse.
    EXPECT_FALSE(h.ui.grids[0].fromMouse);
    EXPECT_EQ(h.ui.grids[0].imageWidth, 200);
    EXPECT_EQ(w.View().m_nMeasureMode, kModeGridLines);
    EXPECT_EQ(h.ui.guide.back(), "Grid-Rect.htm");
    h.ui.gridAnswer = c.answer;
    const int index = w.History().GetCurrentIndex();
    w.Send(QEvent::MouseButtonPress, {40, 40}, Qt::LeftButton, Qt::LeftButton);
    w.Move({c.dragTo, 41}, Qt::LeftButton);
    w.Send(QEvent::MouseButtonRelease, {c.dragTo, 41});
    EXPECT_EQ(w.View().m_nMeasureMode, kModeNone);
    ASSERT_EQ(h.ui.grids.size(), c.dialog ? 2u : 1u);
    if (c.dialog) {
      const GridDialogState& s = h.ui.grids[1];
      EXPECT_TRUE(s.fromMouse);
      EXPECT_EQ(s.kind, 0);
      EXPECT_EQ(s.values.originX[0], 40);
      EXPECT_EQ(s.values.originY[0], 40);
      EXPECT_EQ(s.values.spacing[0], c.dragTo - 40);
    }
    // The depth of 6 is written out here, unlike the GetDepth-based checks elsewhere.
    EXPECT_EQ(w.History().GetCurrentIndex(), c.drawn ? (index + 1) % 6 : index);
    EXPECT_EQ(w.GraphicsMarks() > 0, c.drawn);
    if (c.drawn) {
      EXPECT_EQ(h.groups.grid.spacing[0], 20);
    }
  }
}

TEST_F(ViewMeasureTest, LightDensityShowsALiveProfileAndDrawsItAsOneStep) {
  // The fourth argument, 60, places the profile curve 60 rows above a zero line that sits 128 rows
  // below the chosen row: with the row at y = 110, the zero line is at 238 and the curve at 178.
  MeasureWindow w(host, GreyHistory(200, 300, 1.0, 60));
  w.Command(kCmdLightDensity);
  EXPECT_EQ(host.ui.guide.back(), "Profile.htm");
  const int index = w.History().GetCurrentIndex();
  w.Send(QEvent::MouseButtonPress, {30, 100}, Qt::LeftButton, Qt::LeftButton);
  // The curve is rebuilt while the button is held, with one point for every image column (200
  // here).
  w.Move({35, 110}, Qt::LeftButton);
  // One curve point per column, 128 - 60 client rows above the zero line.
  const std::vector<QPoint>& curve = w.View().Measure().ProfileCurve();
  ASSERT_EQ(curve.size(), 200u);
  EXPECT_EQ(curve[0], w.Client(0, 110 + 128 - 60));
  EXPECT_EQ(curve[199], w.Client(199, 110 + 128 - 60));
  // Releasing the button draws the row, the zero line and the curve into the graphics plane as one
  // step, clears the live curve and keeps the mode.
  w.Send(QEvent::MouseButtonRelease, {35, 110});
  EXPECT_EQ(w.History().GetCurrentIndex(), (index + 1) % 6);
  EXPECT_EQ(w.View().m_nMeasureMode, kModeLightDensity);
  const uint8_t* g = w.History().GetCurrentImage()->GetGraphicsPlane();
  EXPECT_NE(g[size_t(110) * 200 + 100], 0);        // the chosen row
  EXPECT_NE(g[size_t(110 + 128) * 200 + 100], 0);  // the zero line
  EXPECT_NE(g[size_t(110 + 128 - 60) * 200 + 100], 0);  // the curve
  EXPECT_TRUE(w.View().Measure().ProfileCurve().empty());
  w.History().Undo();
  EXPECT_EQ(w.GraphicsMarks(), 0u);
}

TEST_F(ViewMeasureTest, LightDensityProfileInAFittedViewFollowsTheZoom) {
  // 800 x 600 fitted into a smaller window: a zoom above 1, so the curve has one point per
  // client column of the picture.
  MeasureWindow w(host, GreyHistory(800, 600, 1.0, 60));
  // After fitting and resizing to 420 x 330, one client pixel covers zoom image pixels, so the
  // curve has one point per client column of the fitted picture.
  CTeskView& view = w.View();
  view.OnViewFitToWindow();
  w.frame->resize(420, 330);
  QApplication::processEvents();
  ASSERT_TRUE(view.IsFitToWindow());
  const QRect fit = view.FitRect();
  const double zoom = view.DisplayZoom();
  ASSERT_GT(zoom, 1.0);
  w.Command(kCmdLightDensity);
  const QPoint at(fit.center().x(), fit.top() + 40);
  // A press followed by a move with the left button held, sent directly in client coordinates.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseMove}) {
    QMouseEvent e(type, QPointF(at), view.viewport()->mapToGlobal(QPointF(at)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &e);
  }
  const std::vector<QPoint>& curve = view.Measure().ProfileCurve();
  ASSERT_EQ(curve.size(), size_t(fit.width()));
  // Offsets are converted to client rows and truncated separately; with a zoom of 2, for example,
  // int(64) - int(30) puts the level 34 rows below the click.
  const int level = at.y() + int(128 / zoom) - int(60 / zoom);
  EXPECT_EQ(curve.front(), QPoint(fit.x(), level));
  EXPECT_EQ(curve.back(), QPoint(fit.x() + fit.width() - 1, level));
}

TEST_F(ViewMeasureTest, ClearMeasurementsEmptiesListsAndGraphicsInOneStep) {
  MeasureWindow w(host, GreyHistory(200, 200));
  // A caliper result plus a grid line give Clear both results and graphics to remove.
  w.Command(kCmdCaliper);
  w.Click({10, 10});
  w.Click({90, 10});
  w.Command(kCmdGridLine);
  ASSERT_FALSE(w.Doc().m_measurements.empty());
  ASSERT_GT(w.GraphicsMarks(), 0u);
  const int index = w.History().GetCurrentIndex();
  w.Command(kCmdClear);
  EXPECT_TRUE(w.Doc().m_measurements.empty());
  EXPECT_TRUE(host.ui.rows.empty());
  EXPECT_EQ(w.GraphicsMarks(), 0u);
  EXPECT_EQ(w.History().GetCurrentIndex(), (index + 1) % 6);
  // Undoing the Clear step brings the graphics back, which proves they were removed in a single
  // step.
  w.History().Undo();
  EXPECT_GT(w.GraphicsMarks(), 0u);
}

TEST_F(ViewMeasureTest, MagnificationChangeRescalesAndAppliesToEveryOpenImageAsOneStepEach) {
  // The settings start at 0.8 per pixel. Raising the magnification from 100 to 200 halves this to
  // 0.4, and that value goes to both open windows, even though their own calibrations were 3.0 and
  // 5.0.
  host.groups.meter.pixelSizeX = host.groups.meter.pixelSizeY = 0.8;
  MeasureWindow a(host, GreyHistory(50, 50, 3.0));
  MeasureWindow b(host, GreyHistory(60, 40, 5.0));
  ScalerValues answer = ScalerFromSettings(host.groups);
  answer.magnification = 200.0;  // from 100
  answer.applyToOpenImages = true;
  answer.applyToFieldGroup = true;
  host.ui.scalerAnswer = answer;
  const int ia = a.History().GetCurrentIndex(), ib = b.History().GetCurrentIndex();
  a.Command(kCmdMagnifications);
  EXPECT_DOUBLE_EQ(host.ui.scalerShown.magnification, 100.0);
  EXPECT_DOUBLE_EQ(host.groups.meter.pixelSizeX, 0.4);
  EXPECT_DOUBLE_EQ(host.groups.meter.pixelSizeY, 0.4);
  EXPECT_DOUBLE_EQ(host.groups.meter.magnification, 200.0);
  EXPECT_EQ(host.ui.fieldGroup, (std::vector<double>{0.4, 0.4, 200.0}));
  // The host is told about the change once, even though two windows are updated.
  EXPECT_EQ(host.ui.calibrationChanges, 1);
  for (MeasureWindow* w : {&a, &b}) {
    double px = 0, py = 0, mag = 0;
    w->History().GetCalibration(&px, &py, &mag);
    EXPECT_DOUBLE_EQ(px, 0.4);
    EXPECT_DOUBLE_EQ(mag, 200.0);
    EXPECT_TRUE(w->Doc().IsModified());
  }
  EXPECT_EQ(a.History().GetCurrentIndex(), (ia + 1) % 6);
  EXPECT_EQ(b.History().GetCurrentIndex(), (ib + 1) % 6);
  // Undo in window a returns only that window to its own earlier calibration, 3.0.
  a.History().Undo();
  double px = 0;
  a.History().GetCalibration(&px, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(px, 3.0);
  // Cancelled: nothing changes.
  host.ui.scalerAnswer.reset();
  a.Command(kCmdMagnifications);
  EXPECT_DOUBLE_EQ(host.groups.meter.pixelSizeX, 0.4);
}

TEST_F(ViewMeasureTest, RubberBandsArePaintedFromTheState) {
  // The last argument 0 gives the black background that the comparison below relies on.
  MeasureWindow w(host, GreyHistory(200, 200, 1.0, 0));
  w.Command(kCmdCaliper);
  w.Click({50, 100});
  // Moving without the button only updates the rubber band's end point; the click count does not
  // change.
  w.Move({150, 100});
  EXPECT_EQ(w.View().Measure().LastPoint(), w.Client(150, 100));
  const QImage shot = w.View().viewport()->grab().toImage();
  // On black, the XOR pen shows in the overlay colour: along the line and across its ends.
  const auto marked = [&](int x, int y) {
    const QPoint c = w.Client(x, y);
    return shot.pixelColor(c) != QColor(Qt::black);
  };
  EXPECT_TRUE(marked(100, 100));
  // The end bars reach 32 pixels either side of the line, so points 20 rows above or below each
  // end are marked, while the same offset at the middle (100, 120) is not.
  EXPECT_TRUE(marked(50, 100 + 20));
  EXPECT_TRUE(marked(150, 100 - 20));
  EXPECT_FALSE(marked(100, 120));
  // The figure: the line and a 64-pixel bar across each end.
  const auto figure = CaliperFigure({0, 0}, {100, 0});
  ASSERT_EQ(figure.size(), 3u);
  EXPECT_EQ(figure[1], std::make_pair(QPoint(0, 32), QPoint(0, -32)));
  EXPECT_EQ(figure[2], std::make_pair(QPoint(100, 32), QPoint(100, -32)));
  // A zero-length caliper has no direction to place the bars across, so the figure is empty.
  EXPECT_TRUE(CaliperFigure({3, 3}, {3, 3}).empty());
}

}  // namespace
}  // namespace tesk
