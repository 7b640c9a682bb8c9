// Where the pieces meet, driven as a user drives them: the menu command through the main
// frame, the dialog's OK, the message box's answer, the key in a panel. Each test plays the
// user in the modal windows the program shows (ModalAnswers).
#include "imaging/image_history.h"  // before Qt

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDockWidget>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <set>

#include "annotation/draw_file_obj.h"
#include "annotation/draw_obj.h"
#include "annotation/ui/measure_dialogs.h"
#include "camera/ez_usb_camera.h"
#include "camera/ui/dlg_control_camera.h"
#include "imagedb/ui/db_ports.h"
#include "imagedb/ui/db_work_bar.h"
#include "imagedb/ui/dlg_add_image_to_db.h"
#include "imaging/ui/dlg_efi_visual.h"
#include "imaging/ui/vis_fields.h"
#include "platform/testing/temp_dir.h"
#include "resources/control_id.h"
#include "shell/app/control_panel.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/document/tesk_doc.h"
#include "shell/document/tesk_view.h"
#include "shell/document/view_measure.h"
#include "shell/panes/grid_panes.h"
#include "shell/panes/pane_set.h"

namespace tesk {
namespace {

using testing::AppFixture;
using testing::ChooseFile;
using testing::ModalAnswers;
using testing::WaitFor;
namespace fs = std::filesystem;

// Command identifiers handed to CMainFrame::OnCommand, the way a menu item or toolbar button sends
// them.
constexpr uint32_t kCaliper = 32847, kPolygon = 32873, kMagnificationsAndUnits = 32914,
                   kGridOptions = 32838, kScaleBarTool = 33057, kSelectTool = 32998, kUndo = 57643,
                   kSave = 57603, kMultiFocus = 33014, kFullScreen = 33053, kExternal = 57856,
                   kFileCapture = 32857;

// Fills a w x h three-channel image with bytes (i*37 + seed*11) mod 251, so neighbouring bytes
// differ and each seed gives another image; with seed 0, byte 1 is 37, and with seed 1 byte 0 is
// 11.
std::unique_ptr<CImageHistory> Textured(int w, int h, int seed = 0) {
  std::vector<uint8_t> bgr(size_t(w) * h * 3);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = uint8_t((i * 37 + size_t(seed) * 11) % 251);
  return std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(w, h, 3, bgr.data()));
}

// Release events carry no held buttons; press and double-click events carry the button itself as
// held, as Qt reports a real mouse.
void Mouse(CTeskView& view, QEvent::Type type, QPoint client, Qt::MouseButton button) {
  const bool down = type != QEvent::MouseButtonRelease;
  QMouseEvent e(type, QPointF(client), view.viewport()->mapToGlobal(QPointF(client)), button,
                down ? button : Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &e);
}

// One left press and release at the same client point, which a drawing tool takes as one point.
void Click(CTeskView& view, QPoint client) {
  Mouse(view, QEvent::MouseButtonPress, client, Qt::LeftButton);
  Mouse(view, QEvent::MouseButtonRelease, client, Qt::LeftButton);
}

// The right double click that closes a polygon.
void RightDoubleClick(CTeskView& view, QPoint client) {
  // Press, release, double click, release is the order Qt delivers for a real double click.
  for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                         QEvent::MouseButtonRelease})
    Mouse(view, t, client, Qt::RightButton);
}

// Returns the first child of type W whose control id matches, or null when none does; callers that
// dereference the result need that control to exist.
template <typename W>
W* WithId(QWidget& parent, uint32_t id) {
  for (W* w : parent.findChildren<W*>())
    if (ControlId(w) == id) return w;
  return nullptr;
}

// Clicks the message box's button of that role.
void Answer(QWidget& modal, QMessageBox::StandardButton button) {
  auto* box = qobject_cast<QMessageBox*>(&modal);
  ASSERT_NE(box, nullptr) << "a message box was expected";
  ASSERT_NE(box->button(button), nullptr);
  box->button(button)->click();
}

// Each test starts its own interactive application in SetUp and closes it in TearDown, so no state
// passes from one test to the next.
class CommandPath : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    app = Start(InteractiveOptions());
    ASSERT_TRUE(app && app->MainFrame());
  }
  void TearDown() override {
    // A failed Start in SetUp leaves app null, and there is nothing to close.
    if (!app) return;
    // The windows left open close without their questions.
    for (CImageWindow* w : app->ImageWindows()) w->Doc().m_bCloseSilently = true;
    app->ExitInstance();
  }
  CMainFrame& Frame() { return *app->MainFrame(); }
  // The new window's view is activated so that it is the active image window when the frame
  // commands that follow run.
  CImageWindow* Open(std::unique_ptr<CImageHistory> history, const QString& title) {
    CImageWindow* window = app->OpenImageWindow(std::move(history), title, nullptr);
    if (window) window->View().OnActivateView(true);
    return window;
  }
  // One caliper measurement between two points of the client area; its value.
  double Caliper(CImageWindow& window, QPoint a, QPoint b) {
    // Counting before and after checks that the two clicks added exactly one measurement; the back
    // element is that one, and an empty list gives 0 rather than calling back() on nothing.
    const size_t before = window.Doc().m_measurements.size();
    Frame().OnCommand(kCaliper);
    Click(window.View(), a);
    Click(window.View(), b);
    EXPECT_EQ(window.Doc().m_measurements.size(), before + 1);
    return window.Doc().m_measurements.empty() ? 0.0 : window.Doc().m_measurements.back().value;
  }

  std::unique_ptr<CTeskApp> app;
};

// ---- Database > Store, Load and Delete ---------------------------------------------------------

TEST_F(CommandPath, DatabaseStoreKeepsTheMeasurementsAndLoadShowsThemAgain) {
  // Two caliper lengths are taken, stored under a caption through Database > Store, read back by
  // caption, then loaded again into a new window.
  CImageWindow* window = Open(Textured(200, 150), QStringLiteral("slide"));
  ASSERT_NE(window, nullptr);
  Caliper(*window, {20, 20}, {120, 60});
  Caliper(*window, {30, 90}, {30, 20});
  const std::vector<MEASUREITEMINFO> measured = window->Doc().m_measurements;
  ASSERT_EQ(measured.size(), 2u);

  const std::string caption = "slide with two lengths";
  // ModalAnswers calls the lambda for each modal window shown while it lives; here the store
  // dialog gets the caption and is accepted.
  ModalAnswers user([&](QWidget& modal) {
    auto* store = dynamic_cast<CDlgAddImageToDB*>(&modal);
    ASSERT_NE(store, nullptr);
    store->captionEdit()->setText(QString::fromStdString(caption));
    store->accept();
  });
  Frame().OnCommand(ID_DB_STORE);
  EXPECT_EQ(user.Shown(), 1);
  CDBWorkBar& pane = *Frame().DatabasePane();
  std::vector<MEASUREITEMINFO> stored;
  // The stored measurements must equal those in the document, compared element by element.
  ASSERT_TRUE(pane.database().LoadMeasurements(caption, stored));
  EXPECT_EQ(stored, measured);

  // Database > Load: the new window and the Measurement pane show the stored values.
  QTableWidget& grid = *pane.grid();
  // The row whose second column holds the caption; if several rows match, the last one wins.
  int row = -1;
  for (int r = 0; r < grid.rowCount(); ++r)
    if (grid.item(r, 1) && grid.item(r, 1)->text().toStdString() == caption) row = r;
  ASSERT_GE(row, 0);
  grid.selectRow(row);
  Frame().OnCommand(ID_DB_LOAD);
  CImageWindow* loaded = Frame().ActiveImageWindow();
  // Load opens a window of its own, so the active window must be a different one from the window
  // stored.
  ASSERT_TRUE(loaded && loaded != window);
  EXPECT_EQ(loaded->Doc().m_measurements, measured);
  // The Measurement pane has one row more than there are measurements: 3 rows for these 2.
  EXPECT_EQ(Frame().Panes()->Measurement()->GridRows(), 1 + int(measured.size()));
}

// Ten records are stored straight through the database; two are picked by Ctrl-click and deleted
// through the command, and exactly those two records and two image files must go.
TEST_F(CommandPath, DatabaseDeleteRemovesExactlyTheSelectedRecordsAndTheirFiles) {
  CDBWorkBar& pane = *Frame().DatabasePane();
  CImageDatabase& db = pane.database();
  // Ten records of their own, stored as the pane stores them.
  std::set<std::string> ours;
  for (int i = 0; i < 10; ++i) {
    const std::string caption = "delete-case " + std::to_string(i);
    ASSERT_TRUE(db.WriteExchangeFile(*Textured(8, 6, i)));
    // Each timestamp differs in its last digit, 00:00:00 to 00:00:09, alongside its own caption.
    ASSERT_EQ(db.StoreImage({caption, "2026-01-01 00:00:0" + std::to_string(i), "me", ""}, true),
              StoreOutcome::Stored);
    ours.insert(caption);
  }
  pane.Refresh();
  QTableWidget& grid = *pane.grid();
  const auto captionAt = [&grid](int r) { return grid.item(r, 1)->text().toStdString(); };
  const auto filesOf = [&db] {
    std::set<fs::path> files;
    for (const auto& e : fs::directory_iterator(db.paths().imageFolder)) files.insert(e.path());
    return files;
  };
  // Rows 1 and 4 of ours, Ctrl-clicked as a user picks them.
  std::vector<int> rows;
  for (int r = 0; r < grid.rowCount(); ++r)
    if (ours.count(captionAt(r))) rows.push_back(r);
  // Exactly ten rows must carry these captions; more would mean older records with the same
  // captions are still in the database.
  ASSERT_EQ(rows.size(), 10u);
  const std::string first = captionAt(rows[1]), second = captionAt(rows[4]);
  grid.clearSelection();
  for (int r : {rows[1], rows[4]}) {
    const QModelIndex cell = grid.model()->index(r, 1);
    // Scrolling first puts the cell inside the viewport, so its visualRect centre is a point the
    // click can hit.
    grid.scrollTo(cell);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::ControlModifier,
                      grid.visualRect(cell).center());
  }
  ASSERT_EQ(grid.selectionModel()->selectedRows().size(), 2);
  const size_t recordsBefore = db.records().size(), filesBefore = filesOf().size();

  Frame().OnCommand(ID_DB_DELETE);
  EXPECT_EQ(db.records().size(), recordsBefore - 2);
  EXPECT_EQ(filesOf().size(), filesBefore - 2);
  std::set<std::string> left;
  for (const ImageRecord& r : db.records()) left.insert(r.caption);
  for (const std::string& c : ours) EXPECT_EQ(left.count(c), (c == first || c == second) ? 0u : 1u) << c;
  // The other eight records of this test are then deleted directly, so the database keeps none of
  // them.
  std::vector<std::string> rest(ours.begin(), ours.end());
  std::erase(rest, first);
  std::erase(rest, second);
  ASSERT_TRUE(db.DeleteRecords(rest));
}

// ---- Adjust > Magnifications & Units ----------------------------------------------------------

TEST_F(CommandPath, MagnificationsAndUnitsCalibratesLengthsAreasAndTheScaleBarAlike) {
  // Lengths, the polygon's area and perimeter, and a scale bar are measured before and after a 0.5
  // µm per pixel calibration is set through the dialog.
  CImageWindow* window = Open(Textured(400, 300), QStringLiteral("calibrated"));
  ASSERT_NE(window, nullptr);
  CTeskView& view = window->View();
  const std::vector<QPoint> polygon{{40, 40}, {140, 40}, {140, 110}, {40, 110}};
  const auto measurePolygon = [&] {
    Frame().OnCommand(kPolygon);
    for (QPoint p : polygon) Click(view, p);
    // The right double click on the last vertex closes the polygon.
    RightDoubleClick(view, polygon.back());
    const auto& m = window->Doc().m_measurements;
    double area = 0, perimeter = 0;
    // The area and perimeter come from the polygon items in the list; with several polygons the
    // last one counts, and with none both stay 0.
    for (const MEASUREITEMINFO& item : m) {
      if (item.toolKind != kMeasurePolygon) continue;
      if (item.paramID == kParamArea) area = item.value;
      if (item.paramID == kParamPerimeter) perimeter = item.value;
    }
    return std::pair{area, perimeter};
  };
  // Uncalibrated: one micrometre a pixel.
  const double pixels = Caliper(*window, {30, 30}, {200, 130});
  const auto [pixelArea, pixelPerimeter] = measurePolygon();
  ASSERT_GT(pixels, 0);
  ASSERT_GT(pixelArea, 0);
  // Clearing the measurements leaves the second round to be read without the items of the first.
  window->Doc().m_measurements.clear();

  {
    ModalAnswers user([&](QWidget& modal) {
      auto* scaler = dynamic_cast<CDlgScaler*>(&modal);
      ASSERT_NE(scaler, nullptr);
      // The sampling interval, the dialog's first edit.
      const QList<QLineEdit*> edits = modal.findChildren<QLineEdit*>();
      ASSERT_FALSE(edits.empty());
      edits.front()->setText(QStringLiteral("0.5"));
      WithId<QCheckBox>(modal, 1448)->setChecked(true);  // all open images
      scaler->OkButton()->click();
    });
    Frame().OnCommand(kMagnificationsAndUnits);
    // The dialog is answered while OnCommand runs, so it has been shown once by the time the
    // command returns.
    ASSERT_EQ(user.Shown(), 1);
  }
  double px = 0, py = 0, magnification = 0;
  // The open window's history and the system meter setting must both hold 0.5 after the dialog.
  window->History()->GetCalibration(&px, &py, &magnification);
  EXPECT_DOUBLE_EQ(px, 0.5);
  EXPECT_DOUBLE_EQ(py, 0.5);
  EXPECT_DOUBLE_EQ(app->m_groups.meter.pixelSizeY, 0.5);
  // File > Capture takes the system calibration: square pixels (times the capture's scale).
  ASSERT_TRUE(app->Camera());
  CVisFields& fields = *Frame().FieldGroupList();
  const int captured = fields.GetCount();
  Frame().OnCommand(kFileCapture);  // the capture options start with the Field Group
  ASSERT_EQ(fields.GetCount(), captured + 1);
  double cx = 0, cy = 0, cm = 0;
  fields.GetImage(captured)->GetCalibration(&cx, &cy, &cm);
  // A captured field may be scaled by the capture, so its pixel size is at least the system 0.5,
  // and the same in x and y.
  EXPECT_GE(cx, 0.5);
  EXPECT_DOUBLE_EQ(cy, cx);

  const double length = Caliper(*window, {30, 30}, {200, 130});
  // At 0.5 µm per pixel every length halves and every area falls to a quarter; a polygon measured
  // as 7000 before, such as a 100 x 70 rectangle at one unit per pixel, must now read 1750, and
  // its perimeter of 340 must read 170.
  EXPECT_NEAR(length, pixels * 0.5, 1e-9);
  const auto [area, perimeter] = measurePolygon();
  EXPECT_NEAR(area, pixelArea * 0.25, 1e-9);
  EXPECT_NEAR(perimeter, pixelPerimeter * 0.5, 1e-9);

  // A 100 um scale bar is as long as the caliper says 100 um are.
  ModalAnswers bar([](QWidget& modal) { qobject_cast<QDialog*>(&modal)->accept(); });
  Frame().OnCommand(kScaleBarTool);
  Click(view, {60, 200});
  ASSERT_EQ(bar.Shown(), 1);
  const CDrawMicrometer* scaleBar = nullptr;
  for (const auto& o : window->Doc().Annotations())
    if (auto* m = dynamic_cast<const CDrawMicrometer*>(o.get())) scaleBar = m;
  ASSERT_NE(scaleBar, nullptr);
  EXPECT_DOUBLE_EQ(scaleBar->length, 100.0);
  // length/pixels is the calibration, here 0.5, so a 100 µm bar must have a barLength of 200.
  EXPECT_NEAR(scaleBar->barLength * (length / pixels), 100.0, 1e-9);
  // The select tool is chosen again so the scale bar tool does not stay active.
  Frame().OnCommand(kSelectTool);
}

// ---- Measure > Grid Options ------------------------------------------------------------------

TEST_F(CommandPath, GridOptionsOkInMetricUnitsKeepsTheGridWhereItWas) {
  // Ten rounds of OK in metric units must leave the stored origin and spacing unchanged, also for
  // pixel sizes such as 1/3 and 1e-7 that do not convert back exactly.
  CImageWindow* window = Open(Textured(200, 150), QStringLiteral("grid"));
  ASSERT_NE(window, nullptr);
  struct Case {
    double pixelSize;
    int32_t originX, originY, spacing;
  };
  for (const Case& c : {Case{0.1, 3, 7, 30}, Case{0.3, 1, 5, 17}, Case{1.0 / 3.0, 11, 2, 9}, Case{1e-7, 3, 4, 5}}) {
    SCOPED_TRACE(c.pixelSize);
    app->m_groups.meter.pixelSizeX = app->m_groups.meter.pixelSizeY = c.pixelSize;
    // With one micrometre per unit, the metric values the dialog shows are micrometres.
    app->m_groups.meter.micronsPerUnit = 1.0;
    app->m_groups.grid.originX[0] = c.originX;
    app->m_groups.grid.originY[0] = c.originY;
    app->m_groups.grid.spacing[0] = c.spacing;
    ModalAnswers user([](QWidget& modal) {
      auto* grid = dynamic_cast<CDlgGrid*>(&modal);
      ASSERT_NE(grid, nullptr);
      grid->MetricRadio()->click();
      grid->OkButton()->click();
    });
    for (int i = 0; i < 10; ++i) {
      Frame().OnCommand(kGridOptions);
      // Each round waits until its dialog was answered and has closed, so the next command never
      // opens while a dialog is still up.
      ASSERT_TRUE(WaitFor([&] { return user.Shown() == i + 1 && !QApplication::activeModalWidget(); }));
    }
    EXPECT_EQ(app->m_groups.grid.originX[0], c.originX);
    EXPECT_EQ(app->m_groups.grid.originY[0], c.originY);
    EXPECT_EQ(app->m_groups.grid.spacing[0], c.spacing);
  }
}

// ---- Field > Multi-Focus Composition -----------------------------------------------------------

TEST_F(CommandPath, MultiFocusCompositionIsOneUndoStep) {
  // Two field images, with seeds 1 and 2, feed the composition; the window opened afterwards, with
  // seed 9, is the image it replaces.
  CVisFields& fields = *Frame().FieldGroupList();
  ASSERT_EQ(fields.GetCount(), 0);
  for (int i = 0; i < 2; ++i) ASSERT_GE(fields.AppendImage(*Textured(64, 48, i + 1)->GetCurrentImage()), 0);
  CImageWindow* window = Open(Textured(64, 48, 9), QStringLiteral("started here"));
  ASSERT_NE(window, nullptr);
  // The bytes of all channels, used to compare whole images.
  const auto bytes = [](const CPlanarImage& image) {
    return std::vector<uint8_t>(image.GetData(), image.GetData() + image.GetPlaneSize() * image.GetChannels());
  };
  const std::vector<uint8_t> original = bytes(*window->History()->GetCurrentImage());
  ASSERT_FALSE(window->Doc().CanUndo());

  ModalAnswers user([](QWidget& modal) {
    auto* dialog = dynamic_cast<CDlgEfiVisual*>(&modal);
    ASSERT_NE(dialog, nullptr);
    // StartOrAbort starts the run; once the model reports that it stopped, accept applies the
    // result.
    dialog->StartOrAbort();
    ASSERT_TRUE(WaitFor([&] { return !dialog->model().running; }));
    dialog->accept();
  });
  ASSERT_TRUE(Frame().CommandState(kMultiFocus).enabled);
  Frame().OnCommand(kMultiFocus);
  ASSERT_EQ(user.Shown(), 1);
  EXPECT_NE(bytes(*window->History()->GetCurrentImage()), original);
  // A single Undo must bring back the original bytes and leave nothing more to undo, which makes
  // the composition exactly one step.
  ASSERT_TRUE(Frame().CommandState(kUndo).enabled);
  Frame().OnCommand(kUndo);
  EXPECT_EQ(bytes(*window->History()->GetCurrentImage()), original);
  EXPECT_FALSE(window->Doc().CanUndo());
}

// ---- File > Save with annotations --------------------------------------------------------------

// The marked pixels of the graphics plane, where measurements and burned-in labels go.
int Marked(const CPlanarImage& image) {
  // The count of nonzero bytes in the image's graphics plane.
  const uint8_t* g = image.GetGraphicsPlane();
  return int(std::count_if(g, g + image.GetPlaneSize(), [](uint8_t v) { return v != 0; }));
}

// The same labelled image is saved once after Yes and once after No; each file is reopened, and
// the count of marked pixels in its graphics plane is compared.
TEST_F(CommandPath, SaveAsksTheBurnInQuestionAndYesSavesTheAnnotations) {
  tesk::testing::TempDir folder;
  std::map<QMessageBox::StandardButton, int> marked;
  for (const QMessageBox::StandardButton answer : {QMessageBox::Yes, QMessageBox::No}) {
    SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
    CImageWindow* window = Open(Textured(200, 150), QStringLiteral("labelled"));
    ASSERT_NE(window, nullptr);
    // Each answer saves to its own file, so the second round does not overwrite the first.
    const QString path =
        QString::fromStdString((folder.path() / (answer == QMessageBox::Yes ? "yes.tkf" : "no.tkf")).string());
    window->SetPathName(path);
    Caliper(*window, {20, 20}, {150, 100});  // adds its label annotation
    ASSERT_FALSE(window->Doc().Annotations().empty());
    std::vector<QString> questions;
    ModalAnswers user([&](QWidget& modal) {
      questions.push_back(qobject_cast<QMessageBox*>(&modal) ? qobject_cast<QMessageBox*>(&modal)->text() : QString());
      Answer(modal, answer);
    });
    Frame().OnCommand(kSave);
    ASSERT_EQ(questions.size(), 1u);
    // Exactly one question is asked, and its text must be the document's question text for that
    // id.
    EXPECT_EQ(questions[0], window->Doc().QuestionText(37125));
    // Yes: the labels are in the saved image and no longer separate; No: saved without them.
    EXPECT_EQ(window->Doc().Annotations().empty(), answer == QMessageBox::Yes);
    EXPECT_FALSE(window->Doc().IsModified());
    // Reopening from disk measures what the file holds, not what the open window still shows.
    CImageWindow* reopened = app->OpenImagePathAndWait(path);
    ASSERT_NE(reopened, nullptr);
    marked[answer] = Marked(*reopened->History()->GetCurrentImage());
    for (CImageWindow* w : {window, reopened}) {
      // Both windows close without questions before the next round opens its own.
      w->Doc().m_bCloseSilently = true;
      w->parentWidget()->close();
    }
  }
  // Both files hold the caliper's line; the one saved after Yes holds its label too.
  EXPECT_GT(marked[QMessageBox::No], 0);
  EXPECT_GT(marked[QMessageBox::Yes], marked[QMessageBox::No]);
}

// ---- Annotate > External -----------------------------------------------------------------------

TEST_F(CommandPath, AnnotateExternalDecodesThePictureThroughTheDecoderHelper) {
  // The external annotation is added twice: after No it embeds a copy, after Yes it links the
  // file.
  tesk::testing::TempDir folder;
  // A Sun raster picture: the decoder helper reads it, the interface library does not.
  const std::string file = (folder.path() / "scan.ras").string();
  // cv::Mat takes rows before columns, so the picture is 36 pixels wide and 24 high, the sizes
  // checked below.
  ASSERT_TRUE(cv::imwrite(file, cv::Mat(24, 36, CV_8UC3, cv::Scalar(0, 128, 0))));
  CImageWindow* window = Open(Textured(200, 150), QStringLiteral("annotated"));
  ASSERT_NE(window, nullptr);
  for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    SCOPED_TRACE(answer == QMessageBox::Yes ? "linked" : "embedded");
    ModalAnswers user([&](QWidget& modal) {
      if (auto* chooser = qobject_cast<QFileDialog*>(&modal)) {
        ChooseFile(*chooser, QString::fromStdString(file));
        return;
      }
      Answer(modal, answer);  // link to the file, or embed a copy
    });
    Frame().OnCommand(kExternal);
    // Two modal windows are shown: the file chooser, then the question about linking.
    EXPECT_EQ(user.Shown(), 2);
    ASSERT_FALSE(window->Doc().Annotations().empty());
    const auto* object =
        dynamic_cast<const CDrawFileObj*>(window->Doc().Annotations().back().get());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->linked(), answer == QMessageBox::Yes);
    // The picture itself, at its own size, not the placeholder of a file it cannot show.
    EXPECT_TRUE(object->isImage());
    // The annotation's rectangle must be 36 x 24, whichever corner order its edges are stored in.
    EXPECT_EQ(std::abs(object->position.right - object->position.left), 36);
    EXPECT_EQ(std::abs(object->position.bottom - object->position.top), 24);
  }
  // The select tool is chosen again so the external tool does not stay active.
  Frame().OnCommand(kSelectTool);
}

// ---- Escape in the control panel ---------------------------------------------------------------

TEST_F(CommandPath, EscapeInACameraPanelStaysInThePanel) {
  // Escape applies the typed values in Camera Control, does nothing in the other camera panels,
  // and outside the panels switches to full screen.
  ASSERT_TRUE(app->Camera());
  CMainFrame& frame = Frame();
  frame.show();
  frame.activateWindow();
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &frame; }));
  CTaskPane& panel = *frame.ControlPanel();
  CDlgControlCamera* control = nullptr;
  // The groups from 1 to kControlPanelGroups are searched for Camera Control, which is expanded
  // once found.
  for (int g = 1; g <= kControlPanelGroups && !control; ++g) {
    control = dynamic_cast<CDlgControlCamera*>(panel.GroupContent(g));
    if (control) panel.SetGroupCollapsed(g, false);
  }
  ASSERT_NE(control, nullptr);
  panel.show();
  // The imaging page is brought to the front so the control can become visible.
  if (auto* pages = panel.findChild<QTabWidget*>()) pages->setCurrentIndex(CTaskPane::kImagingPage);
  ASSERT_TRUE(WaitFor([&] { return control->isVisible(); }, std::chrono::seconds(20)));
  // A value typed into Gamma: applied, the edit shows what the camera took.
  QLineEdit* edit = control->Row(CDlgControlCamera::kGamma).value;
  ASSERT_TRUE(edit->isEnabled());
  edit->setFocus();
  ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
  const QString typed = QStringLiteral("2.5");
  edit->setText(typed);
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_FALSE(frame.IsFullScreenMode());
  EXPECT_TRUE(frame.ControlPanel()->isVisible());
  float gamma = 0;
  ASSERT_TRUE(app->Camera()->GetGamma(&gamma));
  EXPECT_NE(edit->text(), typed) << "Escape in Camera Control applies the typed values";
  // The edit shows the camera's gamma with two decimals, so a typed "2.5" that the camera takes as
  // it is reads "2.50" afterwards and differs from the typed text.
  EXPECT_EQ(edit->text(), QString::number(gamma, 'f', 2));
  // In the other panels the key does nothing: the window stays as it is.
  int others = 0;
  // Each other panel is tried with its first enabled, writable line edit; panels without one are
  // skipped, and at least two must be tried.
  for (int g = 1; g <= kControlPanelGroups; ++g) {
    auto* other = dynamic_cast<CameraPanel*>(panel.GroupContent(g));
    if (!other || other == control) continue;
    QLineEdit* field = nullptr;
    for (QLineEdit* e : other->findChildren<QLineEdit*>())
      if (!field && e->isEnabled() && !e->isReadOnly()) field = e;
    if (!field) continue;
    SCOPED_TRACE(g);
    panel.SetGroupCollapsed(g, false);
    ASSERT_TRUE(WaitFor([&] { return field->isVisible(); }, std::chrono::seconds(20)));
    field->setFocus();
    ASSERT_TRUE(WaitFor([&] { return field->hasFocus(); }));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(frame.IsFullScreenMode());
    EXPECT_TRUE(frame.ControlPanel()->isVisible());
    ++others;
  }
  EXPECT_GE(others, 2);
  // Outside the panels the key keeps its accelerator.
  frame.Workspace()->setFocus();
  ASSERT_TRUE(WaitFor([&] { return frame.Workspace()->hasFocus(); }));
  QTest::keyClick(frame.Workspace(), Qt::Key_Escape);
  // Escape on the workspace enters full screen; the full-screen command then leaves it, so the
  // test ends in the normal view.
  EXPECT_TRUE(frame.IsFullScreenMode());
  frame.OnCommand(kFullScreen);
  EXPECT_FALSE(frame.IsFullScreenMode());
}

}  // namespace
}  // namespace tesk
