/*
 * Widget tests of the panes: the curve editor's handle dragging, the points it stores and sends,
 * the histogram counted on the feeder's thread and drawn in the LUT window, the focus bar's
 * clamping, the measurement and photometry grids, toolbar tooltips and pictures, and the zoom
 * preview. Curve pairs a settings group with a sender that plays a camera and records each curve
 * it gets; Editor drives a CLutWnd through its mouse methods. Histogram results come back through
 * the event loop, so those tests wait with WaitFor instead of checking at once.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QThread>
#include <QToolBar>
#include <algorithm>
#include <chrono>
#include <vector>

#include "imaging/processing/histogram_image.h"
#include "platform/testing/temp_dir.h"
#include "resources/ui_data.h"
#include "shell/core/language.h"
#include "shell/core/lut_curve.h"
#include "shell/core/settings_groups.h"
#include "shell/panes/focus_bar.h"
#include "shell/panes/grid_panes.h"
#include "shell/panes/histogram_bar.h"
#include "shell/panes/toolbars.h"
#include "shell/panes/zoom_wnd.h"
#include "shell/widgets/menus.h"

namespace tesk {
namespace {

// Runs the event loop until the condition holds; the limit only ends a test that hangs.
template <typename P>
bool WaitFor(P condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Results posted to this thread, such as the feeder's deliveries and the window's refreshes,
    // are handled only while the loop runs; the short sleep keeps the wait from spinning.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

// ---- curve editor -------------------------------------------------------------------------

// The curve kept in a settings group, sent to a camera the test plays.
struct Curve {
  // kNone answers kNothing and records nothing, as if no camera were there; the other two record
  // every curve they get and answer as named.
  enum class Camera { kNone, kAccepts, kRefuses };
  explicit Curve(LutPoints p = {}, bool applied = false, Camera c = Camera::kNone) : camera(c) {
    settings.m_fX1 = p.x1;
    settings.m_fY1 = p.y1;
    settings.m_fX2 = p.x2;
    settings.m_fY2 = p.y2;
    settings.m_bApplied = applied;
  }
  LutSettings settings;
  Camera camera;
  std::vector<LutPoints> sent;
  // Declared after settings and camera so that both exist when the curve is built over them; the
  // sender reads camera when it is called, not when it is made.
  LutCurveOverSettings curve{settings, [this](const LutPoints& p) {
                               if (camera == Camera::kNone) return LutSent::kNothing;
                               sent.push_back(p);
                               return camera == Camera::kAccepts ? LutSent::kAccepted : LutSent::kRefused;
                             }};
};

struct Editor {
  explicit Editor(ILutCurve& curve) : lut(&curve) {
    lut.resize(200, 200);
    lut.OnRefreshHistogram();  // origin and handles
  }
  // Presses at plot x (client x = origin + px), drags `steps` moves of (dx, dy) client pixels.
  void Drag(int px, int steps, int dx, int dy) {
    // The press lands on the plot's middle row (64 of 128), so only x decides which handle, or the
    // span between them, is grabbed.
    int x = lut.Origin().x() + px, y = lut.Origin().y() + 64;
    lut.OnLButtonDown(x, y);
    // x and y advance before each call, so the last move ends at the press point plus steps times
    // (dx, dy).
    for (int i = 0; i < steps; ++i) lut.OnMouseMove(true, x += dx, y += dy);
  }
  CLutWnd lut;
};

TEST(CurveEditor, HandlesStopSixteenPlotPixelsFromEachOtherAndMoveTogetherFromBetween) {
  struct Case {
    const char* what;
    LutPoints points;
    int pressAt;  // plot x
    int steps, dx, dy;
    int drag;
    QPoint handle1, handle2;
  };
  // Points 0.2 and 0.6 land on plot 25 and 76 (0.2 × 127 = 25.4, 0.6 × 127 = 76.2, truncated).
  // Drag state 1 is the left handle, 2 the right, 3 both; presses at plot x −2 and 130 lie outside
  // the plot yet still take the nearer handle. A client move up (dy −1) raises plot y, so the
  // third case ends at 127. In the first case the left handle stops at 127 − 16 = 111; in the last
  // both move 51 pixels until the right reaches 127, then the left goes on alone to 111.
  const Case cases[] = {
      {"left handle dragged right past the other", {}, -2, 200, 1, 0, 1, {111, 0}, {127, 127}},
      {"right handle dragged left past the other", {}, 130, 200, -1, 0, 2, {0, 0}, {16, 127}},
      {"left handle up stops at the top", {0.2f, 0.2f, 0.6f, 0.6f}, 10, 300, 0, -1,
       1, {25, 127}, {76, 76}},
      {"right handle down stops at the bottom", {0.2f, 0.2f, 0.6f, 0.6f}, 100, 300, 0, 1, 2, {25, 25}, {76, 0}},
      {"between the handles both move", {0.2f, 0.2f, 0.6f, 0.6f}, 50, 10, 1, -1, 3, {35, 35}, {86, 86}},
      {"both move until the right one meets the edge, then only as far as the gap allows",
       {0.2f, 0.2f, 0.6f, 0.6f}, 50, 100, 1, 0, 3, {111, 25}, {127, 76}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Curve curve(c.points);
    Editor e(curve.curve);
    e.Drag(c.pressAt, c.steps, c.dx, c.dy);
    EXPECT_EQ(e.lut.DragState(), c.drag);
    EXPECT_EQ(e.lut.Handle1(), c.handle1);
    EXPECT_EQ(e.lut.Handle2(), c.handle2);
    // The dialog holds the handles' points.
    const LutPoints p = curve.curve.Points();
    // The stored points are plot coordinates over 127, so plot 111 is stored as 111/127 ≈ 0.874.
    EXPECT_FLOAT_EQ(p.x1, c.handle1.x() / 127.0f);
    EXPECT_FLOAT_EQ(p.y1, c.handle1.y() / 127.0f);
    EXPECT_FLOAT_EQ(p.x2, c.handle2.x() / 127.0f);
    EXPECT_FLOAT_EQ(p.y2, c.handle2.y() / 127.0f);
  }
}

TEST(CurveEditor, MovesWithoutTheLeftButtonOrBeforeAPressChangeNothing) {
  Curve curve({0.2f, 0.2f, 0.6f, 0.6f});
  Editor e(curve.curve);
  // Before any press the drag state is 0, so this move is ignored.
  e.lut.OnMouseMove(true, 10, 10);
  e.lut.OnLButtonDown(e.lut.Origin().x() + 50, 50);
  // The press is between the handles, but a move reported without the left button moves neither.
  e.lut.OnMouseMove(false, e.lut.Origin().x() + 80, 20);
  EXPECT_EQ(e.lut.Handle1(), QPoint(25, 25));
  EXPECT_EQ(e.lut.Handle2(), QPoint(76, 76));
}

// Red pixels of the editor's picture: the refusal is written in red.
int RedPixels(CLutWnd& lut) {
  // Only strongly red pixels count. No picture is counted in these tests, so no red histogram bars
  // can add to the count.
  const QImage shot = lut.grab().toImage().convertToFormat(QImage::Format_RGB32);
  int n = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      n += c.red() > 150 && c.green() < 90 && c.blue() < 90;
    }
  return n;
}

TEST(CurveEditor, ReleasingSendsAnAppliedCurveOnlyToACameraAndShowsARefusal) {
  struct Case {
    const char* what;
    bool applied;
    Curve::Camera camera;
    size_t sends;
    LutSent shown;
    bool appliedAfter;
  };
  // Only an applied curve is sent on release. An answer of kNothing leaves the applied flag as it
  // was; a refusal clears it and is drawn in red.
  const Case cases[] = {
      {"no camera: the dialog has the points, nothing is sent", true, Curve::Camera::kNone, 0, LutSent::kNothing,
       true},
      {"a camera that takes it", true, Curve::Camera::kAccepts, 1, LutSent::kAccepted, true},
      {"a camera that refuses it: not applied", true, Curve::Camera::kRefuses, 1, LutSent::kRefused, false},
      {"a curve that is not applied stays with the dialog", false, Curve::Camera::kAccepts, 0, LutSent::kNothing,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Curve curve({}, c.applied, c.camera);
    Editor e(curve.curve);
    // Twenty moves of (1, −1) from plot x −2 take the left handle to plot (20, 20), as the stored
    // points below show.
    e.Drag(-2, 20, 1, -1);
    e.lut.OnLButtonUp();
    EXPECT_EQ(e.lut.DragState(), 0);
    // Compared exactly: the stored point must be the same float as 20 / 127.0f.
    EXPECT_EQ(curve.settings.m_fX1, 20 / 127.0f);
    EXPECT_EQ(curve.settings.m_fY1, 20 / 127.0f);
    ASSERT_EQ(curve.sent.size(), c.sends);
    if (c.sends) {
      EXPECT_FLOAT_EQ(curve.sent[0].x1, 20 / 127.0f);
    }
    EXPECT_EQ(e.lut.LastSent(), c.shown);
    EXPECT_EQ(curve.curve.IsApplied(), c.appliedAfter);
    EXPECT_EQ(RedPixels(e.lut) > 0, c.shown == LutSent::kRefused);
  }
}

TEST(CurveEditor, TheDialogRefusesPointsTooCloseOrOutOfRange) {
  struct Case {
    LutPoints p;
    bool accepted;
  };
  // Gaps in x of 0.05 and −0.2 are refused and 0.11 accepted; any coordinate outside [0, 1] is
  // refused.
  const Case cases[] = {{{0.5f, 0.0f, 0.55f, 1.0f}, false}, {{0.5f, 0.0f, 0.61f, 1.0f}, true},
                        {{0.6f, 0.0f, 0.4f, 1.0f}, false},  {{0.0f, -0.1f, 1.0f, 1.0f}, false},
                        {{0.0f, 0.0f, 1.0f, 1.01f}, false}, {{0.0f, 0.0f, 1.0f, 1.0f}, true}};
  for (const Case& c : cases) {
    Curve curve({0.1f, 0.1f, 0.9f, 0.9f});
    EXPECT_EQ(curve.curve.SetPoints(c.p.x1, c.p.y1, c.p.x2, c.p.y2), c.accepted) << c.p.x1 << " " << c.p.x2;
    // A refused set leaves the settings as they were, so x2 stays 0.9.
    EXPECT_EQ(curve.settings.m_fX2, c.accepted ? c.p.x2 : 0.9f);
  }
}

TEST(CurveEditor, ARefreshWaitsForTheDragAndThenTakesTheDialogsPoints) {
  Curve curve;
  Editor e(curve.curve);
  e.Drag(-2, 5, 1, 0);
  // Written straight into the settings while the left handle is still held; the refresh below is
  // ignored, so the handle stays at plot (5, 0).
  curve.settings.m_fX1 = 0.5f;  // the dialog changed meanwhile
  curve.settings.m_fX2 = 0.999f;
  e.lut.OnRefreshHistogram();
  EXPECT_EQ(e.lut.Handle1(), QPoint(5, 0));
  e.lut.OnLButtonUp();
  // After release the refresh reads the settings: 0.5 × 127 = 63.5 gives 63, and 0.999 × 127 =
  // 126.873 gives 126.
  e.lut.OnRefreshHistogram();
  EXPECT_EQ(e.lut.Handle1(), QPoint(63, 0));  // truncated: 63.5
  EXPECT_EQ(e.lut.Handle2(), QPoint(126, 127));
  // The 128-pixel plot is centred in the client area: (300 − 128) / 2 = 86 and (140 − 128) / 2 =
  // 6.
  e.lut.resize(300, 140);
  e.lut.OnRefreshHistogram();
  EXPECT_EQ(e.lut.Origin(), QPoint(86, 6));
}

// ---- histogram ----------------------------------------------------------------------------

TEST(HistogramPicture, CountsEveryPictureFormAtBinWidthTwo) {
  struct Case {
    QImage::Format format;
    int channels;
  };
  // The 32-bit form and both 24-bit forms, whichever order they store their colours in, are
  // counted with blue as block 0; grey has a single block.
  for (const Case& c : {Case{QImage::Format_RGB32, 3}, Case{QImage::Format_BGR888, 3}, Case{QImage::Format_RGB888, 3},
                        Case{QImage::Format_Grayscale8, 1}}) {
    SCOPED_TRACE(c.format);
    QImage picture(37, 11, c.format);
    // At bin width 2 the fill's red 201, green 100 and blue 3 fall in bins 100, 50 and 1, and the
    // one white pixel in bin 127 of each block.
    picture.fill(QColor(201, 100, 3));
    picture.setPixelColor(5, 5, QColor(255, 255, 255));
    CHistogramImage h(2);
    CountPicture(h, picture);
    ASSERT_EQ(h.GetPixelCount(), 37u * 11u);
    EXPECT_EQ(h.GetCountedChannels(), c.channels);
    if (c.channels == 3) {
      // Blue first: block 2 is red.
      EXPECT_EQ(h.GetCount(2, 100), 37u * 11u - 1);
      EXPECT_EQ(h.GetCount(1, 50), 37u * 11u - 1);
      EXPECT_EQ(h.GetCount(0, 1), 37u * 11u - 1);
      EXPECT_EQ(h.GetCount(2, 127), 1u);
    } else {
      EXPECT_EQ(h.GetCount(0, 127), 1u);
    }
  }
  CHistogramImage h(2);
  // A null picture leaves the record empty.
  CountPicture(h, QImage());
  EXPECT_EQ(h.GetPixelCount(), 0u);
}

TEST(HistogramPicture, AShownPictureIsCountedAwayFromTheUserInterfaceAndDrawnAtTheOrigin) {
  Curve curve;
  CLutWnd lut(&curve.curve);
  lut.resize(200, 200);
  lut.show();
  lut.OnRefreshHistogram();
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(QColor(200, 100, 0));
  const int before = lut.Refreshes();
  lut.TakePicture(picture);
  lut.TakePicture(picture);  // a repaint of the same picture counts nothing new
  // The pane keeps a copy of its own: the preview may write its next frame into this one.
  EXPECT_TRUE(picture.isDetached());
  // The refresh count rises only after the counted record has come back to this thread.
  ASSERT_TRUE(WaitFor([&] { return lut.Refreshes() > before; }));
  // The second post of the same picture was not counted.
  EXPECT_EQ(lut.PicturesCounted(), 1);
  // Red 200 at bin width 2 is bin 100, so all 64 × 48 pixels land there.
  EXPECT_EQ(lut.Histogram().GetCount(2, 100), 64u * 48u);
  const QImage shot = lut.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QPoint o = lut.Origin();
  // Bars rise from the plot's bottom row: red at bin 100, green at 50, blue at 0.
  EXPECT_EQ(shot.pixelColor(o.x() + 100, o.y() + 120), QColor(255, 0, 0));
  EXPECT_EQ(shot.pixelColor(o.x() + 50, o.y() + 120), QColor(0, 255, 0));
  // Plot x 20 has no bar, so the plot's black background shows; three pixels left of the origin
  // lies outside the plot, on white.
  EXPECT_EQ(shot.pixelColor(o.x() + 20, o.y() + 120), QColor(0, 0, 0));
  EXPECT_EQ(shot.pixelColor(o.x() - 3, o.y() + 120), QColor(255, 255, 255));
}

TEST(HistogramPicture, PicturesShownFasterThanCountedEndWithTheNewest) {
  CLutWnd lut(nullptr);
  lut.show();
  // Sizes change on the way, so the buffers that change hands grow and shrink.
  const int levels = 40;
  for (int i = 0; i < levels; ++i) {
    QImage picture(32 + 7 * (i % 5), 24 + 3 * (i % 3), i % 2 ? QImage::Format_RGB32 : QImage::Format_BGR888);
    picture.fill(QColor(2 * i, 0, 0));
    lut.TakePicture(picture);
  }
  // The last picture (i = 39) is 32 + 7 × 4 = 60 by 24 + 3 × 0 = 24 pixels with red 78, so all
  // 1440 pixels fall in red bin 39; every earlier picture has a different red bin and fails the
  // second check.
  const auto last = [&] {
    const CHistogramImage& h = lut.Histogram();
    return h.GetPixelCount() == (32u + 7u * ((levels - 1) % 5)) * (24u + 3u * ((levels - 1) % 3)) &&
           h.GetCount(2, levels - 1) == h.GetPixelCount();
  };
  // The posts are not awaited, so pictures not yet counted are replaced by newer ones; only the
  // end state is fixed.
  EXPECT_TRUE(WaitFor(last));
}

TEST(HistogramPicture, AHiddenWindowCountsNothingAndAsksForThePictureOnceShown) {
  CLutWnd lut(nullptr);
  QImage onScreen(20, 10, QImage::Format_RGB32);
  onScreen.fill(QColor(0, 0, 60));
  int asked = 0;
  lut.SetPictureSource([&] {
    ++asked;
    lut.TakePicture(onScreen);
  });
  // Five pictures arrive while the window has never been shown.
  for (int i = 0; i < 5; ++i) {
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 2 * i));
    lut.TakePicture(picture);
  }
  // Lets any delivery through, so the zero below means nothing was posted at all.
  QCoreApplication::processEvents();
  EXPECT_EQ(lut.PicturesCounted(), 0);
  EXPECT_EQ(asked, 0);
  lut.show();
  // Showing calls the picture source once, which hands over onScreen: 20 × 10 = 200 pixels.
  ASSERT_TRUE(WaitFor([&] { return lut.Histogram().GetPixelCount() == 200u; }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(lut.Histogram().GetCount(0, 30), 200u);  // blue 60
  // Hidden and shown again with nothing new on the way: nothing to count.
  lut.hide();
  lut.show();
  EXPECT_EQ(asked, 1);
  // The count of 1 shows that only the picture handed over on showing was ever counted.
  EXPECT_EQ(lut.PicturesCounted(), 1);
}

// ---- focus --------------------------------------------------------------------------------

TEST(FocusBar, ValuesAreClampedToTheBar) {
  CFocusBar bar;
  // Values below 0 show as 0 and values above 300 as 300.
  for (const auto& [value, shown] : {std::pair{-5, 0}, {0, 0}, {150, 150}, {300, 300}, {301, 300}, {5000, 300}}) {
    bar.SetFocusValue(value);
    EXPECT_EQ(bar.FocusValue(), shown) << value;
  }
}

// ---- grids --------------------------------------------------------------------------------

class Grids : public ::testing::Test {
 protected:
  void SetUp() override {
    // A German language file (ID $407) in the temporary folder, found by the scan's pattern. The
    // \n written into a string separates a command's text from its tooltip; the \xFC escape ends
    // its literal so that the following c is not read as another hex digit.
    m_dir.Write("TeskDEU.lng", "[Info]\r\nLanguage=Deutsch\r\nLanguageID=$407\r\nProduct=Tesk\r\n"
                               "[STRINGTABLE]\r\nID37458=Befehl\r\nID37464=Messschieber\r\nID37451=Rot\r\n"
                               "ID33033=Kennlinie anwenden\\nAnwenden\r\nID33034=Zur\xFC" "cksetzen\r\n");
    m_lang.LangScanFolder(m_dir.path(), "Tesk???.lng", "Tesk");
  }
  testing::TempDir m_dir;
  LanguageModule m_lang{res::ID_LANGUAGE_FIRST, res::kMaxLanguages};
};

TEST_F(Grids, MeasurementRowsNameTheKindsAndRoundToTheDecimalPlaces) {
  const std::vector<MEASUREITEMINFO> list = {{kMeasureCaliper, kParamCaliperLength, 12.34567, "um"},
                                             {kMeasureAreaPerimeter, kParamArea, 0.0005, "um2"},
                                             {8, 10, -2.5, " "},
                                             {0, 0, 1e6, "degree"}};
  // With 3 decimals 12.34567 shows as 12.346 and 0.0005 as 0.001; kinds and parameters that have
  // no name give empty cells. The header row comes first, so four records make five rows.
  const std::vector<GridRow> rows = MeasurementRows(list, 3, m_lang);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (GridRow{"Command", "Parameter", "Value", "Unit"}));
  EXPECT_EQ(rows[1], (GridRow{"Caliper", "Distance", "12.346", "um"}));
  EXPECT_EQ(rows[2], (GridRow{"Area Perimeter", "Area", "0.001", "um2"}));
  EXPECT_EQ(rows[3], (GridRow{"", "", "-2.500", " "}));
  EXPECT_EQ(rows[4], (GridRow{"", "", "1000000.000", "degree"}));
  EXPECT_EQ(MeasurementRows(list, 0, m_lang)[1][2], "12");
  // After switching to German only the strings the file holds change: the kind is translated, the
  // parameter stays in English.
  m_lang.LangSelectById(0x407);
  EXPECT_EQ(MeasurementRows(list, 3, m_lang)[1], (GridRow{"Messschieber", "Distance", "12.346", "um"}));
}

TEST_F(Grids, TheMeasurementPaneShowsTheListAndAppendsTheLastRecord) {
  CMeasureInfoBar pane(m_lang);
  // An empty pane still has its header row.
  EXPECT_EQ(pane.GridRows(), 1);
  EXPECT_EQ(pane.Cell(0, 2), "Value");
  std::vector<MEASUREITEMINFO> list = {{kMeasureCounting, kParamCount, 3, " "},
                                       {kMeasureAngle, kParamAngle, 45.125, "degree"},
                                       {kMeasureCircle3Points, kParamRadius, 12.34567, "um"}};
  pane.SetMeasurements(list, 3);
  EXPECT_EQ(pane.GridRows(), 4);
  EXPECT_EQ(pane.Cell(3, 2), "12.346");
  EXPECT_EQ(pane.Cell(1, 0), "Counting");
  EXPECT_TRUE(pane.IsSortable());
  list.push_back({kMeasurePolygon, kParamPerimeter, 7, "um"});
  // The list handed over already holds the new record; with 1 decimal its value 7 shows as 7.0.
  pane.AddMeasurement(list, 1);
  EXPECT_EQ(pane.GridRows(), 5);
  EXPECT_EQ(pane.Cell(4, 0), "Polygon");
  EXPECT_EQ(pane.Cell(4, 2), "7.0");
  // A click on the Command header sorts by it; a second click turns the order.
  Q_EMIT pane.horizontalHeader()->sectionClicked(0);
  EXPECT_EQ(pane.Cell(1, 0), "Angle");
  EXPECT_EQ(pane.Cell(4, 0), "Polygon");
  Q_EMIT pane.horizontalHeader()->sectionClicked(0);
  // The second click reverses the order, putting Polygon first.
  EXPECT_EQ(pane.Cell(1, 0), "Polygon");
  // Clearing leaves only the header row.
  pane.Clear();
  EXPECT_EQ(pane.GridRows(), 1);
  EXPECT_EQ(pane.Cell(0, 0), "Command");
}

TEST_F(Grids, ThePhotometryPaneHas261RowsOfStatisticsAndLevelCounts) {
  REGIONSTATS s;
  s.count = 10;
  for (int c = 0; c < 3; ++c) {
    s.mean[c] = 10.0 + c + 0.126;
    s.minimum[c] = c;
    s.maximum[c] = 250 + c;
    s.stdDev[c] = 1.0 / 3.0;
    s.histogram[c][0] = 7 + c;
    s.histogram[c][255] = 70 + c;
  }
  CStatisticBar pane(m_lang);
  EXPECT_EQ(pane.GridRows(), 1);
  pane.SetStatistics(s, 2);
  // One header row, four rows of statistics and 256 rows of level counts for levels 0 to 255: 1 +
  // 4 + 256 = 261.
  ASSERT_EQ(pane.GridRows(), 261);
  EXPECT_EQ(pane.Cell(0, 0), "");
  EXPECT_EQ(pane.Cell(0, 1), "Red");
  EXPECT_EQ(pane.Cell(0, 3), "Blue");
  // Means 10.126, 11.126 and 12.126 round to two places.
  EXPECT_EQ((GridRow{pane.Cell(1, 0), pane.Cell(1, 1), pane.Cell(1, 2), pane.Cell(1, 3)}),
            (GridRow{"Average", "10.13", "11.13", "12.13"}));
  // Row 2 is the minimum, so blue (channel 2) shows 2.00; row 3 is the maximum, red 250.
  EXPECT_EQ(pane.Cell(2, 3), "2.00");
  EXPECT_EQ(pane.Cell(3, 1), "250.00");
  EXPECT_EQ((GridRow{pane.Cell(4, 0), pane.Cell(4, 1), pane.Cell(4, 2), pane.Cell(4, 3)}),
            (GridRow{"Std Dev", "0.33", "0.33", "0.33"}));
  // Level rows start at row 5 with level 0, so row 260 is level 255.
  EXPECT_EQ((GridRow{pane.Cell(5, 0), pane.Cell(5, 1), pane.Cell(5, 2), pane.Cell(5, 3)}),
            (GridRow{"0", "7", "8", "9"}));
  EXPECT_EQ((GridRow{pane.Cell(260, 0), pane.Cell(260, 1), pane.Cell(260, 2), pane.Cell(260, 3)}),
            (GridRow{"255", "70", "71", "72"}));
  EXPECT_FALSE(pane.IsSortable());
  pane.Clear();
  EXPECT_EQ(pane.GridRows(), 1);
  m_lang.LangSelectById(0x407);
  // The header changes language only when retexted.
  pane.RetextHeader();
  EXPECT_EQ(pane.Cell(0, 1), "Rot");
}

// ---- toolbars -----------------------------------------------------------------------------

TEST_F(Grids, TooltipsAreTheSecondLineOfTheCommandsString) {
  m_lang.LangSelectById(0x407);
  struct Case {
    uint32_t id;
    bool shown;
    QString tip;
  };
  const Case cases[] = {
      {33033, true, "Anwenden"},  // translated, two lines
      {33034, true, ""},          // translated, one line: an empty tooltip
      {32857, true, "Capture"},   // not translated: the built-in text
      {12345, false, ""},         // no string: no tooltip
      {0, true, ""},              // a button without command
  };
  for (const Case& c : cases) {
    QString tip = QStringLiteral("old");
    // The tip is overwritten in every case, even when no string exists and false is returned.
    EXPECT_EQ(UserToolTip(m_lang, c.id, tip), c.shown) << c.id;
    EXPECT_EQ(tip, c.tip) << c.id;
  }
  // The Histogram pane's toolbar follows the rule and the language.
  QToolBar bar;
  // Apply and Reset get their tooltips from the German file; Define has no translation and keeps
  // its built-in text.
  FillToolBar(&bar, HistogramToolbar(), m_lang, {});
  ASSERT_EQ(bar.actions().size(), 3);
  EXPECT_EQ(bar.actions()[0]->toolTip(), "Anwenden");
  EXPECT_EQ(bar.actions()[1]->toolTip(), "");
  EXPECT_EQ(bar.actions()[2]->toolTip(), "Define");
  m_lang.LangSelectById(0x409);
  // Retexting the existing bar after switching to 0x409 replaces its tooltips.
  RetextToolBar(&bar, m_lang);
  EXPECT_EQ(bar.actions()[0]->toolTip(), "Apply");
}

// ---- toolbar pictures ----------------------------------------------------------------------

// Every button of the four toolbars and the Histogram pane's gets a picture from the icon
// theme by a name the theme has, or a drawing of ours where the table names none; no two
// buttons of one bar look alike, and the tooltips stay.
TEST(ToolbarIcons, EveryButtonHasAThemedOrDrawnPictureOfItsOwn) {
  // The theme is chosen first, so the theme checks below look in it.
  UseToolbarIconTheme();
  LanguageModule lang(res::ID_LANGUAGE_FIRST, res::kMaxLanguages);
  std::vector<res::ToolbarResource> bars;
  // All toolbar resources except IDR_MENU_IMAGES, plus the Histogram pane's.
  for (const res::ToolbarResource& r : res::ToolbarResources())
    if (r.id != res::IDR_MENU_IMAGES) bars.push_back(r);
  bars.push_back(HistogramToolbar());
  int themed = 0, drawn = 0;
  for (const res::ToolbarResource& r : bars) {
    SCOPED_TRACE(r.name);
    QToolBar bar;
    FillToolBar(&bar, r, lang, {});
    SetToolbarIcons(&bar);
    std::vector<QString> looks;
    for (QAction* action : bar.actions()) {
      if (action->isSeparator()) continue;
      const uint32_t id = ActionCommandId(action);
      SCOPED_TRACE(id);
      const ToolbarIconSource* source = nullptr;
      // A command listed twice takes its last entry.
      for (const ToolbarIconSource& s : ToolbarIconSources())
        if (s.commandId == id) source = &s;
      ASSERT_TRUE(source) << "no picture chosen";
      EXPECT_FALSE(action->toolTip().isEmpty());
      QString look;
      if (source->themeName) {
        EXPECT_TRUE(QIcon::hasThemeIcon(source->themeName)) << source->themeName << " is not in the theme";
        EXPECT_EQ(action->icon().name(), source->themeName);
        look = source->themeName;
        ++themed;
      } else {
        EXPECT_FALSE(DrawnToolbarIcon(id).isNull());
        // Drawn pictures are told apart by command id.
        look = QStringLiteral("drawn %1").arg(id);
        ++drawn;
      }
      EXPECT_FALSE(action->icon().pixmap(22, 22).isNull());
      // Two buttons of one bar with the same theme name, or the same drawn id, fail here.
      EXPECT_EQ(std::count(looks.begin(), looks.end(), look), 0) << look.toStdString();
      looks.push_back(look);
    }
  }
  // Our own drawings only where the theme has nothing that fits.
  EXPECT_GT(themed, 4 * drawn);
}

// The drawings of the placement commands put the picture where the command does.
TEST(ToolbarIcons, PlacementDrawingsShowThePictureWhereItGoes) {
  struct Case {
    uint32_t id;
    QPoint inked;  // a point of the 22-pixel drawing covered by the picture
    QPoint clear;  // one that is not
  };
  // One centre case and four corner cases: each inked point must be clearly blue, each clear point
  // greyish, with blue and red within 20.
  const Case cases[] = {{32891, {11, 11}, {5, 6}},
                        {32885, {5, 6}, {16, 16}},
                        {32887, {16, 6}, {5, 16}},
                        {32889, {5, 16}, {16, 6}},
                        {32890, {16, 16}, {5, 6}}};
  for (const Case& c : cases) {
    const QImage image = DrawnToolbarIcon(c.id).pixmap(22, 22).toImage();
    ASSERT_EQ(image.size(), QSize(22, 22));
    const QColor on = image.pixelColor(c.inked), off = image.pixelColor(c.clear);
    EXPECT_GT(on.blue(), on.red() + 60) << c.id;  // the picture's colour
    EXPECT_LT(std::abs(off.blue() - off.red()), 20) << c.id;
  }
}

// ---- zoom preview -------------------------------------------------------------------------

TEST(ZoomPreview, TheFactorIsTheZoomInWholeHundreds) {
  // The factor is the zoom divided by 100, truncated.
  for (const auto& [zoom, factor] : {std::pair{100, 1}, {199, 1}, {200, 2}, {250, 2}, {999, 9}, {1000, 10}})
    EXPECT_EQ(ZoomFactor(zoom), factor) << zoom;
  // The source rectangle is the picture size over the factor, centred on the point: 240 / 2 = 120
  // by 200 / 2 = 100, starting at 50 − 60 = −10 and 60 − 50 = 10; it may reach past the source's
  // edges.
  EXPECT_EQ(ZoomSourceRect(QSize(240, 200), 2, QPoint(50, 60)), QRect(-10, 10, 120, 100));
  EXPECT_EQ(ZoomSourceRect(QSize(240, 200), 10, QPoint(0, 0)), QRect(-12, -10, 24, 20));
}

// A source whose every pixel has its own colour.
class Coded : public QWidget {
 public:
  Coded() { resize(300, 200); }
  // Red is x's low byte, green y's low byte, and blue grows with x's high bits, so every pixel of
  // 300 × 200 differs.
  static QColor At(int x, int y) { return QColor(x & 255, y & 255, (x >> 8) * 64 + 10); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x) {
        p.setPen(At(x, y));
        p.drawPoint(x, y);
      }
  }
};

TEST(ZoomPreview, MagnifiesTheSourcesOwnPictureAroundThePointWithACross) {
  Coded source;
  CZoomWnd zoom;
  // 250 % gives factor 2, so each source pixel covers 2 × 2 picture pixels.
  zoom.SetZoom(250);
  EXPECT_EQ(zoom.Zoom(), 250);
  zoom.ZoomAt(&source, QPoint(100, 80));
  const QImage& picture = zoom.Picture();
  ASSERT_FALSE(picture.isNull());
  const QRect src = ZoomSourceRect(picture.size(), 2, QPoint(100, 80));
  // The corners and two inner points each match the source pixel at half their offset from the
  // rectangle's corner.
  for (const QPoint& at : {QPoint(0, 0), QPoint(7, 3), QPoint(picture.width() - 1, picture.height() - 1),
                           QPoint(31, picture.height() - 2)})
    EXPECT_EQ(picture.pixelColor(at), Coded::At(src.x() + at.x() / 2, src.y() + at.y() / 2)) << at.x() << "," << at.y();
  // The cross runs in black through the picture's middle column and middle row.
  EXPECT_EQ(picture.pixelColor(picture.width() / 2, 5), QColor(Qt::black));
  EXPECT_EQ(picture.pixelColor(5, picture.height() / 2), QColor(Qt::black));
  // Beyond the source: white. At 1000 % each source pixel is ten wide.
  zoom.SetZoom(1000);
  zoom.ZoomAt(&source, QPoint(0, 0));
  EXPECT_EQ(zoom.Picture().pixelColor(0, 0), QColor(Qt::white));
  // With ten picture pixels per source pixel, (125, 105) falls in source (0, 0) and (135, 105) one
  // source pixel to the right.
  EXPECT_EQ(zoom.Picture().pixelColor(125, 105), Coded::At(0, 0));
  EXPECT_EQ(zoom.Picture().pixelColor(135, 105), Coded::At(1, 0));
}

TEST(ZoomPreview, ClosingHidesItAndItComesBackWithItsZoom) {
  QWidget parent;
  CZoomWnd zoom(&parent);
  EXPECT_FALSE(zoom.IsShown());
  // A new preview starts hidden at 200 %.
  EXPECT_EQ(zoom.Zoom(), 200);
  zoom.ShowPreview();
  zoom.SetZoom(730);
  zoom.reject();  // Escape
  // Rejecting does not hide it; only closing does.
  EXPECT_TRUE(zoom.isVisible());
  zoom.close();
  EXPECT_FALSE(zoom.isVisible());
  EXPECT_FALSE(zoom.IsShown());
  // Shown again, it keeps the zoom set before closing.
  zoom.ShowPreview();
  EXPECT_TRUE(zoom.isVisible());
  EXPECT_EQ(zoom.Zoom(), 730);
  // Zooms above 1000 are clamped to 1000.
  zoom.SetZoom(5000);
  EXPECT_EQ(zoom.Zoom(), 1000);
}

}  // namespace
}  // namespace tesk
