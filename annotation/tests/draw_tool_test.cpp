// The drawing tools driven through a fake view and document, as the mouse would.
#include "annotation/draw_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tesk {
namespace {

// Declared ahead because the document keeps a pointer back to its view, and RemoveObject needs the
// complete view type for its body.
struct FakeToolView;

// Objects are kept in the order they were added, so later objects lie on top of earlier ones.
struct FakeToolDoc : ToolDocument {
  std::vector<std::unique_ptr<CDrawObj>> objects;
  FakeToolView* view = nullptr;
  // The back-pointer is set before ownership moves into the vector. The returned raw pointer stays
  // valid when the vector grows, because only the unique_ptr moves, not the object.
  CDrawObj* AddObject(std::unique_ptr<CDrawObj> o) override {
    o->document = this;
    objects.push_back(std::move(o));
    return objects.back().get();
  }
  void SetModifiedFlag() override {}
  void UpdateAllViews(const CDrawObj*) override {}
  CDrawObj* ObjectAt(POINT p) override {
    // A one-pixel rectangle in image coordinates, where y falls going down: a point at y = -10
    // gives top -10 and bottom -11.
    const RECT at{p.x, p.y, p.x + 1, p.y - 1};
    // Scans from the back so the topmost object, the one added last, wins a hit.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
      if ((*it)->Intersects(at)) return it->get();
    return nullptr;
  }
  // Defined after FakeToolView because it has to call the view's Deselect.
  std::unique_ptr<CDrawObj> RemoveObject(CDrawObj* obj) override;
};

// Client coordinates are image coordinates with y flipped.
struct FakeToolView : ToolView {
  FakeToolDoc doc;
  // Non-owning pointers into doc.objects. RemoveObject deselects first, so no pointer is left here
  // for an object that has been removed.
  std::vector<CDrawObj*> selection;
  ANNOTATIONDEFAULTS defaults;
  // Lets each test check that a tool let go of the mouse by the end of its gesture.
  bool capture = false;
  // Counts focus-rectangle draws. A rubber band is erased by drawing it again, so an even count
  // means nothing was left on screen.
  int focusRects = 0;
  FakeToolView() {
    // Links the document back to this view so RemoveObject can drop removed objects from the
    // selection.
    doc.view = this;
    defaults.noFill = 0;
  }
  // Negating y converts both ways: client (10, 10) is document (10, -10) and back again.
  POINT ClientToDocPoint(POINT c) const override { return {c.x, -c.y}; }
  POINT DocToClientPoint(POINT d) const override { return {d.x, -d.y}; }
  void InvalidateAll() override {}
  ToolDocument& Document() override { return doc; }
  const std::vector<CDrawObj*>& Selection() const override { return selection; }
  // Without add, the selection is replaced. An object already selected is never added twice, and a
  // null object with add false just clears.
  void Select(CDrawObj* obj, bool add) override {
    if (!add) selection.clear();
    if (obj && !IsSelected(obj)) selection.push_back(obj);
  }
  // The band's top and bottom are negated into image coordinates: client (5,5)-(40,40) becomes
  // {5,-5,40,-40}. Only objects wholly inside it are added.
  void SelectWithinRect(const RECT& client, bool add) override {
    if (!add) selection.clear();
    const RECT img{client.left, -client.top, client.right, -client.bottom};
    for (auto& o : doc.objects)
      if (o->IsInside(img) && !IsSelected(o.get())) selection.push_back(o.get());
  }
  void Deselect(CDrawObj* obj) override { std::erase(selection, obj); }
  // Each selected object clones itself into the document with the current defaults. Nothing here
  // changes the selection, so the originals stay selected.
  void CloneSelection() override {
    for (CDrawObj* o : selection) o->CloneInto(doc, defaults);
  }
  bool IsSelected(const CDrawObj* obj) const override {
    return std::find(selection.begin(), selection.end(), obj) != selection.end();
  }
  void InvalidateClientRect(const RECT&) override {}
  void SetCapture() override { capture = true; }
  void ReleaseCapture() override { capture = false; }
  bool HasCapture() const override { return capture; }
  void SetCursor(ToolCursor, HandleCursor) override {}
  void DrawFocusRect(const RECT&) override { ++focusRects; }
  const ANNOTATIONDEFAULTS& Defaults() const override { return defaults; }
  bool HasImage() const override { return hasImage; }
  bool hasImage = true;
  // Drives both RunTextSheet and RunScaleBarDialog. False acts as Cancel in either one.
  bool sheetOk = true;
  std::vector<std::string> sheetLines;
  int sheetFrame = 0;
  // The canned lines and frame go into the object even when the sheet then reports Cancel.
  bool RunTextSheet(CDrawText& t) override {
    for (const auto& l : sheetLines) t.AddLine(l);
    t.SetFrameShape(sheetFrame);
    return sheetOk;
  }
  // With the unit "mm", a 100 mm bar comes out 200 pixels long.
  double unitsPerPixel = 0.5;
  void ScaleBarCalibration(double& upp, std::string& unit) const override {
    upp = unitsPerPixel;
    unit = "mm";
  }
  ScaleBarChoice scaleBar;
  // Replaced by a test to play the user's choices into scaleBar. The default changes nothing.
  std::function<void(ScaleBarChoice&)> dialog = [](ScaleBarChoice&) {};
  int dialogRuns = 0;
  // Returns a reference, so whatever the tool writes, such as a corrected width, stays here for
  // the test to check.
  ScaleBarChoice& ScaleBarDialogValues() override { return scaleBar; }
  std::vector<CDrawObj*> opened, edited;
  void OpenObject(CDrawObj& o) override { opened.push_back(&o); }
  void EditObjectProperties(CDrawObj& o) override { edited.push_back(&o); }
  // Counted so a test can show that the dialog never opened.
  bool RunScaleBarDialog() override {
    ++dialogRuns;
    dialog(scaleBar);
    return sheetOk;
  }
};

std::unique_ptr<CDrawObj> FakeToolDoc::RemoveObject(CDrawObj* obj) {
  // Deselects even when the object is not found, and then returns null.
  view->Deselect(obj);
  for (auto it = objects.begin(); it != objects.end(); ++it)
    if (it->get() == obj) {
      // Ownership is moved out before erase, because erase destroys the element it removes.
      auto owned = std::move(*it);
      objects.erase(it);
      return owned;
    }
  return nullptr;
}

// Each event goes to whichever tool tools.currentKind names at that moment. A tool that switches
// back to select mid-gesture hands the later events to the select tool.
struct Mouse {
  CDrawTools& tools;
  FakeToolView& view;
  CDrawTool& Tool() { return *tools.FindTool(tools.currentKind); }
  // A button-down always carries MK_LBUTTON, whatever flags are passed.
  void Down(POINT p, uint32_t flags = 0) { Tool().OnLButtonDown(view, flags | MK_LBUTTON, p); }
  // A held-button drag by default. Pass 0 for a hover move.
  void Move(POINT p, uint32_t flags = MK_LBUTTON) { Tool().OnMouseMove(view, flags, p); }
  void Up(POINT p, uint32_t flags = 0) { Tool().OnLButtonUp(view, flags, p); }
  void DblClk(POINT p, uint32_t flags = 0) { Tool().OnLButtonDblClk(view, flags, p); }
  // Down, a move to the integer midpoint, a move to the end, then up. A drag from (10,10) to
  // (50,30) passes through (30,20).
  void Drag(POINT a, POINT b, uint32_t flags = 0) {
    Down(a, flags);
    Move(POINT{(a.x + b.x) / 2, (a.y + b.y) / 2}, flags | MK_LBUTTON);
    Move(b, flags | MK_LBUTTON);
    Up(b, flags);
  }
};

// Client (10,10) is document (10,-10), inside the existing rectangle. A click with no drag makes
// no rectangle: the click selects what lies under it, and the tool falls back to select.
TEST(RectTool, ClickWithoutDragLeavesNoObjectAndSelectsWhatIsThere) {
  CDrawTools tools;
  FakeToolView view;
  Mouse m{tools, view};
  auto* existing = view.doc.AddObject(std::make_unique<CDrawRect>(RECT{0, 0, 20, -20}, view.defaults));
  tools.currentKind = kToolRect;
  m.Down({10, 10});
  m.Up({10, 10});
  EXPECT_EQ(view.doc.objects.size(), 1u);
  EXPECT_EQ(view.selection, std::vector<CDrawObj*>{existing});
  EXPECT_EQ(tools.currentKind, kToolSelect);
  EXPECT_FALSE(view.capture);
}

// The drag runs from document (10,-10) to (50,-30). The arrow's left and top hold the end point,
// where the head goes.
TEST(RectTool, ArrowDragPutsTheStartPointWhereTheDragEnds) {
  CDrawTools tools;
  FakeToolView view;
  Mouse m{tools, view};
  tools.currentKind = kToolArrow;
  m.Drag({10, 10}, {50, 30});
  ASSERT_EQ(view.doc.objects.size(), 1u);
  auto& a = static_cast<CDrawRect&>(*view.doc.objects[0]);
  EXPECT_EQ(a.shape, kArrow);
  EXPECT_EQ(a.position, (RECT{50, -30, 10, -10}));
  EXPECT_EQ(tools.currentKind, kToolArrow);  // a drag keeps the tool
}

// The drag moves by client (30,5), which is document (30,-5), so {0,0,20,-20} becomes
// {30,-5,50,-25}. The copy stays where the object was, at index 1, and is not selected.
TEST(SelectTool, ControlDragLeavesAnUnselectedCopyBehind) {
  CDrawTools tools;
  FakeToolView view;
  Mouse m{tools, view};
  auto* obj = view.doc.AddObject(std::make_unique<CDrawRect>(RECT{0, 0, 20, -20}, view.defaults));
  view.Select(obj, false);
  m.Drag({10, 10}, {40, 15}, MK_CONTROL);
  ASSERT_EQ(view.doc.objects.size(), 2u);
  EXPECT_EQ(obj->position, (RECT{30, -5, 50, -25}));
  EXPECT_EQ(view.doc.objects[1]->position, (RECT{0, 0, 20, -20}));
  EXPECT_EQ(view.selection, std::vector<CDrawObj*>{obj});
}

// Client (20,20) is document (20,-20), the rectangle's bottom-right corner. Dragging it to
// document (35,-28) moves only the right and bottom edges.
TEST(SelectTool, DraggingAHandleResizesTheOneSelectedObject) {
  CDrawTools tools;
  FakeToolView view;
  Mouse m{tools, view};
  auto* obj = view.doc.AddObject(std::make_unique<CDrawRect>(RECT{0, 0, 20, -20}, view.defaults));
  view.Select(obj, false);
  m.Drag({20, 20}, {35, 28});  // handle 5
  EXPECT_EQ(obj->position, (RECT{0, 0, 35, -28}));
}

// The band becomes {5,-5,40,-40}. The first rectangle fits inside it, but the second reaches x =
// 60 and so is left out.
TEST(SelectTool, RubberBandSelectsWhatLiesWhollyInside) {
  CDrawTools tools;
  FakeToolView view;
  Mouse m{tools, view};
  auto* in = view.doc.AddObject(std::make_unique<CDrawRect>(RECT{10, -10, 20, -20}, view.defaults));
  view.doc.AddObject(std::make_unique<CDrawRect>(RECT{25, -10, 60, -20}, view.defaults));
  m.Drag({5, 5}, {40, 40});
  EXPECT_EQ(view.selection, std::vector<CDrawObj*>{in});
  EXPECT_EQ(view.focusRects % 2, 0);  // every band drawn was erased
}

TEST(PolyTool, DoubleClickFinishesWithoutTheRubberPoint) {
  CDrawTools tools;
  FakeToolView view;
  Mouse m{tools, view};
  tools.currentKind = kToolPoly;
  // Each vertex is a hover move with no button, then a click, as a user clicking out a polygon
  // would do.
  for (POINT p : {POINT{10, 10}, POINT{50, 10}, POINT{30, 40}}) {
    m.Move(p, 0);
    m.Down(p);
    m.Up(p);
  }
  m.Down({30, 40});  // the double click's own button-down comes first
  m.DblClk({30, 40});
  ASSERT_EQ(view.doc.objects.size(), 1u);
  auto& poly = static_cast<CDrawPoly&>(*view.doc.objects[0]);
  EXPECT_EQ(poly.points(), (std::vector<POINT>{{10, -10}, {50, -10}, {30, -40}}));
  EXPECT_EQ(tools.currentKind, kToolSelect);
  EXPECT_FALSE(view.capture);
}

// Cancel in the middle of a polygon keeps the object with what is drawn so far and clears the
// tool's working pointer.
TEST(PolyTool, CancelKeepsThePointsDrawnSoFar) {
  CDrawTools tools;
  FakeToolView view;
  Mouse m{tools, view};
  tools.currentKind = kToolPoly;
  m.Down({10, 10});
  m.Move({20, 20}, 0);
  m.Down({20, 20});
  tools.FindTool(kToolPoly)->OnCancel();
  EXPECT_EQ(tools.currentKind, kToolSelect);
  ASSERT_EQ(view.doc.objects.size(), 1u);
  EXPECT_GE(static_cast<CDrawPoly&>(*view.doc.objects[0]).pointCount(), 2);
  EXPECT_EQ(static_cast<CPolyTool*>(tools.FindTool(kToolPoly))->drawObj, nullptr);
}

// A second button-down on the starting point, with nothing drawn in between, takes the object out
// of both the document and the selection.
TEST(PolyTool, ClickingTheFirstPointAtOnceRemovesThePolygonEverywhere) {
  CDrawTools tools;
  FakeToolView view;
  Mouse m{tools, view};
  tools.currentKind = kToolPoly;
  m.Down({10, 10});
  m.Up({10, 10});
  m.Down({10, 10});
  EXPECT_TRUE(view.doc.objects.empty());
  EXPECT_TRUE(view.selection.empty());
  EXPECT_EQ(tools.currentKind, kToolSelect);
}

// The button-down leaves two points, and each of the five held moves adds one more. The last point
// is (15,12) flipped into (15,-12).
TEST(PolyTool, FreehandDragAppendsEveryPoint) {
  CDrawTools tools;
  FakeToolView view;
  Mouse m{tools, view};
  tools.currentKind = kToolPoly;
  m.Down({10, 10});
  for (int x = 11; x <= 15; ++x) m.Move({x, 12});
  auto& poly = static_cast<CDrawPoly&>(*view.doc.objects[0]);
  EXPECT_EQ(poly.pointCount(), 2 + 5);
  EXPECT_EQ(poly.points().back(), (POINT{15, -12}));
}

// The click at client (20,30) is document (20,-30). The text's bottom edge ends up 5 below that,
// at -35, with its top above -30.
TEST(TextTool, OkPlacesTheTextSelectedAndReturnsToSelect) {
  CDrawTools tools;
  FakeToolView view;
  Mouse m{tools, view};
  tools.currentKind = kToolText;
  view.sheetLines = {"first", "second"};
  view.sheetFrame = 3;  // None
  m.Down({20, 30});
  ASSERT_EQ(view.doc.objects.size(), 1u);
  auto& t = static_cast<CDrawText&>(*view.doc.objects[0]);
  EXPECT_EQ(t.lines.size(), 2u);
  EXPECT_EQ(t.shape, 3);
  EXPECT_EQ(t.position.left, 20);
  EXPECT_EQ(t.position.bottom, -35);  // grown upward from the bottom edge
  EXPECT_GT(t.position.top, -30);
  EXPECT_EQ(view.selection, std::vector<CDrawObj*>{&t});
  EXPECT_EQ(tools.currentKind, kToolSelect);
}

TEST(TextTool, CancelLeavesNothing) {
  CDrawTools tools;
  FakeToolView view;
  Mouse m{tools, view};
  tools.currentKind = kToolText;
  view.sheetOk = false;
  m.Down({20, 30});
  m.Up({20, 30});
  EXPECT_TRUE(view.doc.objects.empty());
}

// The dialog's last position (40,-60) becomes the bar's left edge and a bottom 5 lower at -65. A
// width of 0 is raised to 1 in the bar's pen and in the dialog's stored values.
TEST(MicrometerTool, PlacesACalibratedBarAtTheDialogsPosition) {
  CDrawTools tools;
  FakeToolView view;
  Mouse m{tools, view};
  tools.currentKind = kToolMicrometer;
  view.dialog = [](ScaleBarChoice& c) {
    c.current = POINT{40, -60};  // "Use Last Position"
    c.lineWidth = 0;
    c.length = 100;
  };
  m.Down({10, 10});
  EXPECT_FALSE(view.capture);
  ASSERT_EQ(view.doc.objects.size(), 1u);
  auto& bar = static_cast<CDrawMicrometer&>(*view.doc.objects[0]);
  EXPECT_EQ(bar.position.left, 40);
  EXPECT_EQ(bar.position.bottom, -65);
  EXPECT_EQ(bar.barLength, 200);  // 100 mm at 0.5 mm per pixel
  EXPECT_EQ(bar.unit, "mm");
  EXPECT_EQ(bar.pen.lopnWidth.x, 1);
  EXPECT_EQ(view.scaleBar.lineWidth, 1);  // the dialog keeps the corrected width
  EXPECT_EQ(tools.currentKind, kToolSelect);
}

// With no still image, the tool returns before opening the dialog or taking the mouse.
TEST(MicrometerTool, DoesNothingOnLiveVideo) {
  CDrawTools tools;
  FakeToolView view;
  Mouse m{tools, view};
  tools.currentKind = kToolMicrometer;
  view.hasImage = false;
  m.Down({10, 10});
  EXPECT_EQ(view.dialogRuns, 0);
  EXPECT_TRUE(view.doc.objects.empty());
  EXPECT_FALSE(view.capture);
}

// Client (10,10) hits a and client (40,10) hits b, at document (40,-10) inside {30,0,50,-20}. Open
// and edit properties act only while exactly one object is selected. A shift double click
// deselects the object under the cursor.
TEST(SelectTool, DoubleClickOpensTheOneSelectedObjectShiftDeselects) {
  CDrawTools tools;
  FakeToolView view;
  Mouse m{tools, view};
  auto* a = view.doc.AddObject(std::make_unique<CDrawRect>(RECT{0, 0, 20, -20}, view.defaults));
  auto* b = view.doc.AddObject(std::make_unique<CDrawRect>(RECT{30, 0, 50, -20}, view.defaults));
  m.Down({10, 10});
  m.Up({10, 10});
  m.DblClk({10, 10});
  EXPECT_EQ(view.opened, std::vector<CDrawObj*>{a});
  tools.select().OnEditProperties(view);
  EXPECT_EQ(view.edited, std::vector<CDrawObj*>{a});
  m.Down({40, 10}, MK_SHIFT);
  m.Up({40, 10}, MK_SHIFT);
  ASSERT_EQ(view.selection.size(), 2u);
  m.DblClk({40, 10});  // two selected: nothing opens
  EXPECT_EQ(view.opened.size(), 1u);
  tools.select().OnEditProperties(view);
  EXPECT_EQ(view.edited.size(), 1u);
  m.DblClk({40, 10}, MK_SHIFT);
  EXPECT_EQ(view.selection, std::vector<CDrawObj*>{a});
  (void)b;
}

}  // namespace
}  // namespace tesk
