// The Annotate commands of an image view over a scripted host: the drawing tools through
// the view's mouse, selection commands, layer order, properties and Burn into Image.
#include "imaging/image_history.h"  // before Qt

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QMouseEvent>
#include <cstring>

#include "annotation/burn_in.h"
#include "shell/document/child_frame.h"
#include "shell/document/tests/support/document_fixture.h"
#include "shell/document/view_annotate.h"
#include "platform/testing/temp_dir.h"
#include "resources/ui_data.h"
#include "shell/core/language.h"
#include "shell/widgets/localize.h"

namespace tesk {
namespace {

// Copies the rendered picture into a vector so that two states of the history can be compared with
// ==. The byte count is three per pixel, from the width and height that RenderRgb writes back.
std::vector<uint8_t> Picture(CImageHistory& h) {
  int w = 0, ht = 0;
  const uint8_t* p = h.RenderRgb(&w, &ht);
  return std::vector<uint8_t>(p, p + size_t(w) * ht * 3);
}

// Opens documents through DocumentTest and drives them the way the program does: commands and
// their menu state go through the view's and the document's command tables, and mouse input goes
// to the view's viewport.
class ViewAnnotateTest : public testing::DocumentTest {
 protected:
  void SetUp() override {
    // Each test starts with no dialog callbacks at all. A test that needs one of the sheets
    // installs its own lambda after SetUp.
    host.Annotation().dialogs = AnnotationDialogs{};  // nothing modal
  }
  // Marks the view active after opening. The focus test below checks this state against the
  // focus-out events.
  std::unique_ptr<CChildFrame> Open(int w, int h, QSize client) {
    auto frame = DocumentTest::Open(testing::CodedHistory(w, h), client);
    frame->View().OnActivateView(true);
    return frame;
  }
  // Builds the same two-level route, view then document command tables, on every call. The tests
  // read RouteCommand's result as whether some handler took the command.
  bool Command(CChildFrame& f, uint32_t id) {
    CommandRoute route;
    route.view = &f.View().Commands();
    route.document = &f.Doc().Commands();
    return RouteCommand(route, id);
  }
  // Uses the same route as Command, so the enabled and checked state is read from the handlers
  // that would run the command.
  CmdUI State(CChildFrame& f, uint32_t id) {
    CommandRoute route;
    route.view = &f.View().Commands();
    route.document = &f.Doc().Commands();
    return RouteUpdate(route, id);
  }
  // A move holds the left button only while dragging.
  void Mouse(CChildFrame& f, QEvent::Type type, QPoint p, bool dragging = false) {
    // A double click counts as a press, so the left button is held during it, as it is on the
    // desktop.
    const bool down = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    // A release holds no button, as after a real release. A move holds the left button only inside
    // a Drag.
    const Qt::MouseButtons held = down || (type == QEvent::MouseMove && dragging) ? Qt::LeftButton : Qt::NoButton;
    const Qt::KeyboardModifiers mods = Qt::NoModifier;
    QWidget* vp = f.View().viewport();
    // Move events carry no triggering button, and every other event names the left button. The
    // global position is mapped from the viewport so that both positions agree.
    QMouseEvent e(type, p, vp->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, mods);
    // sendEvent delivers synchronously, so whatever the tool does with the event has happened by
    // the time Mouse returns.
    QApplication::sendEvent(vp, &e);
  }
  // Two moves come before the release, so the tool sees motion away from the press point. For
  // example, (70, 60) to (20, 30) moves through (45, 45).
  void Drag(CChildFrame& f, QPoint from, QPoint to) {
    Mouse(f, QEvent::MouseButtonPress, from);
    Mouse(f, QEvent::MouseMove, (from + to) / 2, true);
    Mouse(f, QEvent::MouseMove, to, true);
    Mouse(f, QEvent::MouseButtonRelease, to);
  }
  // Only the fill differs from the default annotation settings. The static_cast holds because the
  // object passed to AddObject was just made as a CDrawRect.
  CDrawRect* AddRect(CTeskDoc& doc, RECT r, COLORREF fill) {
    ANNOTATIONDEFAULTS d;
    d.fillColour = fill;
    return static_cast<CDrawRect*>(doc.AddObject(std::make_unique<CDrawRect>(r, d)));
  }
  // Raw pointers in the document's own order, so that tests can compare the layer order with ==.
  std::vector<CDrawObj*> List(CTeskDoc& doc) {
    std::vector<CDrawObj*> out;
    for (const auto& o : doc.Annotations()) out.push_back(o.get());
    return out;
  }
};

// Every kind of annotation on one picture.
void AddEveryKind(CTeskDoc& doc) {
  ANNOTATIONDEFAULTS d;
  d.lineWidth = 3;
  d.lineColour = RGB(255, 0, 0);
  // The lambda captures d by reference, so any later change to d applies to every object built
  // after that change.
  auto add = [&](int shape, RECT r) {
    auto o = std::make_unique<CDrawRect>(r, d);
    o->shape = shape;
    doc.AddObject(std::move(o));
  };
  add(kRectangle, RECT{10, -10, 60, -40});
  add(kRoundRectangle, RECT{70, -10, 120, -40});
  add(kEllipse, RECT{130, -10, 190, -50});
  add(kLine, RECT{10, -60, 80, -90});
  // From here on the arrow, the polygon, the text and the scale bar are all built with this line
  // style.
  d.lineStyle = 3;
  // The arrow's rectangle runs from right to left and from bottom to top, with left 180 greater
  // than right 100.
  add(kArrow, RECT{180, -120, 100, -70});
  // The polygon starts from an empty rectangle and takes its extent from the three appended
  // points.
  auto poly = std::make_unique<CDrawPoly>(RECT{0, 0, 0, 0}, d);
  for (POINT p : {POINT{20, -100}, POINT{60, -110}, POINT{40, -140}}) poly->AppendPoint(p, nullptr);
  doc.AddObject(std::move(poly));
  auto text = std::make_unique<CDrawText>(RECT{120, -100, 125, -105}, d);
  text->AddLine("Annotated");
  text->AddLine("two lines");
  // RecalcSize comes after both AddLine calls, so the size it works out from the content covers
  // both lines.
  text->RecalcSize();
  doc.AddObject(std::move(text));
  LOGFONTA font;
  auto bar = std::make_unique<CDrawMicrometer>(RECT{20, -120, 25, -125}, d, font);
  bar->SetScale(50.0, 0.5);
  bar->RecalcSize();
  doc.AddObject(std::move(bar));
}

TEST_F(ViewAnnotateTest, BurnIntoAZoomedOutViewMatchesTheOneToOneRenderAndUndoesExactly) {
  // 200 x 150 shown fitted in a window half its size.
  auto f = Open(200, 150, {100, 75});
  CTeskDoc& doc = f->Doc();
  AddEveryKind(doc);
  // The pointer is kept before the burn, so it can be checked after the object has left the
  // document.
  const CDrawObj* selected = doc.Annotations().front().get();
  f->View().Select(doc.Annotations().front().get());  // a tracker must not be burned in
  CImageHistory& h = *doc.History();
  const std::vector<uint8_t> before = Picture(h);
  std::vector<const CDrawObj*> objects;
  for (const auto& o : doc.Annotations()) objects.push_back(o.get());
  // The expected picture is the annotations drawn at 1:1 onto the unburnt pixels. The window's
  // half-size fit must therefore leave no trace in what is burned in.
  const QImage expected = RenderAnnotations(before.data(), 200, 150, objects);
  // The burn command is enabled while the document holds annotations, and the check after the burn
  // shows it disabled once none are left.
  EXPECT_TRUE(State(*f, 33006).enabled);

  ASSERT_TRUE(Command(*f, 33006));
  EXPECT_TRUE(doc.Annotations().empty());
  EXPECT_FALSE(f->View().IsSelected(selected));  // no view keeps a deleted object
  EXPECT_FALSE(State(*f, 33006).enabled);
  EXPECT_TRUE(doc.IsModified());
  const std::vector<uint8_t> burned = Picture(h);
  int differ = 0;
  // Each expected scan line is compared as 600 bytes, 200 pixels of three bytes, against the same
  // row of the rendered picture. Counting rows gives a failure a size.
  for (int y = 0; y < 150; ++y)
    differ += std::memcmp(expected.constScanLine(y), burned.data() + size_t(y) * 600, 600) != 0;
  EXPECT_EQ(differ, 0) << "rows that differ from the 1:1 render";
  EXPECT_NE(burned, before);

  // Undo brings back the pixels only. The annotations stay gone, as the next check shows.
  ASSERT_TRUE(Command(*f, 57643));  // Edit > Undo
  EXPECT_EQ(Picture(h), before);
  EXPECT_TRUE(doc.Annotations().empty());
  // Set before the frame goes out of scope, so that closing the modified document asks no
  // questions.
  doc.m_bCloseSilently = true;
}

TEST_F(ViewAnnotateTest, DeleteRemovesTheSelectedAndKeepsTheRestInOrder) {
  auto f = Open(100, 100, {100, 100});
  CTeskDoc& doc = f->Doc();
  std::vector<CDrawObj*> objs;
  // Five small rectangles side by side, told apart by their blue fill: 0, 40, 80, 120 and 160.
  for (int i = 0; i < 5; ++i) objs.push_back(AddRect(doc, RECT{i * 10, -5, i * 10 + 8, -15}, RGB(0, 0, i * 40)));
  // With nothing selected, Delete is disabled.
  EXPECT_FALSE(State(*f, 33000).enabled);
  // Selects the first, third and fourth objects. Delete must leave the second and fifth, in their
  // original order.
  for (int i : {0, 2, 3}) f->View().Select(objs[size_t(i)]);
  ASSERT_TRUE(Command(*f, 33000));
  EXPECT_EQ(List(doc), (std::vector<CDrawObj*>{objs[1], objs[4]}));
  EXPECT_FALSE(State(*f, 33000).enabled);
  doc.m_bCloseSilently = true;
}

TEST_F(ViewAnnotateTest, PropertiesOfTwoObjectsEditTheDefaultsAndApplyThem) {
  auto f = Open(100, 100, {100, 100});
  CTeskDoc& doc = f->Doc();
  CDrawRect* a = AddRect(doc, RECT{0, 0, 10, -10}, RGB(1, 1, 1));
  CDrawRect* b = AddRect(doc, RECT{20, 0, 30, -10}, RGB(2, 2, 2));
  CDrawRect* c = AddRect(doc, RECT{40, 0, 50, -10}, RGB(3, 3, 3));
  int runs = 0;
  // Two objects are selected, so Properties must run the defaults sheet once. The objectProperties
  // callback fails the test if it is reached instead.
  host.Annotation().dialogs.editDefaults = [&](ANNOTATIONDEFAULTS& d, QWidget*) {
    ++runs;
    d.fillColour = RGB(9, 9, 9);
    d.lineWidth = 6;
    return true;
  };
  host.Annotation().dialogs.objectProperties = [&](CDrawObj&, ANNOTATIONDEFAULTS&, QWidget*) {
    ADD_FAILURE() << "one object's sheet for two objects";
    return false;
  };
  f->View().Select(a);
  f->View().Select(b);
  // The flag is cleared first, so IsModified afterwards proves that the command set it.
  doc.SetModifiedFlag(false);
  ASSERT_TRUE(Command(*f, 33001));
  EXPECT_EQ(runs, 1);
  for (CDrawRect* o : {a, b}) {
    EXPECT_EQ(o->fill.lbColor, RGB(9, 9, 9));
    EXPECT_EQ(o->pen.lopnWidth.x, 6);
  }
  // The unselected third rectangle keeps its own fill.
  EXPECT_EQ(c->fill.lbColor, RGB(3, 3, 3));
  EXPECT_TRUE(doc.IsModified());
  // The values from the sheet also become the host's annotation defaults.
  EXPECT_EQ(host.groups.annotation.fillColour, RGB(9, 9, 9));

  // A drawing tool other than select: Properties does nothing.
  ASSERT_TRUE(Command(*f, 32992));
  EXPECT_FALSE(State(*f, 33001).enabled);
  Command(*f, 33001);
  EXPECT_EQ(runs, 1);
  doc.m_bCloseSilently = true;
}

TEST_F(ViewAnnotateTest, TheSheetsPagesAreRetextedInTheCurrentLanguage) {
  testing::TempDir langDir;
  // The language file re-texts two controls: one on dialog 199 and one on dialog 200.
  langDir.Write("TeskDEU.lng",
                "[Info]\r\nLanguage=Deutsch\r\nLanguageID=$407\r\nProduct=Tesk\r\n"
                "[DLG_199]\r\nID1179=Runder Stift\r\n[DLG_200]\r\nID1188=Schrift\r\n");
  LanguageModule lang(res::ID_LANGUAGE_FIRST, res::kMaxLanguages);
  // The folder is scanned for files matching the pattern, then the German entry is chosen by its
  // language id 0x407.
  lang.LangScanFolder(langDir.path(), "Tesk???.lng", "Tesk");
  lang.LangSelectById(0x407);
  host.language = &lang;
  // The real sheets are used here instead of the empty callbacks from SetUp.
  host.Annotation().dialogs = AnnotationShared(host).dialogs;  // the program's sheets
  auto f = Open(100, 100, {100, 100});
  QString roundPen, font;
  // Command blocks inside the sheet's modal loop, so a zero-delay timer is needed to run inside
  // that loop and read the live dialog.
  QTimer::singleShot(0, [&] {
    auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(sheet);
    for (QAbstractButton* b : sheet->findChildren<QAbstractButton*>()) {
      // Buttons are found by control id rather than by text, because their text is exactly what is
      // under test.
      if (ControlId(b) == 1179) roundPen = b->text();
      if (ControlId(b) == 1188) font = b->text();
    }
    // Rejecting ends the modal loop so that Command can return.
    sheet->reject();
  });
  // Nothing selected: Properties edits the defaults in the sheet with both pages.
  ASSERT_TRUE(Command(*f, 33001));
  EXPECT_EQ(roundPen, "Runder Stift");
  EXPECT_EQ(font, "Schrift");
  f->Doc().m_bCloseSilently = true;
}

TEST_F(ViewAnnotateTest, LayerOrderCommands) {
  auto f = Open(100, 100, {100, 100});
  CTeskDoc& doc = f->Doc();
  CDrawObj* a = AddRect(doc, RECT{0, 0, 10, -10}, 0);
  CDrawObj* b = AddRect(doc, RECT{0, 0, 10, -10}, 0);
  CDrawObj* c = AddRect(doc, RECT{0, 0, 10, -10}, 0);
  using V = std::vector<CDrawObj*>;
  struct Step {
    CDrawObj* selected;
    uint32_t command;
    V after;
  } steps[] = {
      {c, 33004, {a, b, c}},  // Move Up on the topmost
      {c, 33005, {a, c, b}},  // Move Down
      {a, 33005, {a, c, b}},  // Move Down on the lowest
      {a, 33002, {c, b, a}},  // Move to Uppermost
      {a, 33003, {a, c, b}},  // Move to Lowermost
      {a, 33004, {c, a, b}},  // Move Up
  };
  // Each step starts from the order the previous step left. For example, Move to Uppermost turns
  // a, c, b into c, b, a.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.command);
    // The selection is cleared before each step so that only the step's own object is selected.
    f->View().RemoveFromSelection(a);
    f->View().RemoveFromSelection(b);
    f->View().RemoveFromSelection(c);
    f->View().Select(s.selected);
    ASSERT_TRUE(State(*f, s.command).enabled);
    Command(*f, s.command);
    EXPECT_EQ(List(doc), s.after);
    // The moved object stays selected after the reorder.
    EXPECT_TRUE(f->View().IsSelected(s.selected));
  }
  doc.m_bCloseSilently = true;
}

TEST_F(ViewAnnotateTest, DrawingToolsThroughTheViewsMouse) {
  auto f = Open(200, 200, {120, 100});
  CTeskView& view = f->View();
  // The window is smaller than the 200 x 200 picture, so this gives a 1:1 view rather than a
  // fitted one.
  view.OnViewCentre();  // 1:1
  CTeskDoc& doc = f->Doc();
  ASSERT_TRUE(Command(*f, 32992));  // Rectangle
  EXPECT_TRUE(State(*f, 32992).checked);
  EXPECT_FALSE(State(*f, 33007).checked);
  // The drag runs from the lower right to the upper left, which shows which corner the press
  // fixes.
  Drag(*f, QPoint(70, 60), QPoint(20, 30));
  ASSERT_EQ(doc.Annotations().size(), 1u);
  const auto* r = dynamic_cast<const CDrawRect*>(doc.Annotations()[0].get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->shape, kRectangle);
  // The press point stays as (right, bottom); (left, top) follows the mouse.
  const QPointF press = view.ClientToDocPoint(QPointF(70, 60)), release = view.ClientToDocPoint(QPointF(20, 30));
  // Document coordinates are truncated with int(), the same way the tool stores them.
  EXPECT_EQ(r->position.right, int(press.x()));
  EXPECT_EQ(r->position.bottom, int(press.y()));
  EXPECT_EQ(r->position.left, int(release.x()));
  EXPECT_EQ(r->position.top, int(release.y()));
  EXPECT_TRUE(view.IsSelected(r));

  // A click without a drag leaves no object, selects what lies there and returns to select.
  ASSERT_TRUE(Command(*f, 32994));  // Ellipse
  // A press and release at one point, with no move in between.
  Mouse(*f, QEvent::MouseButtonPress, QPoint(40, 40));
  Mouse(*f, QEvent::MouseButtonRelease, QPoint(40, 40));
  EXPECT_EQ(doc.Annotations().size(), 1u);
  EXPECT_TRUE(view.IsSelected(r));
  // After the click the select tool, 32998, is checked again.
  EXPECT_TRUE(State(*f, 32998).checked);

  // The text tool places what its sheet returns.
  host.Annotation().dialogs.textSheet = [](CDrawText& t, ANNOTATIONDEFAULTS&, QWidget*) {
    t.AddLine("hello");
    return true;
  };
  ASSERT_TRUE(Command(*f, 32997));
  // Only a press is sent, because the sheet opens on the press.
  Mouse(*f, QEvent::MouseButtonPress, QPoint(90, 80));
  ASSERT_EQ(doc.Annotations().size(), 2u);
  const auto* t = dynamic_cast<const CDrawText*>(doc.Annotations()[1].get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->lines, std::vector<std::string>{"hello"});
  EXPECT_TRUE(State(*f, 32998).checked);
  // The sheet took the button's release; moving the mouse afterwards drags nothing.
  const RECT placed = t->position;
  Mouse(*f, QEvent::MouseMove, QPoint(110, 95));
  EXPECT_EQ(t->position, placed);

  // A Measure command ends the annotation mode: the mouse measures instead of drawing.
  ASSERT_TRUE(Command(*f, 32992));
  // The rectangle tool is chosen first, so the Caliper command has an annotation mode to end.
  ASSERT_TRUE(Command(*f, 32847));  // Measure > Caliper
  EXPECT_FALSE(State(*f, 32992).checked);
  // The caliper's measure mode, as the view reports it.
  EXPECT_EQ(view.m_nMeasureMode, 106);
  Drag(*f, QPoint(10, 10), QPoint(50, 50));
  EXPECT_EQ(doc.Annotations().size(), 2u);
  // Leaves measuring so that the hand tool part starts from a plain view.
  view.EndMouseMode();

  // The hand tool ends the annotation mode: the mouse no longer draws.
  ASSERT_TRUE(Command(*f, 33007));
  EXPECT_TRUE(State(*f, 33007).checked);
  // Choosing the rectangle tool and then the hand tool again shows that the hand tool ends a
  // drawing mode, not just that it starts checked.
  ASSERT_TRUE(Command(*f, 32992));
  Command(*f, 33007);
  Drag(*f, QPoint(10, 10), QPoint(50, 50));
  EXPECT_EQ(doc.Annotations().size(), 2u);
  doc.m_bCloseSilently = true;
}

TEST_F(ViewAnnotateTest, PolygonFinishedByADoubleClickKeepsNoRubberPoint) {
  auto f = Open(200, 200, {200, 200});
  CTeskView& view = f->View();
  view.OnViewCentre();
  ASSERT_TRUE(Command(*f, 32995));
  const QPoint clicks[] = {{20, 30}, {100, 10}, {80, 90}};
  for (QPoint p : clicks) {
    // A move before each click puts the rubber point where the click lands.
    Mouse(*f, QEvent::MouseMove, p);
    Mouse(*f, QEvent::MouseButtonPress, p);
    Mouse(*f, QEvent::MouseButtonRelease, p);
  }
  // The desktop's double click: press, release, press, double click, release.
  const QPoint last(30, 80);
  Mouse(*f, QEvent::MouseMove, last);
  Mouse(*f, QEvent::MouseButtonPress, last);
  Mouse(*f, QEvent::MouseButtonRelease, last);
  Mouse(*f, QEvent::MouseButtonPress, last);
  Mouse(*f, QEvent::MouseButtonDblClick, last);
  Mouse(*f, QEvent::MouseButtonRelease, last);
  // The second press of the double click must add no fifth point, and the rubber point must not
  // stay behind as one.
  ASSERT_EQ(f->Doc().Annotations().size(), 1u);
  const auto* poly = dynamic_cast<const CDrawPoly*>(f->Doc().Annotations()[0].get());
  ASSERT_NE(poly, nullptr);
  std::vector<POINT> expected;
  // The expected vertices are the three clicks and the double-click point, mapped and truncated
  // just as the tool does it.
  for (QPoint p : {clicks[0], clicks[1], clicks[2], last}) {
    const QPointF d = view.ClientToDocPoint(QPointF(p));
    expected.push_back(POINT{int(d.x()), int(d.y())});
  }
  EXPECT_EQ(poly->points(), expected);
  EXPECT_TRUE(State(*f, 32998).checked);
  f->Doc().m_bCloseSilently = true;
}

TEST_F(ViewAnnotateTest, ScaleBarToolTakesTheDialogAndRemembersItsPlace) {
  auto f = Open(300, 200, {300, 200});
  f->View().OnViewCentre();
  CTeskDoc& doc = f->Doc();
  const double half = 0.5;
  // Both axes are calibrated at 0.5 units per pixel, and the next line sets micronsPerUnit to 1.0
  // for the meter settings.
  doc.History()->SetCalibration(&half, &half, nullptr);
  host.groups.meter.micronsPerUnit = 1.0;
  // The sheet sets a bar length of 40 units, which at 0.5 units per pixel gives the 80-pixel
  // barLength checked below. Copying current into last is what makes the place be remembered.
  host.Annotation().dialogs.scaleBar = [](ScaleBarChoice& c, QWidget*) {
    EXPECT_DOUBLE_EQ(c.unitsPerPixel, 0.5);
    c.length = 40.0;
    c.lineWidth = 0;
    c.last = c.current;
    return true;
  };
  ASSERT_TRUE(Command(*f, 33057));
  Mouse(*f, QEvent::MouseButtonPress, QPoint(50, 150));
  Mouse(*f, QEvent::MouseButtonRelease, QPoint(50, 150));
  ASSERT_EQ(doc.Annotations().size(), 1u);
  const auto* bar = dynamic_cast<const CDrawMicrometer*>(doc.Annotations()[0].get());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->barLength, 80);
  // The sheet asked for a line width of 0, and the bar ends up with a width of 1.
  EXPECT_EQ(bar->pen.lopnWidth.x, 1);
  const QPointF at = f->View().ClientToDocPoint(QPointF(50, 150));
  // The remembered position is the click's document x, and the remembered length is the length
  // chosen in the sheet.
  EXPECT_EQ(host.groups.micrometer.lastX, int(at.x()));
  EXPECT_EQ(host.groups.micrometer.length, 40.0);
  doc.m_bCloseSilently = true;
}

TEST_F(ViewAnnotateTest, ADialogOverTheProgramLeavesTheViewActive) {
  auto f = Open(100, 80, {100, 80});
  struct Case {
    Qt::FocusReason reason;
    bool stillActive;
  } cases[] = {{Qt::ActiveWindowFocusReason, true}, {Qt::PopupFocusReason, true}, {Qt::MouseFocusReason, false},
               {Qt::TabFocusReason, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.reason));
    // The view is reactivated before every case, so each reason is judged from the same starting
    // state.
    f->View().OnActivateView(true);
    QFocusEvent out(QEvent::FocusOut, c.reason);
    QApplication::sendEvent(&f->View(), &out);
    EXPECT_EQ(f->View().ViewActive(), c.stillActive);
  }
  f->Doc().m_bCloseSilently = true;
}

TEST_F(ViewAnnotateTest, ClosingWithAYesToTheBurnQuestionBurnsThem) {
  auto f = Open(100, 80, {100, 80});
  CTeskDoc& doc = f->Doc();
  AddRect(doc, RECT{10, -10, 50, -40}, RGB(255, 0, 255));
  const std::vector<uint8_t> before = Picture(*doc.History());
  // The first answer, yes, is taken as the burn question's reply, as the checks below show. The
  // second, no, is queued for the next question the host is asked.
  host.answers = {IDocumentHost::kYes, IDocumentHost::kNo};
  EXPECT_TRUE(f->View().ConfirmClose());
  EXPECT_TRUE(doc.Annotations().empty());
  EXPECT_NE(Picture(*doc.History()), before);
  // The burn leaves an undo step behind it.
  EXPECT_TRUE(doc.CanUndo());
}

}  // namespace
}  // namespace tesk
