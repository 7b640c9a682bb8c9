// The image document, its view and its frame over a scripted host: no message box or file
// dialog opens; the questions and the save dialog are answered from the test's script.
#include "imaging/image_history.h"  // before Qt

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>

#include "camera/driver_table.h"
#include "platform/testing/env_guard.h"
#include "platform/testing/temp_dir.h"
#include "shell/document/child_frame.h"
#include "shell/document/document_host.h"
#include "shell/document/tests/support/document_fixture.h"

namespace tesk {
namespace {

using testing::CodedHistory;
using testing::DocumentTest;
using testing::ImagePixel;
using testing::ScriptedHost;
using testing::WaitFor;

// A red box without an outline over a rectangle of image coordinates.
std::unique_ptr<CDrawRect> Box(RECT r) {
  ANNOTATIONDEFAULTS d;
  d.lineWidth = 0;
  d.fillColour = RGB(255, 0, 0);
  return std::make_unique<CDrawRect>(r, d);
}

class RecordingView : public CViewBase {
 public:
  void OnUpdate(CViewBase* sender, long hint) override { updates.push_back({sender, hint}); }
  std::vector<std::pair<CViewBase*, long>> updates;
};

// A "Vm..." figure of this process's status in bytes.
uint64_t StatusBytes(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  const QByteArray key = QByteArray(field) + ':';
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(key))
      return line.mid(key.size()).trimmed().split(' ').front().toULongLong() * 1024;
  return 0;
}

// A large image's window holds its planes, the picture the history renders of them and a
// buffer of the window's size, and no second whole picture: the view composes what it
// shows from the rendered picture. Measured as this process's resident peak across the
// window's first showing (the history already holds its planes and its picture).
TEST_F(DocumentTest, ShowingALargeImageMakesNoSecondWholePicture) {
  const int w = 4096, h = 2048;
  auto history =
      std::make_unique<CImageHistory>(2, std::make_unique<CPlanarImage>(w, h, 3, nullptr));
  int rw = 0, rh = 0;
  ASSERT_TRUE(history->RenderRgb(&rw, &rh));
  QApplication::processEvents();
  // The peak starts again from what is resident now.
  ASSERT_TRUE(std::ofstream("/proc/self/clear_refs") << "5" << std::flush);
  const uint64_t base = StatusBytes("VmRSS");
  auto frame = Open(std::move(history));
  QApplication::processEvents();
  const QImage shown = Grab(frame->View());
  const uint64_t growth = StatusBytes("VmHWM") - base;
  // A second picture would take four bytes a pixel.
  EXPECT_LT(growth, uint64_t(w) * h) << growth / (1 << 20) << " MB more resident";
  EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2),
            qRgb(0, 0, 0));  // the picture is shown
}

TEST_F(DocumentTest, DocumentsKeepCreationOrderAndViewsGetTheHint) {
  QuietDocumentHost other;
  auto a = std::make_unique<CTeskDoc>(host);
  auto b = std::make_unique<CTeskDoc>(host);
  auto elsewhere = std::make_unique<CTeskDoc>(other);
  auto c = std::make_unique<CTeskDoc>(host);
  b.reset();
  // Each host lists the documents made over it, and no others.
  EXPECT_EQ(host.Documents(), (std::vector<CDocument*>{a.get(), c.get()}));
  EXPECT_EQ(other.Documents(), (std::vector<CDocument*>{elsewhere.get()}));

  RecordingView v1, v2;
  a->AddView(&v1);
  a->AddView(&v2);
  a->UpdateAllViews(&v1, kHintImageChanged);
  EXPECT_TRUE(v1.updates.empty());  // the sender is not told
  ASSERT_EQ(v2.updates.size(), 1u);
  EXPECT_EQ(v2.updates[0].first, &v1);
  EXPECT_EQ(v2.updates[0].second, kHintImageChanged);
  a->RemoveView(&v1);
  a->RemoveView(&v2);
  EXPECT_EQ(v1.GetDocument(), nullptr);
}

// At exit the list may go before a document that is still alive: the document then goes
// without leaving it (under ASan, a write into the freed list fails here).
TEST(DocumentList, ADocumentOutlivingItsListIsDeletedWithoutIt) {
  auto list = std::make_unique<CDocManager>();
  auto first = std::make_unique<CDocument>(*list);
  auto second = std::make_unique<CDocument>(*list);
  first.reset();
  ASSERT_EQ(list->Documents(), (std::vector<CDocument*>{second.get()}));
  list.reset();
  second.reset();
}

TEST_F(DocumentTest, ModifiedFlagFollowsEditsAnnotationsAndSaves) {
  auto frame = Open(CodedHistory(64, 48));
  CTeskDoc& doc = frame->Doc();
  EXPECT_FALSE(doc.IsModified());
  doc.AddObject(Box(RECT{0, -10, 5, -15}));
  EXPECT_TRUE(doc.IsModified());
  doc.SetModifiedFlag(false);
  ASSERT_TRUE(RouteCommand(CommandRoute{&frame->View().Commands(), &doc.Commands()}, 32832));  // Negative
  EXPECT_TRUE(doc.IsModified());
  doc.SetModifiedFlag(false);
  doc.OnEditUndo();  // the view's update marks it
  EXPECT_TRUE(doc.IsModified());

  // Save As in a common format writes the file but leaves the path name and the flag.
  host.chosenType = 8;
  host.chosenPath = QString::fromStdString((dir.path() / "a.png").string());
  ASSERT_TRUE(doc.OnFileSaveAs());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "a.png"));
  EXPECT_TRUE(doc.GetPathName().isEmpty());
  EXPECT_TRUE(doc.IsModified());
  // A native Save As makes the file the document's own and clears the flag.
  host.chosenType = 1;
  host.chosenPath = QString::fromStdString((dir.path() / "b.tkf").string());
  ASSERT_TRUE(doc.OnFileSaveAs());
  EXPECT_EQ(doc.GetPathName(), host.chosenPath);
  EXPECT_EQ(host.recent, QStringList{host.chosenPath});
  EXPECT_FALSE(doc.IsModified());
  // File > Save then writes there without a dialog.
  std::filesystem::remove(dir.path() / "b.tkf");
  doc.SetModifiedFlag(true);
  const int dialogs = host.dialogs;
  ASSERT_TRUE(doc.OnFileSave());
  EXPECT_EQ(host.dialogs, dialogs);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "b.tkf"));
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(DocumentTest, SaveAsNamesTheWindowAfterTheNewFileWithItsExtension) {
  auto frame = Open(CodedHistory(64, 48));
  frame->Doc().SetTitle(QStringLiteral("Untitled"));
  const CommandRoute route{&frame->View().Commands(), &frame->Doc().Commands()};
  for (const auto& [type, name] : {std::pair{5, "cells.tif"}, std::pair{8, "cells.png"}, std::pair{1, "cells.tkf"}}) {
    host.chosenType = type;
    host.chosenPath = QString::fromStdString((dir.path() / name).string());
    ASSERT_TRUE(RouteCommand(route, 57604));  // File > Save As
    EXPECT_EQ(frame->Doc().GetTitle(), name);
    EXPECT_EQ(frame->windowTitle(), name);  // what the tab and the title bar show
  }
  // A cancelled dialog keeps the name.
  host.chosenPath.clear();
  ASSERT_TRUE(RouteCommand(route, 57604));
  EXPECT_EQ(frame->windowTitle(), "cells.tkf");
}

TEST_F(DocumentTest, AFailedSaveIsSaidInTheCurrentLanguageAndKeepsTheName) {
  auto frame = Open(CodedHistory(64, 48));
  frame->Doc().SetTitle(QStringLiteral("Untitled"));
  const CommandRoute route{&frame->View().Commands(), &frame->Doc().Commands()};
  const std::filesystem::path missing = dir.path() / "missing";
  for (const auto& [type, name] : {std::pair{5, "x.tif"}, std::pair{1, "x.tkf"}}) {
    SCOPED_TRACE(name);
    host.errors.clear();
    host.chosenType = type;
    host.chosenPath = QString::fromStdString((missing / name).string());
    ASSERT_TRUE(RouteCommand(route, 57604));  // File > Save As into a folder that is not there
    ASSERT_EQ(host.errors.size(), 1);
    EXPECT_TRUE(host.errors[0].startsWith("[" + host.chosenPath + " not saved: "))
        << host.errors[0].toStdString();
    EXPECT_FALSE(host.errors[0].endsWith(": ]"));  // with the reason
    EXPECT_EQ(frame->windowTitle(), "Untitled");
  }
  // File > Save to the document's own file, whose folder has gone.
  host.errors.clear();
  const QString own = QString::fromStdString((missing / "own.tkf").string());
  frame->SetPathName(own);
  EXPECT_FALSE(frame->Doc().OnFileSave());
  ASSERT_EQ(host.errors.size(), 1);
  EXPECT_TRUE(host.errors[0].startsWith("[" + own + " not saved: "))
      << host.errors[0].toStdString();
}

TEST_F(DocumentTest, SaveOnADocumentWithoutPathIsSaveAsAndRemembersTypeAndPath) {
  auto frame = Open(CodedHistory(64, 48));
  host.groups.path.saveAsType = 4;
  host.groups.path.saveAsPath = (dir.path() / "old.jpg").string();
  host.chosenType = 8;
  host.chosenPath = QString::fromStdString((dir.path() / "new.png").string());
  ASSERT_TRUE(frame->Doc().OnFileSave());
  EXPECT_EQ(host.dialogType, 4);
  EXPECT_EQ(host.dialogExtension, "jpg");
  EXPECT_EQ(host.dialogPath.toStdString(), (dir.path() / "old.jpg").string());
  EXPECT_TRUE(host.dialogFilter.startsWith("Native (*.tkf)|*.tkf|"));
  EXPECT_EQ(host.groups.path.saveAsType, 8);
  EXPECT_EQ(host.groups.path.saveAsPath, (dir.path() / "new.png").string());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "new.png"));

  // A type index outside the list ends the command without a dialog.
  host.groups.path.saveAsType = 11;
  const int dialogs = host.dialogs;
  EXPECT_FALSE(frame->Doc().OnFileSaveAs());
  EXPECT_EQ(host.dialogs, dialogs);
}

TEST_F(DocumentTest, CloseQuestions) {
  using A = IDocumentHost::Answer;
  struct Case {
    const char* name;
    bool annotations, modified, silently;
    std::vector<A> answers;
    const char* saveTo;  // file name in the temp folder; "" cancels the dialog; "/" a missing folder
    QStringList expected;
    bool closes, modifiedAfter, burnt;
  };
  const Case cases[] = {
      {"clean", false, false, false, {}, "", {}, true, false, false},
      {"no to save", false, true, false, {A::kNo}, "", {"T [save?]"}, true, false, false},
      {"cancel", false, true, false, {A::kCancel}, "", {"T [save?]"}, false, true, false},
      {"save dialog cancelled", false, true, false, {A::kYes}, "", {"T [save?]"}, false, true, false},
      {"save fails", false, true, false, {A::kYes}, "/", {"T [save?]"}, false, true, false},
      {"saved", false, true, false, {A::kYes}, "c.tkf", {"T [save?]"}, true, false, false},
      {"burn declined twice", true, false, false, {A::kNo, A::kNo}, "", {"T [burn?]", "T [burn?]"}, true, false, false},
      {"burn then save", true, false, false, {A::kYes, A::kNo}, "", {"T [burn?]", "T [save?]"}, true, false, true},
      {"silently", true, true, true, {}, "", {}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host = ScriptedHost{};
    auto frame = Open(CodedHistory(64, 48));
    CTeskDoc& doc = frame->Doc();
    doc.SetTitle("T");
    bool burnt = false;
    doc.m_burnAnnotations = [&burnt](CTeskDoc& d) {
      burnt = true;
      d.DeleteAllObjects();
      return true;
    };
    if (c.annotations) doc.AddObject(Box(RECT{0, -4, 4, -8}));
    doc.SetModifiedFlag(c.modified);
    doc.m_bCloseSilently = c.silently;
    host.answers.assign(c.answers.begin(), c.answers.end());
    const std::string saveTo = c.saveTo;
    if (saveTo == "/") host.chosenPath = QString::fromStdString((dir.path() / "missing" / "x.tkf").string());
    else if (!saveTo.empty()) host.chosenPath = QString::fromStdString((dir.path() / saveTo).string());
    EXPECT_EQ(frame->close(), c.closes);
    EXPECT_EQ(host.questions, c.expected);
    EXPECT_TRUE(host.answers.empty());
    EXPECT_EQ(doc.IsModified(), c.modifiedAfter);
    EXPECT_EQ(burnt, c.burnt);
    if (saveTo == "/") {
      EXPECT_EQ(host.errors.size(), 1u);
    }
    if (saveTo == "c.tkf") {
      EXPECT_TRUE(std::filesystem::exists(dir.path() / "c.tkf"));
    }
    // The save question offers Cancel, the burn question does not.
    for (int i = 0; i < host.questions.size(); ++i)
      EXPECT_EQ(host.cancelOffered[size_t(i)], host.questions[i].endsWith("[save?]"));
    if (!c.closes) {
      EXPECT_NE(frame->Doc().History(), nullptr);
    }
    frame->Doc().m_bCloseSilently = true;  // the fixture's own teardown asks nothing
  }
}

TEST_F(DocumentTest, FitAndOneToOneGeometry) {
  struct Case {
    int w, h, cw, ch;
    QRect fit;
    double zoom;
  };
  const Case cases[] = {
      {2048, 1536, 1024, 600, QRect(112, 0, 800, 600), 2.56},
      {2048, 1536, 600, 1024, QRect(0, 287, 600, 450), 1536.0 / 450},
      {64, 48, 640, 480, QRect(0, 0, 640, 480), 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch);
    auto frame = Open(CodedHistory(c.w, c.h), {c.cw, c.ch});
    CTeskView& view = frame->View();
    EXPECT_EQ(view.FitRect(), c.fit);
    EXPECT_NEAR(view.DisplayZoom(), c.zoom, 1e-9);
    frame->Doc().m_bCloseSilently = true;
  }
  // 1:1: a 1021-pixel client composes 1024 columns; a client larger than any screen is safe.
  auto frame = Open(CodedHistory(2048, 1536), {1021, 500});
  CTeskView& view = frame->View();
  view.OnViewCentre();
  // The scroll bars take their room: the viewport itself gets 1021 columns.
  Resize(*frame, {1021 + frame->width() - view.viewport()->width(), 500});
  ASSERT_EQ(view.viewport()->width(), 1021);
  EXPECT_EQ(view.ComposedClientWidth(), 1024);
  Resize(*frame, {5000, 3500});
  EXPECT_EQ(view.ComposedClientWidth() % 4, 0);
  EXPECT_GE(view.ComposedClientWidth(), view.viewport()->width());
  const QImage shot = Grab(view);
  const int cx = view.viewport()->width() / 2;
  EXPECT_EQ(shot.pixel(0, 0), qRgb(255, 255, 255));
  const int cy = view.viewport()->height() / 2;
  int x = cx, y = cy;
  ASSERT_TRUE(view.ClientToImage(x, y));
  EXPECT_NEAR(x, 1024, 2);
  EXPECT_NEAR(y, 768, 1);
  EXPECT_EQ(shot.pixel(cx, cy), ImagePixel(*frame->History(), x, y));
  frame->Doc().m_bCloseSilently = true;

  EXPECT_EQ(CChildFrame::NewClientSize(2048, 1024), QSize(640, 320));
  EXPECT_EQ(CChildFrame::NewClientSize(1536, 2048), QSize(480, 640));
}

TEST_F(DocumentTest, EveryClientPixelShowsTheImagePixelTheMappingNames) {
  struct Case {
    const char* name;
    int w, h, cw, ch;
    int place;  // 0 fitted, 1 centre, 2 top left, 3 bottom right
  };
  const Case cases[] = {
      {"fitted, enlarged", 40, 24, 301, 177, 0}, {"fitted, reduced", 200, 136, 97, 83, 0},
      {"1:1 centre", 200, 136, 97, 83, 1},       {"1:1 top left", 40, 24, 130, 90, 2},
      {"1:1 bottom right", 40, 24, 130, 90, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = Open(CodedHistory(c.w, c.h), {c.cw, c.ch});
    CTeskView& view = frame->View();
    if (c.place == 1) view.OnViewCentre();
    if (c.place == 2) view.OnCornerTopLeft();
    if (c.place == 3) view.OnCornerBottomRight();
    QApplication::processEvents();
    const QImage shot = Grab(view);
    int mismatches = 0, white = 0;
    for (int cy = 0; cy < shot.height(); ++cy)
      for (int cx = 0; cx < shot.width(); ++cx) {
        int x = cx, y = cy;
        ASSERT_TRUE(view.ClientToImage(x, y));
        const bool inside = (c.place ? true : view.FitRect().contains(cx, cy)) && x >= 0 && y >= 0 && x < c.w && y < c.h;
        const QRgb want = inside ? ImagePixel(*frame->History(), x, y) : qRgb(255, 255, 255);
        if (!inside) ++white;
        if (shot.pixel(cx, cy) != want && ++mismatches < 5)
          ADD_FAILURE() << "client " << cx << "," << cy << " image " << x << "," << y;
      }
    EXPECT_EQ(mismatches, 0);
    // Top left: the image's first pixel sits in the middle with white to its left and above.
    if (c.place == 2) {
      const int mx = view.ComposedClientWidth() / 2, my = view.ComposedClientHeight() / 2;
      EXPECT_EQ(shot.pixel(mx, my), ImagePixel(*frame->History(), 0, 0));
      EXPECT_EQ(shot.pixel(mx - 1, my), qRgb(255, 255, 255));
      EXPECT_EQ(shot.pixel(mx, my - 1), qRgb(255, 255, 255));
    }
    if (c.place == 0 && c.cw * c.h != c.ch * c.w) {
      EXPECT_GT(white, 0);
    }
    frame->Doc().m_bCloseSilently = true;
  }
}

TEST_F(DocumentTest, ClientAndImageRoundTrip) {
  for (bool fitted : {true, false}) {
    SCOPED_TRACE(fitted ? "fitted" : "1:1");
    auto frame = Open(CodedHistory(200, 136), {150, 120});
    CTeskView& view = frame->View();
    if (!fitted) view.OnViewCentre();
    for (int cy = 0; cy < 120; cy += 7)
      for (int cx = 0; cx < 150; cx += 5) {
        const QPointF doc = view.ClientToDocPoint(QPointF(cx, cy));
        const QPointF back = view.DocToClientPoint(doc);
        EXPECT_NEAR(back.x(), cx, 1e-9);
        EXPECT_NEAR(back.y(), cy, 1e-9);
      }
    if (!fitted) {
      // At 1:1 an image pixel's client position maps back to it exactly.
      for (int y = 0; y < 136; y += 9)
        for (int x = 0; x < 200; x += 11) {
          const QPointF client = view.DocToClientPoint(QPointF(x, -y));
          int ix = int(client.x()), iy = int(client.y());
          view.ClientToImage(ix, iy);
          EXPECT_EQ(ix, x);
          EXPECT_EQ(iy, y);
        }
    } else {
      const QRect fit = view.FitRect();
      int x0 = fit.left(), y0 = fit.top(), x1 = fit.right(), y1 = fit.bottom();
      view.ClientToImage(x0, y0);
      view.ClientToImage(x1, y1);
      EXPECT_EQ(QPoint(x0, y0), QPoint(0, 0));
      EXPECT_EQ(QPoint(x1, y1), QPoint(199, 135));
      // Annotation coordinates: the top row is y = 0 and y grows upward.
      EXPECT_NEAR(view.ClientToDocPoint(QPointF(fit.topLeft())).y(), 0.0, 1e-9);
      EXPECT_LT(view.ClientToDocPoint(QPointF(fit.bottomLeft())).y(), -100.0);
    }
    frame->Doc().m_bCloseSilently = true;
  }
}

TEST_F(DocumentTest, PixelReadoutShowsTheProbedPixel) {
  auto frame = Open(CodedHistory(40, 24), {130, 90});
  CTeskView& view = frame->View();
  view.OnCornerTopLeft();
  const int mx = view.ComposedClientWidth() / 2, my = view.ComposedClientHeight() / 2;
  QMouseEvent move(QEvent::MouseMove, QPointF(mx + 5, my + 3), view.viewport()->mapToGlobal(QPointF(mx + 5, my + 3)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &move);
  ASSERT_EQ(host.readouts, 1);
  EXPECT_EQ(host.pixel, (std::vector<int>{5, 3, (5 * 7 + 3 * 13) & 0xff, 3, 5}));
  // Over the white band nothing is read.
  QMouseEvent outside(QEvent::MouseMove, QPointF(2, 2), view.viewport()->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &outside);
  EXPECT_EQ(host.readouts, 1);
  frame->Doc().m_bCloseSilently = true;
}

TEST_F(DocumentTest, UndoAndRedoThroughTheCommands) {
  auto frame = Open(CodedHistory(40, 24));
  const CommandRoute route{&frame->View().Commands(), &frame->Doc().Commands()};
  CImageHistory& history = *frame->History();
  const QRgb topLeft = ImagePixel(history, 0, 0), bottomLeft = ImagePixel(history, 0, 23);
  EXPECT_FALSE(RouteUpdate(route, 57643).enabled);
  ASSERT_TRUE(RouteCommand(route, 32797));  // Mirror > Vertical
  EXPECT_EQ(ImagePixel(history, 0, 0), bottomLeft);
  EXPECT_TRUE(RouteUpdate(route, 57643).enabled);
  EXPECT_FALSE(RouteUpdate(route, 57644).enabled);
  ASSERT_TRUE(RouteCommand(route, 57643));
  EXPECT_EQ(ImagePixel(history, 0, 0), topLeft);
  EXPECT_TRUE(RouteUpdate(route, 57644).enabled);
  ASSERT_TRUE(RouteCommand(route, 57644));
  EXPECT_EQ(ImagePixel(history, 0, 0), bottomLeft);
  // The view shows the redone image.
  QApplication::processEvents();
  EXPECT_EQ(Grab(frame->View()).pixel(frame->View().FitRect().topLeft()), bottomLeft);
  // Rotation changes the picture's size and the view follows.
  ASSERT_TRUE(RouteCommand(route, 32850));
  EXPECT_EQ(frame->View().ImageWidth(), 24);
  EXPECT_EQ(frame->View().ImageHeight(), 40);
  frame->Doc().m_bCloseSilently = true;
}

TEST_F(DocumentTest, ScrollingByLinePageAndThumb) {
  auto frame = Open(CodedHistory(200, 136), {120, 100});
  CTeskView& view = frame->View();
  view.OnViewCentre();
  QScrollBar* bar = view.horizontalScrollBar();
  EXPECT_EQ(bar->maximum(), 200);
  bar->setValue(195);
  EXPECT_EQ(view.CentreX(), 195);
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(view.CentreX(), 200);  // not 211
  bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(view.CentreX(), 199);
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(view.CentreX(), 0);
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(view.CentreX(), 0);
  // Dragging the thumb moves nothing until it is let go.
  bar->setSliderDown(true);
  bar->setSliderPosition(80);
  EXPECT_EQ(view.CentreX(), 0);
  bar->setSliderDown(false);
  EXPECT_EQ(view.CentreX(), 80);
  // The points of a measurement in progress stay on their pixels.
  view.SetMouseTool(5, nullptr);
  view.m_measurePoints = {QPoint(50, 40)};
  view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(view.m_measurePoints[0], QPoint(50, 39));
  frame->Doc().m_bCloseSilently = true;
}

TEST_F(DocumentTest, AnnotationsTopmostFirstAndDrawnOverThePicture) {
  auto frame = Open(CodedHistory(40, 24), {130, 90});
  CTeskDoc& doc = frame->Doc();
  for (int i = 0; i < 3; ++i) doc.AddObject(Box(RECT{0, -10, 8, -2}));
  EXPECT_EQ(doc.ObjectAt(POINT{2, -5}), doc.Annotations().back().get());
  EXPECT_EQ(doc.ObjectAt(POINT{30, -20}), nullptr);
  CDrawObj* top = doc.Annotations().back().get();
  frame->View().Select(top);
  auto removed = doc.RemoveObject(top);
  EXPECT_EQ(removed.get(), top);
  EXPECT_FALSE(frame->View().IsSelected(top));
  frame->View().OnViewCentre();
  const QPointF inside = frame->View().DocToClientPoint(QPointF(3, -5));
  EXPECT_EQ(Grab(frame->View()).pixel(inside.toPoint()), qRgb(255, 0, 0));
  doc.m_bCloseSilently = true;
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

TEST(ClipboardBitmap, BottomUpDibThatAnotherReaderReads) {
  auto history = CodedHistory(640, 480);
  const QByteArray dib = MakeClipboardDib(*history);
  ASSERT_EQ(dib.size(), 921640);
  const auto* d = reinterpret_cast<const uint8_t*>(dib.constData());
  // The first row of the bitmap is the picture's bottom row.
  EXPECT_EQ(qRgb(d[42], d[41], d[40]), ImagePixel(*history, 0, 479));
  // The file a reader gets from image/bmp.
  testing::TempDir dir;
  const auto path = dir.path() / "copy.bmp";
  QFile file(QString::fromStdString(path.string()));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(MakeBmpFile(dib));
  file.close();
  QProcess identify;
  identify.start(QStringLiteral("convert"), {QString::fromStdString(path.string()), QStringLiteral("-crop"),
                                             QStringLiteral("1x1+17+300"), QStringLiteral("txt:-")});
  ASSERT_TRUE(identify.waitForFinished(60000));
  const QString text = QString::fromLatin1(identify.readAllStandardOutput());
  const QRgb want = ImagePixel(*history, 17, 300);
  EXPECT_TRUE(text.contains(QStringLiteral("(%1,%2,%3)").arg(qRed(want)).arg(qGreen(want)).arg(qBlue(want))))
      << text.toStdString();
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

TEST_F(DocumentTest, OneLiveViewAtATimeAndClosingFreesTheSlot) {
  tesk::testing::ScopedEnv env;
  env.SetDefault("TESK_CAMERAS", "welk:2b3tq");
  auto camera = OpenFirstCamera(LinkedCameraDrivers());
  ASSERT_TRUE(camera);
  host.camera = camera.get();
  auto first = Open(nullptr, {400, 300});
  ASSERT_TRUE(first->IsPreviewing());
  EXPECT_TRUE(host.previewActive);
  EXPECT_EQ(first->windowTitle().toStdString(), camera->GetModelText() + "-" + camera->GetLabel());
  ASSERT_TRUE(WaitFor([&] { return first->FramesShown() >= 2; }));
  // The view paints the frames: something other than white inside the video area.
  const QImage shot = first->View().viewport()->grab().toImage();
  EXPECT_NE(shot.pixel(shot.width() / 2, shot.height() / 2), qRgb(255, 255, 255));

  auto second = Open(nullptr, {400, 300});
  EXPECT_FALSE(second->IsPreviewing());
  const CommandRoute route{&second->View().Commands(), &second->Doc().Commands()};
  EXPECT_FALSE(RouteUpdate(route, 32855).enabled);
  // Closing the first stops its thread and frees the slot for the second.
  EXPECT_TRUE(first->close());
  EXPECT_FALSE(first->IsPreviewing());
  EXPECT_FALSE(host.previewActive);
  EXPECT_FALSE(camera->IsPreviewRunning());
  EXPECT_TRUE(RouteUpdate(route, 32855).enabled);
  ASSERT_TRUE(RouteCommand(route, 32855));
  EXPECT_TRUE(second->IsPreviewing());
  const int shown = second->FramesShown();
  EXPECT_TRUE(WaitFor([&] { return second->FramesShown() >= shown + 2; }));
  first.reset();
  second.reset();
  EXPECT_FALSE(camera->IsPreviewRunning());
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

// A Field Group of grey-level images; a transfer copies image i's level into every plane.
class LevelFields : public IFieldImages {
 public:
  explicit LevelFields(std::vector<int> levels) : m_levels(std::move(levels)) {}
  int Count() const override { return int(m_levels.size()); }
  bool TransferColorPlanes(int i, CPlanarImage& target) override {
    if (i == failAt) return false;
    for (int c = 0; c < target.GetChannels(); ++c)
      std::memset(target.GetPlane(c), m_levels[size_t(i)], size_t(target.GetWidth()) * target.GetHeight());
    return true;
  }
  bool GetCommonSize(int* w, int* h, int* c) const override {
    *w = size.width();
    *h = size.height();
    *c = channels;
    return !m_levels.empty();
  }
  int failAt = -1;
  QSize size{40, 24};
  int channels = 3;

 private:
  std::vector<int> m_levels;
};

TEST_F(DocumentTest, FieldBrowsingWrapsAndTitlesTheWindow) {
  auto frame = Open(CodedHistory(40, 24));
  LevelFields fields({10, 20, 30});
  host.fields = &fields;
  CTeskView& view = frame->View();
  const CommandRoute route{&view.Commands(), &frame->Doc().Commands()};
  frame->Doc().m_nFieldIndex = 2;
  ASSERT_TRUE(RouteUpdate(route, 33011).enabled);
  ASSERT_TRUE(RouteCommand(route, 33011));  // Show Next on the last image wraps to the first
  EXPECT_EQ(frame->Doc().m_nFieldIndex, 0);
  EXPECT_EQ(frame->windowTitle(), "Field-1");
  EXPECT_EQ(ImagePixel(*frame->History(), 5, 5), qRgb(10, 10, 10));
  ASSERT_TRUE(RouteCommand(route, 33010));  // Show Previous on the first wraps to the last
  EXPECT_EQ(frame->windowTitle(), "Field-3");
  EXPECT_EQ(Grab(view).pixel(view.FitRect().center()), qRgb(30, 30, 30));
  // A transfer that fails leaves the image and the title.
  fields.failAt = 1;
  view.ShowFieldImage(fields, -1);
  EXPECT_EQ(frame->windowTitle(), "Field-3");
  EXPECT_EQ(ImagePixel(*frame->History(), 5, 5), qRgb(30, 30, 30));

  // Browsing needs the group's common shape to be the image's.
  struct Case {
    QSize size;
    int channels;
    bool enabled;
  };
  const Case cases[] = {{{40, 24}, 3, true}, {{41, 24}, 3, false}, {{40, 23}, 3, false}, {{40, 24}, 1, false}};
  for (const Case& c : cases) {
    fields.size = c.size;
    fields.channels = c.channels;
    EXPECT_EQ(RouteUpdate(route, 33010).enabled, c.enabled) << c.size.width() << "x" << c.size.height();
    EXPECT_EQ(RouteUpdate(route, 33011).enabled, c.enabled);
  }
  host.fields = nullptr;
  EXPECT_FALSE(RouteUpdate(route, 33011).enabled);
  frame->Doc().m_bCloseSilently = true;
}

}  // namespace
// A message whose parent window is deleted while it is up (a progress window that ends) is
// neither freed with it nor lost: it comes again on its own.
TEST(ShowWarningTest, AMessageWhoseWindowGoesWhileItIsUpComesAgain) {
  auto* window = new QWidget;
  window->show();
  QApplication::setActiveWindow(window);
  QStringList shown;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    if (window) {
      EXPECT_EQ(box->parentWidget(), window);
      delete window;  // as the progress window's deferred delete does, inside the box's loop
      window = nullptr;
      return;
    }
    shown << box->text();
    box->accept();
  });
  watcher.start(10);
  ShowWarning(QStringLiteral("Tesk"), QStringLiteral("big.png could not be opened"));
  watcher.stop();
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(shown, QStringList{QStringLiteral("big.png could not be opened")});
}

}  // namespace tesk
