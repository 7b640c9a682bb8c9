// Annotation objects drawn into a bitmap of the image's own size, their hit tests, handles,
// moves and clones.
#include "annotation/draw_obj.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <set>
#include <utility>

#include "annotation/dashed_line.h"
#include "render_object.h"

namespace tesk {
namespace {

using Pixel = std::pair<int, int>;  // column, row

// Unfilled and without a start arrow; every other field keeps its default.
ANNOTATIONDEFAULTS Plain() {
  ANNOTATIONDEFAULTS d;
  d.noFill = 1;
  d.startArrowType = 0;
  return d;
}

// Collects every pixel that is not pure white.
[[maybe_unused]] std::set<Pixel> Inked(const QImage& img) {
  std::set<Pixel> s;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != qRgb(255, 255, 255)) s.insert({x, y});
  return s;
}

// Both corners are inclusive; with outlineOnly only the border ring is kept.
std::set<Pixel> Box(int x0, int y0, int x1, int y1, bool outlineOnly) {
  std::set<Pixel> s;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (!outlineOnly || x == x0 || x == x1 || y == y0 || y == y1) s.insert({x, y});
  return s;
}

// One image row as text, '.' for white and '#' for anything else.
std::string Row(const QImage& img, int y) {
  std::string row;
  for (int x = 0; x < img.width(); ++x) row += img.pixel(x, y) == qRgb(255, 255, 255) ? '.' : '#';
  return row;
}

// A document and view that record what the objects ask of them.
struct FakeDoc : AnnotationDocument {
  std::vector<std::unique_ptr<CDrawObj>> objects;
  int modified = 0, updates = 0;
  // The back-pointer is set before the object is stored; the vector owns it and the returned
  // pointer stays valid while the vector holds it.
  CDrawObj* AddObject(std::unique_ptr<CDrawObj> o) override {
    o->document = this;
    objects.push_back(std::move(o));
    return objects.back().get();
  }
  void SetModifiedFlag() override { ++modified; }
  void UpdateAllViews(const CDrawObj*) override { ++updates; }
};

// Client = image scaled by zoom with y flipped.
struct FakeView : AnnotationView {
  int zoom = 1;
  int invalidations = 0;
  // Integer division truncates toward zero, so with zoom 3 the client points 40 and 41 both map to
  // image 13.
  POINT ClientToDocPoint(POINT c) const override { return {c.x / zoom, -c.y / zoom}; }
  POINT DocToClientPoint(POINT d) const override { return {d.x * zoom, -d.y * zoom}; }
  void InvalidateAll() override { ++invalidations; }
};

TEST(DrawRect, OnePixelRectangleOutlineCoversExactlyItsEdges) {
  // A one-pixel outline inks columns and rows 2 through 22, both ends included.
  CDrawRect r(RECT{2, -2, 22, -22}, Plain());
  EXPECT_EQ(Inked(Render(r, 26, 26)), Box(2, 2, 22, 22, true));
}

TEST(DrawRect, FillWithoutPenCoversPositionWithoutRightAndBottomEdge) {
  ANNOTATIONDEFAULTS d;
  d.lineWidth = 0;
  d.fillColour = RGB(10, 20, 30);
  // With width 0 the fill stops one short on the right and bottom (2 to 21), even though the
  // corners are given in reverse order.
  CDrawRect r(RECT{22, -22, 2, -2}, d);  // drawn backwards: not normalised
  const QImage img = Render(r, 26, 26);
  EXPECT_EQ(Inked(img), Box(2, 2, 21, 21, false));
  EXPECT_EQ(img.pixel(5, 5), qRgb(10, 20, 30));
  // A line width of 0 also turns the pen off and leaves its width at 0.
  EXPECT_FALSE(r.penOn);
  EXPECT_EQ(r.pen.lopnWidth.x, 0);
}

TEST(DrawRect, ThickSquareEndedRectangleOverhangsHalfThePen) {
  auto d = Plain();
  d.lineWidth = 3;
  // Width 3 spreads one pixel to each side of the edges 5 and 15, giving a ring from 4 to 16
  // around a hole from 7 to 13.
  CDrawRect r(RECT{5, -5, 15, -15}, d);
  // Outline centred on the edges, the corners filled by the overhang of 1.
  const QImage img = Render(r, 22, 22);
  EXPECT_EQ(Inked(img), [] {
    auto outer = Box(4, 4, 16, 16, false);
    for (const Pixel& p : Box(7, 7, 13, 13, false)) outer.erase(p);
    return outer;
  }());
}

TEST(DashPattern, Table) {
  struct Case {
    int style;
    bool round;
    std::vector<int32_t> want;
  } cases[] = {
      {0, false, {}},
      {1, false, {12, 4}},
      {2, false, {4, 4}},
      {3, false, {12, 4, 4, 4}},
      {5, false, {12, 4, 4, 4, 4, 4, 4, 4}},
      {6, false, {12, 8}},
      {7, true, {1, 16}},
      {1, true, {8, 8}},
      {9, false, {12, 8, 4, 8, 4, 8}},
      {42, false, {12, 8, 4, 8, 4, 8, 4, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " round " << c.round);
    DashPattern p{};
    // Only the first n entries are compared, n being the count MakeDashPattern returns; style 0
    // gives none, so the line is solid.
    const int n = MakeDashPattern(p, c.round, 4, c.style);
    EXPECT_EQ(std::vector<int32_t>(p.begin(), p.begin() + n), c.want);
  }
}

QImage DashedRow(const std::vector<std::pair<int, int>>& stops) {
  QImage img(30, 1, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setWorldTransform(ImageToDevice());
  p.setPen(QPen(Qt::black, 1));
  CDashedLine dl(p);
  DashPattern pat{3, 2};
  // Pattern of two entries: 3 pixels inked, then 2 blank.
  dl.SetPattern(pat, 2);
  dl.MoveTo(stops[0].first, stops[0].second);
  for (size_t i = 1; i < stops.size(); ++i) dl.LineTo(stops[i].first, stops[i].second);
  return img;
}

TEST(DashedLine, PatternCarriesAcrossSegments) {
  // In the second case the segments break at 4, inside a gap, and at 11, inside a dash, yet the
  // row matches the single segment, so the dash phase carries over from one LineTo to the next;
  // pixel 29 stays white in both cases.
  const std::string golden = "###..###..###..###..###..###..";
  EXPECT_EQ(Row(DashedRow({{0, 0}, {29, 0}}), 0), golden.substr(0, 29) + ".");
  EXPECT_EQ(Row(DashedRow({{0, 0}, {4, 0}, {11, 0}, {29, 0}}), 0), golden.substr(0, 29) + ".");
}

TEST(DrawRect, LineOfWidthZeroDrawsNothingAndKeepsItsWidth) {
  CDrawRect l(RECT{2, -2, 20, -10}, Plain());
  l.shape = kLine;
  // Turning the pen off draws nothing; turning it back on draws again, so the width was not lost.
  l.penOn = 0;
  EXPECT_TRUE(Inked(Render(l)).empty());
  l.penOn = 1;
  EXPECT_FALSE(Inked(Render(l)).empty());
}

TEST(DrawRect, VerticalLineStaysStraight) {
  auto d = Plain();
  d.lineWidth = 1;
  CDrawRect l(RECT{5, -2, 5, -12}, d);
  l.shape = kLine;
  std::set<Pixel> want;
  // Rows 2 through 10 of column 5 only, although the end is at y = -12.
  for (int y = 2; y <= 10; ++y) want.insert({5, y});  // the lower end pulled in by one
  EXPECT_EQ(Inked(Render(l, 12, 14)), want);
}

TEST(Arrow, HeadVertices) {
  // Type 0 gives no points and type 5 only two; the other types give three or four vertices built
  // from tip, base and e.
  const POINT tip{0, 0}, base{10, 0}, e{20, 0};  // p = (10, 0), q = (0, -10)
  struct Case {
    int type;
    std::vector<POINT> want;
  } cases[] = {
      {0, {}},
      {1, {{0, 0}, {10, -10}, {10, 10}}},
      {2, {{10, -10}, {0, 0}, {10, 10}, {10, 0}}},
      {3, {{0, 0}, {20, -10}, {10, 0}, {20, 10}}},
      {4, {{0, 0}, {5, -5}, {10, 0}, {5, 5}}},
      {5, {{5, 0}, {6, 6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(CDrawRect::ArrowHeadPoints(c.type, tip, base, e), c.want);
  }
}

TEST(Arrow, VectorsAndShortenedShaft) {
  ANNOTATIONDEFAULTS d = Plain();
  d.lineWidth = 1;
  d.startArrowType = 1;
  d.startArrowSize = 5;
  CDrawRect a(RECT{0, 0, 30, -40}, d);  // len 50
  a.shape = kArrow;
  // The line runs from (0, 0) to (30, -40), 50 long.
  const auto g = a.Arrow();
  EXPECT_EQ(g.eStart, (POINT{-6, 8}));  // (dx, dy) * 2 * 5 / 50
  // Pulled in by the pen (the larger end by w / 2 = 0, the smaller by (w + 1) / 2 = 1), then
  // the start by the arrow vector.
  EXPECT_EQ(g.shaftStart, (POINT{1 + 6, 0 - 8}));
  EXPECT_EQ(g.shaftEnd, (POINT{30, -39}));  // no head at the end
}

// A zero-length arrow must give zero vectors rather than divide by its length, and drawing it must
// still complete.
TEST(Arrow, ZeroLengthHasZeroVectorsAndDraws) {
  ANNOTATIONDEFAULTS d;
  CDrawRect a(RECT{10, -10, 10, -10}, d);
  a.shape = kArrow;
  a.endArrowType = 3;
  const auto g = a.Arrow();
  EXPECT_EQ(g.eStart, (POINT{0, 0}));
  EXPECT_EQ(g.eEnd, (POINT{0, 0}));
  Render(a);
}

TEST(Arrow, FilledHeadInFillColourOutlinedInLineColour) {
  ANNOTATIONDEFAULTS d;
  d.lineWidth = 1;
  d.lineColour = RGB(0, 0, 255);
  d.fillColour = RGB(255, 0, 0);
  d.startArrowType = 1;
  d.startArrowSize = 8;
  CDrawRect a(RECT{2, -20, 38, -20}, d);  // horizontal, head at the left
  a.shape = kArrow;
  // A start head of size 8 on a line from x 2 to 38 at row 20.
  const QImage img = Render(a);
  EXPECT_EQ(img.pixel(2, 20), qRgb(0, 0, 255));     // tip
  EXPECT_EQ(img.pixel(12, 20), qRgb(255, 0, 0));    // inside the head
  EXPECT_EQ(img.pixel(30, 20), qRgb(0, 0, 255));    // shaft
  // Six rows above the shaft, beside the narrow part of the head, stays white.
  EXPECT_EQ(img.pixel(12, 14), qRgb(255, 255, 255));  // beside the head's narrow part
}

TEST(Intersects, Table) {
  ANNOTATIONDEFAULTS d;
  d.lineWidth = 1;
  auto make = [&](int shape, RECT pos) {
    auto o = std::make_unique<CDrawRect>(pos, d);
    o->shape = shape;
    return o;
  };
  // A 1 x 1 probe whose top-left is (x, y); y grows upward, so its bottom is y - 1.
  auto at = [](int x, int y) { return RECT{x, y, x + 1, y - 1}; };
  CDrawPoly star(RECT{}, d);  // a pentagram: its middle is outside by the alternate rule
  // Five points of a pentagram; the alternate rule leaves its centre (50, -50) outside and the tip
  // region near (50, -10) inside.
  for (POINT p : {POINT{50, 0}, POINT{79, -90}, POINT{2, -35}, POINT{98, -35}, POINT{21, -90}}) star.AppendPoint(p, nullptr);
  struct Case {
    const char* what;
    std::unique_ptr<CDrawObj> obj;
    RECT probe;
    bool want;
  };
  std::vector<Case> cases;
  cases.push_back({"rectangle inside", make(kRectangle, {0, 0, 20, -20}), at(10, -10), true});
  cases.push_back({"rectangle outside", make(kRectangle, {0, 0, 20, -20}), at(25, -10), false});
  cases.push_back({"ellipse corner", make(kEllipse, {0, 0, 20, -20}), at(1, -1), false});
  cases.push_back({"ellipse centre", make(kEllipse, {0, 0, 20, -20}), at(10, -10), true});
  cases.push_back({"round rectangle corner", make(kRoundRectangle, {0, 0, 40, -40}), at(1, -1), false});
  cases.push_back({"round rectangle edge", make(kRoundRectangle, {0, 0, 40, -40}), at(20, -1), true});
  cases.push_back({"horizontal line in band", make(kLine, {0, -10, 40, -10}), at(20, -14), true});
  cases.push_back({"horizontal line off band", make(kLine, {0, -10, 40, -10}), at(20, -18), false});
  // Where the line misses at 8 pixels off, the arrow with the same ends still hits.
  cases.push_back({"horizontal arrow in band", make(kArrow, {0, -10, 40, -10}), at(20, -18), true});
  cases.push_back({"diagonal line on it", make(kLine, {0, 0, 30, -30}), at(15, -15), true});
  cases.push_back({"diagonal line off it", make(kLine, {0, 0, 30, -30}), at(25, -5), false});
  cases.push_back({"zero-length arrow", make(kArrow, {5, -5, 5, -5}), at(5, -5), true});
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.obj->Intersects(c.probe), c.want);
  }
  EXPECT_FALSE(star.Intersects(at(50, -50)));
  EXPECT_TRUE(star.Intersects(at(50, -10)));
}

TEST(Handles, RectangleLineAndRoundRectangle) {
  ANNOTATIONDEFAULTS d;
  CDrawRect r(RECT{0, 0, 11, -21}, d);
  const std::vector<POINT> want{{0, 0}, {5, 0}, {11, 0}, {11, -10}, {11, -21}, {5, -21}, {0, -21}, {0, -10}};
  ASSERT_EQ(r.GetHandleCount(), 8);
  // Handles run clockwise from the top-left corner; the middle ones truncate toward zero, so 11 /
  // 2 = 5 and -21 / 2 = -10.
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(r.GetHandle(n), want[size_t(n - 1)]) << n;
  const HandleCursor cursors[] = {HandleCursor::SizeNWSE, HandleCursor::SizeNS, HandleCursor::SizeNESW,
                                  HandleCursor::SizeWE,   HandleCursor::SizeNWSE, HandleCursor::SizeNS,
                                  HandleCursor::SizeNESW, HandleCursor::SizeWE};
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(r.GetHandleCursor(n), cursors[n - 1]) << n;
  r.shape = kLine;
  EXPECT_EQ(r.GetHandleCount(), 2);
  EXPECT_EQ(r.GetHandle(2), (POINT{11, -21}));
  r.shape = kRoundRectangle;
  r.position = RECT{0, -40, 40, 0};
  EXPECT_EQ(r.GetHandleCount(), 9);
  // The ninth, roundness handle only exists for round rectangles.
  EXPECT_EQ(r.GetHandle(9), (POINT{32, -8}));
  EXPECT_EQ(r.GetHandleCursor(9), HandleCursor::SizeAll);
}

TEST(Handles, MovesEachEdge) {
  ANNOTATIONDEFAULTS d;
  const RECT start{0, 0, 10, -10};
  const POINT to{3, -4};
  // Corner handles move two edges to (3, -4), middle handles one; handle 2, for example, moves
  // only the top.
  const RECT want[] = {{3, -4, 10, -10}, {0, -4, 10, -10}, {0, -4, 3, -10}, {0, 0, 3, -10},
                       {0, 0, 3, -4},    {0, 0, 10, -4},   {3, 0, 10, -4},  {3, 0, 10, -10}};
  for (int n = 1; n <= 8; ++n) {
    CDrawRect r(start, d);
    r.MoveHandleTo(n, to, nullptr);
    EXPECT_EQ(r.position, want[n - 1]) << n;
  }
}

TEST(Handles, CornerHandleClampsAndSurvivesTinyBoxes) {
  ANNOTATIONDEFAULTS d;
  CDrawRect r(RECT{0, -40, 40, 0}, d);
  r.shape = kRoundRectangle;
  r.MoveHandleTo(9, POINT{100, 100}, nullptr);  // clamped to right - 1, bottom - 1
  EXPECT_EQ(r.roundness, (POINT{2, 2}));
  r.MoveHandleTo(9, POINT{-100, -100}, nullptr);  // clamped to the middle
  EXPECT_EQ(r.roundness, (POINT{40, 40}));
  // A box of zero size and one of 1 x 1 must still leave roundness.x between 0 and 2.
  for (RECT tiny : {RECT{5, -5, 5, -5}, RECT{5, -5, 6, -4}}) {
    r.position = tiny;
    r.MoveHandleTo(9, POINT{7, -3}, nullptr);
    EXPECT_GE(r.roundness.x, 0);
    EXPECT_LE(r.roundness.x, 2);
  }
}

TEST(HitTest, HandleBoxFollowsTheViewZoom) {
  ANNOTATIONDEFAULTS d;
  CDrawRect r(RECT{0, 0, 40, -40}, d);
  FakeView v;
  // Handle 5 is the bottom-right corner (40, -40); at zoom 1 its box reaches (42, -38) but not
  // column 43.
  EXPECT_EQ(r.HitTest(POINT{40, -40}, &v, true), 5);
  EXPECT_EQ(r.HitTest(POINT{42, -38}, &v, true), 5);
  EXPECT_EQ(r.HitTest(POINT{43, -40}, &v, true), 0);  // right edge of the box is outside
  EXPECT_EQ(r.HitTest(POINT{20, -20}, &v, true), 0);
  // The handle box stays the same size in client pixels, so at zoom 3 it covers fewer image pixels
  // and (42, -40) falls outside it.
  v.zoom = 3;  // three client pixels are one image pixel
  EXPECT_EQ(r.HitTest(POINT{41, -40}, &v, false), 0);
  EXPECT_EQ(r.HitTest(POINT{42, -40}, &v, true), 0);
  EXPECT_EQ(r.HitTest(POINT{40, -40}, &v, true), 5);
}

TEST(MoveTo, PolygonPointsFollowAndDocumentIsMarked) {
  FakeDoc doc;
  FakeView view;
  ANNOTATIONDEFAULTS d;
  auto* p = static_cast<CDrawPoly*>(doc.AddObject(std::make_unique<CDrawPoly>(RECT{}, d)));
  p->AppendPoint(POINT{0, 0}, &view);
  // The same point appended twice is stored once.
  p->AppendPoint(POINT{0, 0}, &view);  // the same point twice is stored once
  p->AppendPoint(POINT{10, -5}, &view);
  EXPECT_EQ(p->pointCount(), 2);
  EXPECT_EQ(p->position, (RECT{0, -5, 10, 0}));
  const int marks = doc.modified;
  // The position moves by left +3 and top +2, so (0, 0) becomes (3, 2) and (10, -5) becomes (13,
  // -3).
  p->MoveTo(RECT{3, -3, 13, 2}, &view);
  EXPECT_EQ(p->points(), (std::vector<POINT>{{3, 2}, {13, -3}}));
  EXPECT_GT(doc.modified, marks);
  const int after = doc.modified;
  // A move to the current position leaves the modified count unchanged.
  p->MoveTo(p->position, &view);  // no change: nothing happens
  EXPECT_EQ(doc.modified, after);
}

TEST(Clone, RectCopiesEverythingPolyTakesStyleFromDefaults) {
  FakeDoc doc;
  ANNOTATIONDEFAULTS d;
  CDrawRect r(RECT{1, -1, 9, -9}, d);
  r.shape = kArrow;
  r.lineStyle = 3;
  r.roundEnds = 1;
  r.roundness = POINT{4, 6};
  r.isMeasurementLabel = 1;
  // CloneInto adds the copy to the document, which sets its document pointer.
  auto* c = static_cast<CDrawRect*>(r.CloneInto(doc, d));
  EXPECT_EQ(doc.objects.size(), 1u);
  EXPECT_EQ(c->document, &doc);
  EXPECT_EQ(c->shape, kArrow);
  EXPECT_EQ(c->lineStyle, 3);
  EXPECT_EQ(c->roundEnds, 1);
  EXPECT_EQ(c->roundness, (POINT{4, 6}));
  // The measurement-label flag is not carried over to the copy.
  EXPECT_EQ(c->isMeasurementLabel, 0);
  CDrawPoly p(RECT{}, d);
  p.lineStyle = 4;
  p.AppendPoint(POINT{1, 1}, nullptr);
  auto pc = p.Clone(d);
  // The polygon copy takes its line style from the defaults (0), not from the source (4); its
  // points are copied.
  EXPECT_EQ(pc->lineStyle, 0);
  EXPECT_EQ(static_cast<CDrawPoly&>(*pc).points(), p.points());
}

TEST(DrawPoly, FilledTriangleUsesAlternateFill) {
  ANNOTATIONDEFAULTS d;
  d.lineWidth = 0;
  d.fillColour = RGB(0, 0, 0);
  CDrawPoly p(RECT{}, d);
  // Right triangle with its corner at (2, 2): (5, 5) lies inside, (25, 25) lies past the
  // hypotenuse.
  for (POINT q : {POINT{2, -2}, POINT{30, -2}, POINT{2, -30}}) p.AppendPoint(q, nullptr);
  const QImage img = Render(p);
  EXPECT_NE(img.pixel(5, 5), qRgb(255, 255, 255));
  EXPECT_EQ(img.pixel(25, 25), qRgb(255, 255, 255));
}

TEST(GrowToFit, GrowsUpwardAndNeverShrinks) {
  ANNOTATIONDEFAULTS d;
  d.lineWidth = 2;
  CDrawRect r(RECT{10, -10, 15, -15}, d);  // y up: top above bottom
  r.GrowToFit(20, 30);
  // With line width 2 the box grows to 24 wide and 34 high, 20 + 4 and 30 + 4; left 10 and bottom
  // -15 stay where they are.
  EXPECT_EQ(r.position, (RECT{10, 19, 34, -15}));
  // A smaller request leaves the box as it is.
  r.GrowToFit(1, 1);
  EXPECT_EQ(r.position, (RECT{10, 19, 34, -15}));
  CDrawRect flipped(RECT{15, -15, 10, -10}, d);  // left and bottom the larger
  flipped.GrowToFit(20, 30);
  // With the corners swapped, the smaller x (right 10) and the smaller y (top -15) stay fixed, and
  // the other two sides grow.
  EXPECT_EQ(flipped.position, (RECT{34, -15, 10, 19}));
}

TEST(DrawTracker, SelectedAndActiveDrawHandleSquaresNormalDrawsNothing) {
  ANNOTATIONDEFAULTS d;
  CDrawRect r(RECT{10, -10, 30, -30}, d);
  r.shape = kLine;  // two handles
  for (int state : {kTrackerNormal, kTrackerSelected, kTrackerActive}) {
    SCOPED_TRACE(state);
    QImage img(40, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      QPainter p(&img);
      p.setWorldTransform(ImageToDevice());
      r.DrawTracker(p, state);
    }
    if (state == kTrackerNormal) {
      EXPECT_TRUE(Inked(img).empty());
    } else {
      // Each line handle gets a 7 x 7 square centred on it, from 7 to 13 around (10, -10) and from
      // 27 to 33 around (30, -30); the handle pixels are inverted, so white turns black.
      auto want = Box(7, 7, 13, 13, false);
      want.merge(Box(27, 27, 33, 33, false));
      EXPECT_EQ(Inked(img), want);
      EXPECT_EQ(img.pixel(10, 10), qRgb(0, 0, 0));  // inverted
    }
  }
}

}  // namespace
}  // namespace tesk
