/*
 * Mouse-driven tools that create and edit annotation objects in an image view. CDrawTools holds
 * one tool of each kind plus state that every tool reads and writes: the press and last client
 * points, the last image point, the select mode, the drag handle and the current tool kind. The
 * shape, text and scale-bar tools hand mouse-up and drag handling to the select tool, which moves
 * or resizes the selection or drags a rubber band. A press and release at the same client point
 * switches the current tool back to select. Client points are turned into image coordinates
 * through the view before objects see them.
 */
#include "annotation/draw_tool.h"

#include <algorithm>

namespace tesk {

namespace {

// A RECT spanning two points given in any order.
RECT Normalized(POINT a, POINT b) { return NormalizedRect(RECT{a.x, a.y, b.x, b.y}); }

}  // namespace

// --- CDrawTools ---------------------------------------------------------------------

CDrawTools::CDrawTools()
    : m_select(*this),
      m_line(*this, kToolLine),
      m_rect(*this, kToolRect),
      m_roundRect(*this, kToolRoundRect),
      m_ellipse(*this, kToolEllipse),
      m_arrow(*this, kToolArrow),
      m_poly(*this),
      m_text(*this),
      m_micrometer(*this),
      m_list{&m_select, &m_line, &m_rect,  &m_roundRect, &m_ellipse,
             &m_arrow,  &m_poly, &m_text, &m_micrometer} {}

// Linear search of the nine tools in m_list; the first match wins, and a kind not in the list
// gives null.
CDrawTool* CDrawTools::FindTool(int kind) {
  for (CDrawTool* t : m_list)
    if (t->kind() == kind) return t;
  return nullptr;
}

// --- CDrawTool ----------------------------------------------------------------------

void CDrawTool::OnLButtonDown(ToolView& view, uint32_t flags, POINT client) {
  // Press and last points are client coordinates; the select tool keeps image coordinates
  // separately in lastImagePoint.
  view.SetCapture();
  m_tools.downFlags = flags;
  m_tools.downPoint = client;
  m_tools.lastPoint = client;
}

void CDrawTool::OnLButtonUp(ToolView& view, uint32_t, POINT client) {
  view.ReleaseCapture();
  // Only an exact match of client points counts as a click without a drag.
  if (client == m_tools.downPoint) m_tools.currentKind = kToolSelect;
}

void CDrawTool::OnMouseMove(ToolView& view, uint32_t, POINT client) {
  m_tools.lastPoint = client;
  view.SetCursor(ToolCursor::Arrow);
}

void CDrawTool::OnCancel() { m_tools.currentKind = kToolSelect; }

// --- CSelectTool --------------------------------------------------------------------

void CSelectTool::OnLButtonDown(ToolView& view, uint32_t flags, POINT client) {
  // The press is resolved in priority order: a handle of a single selected object, then any object
  // under the point, then a rubber band. A HitTest result of 0 means no handle was hit.
  const POINT local = view.ClientToDocPoint(client);
  m_tools.selectMode = kSelectNone;
  const auto& sel = view.Selection();
  if (sel.size() == 1) {
    const int handle = sel.front()->HitTest(local, &view, true);
    if (handle != 0) {
      m_tools.selectMode = kSelectSize;
      m_tools.dragHandle = handle;
    }
  }
  if (m_tools.selectMode == kSelectNone) {
    if (CDrawObj* obj = view.Document().ObjectAt(local)) {
      m_tools.selectMode = kSelectMove;
      // An object that is already selected keeps the whole selection, so a group can be dragged;
      // shift adds an unselected object to it.
      if (!view.IsSelected(obj)) view.Select(obj, (flags & MK_SHIFT) != 0);
      if (flags & MK_CONTROL) view.CloneSelection();
    }
  }
  if (m_tools.selectMode == kSelectNone) {
    // Without shift, a rubber band starts from an empty selection.
    if (!(flags & MK_SHIFT)) view.Select(nullptr, false);
    m_tools.selectMode = kSelectNet;
    // A zero-size band at the press point; the first move redraws this rectangle before drawing
    // the new one, as mouse moves do below.
    view.DrawFocusRect(Normalized(client, client));
  }
  m_tools.lastImagePoint = local;
  // The base call comes last and captures the mouse and records the press point.
  CDrawTool::OnLButtonDown(view, flags, client);
}

void CSelectTool::OnLButtonDblClk(ToolView& view, uint32_t flags, POINT client) {
  if (flags & MK_SHIFT) {
    const POINT local = view.ClientToDocPoint(client);
    if (CDrawObj* obj = view.Document().ObjectAt(local)) view.Deselect(obj);
  } else if (view.Selection().size() == 1) {
    view.OpenObject(*view.Selection().front());
  }
}

void CSelectTool::OnEditProperties(ToolView& view) {
  if (view.Selection().size() == 1) view.EditObjectProperties(*view.Selection().front());
}

void CSelectTool::OnLButtonUp(ToolView& view, uint32_t flags, POINT client) {
  if (view.HasCapture()) {
    // The band is drawn once more at its last extent, as each move does before drawing a new one,
    // and then the objects within it are selected.
    if (m_tools.selectMode == kSelectNet) {
      const RECT band = Normalized(m_tools.downPoint, m_tools.lastPoint);
      view.DrawFocusRect(band);
      view.SelectWithinRect(band, true);
    } else if (m_tools.selectMode != kSelectNone) {
      // Moves and resizes repaint every view once when the drag ends.
      view.Document().UpdateAllViews(nullptr);
    }
  }
  CDrawTool::OnLButtonUp(view, flags, client);
}

void CSelectTool::OnMouseMove(ToolView& view, uint32_t flags, POINT client) {
  const bool current = m_tools.currentKind == kToolSelect;
  // Without capture this only sets the cursor, and only while select is the current tool, since
  // drawing tools also route their moves here.
  if (!view.HasCapture()) {
    if (current) {
      const auto& sel = view.Selection();
      if (sel.size() == 1) {
        const int handle = sel.front()->HitTest(view.ClientToDocPoint(client), &view, true);
        if (handle != 0) {
          view.SetCursor(ToolCursor::Handle, sel.front()->GetHandleCursor(handle));
          return;
        }
      }
      CDrawTool::OnMouseMove(view, flags, client);
    }
    return;
  }
  if (m_tools.selectMode == kSelectNet) {
    view.DrawFocusRect(Normalized(m_tools.downPoint, m_tools.lastPoint));
    view.DrawFocusRect(Normalized(m_tools.downPoint, client));
    CDrawTool::OnMouseMove(view, flags, client);
    return;
  }
  const POINT local = view.ClientToDocPoint(client);
  // The step since the last move, in image coordinates: from (10,-5) to (13,-7) gives (3,-2), and
  // each selected rectangle shifts by that.
  const POINT delta{local.x - m_tools.lastImagePoint.x, local.y - m_tools.lastImagePoint.y};
  // A copy: moving may repaint, and the view may change its list while it does.
  const std::vector<CDrawObj*> sel = view.Selection();
  for (CDrawObj* obj : sel) {
    if (m_tools.selectMode == kSelectMove) {
      RECT r = obj->position;
      r.left += delta.x;
      r.right += delta.x;
      r.top += delta.y;
      r.bottom += delta.y;
      obj->MoveTo(r, &view);
    } else if (m_tools.selectMode == kSelectSize && m_tools.dragHandle != 0) {
      obj->MoveHandleTo(m_tools.dragHandle, local, &view);
    }
  }
  m_tools.lastImagePoint = local;
  // While resizing, the handle's cursor replaces the arrow the base call would set.
  if (m_tools.selectMode == kSelectSize && current && !sel.empty()) {
    m_tools.lastPoint = client;
    view.SetCursor(ToolCursor::Handle, sel.front()->GetHandleCursor(m_tools.dragHandle));
    return;
  }
  m_tools.lastPoint = client;
  if (current) CDrawTool::OnMouseMove(view, flags, client);
}

// --- CRectTool ----------------------------------------------------------------------

int CRectTool::ShapeOf(int kind) {
  // Any other kind, kToolRect included, gives a plain rectangle.
  switch (kind) {
    case kToolLine: return kLine;
    case kToolRoundRect: return kRoundRectangle;
    case kToolEllipse: return kEllipse;
    case kToolArrow: return kArrow;
    default: return kRectangle;
  }
}

void CRectTool::OnLButtonDown(ToolView& view, uint32_t flags, POINT client) {
  CDrawTool::OnLButtonDown(view, flags, client);
  const POINT local = view.ClientToDocPoint(client);
  // A zero-size object at the press point; with size mode and handle 1, later moves through the
  // select tool drag that handle to the pointer.
  auto obj = std::make_unique<CDrawRect>(RECT{local.x, local.y, local.x, local.y}, view.Defaults());
  obj->shape = ShapeOf(m_kind);
  CDrawObj* added = view.Document().AddObject(std::move(obj));
  view.Select(added, false);
  m_tools.selectMode = kSelectSize;
  m_tools.dragHandle = 1;
  m_tools.lastImagePoint = local;
}

void CRectTool::OnLButtonUp(ToolView& view, uint32_t flags, POINT client) {
  // A click without a drag discards the empty object just added, then replays the press as a
  // select press so the click selects what lies under it.
  if (client == m_tools.downPoint && !view.Selection().empty()) {
    CDrawObj* obj = view.Selection().back();
    const POINT a = view.DocToClientPoint(POINT{obj->position.left, obj->position.top});
    const POINT b = view.DocToClientPoint(POINT{obj->position.right, obj->position.bottom});
    RECT r = Normalized(a, b);
    // The invalidated client area is the object's extent grown by 6 pixels on each side.
    r.left -= 6;
    r.top -= 6;
    r.right += 6;
    r.bottom += 6;
    view.Document().RemoveObject(obj);  // the returned owner deletes it
    view.InvalidateClientRect(r);
    m_tools.select().OnLButtonDown(view, flags, client);
  }
  // The release ends any drag, and at an unmoved point the base release switches back to select.
  m_tools.select().OnLButtonUp(view, flags, client);
}

void CRectTool::OnMouseMove(ToolView& view, uint32_t flags, POINT client) {
  view.SetCursor(ToolCursor::Cross);
  m_tools.select().OnMouseMove(view, flags, client);
}

// --- CPolyTool ----------------------------------------------------------------------

void CPolyTool::OnLButtonDown(ToolView& view, uint32_t flags, POINT client) {
  CDrawTool::OnLButtonDown(view, flags, client);
  const POINT local = view.ClientToDocPoint(client);
  // Clicking exactly on the first point finishes the polygon; the rubber point is dropped, and an
  // outline with fewer than two points is removed from the document.
  if (drawObj && drawObj->pointCount() > 0 && drawObj->points().front() == local) {
    view.ReleaseCapture();
    drawObj->RemoveLastPoint();
    if (drawObj->pointCount() >= 2) view.InvalidateAll();
    else view.Document().RemoveObject(drawObj);
    drawObj = nullptr;
    m_tools.currentKind = kToolSelect;
    return;
  }
  if (!drawObj) {
    view.SetCapture();
    auto poly = std::make_unique<CDrawPoly>(RECT{local.x, local.y, local.x, local.y}, view.Defaults());
    drawObj = static_cast<CDrawPoly*>(view.Document().AddObject(std::move(poly)));
    view.Select(drawObj, false);
    // The first click stores the point itself; the rubber point below then follows the pointer.
    drawObj->AppendPoint(local, &view);
  }
  // Each click adds a rubber point one pixel right, and dragHandle is its 1-based handle: a first
  // click at (5,-3) gives points (5,-3),(6,-3) and handle 2.
  drawObj->AppendPoint(POINT{local.x + 1, local.y}, &view);  // the rubber point
  m_tools.selectMode = kSelectSize;
  m_tools.dragHandle = drawObj->pointCount();
  m_tools.lastImagePoint = local;
}

void CPolyTool::OnMouseMove(ToolView& view, uint32_t flags, POINT client) {
  // With the button held, every move appends a point, so dragging draws freehand; otherwise the
  // select tool drags the rubber point.
  if (drawObj && (flags & MK_LBUTTON)) {
    const POINT local = view.ClientToDocPoint(client);
    drawObj->AppendPoint(local, &view);
    m_tools.dragHandle = drawObj->pointCount();
    m_tools.lastImagePoint = local;
    m_tools.lastPoint = client;
    view.SetCursor(ToolCursor::Pencil);
    return;
  }
  view.SetCursor(ToolCursor::Cross);
  m_tools.select().OnMouseMove(view, flags, client);
}

void CPolyTool::OnLButtonDblClk(ToolView& view, uint32_t, POINT) {
  view.ReleaseCapture();
  if (drawObj && drawObj->pointCount() > 2) {
    const auto& p = drawObj->points();
    const POINT last = p[p.size() - 1], prev = p[p.size() - 2];
    // The last point goes if it repeats the previous one or is an unmoved rubber point one pixel
    // right of it; an outline of two points keeps both.
    if (last == prev || (last.y == prev.y && last.x == prev.x + 1)) drawObj->RemoveLastPoint();
  }
  drawObj = nullptr;
  m_tools.currentKind = kToolSelect;
}

void CPolyTool::OnCancel() {
  CDrawTool::OnCancel();
  // The object under construction stays in the document; the tool only forgets it.
  drawObj = nullptr;
}

// --- CTextTool ----------------------------------------------------------------------

void CTextTool::Place(ToolView& view, std::unique_ptr<CDrawObj> obj) {
  // Adding, selecting, repainting and marking modified happen together, then the select tool
  // becomes current.
  CDrawObj* added = view.Document().AddObject(std::move(obj));
  view.Select(added, false);
  view.Document().UpdateAllViews(nullptr);
  view.Document().SetModifiedFlag();
  m_tools.currentKind = kToolSelect;
}

void CTextTool::OnLButtonDown(ToolView& view, uint32_t flags, POINT client) {
  CDrawTool::OnLButtonDown(view, flags, client);
  const POINT p = view.ClientToDocPoint(client);
  // A 5 by 5 box below and right of the click (y points up); RecalcSize grows it to fit the text.
  auto obj = std::make_unique<CDrawText>(RECT{p.x, p.y, p.x + 5, p.y - 5}, view.Defaults());
  // On cancel the current tool stays the text tool.
  if (!view.RunTextSheet(*obj)) return;  // cancelled: the object goes
  obj->RecalcSize();
  Place(view, std::move(obj));
}

void CTextTool::OnLButtonUp(ToolView& view, uint32_t flags, POINT client) {
  // Placing happens on the press, so the release only replays a click as a select press and
  // release.
  if (client == m_tools.downPoint) m_tools.select().OnLButtonDown(view, flags, client);
  m_tools.select().OnLButtonUp(view, flags, client);
}

void CTextTool::OnMouseMove(ToolView& view, uint32_t flags, POINT client) {
  view.SetCursor(ToolCursor::IBeam);
  m_tools.select().OnMouseMove(view, flags, client);
}

// --- CMicrometerTool ----------------------------------------------------------------

void CMicrometerTool::OnLButtonDown(ToolView& view, uint32_t flags, POINT client) {
  // Without an image the press does nothing, not even capture.
  if (!view.HasImage()) return;
  ScaleBarChoice& c = view.ScaleBarDialogValues();
  // Calibration fills the dialog's units per pixel and unit before it opens.
  view.ScaleBarCalibration(c.unitsPerPixel, c.unit);
  CDrawTool::OnLButtonDown(view, flags, client);
  // Capture is released before the dialog runs; the dialog starts from the click point in
  // c.current and may change it.
  view.ReleaseCapture();
  const POINT p = view.ClientToDocPoint(client);
  c.current = p;
  if (!view.RunScaleBarDialog()) return;
  // A line width of zero or less becomes 1.
  if (c.lineWidth <= 0) c.lineWidth = 1;
  auto obj = std::make_unique<CDrawMicrometer>(RECT{p.x, p.y, p.x + 5, p.y - 5}, view.Defaults(), c.font);
  // (left, top) goes to the dialog's position, keeping the size.
  obj->position = RECT{c.current.x, c.current.y, c.current.x + 5, c.current.y - 5};
  obj->description = c.description;
  obj->textColour = c.colour;
  obj->pen.lopnColor = c.colour;
  obj->pen.lopnWidth = POINT{c.lineWidth, c.lineWidth};
  obj->unit = c.unit;
  // The bar length comes from length over units per pixel: 100 at 0.5 units per pixel gives a
  // 200-pixel bar.
  obj->SetScale(c.length, c.unitsPerPixel);
  obj->RecalcSize();
  Place(view, std::move(obj));
}

void CMicrometerTool::OnMouseMove(ToolView& view, uint32_t flags, POINT client) {
  view.SetCursor(ToolCursor::ScaleBar);
  m_tools.select().OnMouseMove(view, flags, client);
}

}  // namespace tesk
