/*
 * Implements the annotation objects on top of one base. The base keeps the position, pen and fill,
 * numbers the handles of the box, hit-tests them, moves them, and reports every change through
 * Changed, which repaints one view or all views and marks the document modified. The rectangle
 * type draws boxes, rounded boxes, ellipses, lines, arrows and the scale bar, using dashed walks
 * and device-pixel lines. The polygon type keeps a point list whose bounding box is always written
 * back to its position. The text and scale-bar types add text laid out with a font and grow their
 * box to fit it.
 */
#include "annotation/draw_obj.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "annotation/dashed_line.h"
#include "annotation/device_draw.h"
#include "annotation/font_mapping.h"

namespace tesk {

namespace {

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

QRectF ToQRect(const RECT& r) {
  const RECT n = NormalizedRect(r);
  return QRectF(n.left, n.top, n.right - n.left, n.bottom - n.top);
}

// GDI-style overlap: an intersection with no area does not count.
bool Overlaps(const RECT& a, const RECT& b) {
  const RECT x = NormalizedRect(a), y = NormalizedRect(b);
  // The strict comparison rejects shared edges. {0,0,10,10} and {10,0,20,10} touch only along a
  // border and do not overlap.
  return std::max(x.left, y.left) < std::min(x.right, y.right) &&
         std::max(x.top, y.top) < std::min(x.bottom, y.bottom);
}

// Qt counts the rectangle as meeting the path when it touches the path's filled area. A rectangle
// lying wholly inside a shape therefore counts.
bool PathMeets(const QPainterPath& path, const RECT& r) { return path.intersects(ToQRect(r)); }

QPoint Q(POINT p) { return QPoint(p.x, p.y); }

// Pulls both ends of a segment toward each other by half the pen width on each axis. An axis
// on which the ends agree is left alone, so vertical and horizontal lines stay straight.
void PullIn(POINT& a, POINT& b, int32_t w) {
  // For w 3, with a.x at 0 and b.x at 10, b.x moves to 9 and a.x to 2; the odd pixel comes off the
  // start. Ends moving toward each other keep the stroke inside the two points.
  auto axis = [&](int32_t& s, int32_t& e) {
    if (s > e) {
      s -= w / 2;
      e += (w + 1) / 2;
    } else if (e > s) {
      e -= w / 2;
      s += (w + 1) / 2;
    }
  };
  axis(a.x, b.x);
  axis(a.y, b.y);
}

// Moves p toward q by |e| on each axis.
void PullToward(POINT& p, POINT q, POINT e) {
  p.x += q.x > p.x ? std::abs(e.x) : (q.x < p.x ? -std::abs(e.x) : 0);
  p.y += q.y > p.y ? std::abs(e.y) : (q.y < p.y ? -std::abs(e.y) : 0);
}

QPen OutlinePen(const CDrawObj& o) {
  if (!o.penOn) return QPen(Qt::NoPen);
  // A width below 1 is drawn as 1 wide.
  QPen pen(ToQColor(o.pen.lopnColor), std::max(o.pen.lopnWidth.x, 1));
  pen.setCapStyle(o.roundEnds ? Qt::RoundCap : Qt::FlatCap);
  pen.setJoinStyle(o.roundEnds ? Qt::RoundJoin : Qt::MiterJoin);
  return pen;
}

QBrush FillBrush(const CDrawObj& o) { return o.fillOn ? QBrush(ToQColor(o.fill.lbColor)) : QBrush(Qt::NoBrush); }

// Draws text with its top-left corner at the image point (x, y), upright whatever the
// painter's y direction.
void DrawTextAt(QPainter& dc, int32_t x, int32_t y, const QString& s, const QFontMetrics& fm) {
  const QTransform t = dc.worldTransform();
  const QPointF at = t.map(QPointF(x, y));
  dc.save();
  // The new transform keeps only the size of each scale and the mapped point, dropping any flip,
  // so the glyphs stay upright. The baseline is placed one ascent below that point.
  dc.setWorldTransform(QTransform(std::abs(t.m11()), 0, 0, std::abs(t.m22()), at.x(), at.y()));
  dc.drawText(QPointF(0, fm.ascent()), s);
  dc.restore();
}

}  // namespace

RECT NormalizedRect(const RECT& r) {
  // Left and top become the smaller coordinates. position may hold its corners in any order.
  return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
              std::max(r.top, r.bottom)};
}

// --- CDrawObj -----------------------------------------------------------------------

CDrawObj::CDrawObj(const RECT& pos, const ANNOTATIONDEFAULTS& d) : position(pos) { CDrawObj::ApplyDefaults(d); }

void CDrawObj::ApplyDefaults(const ANNOTATIONDEFAULTS& d) {
  // A line width of 0 switches the pen off. The width is stored on both axes.
  penOn = d.lineWidth != 0;
  pen.lopnWidth = POINT{d.lineWidth, d.lineWidth};
  pen.lopnColor = d.lineColour;
  fillOn = !d.noFill;
  fill.lbColor = d.fillColour;
  lineStyle = d.lineStyle;
  roundEnds = d.roundEnds;
}

void CDrawObj::CopyPenAndFill(CDrawObj& to) const {
  to.penOn = penOn;
  to.pen = pen;
  to.fillOn = fillOn;
  to.fill = fill;
}

void CDrawObj::Changed(AnnotationView* view) {
  // With a view, only that view is invalidated; without one, the document updates all its views.
  // Either way, the modified flag is set when the object belongs to a document.
  if (view) view->InvalidateAll();
  else if (document) document->UpdateAllViews(this);
  if (document) document->SetModifiedFlag();
}

CDrawObj* CDrawObj::CloneInto(AnnotationDocument& doc, const ANNOTATIONDEFAULTS& defaults) const {
  // The clone's unique_ptr is moved into AddObject, and the result is whatever pointer AddObject
  // returns.
  return doc.AddObject(Clone(defaults));
}

int CDrawObj::GetHandleCount() const { return 8; }

POINT CDrawObj::GetHandle(int n) const {
  const RECT& p = position;
  // Integer division rounds the middle down: with left 0 and right 11, mx is 5.
  const int32_t mx = p.left + (p.right - p.left) / 2, my = p.top + (p.bottom - p.top) / 2;
  // The handles run round the box from left-top: odd numbers are the corners, even numbers the
  // edge middles. Any other number gives handle 1.
  switch (n) {
    case 1: return {p.left, p.top};
    case 2: return {mx, p.top};
    case 3: return {p.right, p.top};
    case 4: return {p.right, my};
    case 5: return {p.right, p.bottom};
    case 6: return {mx, p.bottom};
    case 7: return {p.left, p.bottom};
    case 8: return {p.left, my};
    default: return {p.left, p.top};
  }
}

HandleCursor CDrawObj::GetHandleCursor(int n) const {
  switch (n) {
    // Opposite handles share one cursor, because they resize along the same axis or diagonal.
    case 1: case 5: return HandleCursor::SizeNWSE;
    case 3: case 7: return HandleCursor::SizeNESW;
    case 2: case 6: return HandleCursor::SizeNS;
    case 4: case 8: return HandleCursor::SizeWE;
    default: return HandleCursor::Arrow;
  }
}

void CDrawObj::SetLineColor(COLORREF c) {
  pen.lopnColor = c;
  Changed(nullptr);
}

void CDrawObj::SetFillColor(COLORREF c) {
  fill.lbColor = c;
  Changed(nullptr);
}

void CDrawObj::DrawTracker(QPainter& dc, int state) const {
  // Handles are shown only in the selected and active states.
  if (state != kTrackerSelected && state != kTrackerActive) return;
  const QTransform t = dc.worldTransform();
  dc.save();
  dc.resetTransform();
  // XOR with white inverts the pixels under each handle, so the handles show on any background.
  // Drawing them a second time brings the pixels back.
  dc.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  for (int n = 1; n <= GetHandleCount(); ++n) {
    const POINT h = GetHandle(n);
    const QPoint c = t.map(QPoint(h.x, h.y));
    // Each handle is a square of 7 by 7 device pixels centred on the mapped point, the same size
    // at every zoom.
    dc.fillRect(QRect(c.x() - 3, c.y() - 3, 7, 7), Qt::white);
  }
  dc.restore();
}

void CDrawObj::MoveTo(const RECT& r, AnnotationView* view) {
  // An unchanged rectangle causes no repaint and does not set the modified flag.
  if (r == position) return;
  // Without a view, the views are updated once with the old position here and once through Changed
  // with the new one.
  if (!view && document) document->UpdateAllViews(this);
  position = r;
  Changed(view);
}

int CDrawObj::HitTest(POINT p, const AnnotationView* view, bool selected) const {
  // Only a selected object reports handle hits. 0 means no handle was hit.
  if (!selected) return 0;
  for (int n = 1; n <= GetHandleCount(); ++n) {
    const POINT h = GetHandle(n);
    POINT a{h.x - 3, h.y + 3}, b{h.x + 3, h.y - 3};  // image corners of the 1:1 box
    // Without a view, the box is 3 image units on each side of the handle. With a view, it is 3
    // client pixels mapped back to image coordinates, so the grab area keeps its screen size at
    // any zoom.
    if (view) {
      const POINT c = view->DocToClientPoint(h);
      a = view->ClientToDocPoint(POINT{c.x - 3, c.y - 3});
      b = view->ClientToDocPoint(POINT{c.x + 3, c.y + 3});
    }
    const RECT box = NormalizedRect(RECT{a.x, a.y, b.x, b.y});
    // The left and bottom edges are inside and the right and top edges are not. A box 6 units wide
    // therefore holds 6 positions on each axis.
    if (p.x >= box.left && p.x < box.right && p.y > box.top && p.y <= box.bottom) return n;
  }
  return 0;
}

bool CDrawObj::Intersects(const RECT& r) const { return Overlaps(position, r); }

bool CDrawObj::IsInside(const RECT& r) const {
  const RECT p = NormalizedRect(position), n = NormalizedRect(r);
  // The boxes are compared in normalised form, and sharing an edge still counts as inside.
  return p.left >= n.left && p.right <= n.right && p.top >= n.top && p.bottom <= n.bottom;
}

void CDrawObj::MoveHandleTo(int n, POINT p, AnnotationView* view) {
  RECT r = position;
  // Each handle changes only the coordinates it sits on: two for a corner, one for an edge middle.
  // The result is not normalised, so dragging past the opposite side turns the box inside out.
  switch (n) {
    case 1: r.left = p.x; r.top = p.y; break;
    case 2: r.top = p.y; break;
    case 3: r.right = p.x; r.top = p.y; break;
    case 4: r.right = p.x; break;
    case 5: r.right = p.x; r.bottom = p.y; break;
    case 6: r.bottom = p.y; break;
    case 7: r.left = p.x; r.bottom = p.y; break;
    case 8: r.left = p.x; break;
    default: return;
  }
  MoveTo(r, view);
}

// --- CDrawRect ----------------------------------------------------------------------

CDrawRect::CDrawRect(const RECT& pos, const ANNOTATIONDEFAULTS& d) : CDrawObj(pos, d) { TakeArrowDefaults(d); }

void CDrawRect::TakeArrowDefaults(const ANNOTATIONDEFAULTS& d) {
  endArrowType = d.endArrowType;
  startArrowType = d.startArrowType;
  endArrowSize = d.endArrowSize;
  startArrowSize = d.startArrowSize;
}

void CDrawRect::ApplyDefaults(const ANNOTATIONDEFAULTS& d) {
  // Both steps are needed so that a rectangle taking new defaults also takes the arrow fields,
  // which the base does not know about.
  CDrawObj::ApplyDefaults(d);
  TakeArrowDefaults(d);
}

int CDrawRect::GetHandleCount() const {
  // A line or arrow has two handles, one per end point. A rounded rectangle adds handle 9 for its
  // corners.
  if (shape == kLine || shape == kArrow) return 2;
  return shape == kRoundRectangle ? 9 : 8;
}

POINT CDrawRect::GetHandle(int n) const {
  // Handle 2 of a line is base handle 5, the right-bottom end point.
  if ((shape == kLine || shape == kArrow) && n == 2) n = 5;
  if (shape == kRoundRectangle && n == 9) {
    const RECT r = NormalizedRect(position);
    // Handle 9 sits half the roundness in from the right and bottom edges. A box with right 100,
    // bottom 80 and roundness (20, 10) puts it at (90, 75).
    return {r.right - roundness.x / 2, r.bottom - roundness.y / 2};
  }
  return CDrawObj::GetHandle(n);
}

HandleCursor CDrawRect::GetHandleCursor(int n) const {
  if ((shape == kLine || shape == kArrow) && n == 2) n = 5;
  if (shape == kRoundRectangle && n == 9) return HandleCursor::SizeAll;
  return CDrawObj::GetHandleCursor(n);
}

void CDrawRect::MoveHandleTo(int n, POINT p, AnnotationView* view) {
  if ((shape == kLine || shape == kArrow) && n == 2) n = 5;
  if (shape == kRoundRectangle && n == 9) {
    const RECT r = NormalizedRect(position);
    // A box under 2 pixels has no room between its middle and its edge: the corner goes flat.
    const int32_t midX = r.left + (r.right - r.left) / 2, midY = r.top + (r.bottom - r.top) / 2;
    // The handle is held between the middle of the box and one pixel inside the right or bottom
    // edge. Dragged to x 92 with right at 100, it gives roundness.x 16; dragged past the right
    // edge, it stops at 99 and gives 2.
    const int32_t x = std::clamp(p.x, midX, std::max(midX, r.right - 1));
    const int32_t y = std::clamp(p.y, midY, std::max(midY, r.bottom - 1));
    roundness = POINT{2 * (r.right - x), 2 * (r.bottom - y)};
    Changed(view);
    // The early return keeps the base from moving the box itself.
    return;
  }
  CDrawObj::MoveHandleTo(n, p, view);
}

void CDrawRect::CopyRectFields(CDrawRect& to) const {
  CopyPenAndFill(to);
  to.shape = shape;
  to.roundness = roundness;
  to.endArrowType = endArrowType;
  to.startArrowType = startArrowType;
  to.endArrowSize = endArrowSize;
  to.startArrowSize = startArrowSize;
  to.barLength = barLength;
}

std::unique_ptr<CDrawObj> CDrawRect::Clone(const ANNOTATIONDEFAULTS& defaults) const {
  auto c = std::make_unique<CDrawRect>(position, defaults);
  CopyRectFields(*c);
  // The constructor has already applied the given defaults, so line style and round ends are
  // copied from the source afterwards.
  c->lineStyle = lineStyle;
  c->roundEnds = roundEnds;
  return c;
}

std::array<POINT, 4> CDrawRect::LineBand() const {
  // The band's half-width is half of the pen width plus 10, so a 3-wide pen gives 6. An arrow
  // widens it by the start arrow size.
  int64_t h = (int64_t(pen.lopnWidth.x) + 10) / 2;
  if (shape == kArrow) h += startArrowSize;
  const POINT a{position.left, position.top}, b{position.right, position.bottom};
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (len == 0) {  // both ends in one point: a square around it
    const int32_t k = static_cast<int32_t>(h);
    return {POINT{a.x - k, a.y - k}, POINT{a.x + k, a.y - k}, POINT{a.x + k, a.y + k}, POINT{a.x - k, a.y + k}};
  }
  const int32_t ox = static_cast<int32_t>(-dy * h / len), oy = static_cast<int32_t>(dx * h / len);
  return {POINT{a.x + ox, a.y + oy}, POINT{b.x + ox, b.y + oy}, POINT{b.x - ox, b.y - oy},
          POINT{a.x - ox, a.y - oy}};
}

bool CDrawRect::Intersects(const RECT& r) const {
  // Lines and arrows skip the box test, because their band reaches outside the box between the two
  // end points.
  if (!Overlaps(position, r) && shape != kLine && shape != kArrow) return false;
  QPainterPath path;
  switch (shape) {
    case kRoundRectangle:
      path.addRoundedRect(ToQRect(position), roundness.x / 2.0, roundness.y / 2.0);
      return PathMeets(path, r);
    case kEllipse:
      path.addEllipse(ToQRect(position));
      return PathMeets(path, r);
    case kLine:
    case kArrow: {
      const auto band = LineBand();
      QPolygonF poly;
      for (const POINT& p : band) poly << QPointF(p.x, p.y);
      path.setFillRule(Qt::WindingFill);
      path.addPolygon(poly);
      path.closeSubpath();
      return PathMeets(path, r);
    }
    default:
      // Any other shape counts as hit once the boxes overlap.
      return true;
  }
}

CDrawRect::ArrowGeometry CDrawRect::Arrow() const {
  // dx and dy point from the end back to the start.
  const int64_t dx = int64_t(position.left) - position.right, dy = int64_t(position.top) - position.bottom;
  const int64_t len = static_cast<int64_t>(std::sqrt(double(dx * dx + dy * dy)));
  auto vec = [&](int32_t size) {
    if (len == 0) return POINT{0, 0};
    // Each vector is twice the arrow size along that direction. A horizontal arrow 100 long, start
    // left of end, with size 8 gives (-16, 0).
    return POINT{static_cast<int32_t>(dx * 2 * size / len), static_cast<int32_t>(dy * 2 * size / len)};
  };
  ArrowGeometry g;
  g.eStart = vec(startArrowSize);
  g.eEnd = vec(endArrowSize);
  g.shaftStart = POINT{position.left, position.top};
  g.shaftEnd = POINT{position.right, position.bottom};
  // The shaft is pulled in by half the pen width, then shortened by the head vector at each end
  // that has a head. The shaft stops at the head's base, and the tip stays at the original end
  // point.
  PullIn(g.shaftStart, g.shaftEnd, pen.lopnWidth.x);
  const POINT s = g.shaftStart, e = g.shaftEnd;
  if (startArrowType != 0) PullToward(g.shaftStart, e, g.eStart);
  if (endArrowType != 0) PullToward(g.shaftEnd, s, g.eEnd);
  return g;
}

std::vector<POINT> CDrawRect::ArrowHeadPoints(int type, POINT tip, POINT base, POINT e) {
  // p is half of e, which is the arrow size along the line, and q is p turned through a right
  // angle. base plus or minus q marks the two sides of the head.
  const POINT p{e.x / 2, e.y / 2};
  const POINT q{p.y, -p.x};
  auto add = [](POINT a, POINT b) { return POINT{a.x + b.x, a.y + b.y}; };
  auto sub = [](POINT a, POINT b) { return POINT{a.x - b.x, a.y - b.y}; };
  switch (type) {
    // Type 1 is a closed triangle, type 2 an open head plus a stroke back to the base, type 3 a
    // notched head whose back corners lie beyond the base, and type 4 a diamond half as wide. Type
    // 5 returns a centre midway along the head and both radii, set to half the tip-to-base
    // distance plus 1.
    case 1: return {tip, add(base, q), sub(base, q)};
    case 2: return {add(base, q), tip, sub(base, q), base};
    case 3: {
      const POINT b2{2 * base.x - tip.x, 2 * base.y - tip.y};
      return {tip, add(b2, q), base, sub(b2, q)};
    }
    case 4: {
      const POINT mid{(tip.x + base.x) / 2, (tip.y + base.y) / 2};
      const POINT h{q.x / 2, q.y / 2};
      return {tip, add(mid, h), base, sub(mid, h)};
    }
    case 5: {
      const POINT mid{(tip.x + base.x) / 2, (tip.y + base.y) / 2};
      const double d = std::hypot(double(tip.x) - base.x, double(tip.y) - base.y);
      const int32_t radius = static_cast<int32_t>(d) / 2 + 1;
      return {mid, POINT{radius, radius}};
    }
    default: return {};
  }
}

void CDrawRect::DrawArrowHead(QPainter& dc, int type, POINT tip, POINT base, POINT e) const {
  const auto v = ArrowHeadPoints(type, tip, base, e);
  if (v.empty()) return;
  // The circle is drawn with the current pen and brush under the world transform, not through
  // DeviceDraw.
  if (type == 5) {
    dc.drawEllipse(QPoint(v[0].x, v[0].y), v[1].x, v[1].y);
    return;
  }
  DeviceDraw dd(dc);
  // Type 2 is drawn as three strokes. The other types are filled polygons.
  if (type == 2) {
    dd.Line(v[0], v[1]);
    dd.Line(v[1], v[2]);
    dd.Line(v[1], v[3]);
  } else {
    QPolygon poly;
    for (const POINT& p : v) poly << Q(p);
    dd.Polygon(poly, Qt::OddEvenFill);
  }
}

void CDrawRect::DrawShape(QPainter& dc, int32_t s) const {
  const int32_t w = pen.lopnWidth.x;
  dc.save();
  dc.setPen(OutlinePen(*this));
  dc.setBrush(FillBrush(*this));
  CDashedLine dl(dc);
  DashPattern pattern;
  // The unit is the width plus 3: a 1-wide square-ended pen gives dashes of 12 and gaps of 4.
  dl.SetPattern(pattern, MakeDashPattern(pattern, roundEnds, w + 3, lineStyle));
  const RECT n = NormalizedRect(position);
  switch (s) {
    case kRectangle:
      // The fill and the outline are drawn apart. The outline is four dashed sides, each
      // lengthened by half the width when the ends are square, so the corners close.
      if (fillOn) dc.fillRect(ToQRect(position), FillBrush(*this));
      if (penOn) dl.Rectangle(position, roundEnds ? 0 : w / 2);
      break;
    case kRoundRectangle:
      // Rounded rectangles and ellipses use Qt's own pen, so their outline stays solid whatever
      // the line style.
      dc.drawRoundedRect(ToQRect(position), roundness.x / 2.0, roundness.y / 2.0);
      break;
    case kEllipse:
      dc.drawEllipse(ToQRect(position));
      break;
    case kLine: {
      if (!penOn) break;
      POINT a{position.left, position.top}, b{position.right, position.bottom};
      PullIn(a, b, w);
      dl.MoveTo(a.x, a.y);
      dl.LineTo(b.x, b.y);
      break;
    }
    case kArrow: {
      const ArrowGeometry g = Arrow();
      if (penOn) {
        dl.MoveTo(g.shaftStart.x, g.shaftStart.y);
        dl.LineTo(g.shaftEnd.x, g.shaftEnd.y);
      }
      // The heads are drawn whether or not the pen is on, using the outline pen and fill brush set
      // above.
      DrawArrowHead(dc, endArrowType, POINT{position.right, position.bottom}, g.shaftEnd, g.eEnd);
      DrawArrowHead(dc, startArrowType, POINT{position.left, position.top}, g.shaftStart, g.eStart);
      break;
    }
    case kScaleBar: {
      if (!penOn) break;
      const int32_t len = std::clamp(barLength, 0, CDrawMicrometer::kMaxBarLength);
      // The bar is centred across the box on its bottom edge, with end ticks from y+12 to y-2. A
      // box from 0 to 200 with a 100-pixel bar puts the bar at x 50.
      const int64_t x0 = int64_t(n.left) + (int64_t(n.right - n.left) - len) / 2;
      const int32_t x = static_cast<int32_t>(x0), y = position.bottom;
      dl.MoveTo(x, y);
      dl.LineTo(x + len, y);
      dl.MoveTo(x, y + 12);
      dl.LineTo(x, y - 2);
      dl.MoveTo(x + len, y + 12);
      dl.LineTo(x + len, y - 2);
      break;
    }
    default: break;
  }
  dc.restore();
}

void CDrawRect::Draw(QPainter& dc) const { DrawShape(dc, shape); }

void CDrawRect::GrowToFit(int32_t w, int32_t h) {
  const int64_t lw2 = 2 * int64_t(pen.lopnWidth.x);
  auto grow = [&](int32_t& lo, int32_t& hi, int64_t need, bool loIsSmaller) {
    // A side that is already long enough is left alone.
    if (std::llabs(int64_t(hi) - lo) >= need) return;
    // The larger edge moves; it is set to the smaller edge plus the need, held within the int32
    // range.
    if (loIsSmaller) hi = static_cast<int32_t>(std::clamp<int64_t>(lo + need, INT32_MIN, INT32_MAX));
    else lo = static_cast<int32_t>(std::clamp<int64_t>(hi + need, INT32_MIN, INT32_MAX));
  };
  // Width: the right edge moves unless left is the larger.
  grow(position.left, position.right, int64_t(w) + lw2, position.left <= position.right);
  // Height: the top edge moves up from the bottom unless top is the smaller.
  if (std::llabs(int64_t(position.top) - position.bottom) < int64_t(h) + lw2) {
    // The need is the content plus two pen widths. With top 100, bottom 90, h 20 and pen 1, the
    // need is 22 and top becomes 112.
    const int64_t need = int64_t(h) + lw2;
    if (position.top < position.bottom)
      position.bottom = static_cast<int32_t>(std::clamp<int64_t>(position.top + need, INT32_MIN, INT32_MAX));
    else
      position.top = static_cast<int32_t>(std::clamp<int64_t>(position.bottom + need, INT32_MIN, INT32_MAX));
  }
}

// --- CDrawPoly ----------------------------------------------------------------------

CDrawPoly::CDrawPoly(const RECT& pos, const ANNOTATIONDEFAULTS& d) : CDrawObj(pos, d) {}

int CDrawPoly::GetHandleCount() const { return pointCount(); }

POINT CDrawPoly::GetHandle(int n) const {
  // A number out of range gives the box's left-top corner.
  if (n < 1 || n > pointCount()) return POINT{position.left, position.top};
  return m_points[static_cast<size_t>(n - 1)];
}

HandleCursor CDrawPoly::GetHandleCursor(int) const { return HandleCursor::Arrow; }

std::unique_ptr<CDrawObj> CDrawPoly::Clone(const ANNOTATIONDEFAULTS& defaults) const {
  auto c = std::make_unique<CDrawPoly>(position, defaults);
  CopyPenAndFill(*c);
  c->m_points = m_points;
  return c;
}

void CDrawPoly::Draw(QPainter& dc) const {
  if (m_points.empty()) return;
  dc.save();
  if (penOn) {
    // The polygon pen has only a colour and a width of at least 1; line style and round ends are
    // not used. With odd-even fill, crossing edges leave holes.
    QPen p(ToQColor(pen.lopnColor), std::max(pen.lopnWidth.x, 1));
    dc.setPen(p);
  } else {
    dc.setPen(Qt::NoPen);
  }
  dc.setBrush(FillBrush(*this));
  QPolygon poly;
  for (const POINT& p : m_points) poly << Q(p);
  DeviceDraw(dc).Polygon(poly, Qt::OddEvenFill);
  dc.restore();
}

void CDrawPoly::MoveTo(const RECT& r, AnnotationView* view) {
  if (r == position) return;
  if (!view && document) document->UpdateAllViews(this);
  // Every point moves by the change of the left-top corner. The new rectangle is taken as it is,
  // so the points move but are never scaled.
  const int32_t dx = r.left - position.left, dy = r.top - position.top;
  for (POINT& p : m_points) {
    p.x += dx;
    p.y += dy;
  }
  position = r;
  Changed(view);
}

bool CDrawPoly::Intersects(const RECT& r) const {
  if (m_points.empty()) return false;
  QPolygonF poly;
  for (const POINT& p : m_points) poly << QPointF(p.x, p.y);
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  path.addPolygon(poly);
  path.closeSubpath();
  return PathMeets(path, r);
}

void CDrawPoly::MoveHandleTo(int n, POINT p, AnnotationView* view) {
  if (n < 1 || n > pointCount()) return;
  POINT& q = m_points[static_cast<size_t>(n - 1)];
  // Dropping a point where it already lies changes nothing.
  if (q == p) return;
  q = p;
  UpdateBounds(view);
  Changed(view);
}

void CDrawPoly::AppendPoint(POINT p, AnnotationView* view) {
  // A point equal to the last one is ignored, so repeated clicks in one place add no zero-length
  // edges.
  if (!m_points.empty() && m_points.back() == p) return;
  m_points.push_back(p);
  UpdateBounds(view);
  Changed(view);
}

void CDrawPoly::RemoveLastPoint() {
  if (m_points.empty()) return;
  m_points.pop_back();
  // The views repaint even when the box stays: the point's handle goes.
  if (!UpdateBounds(nullptr) && document) document->UpdateAllViews(this);
}

bool CDrawPoly::UpdateBounds(AnnotationView* view) {
  if (m_points.empty()) return false;
  // position is the tight bounding box of the points, with the smaller coordinates in left and
  // top. When it is unchanged, nothing is repainted and the result is false.
  RECT b{m_points[0].x, m_points[0].y, m_points[0].x, m_points[0].y};
  for (const POINT& p : m_points) {
    b.left = std::min(b.left, p.x);
    b.top = std::min(b.top, p.y);
    b.right = std::max(b.right, p.x);
    b.bottom = std::max(b.bottom, p.y);
  }
  if (b == position) return false;
  // Without a view, the views are updated once before the new box is set and once after it.
  if (!view && document) document->UpdateAllViews(this);
  position = b;
  if (view) view->InvalidateAll();
  else if (document) document->UpdateAllViews(this);
  return true;
}

// --- CDrawText ----------------------------------------------------------------------

CDrawText::CDrawText(const RECT& pos, const ANNOTATIONDEFAULTS& d) : CDrawRect(pos, d) { TakeTextDefaults(d); }

void CDrawText::TakeTextDefaults(const ANNOTATIONDEFAULTS& d) {
  font = d.font;
  SetFrameShape(d.textFrameShape);
  alignment = d.textAlignment;
  textColour = d.textColour;
}

void CDrawText::ApplyDefaults(const ANNOTATIONDEFAULTS& d) {
  CDrawRect::ApplyDefaults(d);
  TakeTextDefaults(d);
}

void CDrawText::SetTextColor(COLORREF c) {
  textColour = c;
  Changed(nullptr);
}

void CDrawText::AddLine(const std::string& s) {
  // Lines beyond kMaxTextLines are dropped without notice.
  if (static_cast<int>(lines.size()) < kMaxTextLines) lines.push_back(s);
}

std::unique_ptr<CDrawObj> CDrawText::Clone(const ANNOTATIONDEFAULTS& defaults) const {
  auto c = std::make_unique<CDrawText>(position, defaults);
  CopyPenAndFill(*c);
  c->shape = shape;
  c->roundness = roundness;
  c->frameShape = frameShape;
  c->lines = lines;
  return c;
}

bool CDrawText::Intersects(const RECT& r) const {
  if (!Overlaps(position, r)) return false;
  // Overlapping boxes count as a hit unless the frame is 'kRoundRectangle' or 'kEllipse'; those
  // cases go to CDrawRect::Intersects.
  if (frameShape == kRoundRectangle || frameShape == kEllipse) return CDrawRect::Intersects(r);
  return true;
}

void CDrawText::MoveHandleTo(int n, POINT p, AnnotationView* view) {
  CDrawRect::MoveHandleTo(n, p, view);
  // Dragging the corner handle with no view skips the refit. Every other handle move refits the
  // box to the text.
  if (n == 9 && shape == kRoundRectangle && !view) return;
  RecalcSize();
}

std::vector<POINT> CDrawText::LineOrigins(const QFontMetrics& fm) const {
  std::vector<POINT> out;
  const int64_t n = static_cast<int64_t>(lines.size());
  if (n == 0) return out;
  const int64_t slot = std::llabs(int64_t(position.top) - position.bottom) / n;
  const int64_t width = std::llabs(int64_t(position.left) - position.right);
  const int64_t lineHeight = fm.height() + fm.leading();
  const int64_t top = std::max(position.top, position.bottom);
  const int64_t left = std::min(position.left, position.right);
  const int64_t pw = pen.lopnWidth.x;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t tw = fm.horizontalAdvance(QString::fromUtf8(lines[size_t(i)]));
    int64_t x = left + (width - tw) / 2;
    // Alignment 1 puts text at the left, past the pen width plus 2. Alignment 2 does the same at
    // the right, and any other value centres the line.
    if (alignment == 1) x = left + pw + 2;
    else if (alignment == 2) x = left + width - pw - tw - 2;
    // The box height is split into one slot per line, and lines go down from the larger y
    // coordinate one pitch apart. For height 100, 2 lines and pitch 20, the slot is 50 and the
    // lines sit 15 and 35 below the top.
    const int64_t y = top - (slot - lineHeight) / 2 - i * lineHeight;
    out.push_back(POINT{static_cast<int32_t>(x), static_cast<int32_t>(y)});
  }
  return out;
}

void CDrawText::Draw(QPainter& dc) const {
  // Only frame values 0 to 2 are drawn through DrawShape. Any other value leaves the text without
  // a frame.
  if (frameShape >= 0 && frameShape <= 2) DrawShape(dc, frameShape);
  if (lines.empty()) return;
  dc.save();
  dc.setFont(FontFromLogFont(font));
  dc.setPen(ToQColor(textColour));
  const QFontMetrics fm(dc.font());
  const auto at = LineOrigins(fm);
  // LineOrigins returns one point per line, so at[i] matches lines[i].
  for (size_t i = 0; i < lines.size(); ++i) DrawTextAt(dc, at[i].x, at[i].y, QString::fromUtf8(lines[i]), fm);
  dc.restore();
}

void CDrawText::RecalcSize() {
  const QFontMetrics fm(FontFromLogFont(font));
  int64_t widest = 0;
  for (const auto& s : lines) widest = std::max<int64_t>(widest, fm.horizontalAdvance(QString::fromUtf8(s)));
  const int64_t lw = pen.lopnWidth.x;
  const int64_t w = widest + 2 * lw + 4;
  // The width is the widest line plus two pen widths plus 4. The height is the pitch times the
  // line count plus the same margin. Both are capped at half the int32 range before the cast.
  const int64_t h = (int64_t(fm.height()) + fm.leading()) * int64_t(lines.size()) + 2 * lw + 4;
  GrowToFit(static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX / 2)), static_cast<int32_t>(std::min<int64_t>(h, INT32_MAX / 2)));
}

// --- CDrawMicrometer ----------------------------------------------------------------

CDrawMicrometer::CDrawMicrometer(const RECT& pos, const ANNOTATIONDEFAULTS& d, const LOGFONTA& systemFont)
    : CDrawRect(pos, d), font(systemFont) {
  // Whatever the defaults, a scale bar starts solid, black, 3 wide, square-ended and unfilled.
  shape = kScaleBar;
  penOn = 1;
  pen.lopnWidth = POINT{3, 3};
  pen.lopnColor = 0;
  fillOn = 0;
  lineStyle = 0;
  roundEnds = 0;
  barLength = BarLengthFor(length, unitsPerPixel);
}

int32_t CDrawMicrometer::BarLengthFor(double len, double upp) {
  // Non-finite, zero or negative inputs give no bar. 50 units at 0.2 per pixel gives 250 pixels
  // with any fraction cut off, and results at or above kMaxBarLength are held at kMaxBarLength.
  if (!std::isfinite(len) || !std::isfinite(upp) || upp <= 0 || len <= 0) return 0;
  const double px = len / upp;
  if (!std::isfinite(px) || px >= kMaxBarLength) return kMaxBarLength;
  return static_cast<int32_t>(px);
}

void CDrawMicrometer::SetScale(double len, double upp) {
  length = len;
  unitsPerPixel = upp;
  barLength = BarLengthFor(len, upp);
}

void CDrawMicrometer::SetTextColor(COLORREF c) {
  textColour = c;
  Changed(nullptr);
}

void CDrawMicrometer::MoveHandleTo(int n, POINT p, AnnotationView* view) {
  CDrawRect::MoveHandleTo(n, p, view);
  // Every handle move refits the box to the caption.
  RecalcSize();
}

std::unique_ptr<CDrawObj> CDrawMicrometer::Clone(const ANNOTATIONDEFAULTS& defaults) const {
  auto c = std::make_unique<CDrawMicrometer>(position, defaults, font);
  CopyPenAndFill(*c);
  c->shape = shape;
  c->length = length;
  c->description = description;
  c->unitsPerPixel = unitsPerPixel;
  c->unit = unit;
  c->textColour = textColour;
  c->barLength = barLength;
  // Line style and round ends come from the given defaults, not from the source.
  c->lineStyle = defaults.lineStyle;
  c->roundEnds = defaults.roundEnds;
  return c;
}

void CDrawMicrometer::Draw(QPainter& dc) const {
  DrawShape(dc, kScaleBar);
  dc.save();
  dc.setFont(FontFromLogFont(font));
  dc.setPen(ToQColor(textColour));
  const QFontMetrics fm(dc.font());
  const QString s = QString::fromUtf8(description);
  const int64_t tw = fm.horizontalAdvance(s);
  const int64_t x = std::min(position.left, position.right) + (std::llabs(int64_t(position.right) - position.left) - tw) / 2;
  // The caption is centred across the box. When bottom is at least top, its corner point lies one
  // line height past top; otherwise it is top itself.
  const int64_t y = position.bottom >= position.top ? int64_t(position.top) + fm.height() : position.top;
  DrawTextAt(dc, static_cast<int32_t>(x), static_cast<int32_t>(y), s, fm);
  dc.restore();
}

void CDrawMicrometer::RecalcSize() {
  const QFontMetrics fm(FontFromLogFont(font));
  const int64_t lw = pen.lopnWidth.x;
  // The box must fit the caption's width and one line, with two pen widths plus 4 as margin on
  // each axis.
  const int64_t w = fm.horizontalAdvance(QString::fromUtf8(description)) + 2 * lw + 4;
  const int64_t h = int64_t(fm.height()) + fm.leading() + 2 * lw + 4;
  GrowToFit(static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX / 2)), static_cast<int32_t>(std::min<int64_t>(h, INT32_MAX / 2)));
}

}  // namespace tesk
