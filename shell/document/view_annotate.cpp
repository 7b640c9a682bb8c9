/*
 * Connects the annotation tool framework to one image view and its document. ViewAnnotation is the
 * ToolView that the current tool talks to: OnMouse turns Qt mouse events into button flags and
 * client POINTs and passes them to the tool chosen in the shared CDrawTools, which calls back here
 * for coordinate conversion, the selection (kept in the view's m_selection), capture, cursors and
 * the rubber band. DocAnnotations is the ToolDocument face of CTeskDoc; it forwards to the
 * document and adds layer reordering and burn-in. AnnotationShared builds the dialog callbacks
 * once, and every caller checks that a callback is set before calling it. Most command handlers
 * first call EnterAnnotationMode, which ends the view's mouse mode before annotation mode is
 * switched on.
 */
#include "shell/document/view_annotate.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "annotation/burn_in.h"
#include "annotation/draw_file_obj.h"
#include "annotation/ui/property_pages.h"
#include "platform/ui/wait_cursor.h"
#include "resources/ui_data.h"
#include "shell/document/document_host.h"
#include "shell/document/tesk_doc.h"
#include "shell/document/tesk_view.h"
#include "shell/widgets/localize.h"

namespace tesk {

namespace {
// Annotate menu.
constexpr uint32_t kToolCommands[][2] = {{32998, kToolSelect}, {32991, kToolLine},      {32992, kToolRect},
                                          {32993, kToolRoundRect}, {32994, kToolEllipse}, {32995, kToolPoly},
                                          {32996, kToolArrow},  {32997, kToolText},      {33057, kToolMicrometer}};
// kUppermost is the first of four consecutive command ids; AddCommands maps kUppermost+0..3 to the
// Reorder codes 0..3.
constexpr uint32_t kSelectAll = 32999, kDelete = 33000, kProperties = 33001, kUppermost = 33002, kBurn = 33006,
                   kExternal = 57856, kHandTool = 33007, kCancel = 32768;
// Language string id for the message shown when an external object cannot be created;
// OnInsertExternal falls back to English text if it is missing.
constexpr int kFailedObject = 103;
// Update hint sent with UpdateAllViews after a single object changes; whole-document changes send
// kHintRedraw instead.
constexpr long kHintObject = -2;

// Prefers the host's language string and falls back to the given English text when the host
// returns an empty string. The lambda holds the host by reference, so the host must outlive every
// dialog callback built from it.
AnnotationTexts TextsOf(IDocumentHost& host) {
  return [&host](int id, const char* english) {
    const QString s = host.LangString(id);
    return s.isEmpty() ? QString::fromUtf8(english) : s;
  };
}

// Returns false, leaving file and link unchanged, when the file dialog is closed without a path or
// the question is cancelled. Yes means link and No (the default button) means copy, which
// OnInsertExternal turns into Link or Embed.
bool ChooseExternalFile(IDocumentHost& host, QWidget* parent, std::filesystem::path& file, bool& link) {
  const QString caption = host.LangString(int(res::IDS_INSERT_OBJECT));
  const QString path = QFileDialog::getOpenFileName(parent, caption);
  if (path.isEmpty()) return false;
  const auto answer =
      QMessageBox::question(parent, caption, host.LangString(int(res::IDS_LINK_OR_COPY)),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
  if (answer == QMessageBox::Cancel) return false;
  link = answer == QMessageBox::Yes;
  file = path.toStdString();
  return true;
}

// Rounds outward so the integer box never lies inside the float one: (1.2, 3.7)-(5.1, 6.0) becomes
// {1, 3, 6, 6}.
RECT ToRect(const QRectF& r) {
  return RECT{int32_t(std::floor(r.left())), int32_t(std::floor(r.top())), int32_t(std::ceil(r.right())),
              int32_t(std::ceil(r.bottom()))};
}
}  // namespace

AnnotationShared::AnnotationShared(IDocumentHost& host) {
  const AnnotationTexts texts = TextsOf(host);
  // When the host has no language module, pages are left untranslated.
  const AnnotationLocalizer localize = [&host](QWidget* page, uint32_t dialogId) {
    if (const LanguageModule* lang = host.Language()) LocalizeDialog(*lang, page, dialogId);
  };
  // The text and localizer lambdas are captured by value, but they still reach the host through
  // the reference they hold.
  dialogs.editDefaults = [texts, localize](ANNOTATIONDEFAULTS& d, QWidget* w) {
    return EditAnnotationDefaults(d, texts, w, localize);
  };
  dialogs.objectProperties = [texts, localize](CDrawObj& o, ANNOTATIONDEFAULTS& d, QWidget* w) {
    return RunObjectProperties(o, d, texts, w, localize);
  };
  dialogs.textSheet = [texts, localize](CDrawText& o, ANNOTATIONDEFAULTS& d, QWidget* w) {
    return RunTextToolSheet(o, d, texts, w, localize);
  };
  dialogs.scaleBar = [texts, localize](ScaleBarChoice& c, QWidget* w) { return RunScaleBarDialog(c, texts, w, localize); };
  dialogs.chooseFile = [&host](QWidget* w, std::filesystem::path& file, bool& link) {
    return ChooseExternalFile(host, w, file, link);
  };
  dialogs.openFile = [](const std::filesystem::path& p) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(p.string())));
  };
}

// --- DocAnnotations ---------------------------------------------------------------------

CDrawObj* DocAnnotations::AddObject(std::unique_ptr<CDrawObj> obj) { return m_doc.AddObject(std::move(obj)); }
void DocAnnotations::SetModifiedFlag() { m_doc.SetModifiedFlag(true); }
// Ignores which object changed: it always sends kHintObject with no sender view, so every view of
// the document refreshes.
void DocAnnotations::UpdateAllViews(const CDrawObj*) { m_doc.UpdateAllViews(nullptr, kHintObject); }
CDrawObj* DocAnnotations::ObjectAt(POINT p) { return m_doc.ObjectAt(p); }
std::unique_ptr<CDrawObj> DocAnnotations::RemoveObject(CDrawObj* obj) { return m_doc.RemoveObject(obj); }

// The end of m_annotations is the top layer. Example with four objects and obj at index 1: how 0
// gives to = 3, how 1 gives 0, how 2 gives 2 and how 3 gives 0. Nothing happens if obj is not in
// the list, if how is outside 0..3, or if the object is already at the target end.
void DocAnnotations::Reorder(CDrawObj* obj, int how) {
  auto& list = m_doc.m_annotations;
  const auto it = std::find_if(list.begin(), list.end(), [obj](const auto& o) { return o.get() == obj; });
  if (it == list.end()) return;
  const size_t at = size_t(it - list.begin());
  size_t to = at;
  switch (how) {
    case 0: to = list.size() - 1; break;
    case 1: to = 0; break;
    case 2: to = at + 1 < list.size() ? at + 1 : at; break;
    case 3: to = at > 0 ? at - 1 : at; break;
    default: return;
  }
  if (to == at) return;
  // Ownership is moved out before the erase so the object survives the move; inserting at to after
  // the erase puts the object exactly at index to in the final list.
  auto owned = std::move(list[at]);
  list.erase(list.begin() + std::ptrdiff_t(at));
  list.insert(list.begin() + std::ptrdiff_t(to), std::move(owned));
}

// Returns false without touching anything when there is no image history or no annotation. On a
// failed burn every annotation is kept.
bool DocAnnotations::BurnIntoImage() {
  CImageHistory* history = m_doc.History();
  if (!history || m_doc.m_annotations.empty()) return false;
  std::vector<const CDrawObj*> objects;
  // Raw pointers in list order, so lower layers are passed first; the list still owns the objects
  // during the burn.
  for (const auto& o : m_doc.m_annotations) objects.push_back(o.get());
  {
    // The scope ends the wait cursor before the objects are deleted and the views are redrawn.
    WaitCursor wait;
    if (!BurnAnnotations(*history, objects, m_doc.Host().OverlayColors())) return false;
  }
  // Annotations are deleted only after a successful burn.
  m_doc.DeleteAllObjects();
  m_doc.UpdateAllViews(nullptr, kHintRedraw);
  return true;
}

// --- ViewAnnotation ---------------------------------------------------------------------

ViewAnnotation::ViewAnnotation(CTeskView& view) : m_view(view) {
  // The closing question's Yes burns the annotations in.
  view.Doc().m_burnAnnotations = [](CTeskDoc& doc) { return doc.AnnotationList().BurnIntoImage(); };
}

// The shared tools and dialogs are looked up through the host on every call instead of being
// cached.
AnnotationShared& ViewAnnotation::Shared() const { return m_view.Doc().Host().Annotation(); }
CTeskDoc& ViewAnnotation::Doc() const { return m_view.Doc(); }

void ViewAnnotation::AddCommands(CommandMap& m) {
  // Commands using this updater are disabled while the view shows a live image.
  const auto still = [this](CmdUI& ui) { ui.Enable(!m_view.IsLiveView()); };
  for (const auto& [id, kind] : kToolCommands) {
    m.On(id, [this, kind = int(kind)](uint32_t) { ChooseTool(kind); });
    m.OnUpdate(id, [this, kind = int(kind)](CmdUI& ui) {
      ui.Enable(!m_view.IsLiveView());
      // A tool command is checked only when annotation mode is on and its kind is the shared
      // current kind; the hand tool turns the mode off, which unchecks all of them.
      ui.SetCheck(m_view.m_bAnnotationMode && Shared().tools.currentKind == kind);
    });
  }
  m.On(kSelectAll, [this](uint32_t) { OnSelectAll(); });
  m.OnUpdate(kSelectAll, still);
  m.On(kDelete, [this](uint32_t) { OnDelete(); });
  m.OnUpdate(kDelete, [this](CmdUI& ui) { ui.Enable(!m_view.IsLiveView() && !Selection().empty()); });
  m.On(kProperties, [this](uint32_t) { OnProperties(); });
  m.OnUpdate(kProperties, [this](CmdUI& ui) {
    ui.Enable(!m_view.IsLiveView() && !Selection().empty() && Shared().tools.currentKind == kToolSelect);
  });
  for (int how = 0; how < 4; ++how) {
    m.On(kUppermost + uint32_t(how), [this, how](uint32_t) { OnReorder(how); });
    // Enabled only with exactly one selected object, because OnReorder moves just the first one.
    m.OnUpdate(kUppermost + uint32_t(how),
               [this](CmdUI& ui) { ui.Enable(!m_view.IsLiveView() && Selection().size() == 1); });
  }
  m.On(kBurn, [this](uint32_t) { OnBurn(); });
  m.OnUpdate(kBurn, [this](CmdUI& ui) { ui.Enable(!m_view.IsLiveView() && !Doc().Annotations().empty()); });
  m.On(kExternal, [this](uint32_t) { OnInsertExternal(); });
  m.OnUpdate(kExternal, still);
  m.On(kHandTool, [this](uint32_t) { OnHandTool(); });
  m.OnUpdate(kHandTool, [this](CmdUI& ui) {
    // The hand tool stays enabled even in live view; it is checked when neither a measure mode nor
    // annotation mode is active.
    ui.Enable(true);
    ui.SetCheck(m_view.m_nMeasureMode == 0 && !m_view.m_bAnnotationMode);
  });
  // Escape has no update handler, so it is never disabled here.
  m.On(kCancel, [this](uint32_t) { OnCancel(); });
}

void ViewAnnotation::EnterAnnotationMode() {
  // The view's current mouse mode is ended before the flag is set, so the two modes are never
  // active together.
  m_view.EndMouseMode();
  m_view.m_bAnnotationMode = true;
}

void ViewAnnotation::ChooseTool(int kind) {
  EnterAnnotationMode();
  Shared().tools.currentKind = kind;
}

// Events are ignored when the shared tools have no tool for the current kind.
void ViewAnnotation::OnMouse(QMouseEvent* e) {
  CDrawTools& tools = Shared().tools;
  CDrawTool* tool = tools.FindTool(tools.currentKind);
  if (!tool) return;
  uint32_t flags = 0;
  // Flags describe the buttons held when the event occurs, so a left-button release arrives
  // without MK_LBUTTON.
  if (e->buttons() & Qt::LeftButton) flags |= MK_LBUTTON;
  if (e->modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (e->modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
  // Positions stay in viewport (client) coordinates; the tools convert them through
  // ClientToDocPoint.
  const QPoint q = e->position().toPoint();
  const POINT p{q.x(), q.y()};
  switch (e->type()) {
    case QEvent::MouseButtonPress:
      if (e->button() == Qt::LeftButton) tool->OnLButtonDown(*this, flags, p);
      break;
    case QEvent::MouseButtonDblClick:
      if (e->button() == Qt::LeftButton) tool->OnLButtonDblClk(*this, flags, p);
      break;
    case QEvent::MouseButtonRelease:
      if (e->button() == Qt::LeftButton) tool->OnLButtonUp(*this, flags, p);
      break;
    case QEvent::MouseMove:
      // Moves are forwarded whether or not a button is held, which lets tools update the hover
      // cursor.
      tool->OnMouseMove(*this, flags, p);
      break;
    default:
      break;
  }
}

// Drops capture before the tool cancels, then returns to the select tool even when no tool was
// found.
void ViewAnnotation::OnCancel() {
  ReleaseCapture();
  CDrawTools& tools = Shared().tools;
  if (CDrawTool* tool = tools.FindTool(tools.currentKind)) tool->OnCancel();
  tools.currentKind = kToolSelect;
}

void ViewAnnotation::Paint(QPainter& p) const {
  // A null band means no rubber band is shown.
  if (m_band.isNull()) return;
  p.save();
  // XOR drawing keeps the dotted outline visible on both light and dark image areas.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p.setPen(QPen(Qt::white, 1, Qt::DotLine));
  p.setBrush(Qt::NoBrush);
  p.drawRect(m_band.adjusted(0, 0, -1, -1));
  p.restore();
}

// ToolView ---------------------------------------------------------------------------------

POINT ViewAnnotation::ClientToDocPoint(POINT client) const {
  const QPointF d = m_view.ClientToDocPoint(QPointF(client.x, client.y));
  // x is floored but y is rounded half up: client (2.7, 3.5) maps through to document x 2 and y 4.
  return POINT{int32_t(std::floor(d.x())), int32_t(std::floor(d.y() + 0.5))};
}

POINT ViewAnnotation::DocToClientPoint(POINT doc) const {
  const QPointF c = m_view.DocToClientPoint(QPointF(doc.x, doc.y));
  // Both axes are rounded to the nearest value, so 4.5 becomes 5.
  return POINT{int32_t(std::lround(c.x())), int32_t(std::lround(c.y()))};
}

void ViewAnnotation::InvalidateAll() { m_view.viewport()->update(); }
ToolDocument& ViewAnnotation::Document() { return Doc().AnnotationList(); }
const std::vector<CDrawObj*>& ViewAnnotation::Selection() const { return m_view.m_selection; }
bool ViewAnnotation::IsSelected(const CDrawObj* obj) const { return m_view.IsSelected(obj); }

// With add false the selection is cleared and repainted even when obj is null, so Select(nullptr,
// false) empties it. An object that is already selected is never added twice.
void ViewAnnotation::Select(CDrawObj* obj, bool add) {
  if (!add) {
    InvalidateAll();
    m_view.m_selection.clear();
  }
  if (obj && !IsSelected(obj)) {
    m_view.m_selection.push_back(obj);
    InvalidateAll();
  }
}

void ViewAnnotation::SelectWithinRect(const RECT& client, bool add) {
  if (!add) Select(nullptr, false);
  // The client rectangle is converted to document space and rounded outward by ToRect before the
  // containment test.
  const RECT box = ToRect(m_view.ClientToDocRect(QRectF(QPointF(client.left, client.top), QPointF(client.right, client.bottom))));
  for (const auto& o : Doc().Annotations())
    if (o->IsInside(box)) Select(o.get(), true);
}

// Does nothing, and does not repaint, for an object that is not selected.
void ViewAnnotation::Deselect(CDrawObj* obj) {
  if (!IsSelected(obj)) return;
  InvalidateAll();
  m_view.RemoveFromSelection(obj);
}

void ViewAnnotation::CloneSelection() {
  // Iterates a copy so the loop stays valid even if cloning changes the view's selection.
  const std::vector<CDrawObj*> sel = Selection();
  for (CDrawObj* o : sel) o->CloneInto(Document(), Defaults());
}

void ViewAnnotation::InvalidateClientRect(const RECT& r) {
  // normalized() repaints the right area when the rectangle was dragged up or left, so that right
  // < left.
  m_view.viewport()->update(QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)).normalized());
}

// The handle shape is read only for ToolCursor::Handle. Pencil is shown as a pointing hand and
// ScaleBar as a horizontal size cursor.
void ViewAnnotation::SetCursor(ToolCursor cursor, HandleCursor handle) {
  Qt::CursorShape shape = Qt::ArrowCursor;
  switch (cursor) {
    case ToolCursor::Arrow: shape = Qt::ArrowCursor; break;
    case ToolCursor::Cross: shape = Qt::CrossCursor; break;
    case ToolCursor::Pencil: shape = Qt::PointingHandCursor; break;
    case ToolCursor::IBeam: shape = Qt::IBeamCursor; break;
    case ToolCursor::ScaleBar: shape = Qt::SizeHorCursor; break;
    case ToolCursor::Handle:
      switch (handle) {
        case HandleCursor::SizeNWSE: shape = Qt::SizeFDiagCursor; break;
        case HandleCursor::SizeNESW: shape = Qt::SizeBDiagCursor; break;
        case HandleCursor::SizeNS: shape = Qt::SizeVerCursor; break;
        case HandleCursor::SizeWE: shape = Qt::SizeHorCursor; break;
        case HandleCursor::SizeAll: shape = Qt::SizeAllCursor; break;
        case HandleCursor::Arrow: shape = Qt::ArrowCursor; break;
      }
      break;
  }
  m_view.viewport()->setCursor(shape);
}

void ViewAnnotation::DrawFocusRect(const RECT& client) {
  // Drawing the same rectangle again erases it, as an XOR focus rectangle does.
  const QRect r(QPoint(client.left, client.top), QPoint(client.right, client.bottom));
  const QRect old = m_band;
  // Passing the same rectangle twice clears the band; a different rectangle replaces it.
  m_band = (m_band == r) ? QRect() : r;
  // Repaints the union of the old and new bands with a 2-pixel margin, so the old outline is
  // erased and the new one drawn in one update.
  m_view.viewport()->update(old.united(r).adjusted(-2, -2, 2, 2));
}

const ANNOTATIONDEFAULTS& ViewAnnotation::Defaults() const { return m_view.Doc().Host().Groups().annotation; }
// Live views have no still image to annotate.
bool ViewAnnotation::HasImage() const { return !m_view.IsLiveView(); }

bool ViewAnnotation::RunTextSheet(CDrawText& obj) {
  // A modal window takes the mouse: the button's release goes to it, not to the tool.
  ReleaseCapture();
  // The sheet may change the host's shared annotation defaults as well as the object; the result
  // is false when no dialog is set.
  auto& d = m_view.Doc().Host().Groups().annotation;
  return Shared().dialogs.textSheet && Shared().dialogs.textSheet(obj, d, &m_view);
}

// Without an image history the pixel size stays 1. When micronsPerUnit is positive the pixel size
// is divided by it: px 2 with micronsPerUnit 1000 gives 0.002 units per pixel.
void ViewAnnotation::ScaleBarCalibration(double& unitsPerPixel, std::string& unit) const {
  const MeterSettings& meter = m_view.Doc().Host().Groups().meter;
  double px = 1.0, py = 1.0, mag = 100.0;
  if (CImageHistory* h = m_view.Doc().History()) h->GetCalibration(&px, &py, &mag);
  unitsPerPixel = meter.micronsPerUnit > 0 ? px / meter.micronsPerUnit : px;
  unit = meter.linearUnit;
}

// Reloads the member from the settings on every call and returns a reference to it, which is what
// RunScaleBarDialog edits and writes back.
ScaleBarChoice& ViewAnnotation::ScaleBarDialogValues() {
  // The dialog's lasting values are the settings group's.
  const MicrometerSettings& s = m_view.Doc().Host().Groups().micrometer;
  m_scaleBar.description = s.description;
  m_scaleBar.length = s.length;
  m_scaleBar.unit = s.unit;
  m_scaleBar.unitsPerPixel = s.unitsPerPixel;
  m_scaleBar.colour = s.colour;
  m_scaleBar.last = POINT{s.lastX, s.lastY};
  m_scaleBar.lineWidth = s.lineWidth;
  m_scaleBar.font = s.font;
  return m_scaleBar;
}

// Cancelling, or having no dialog, leaves the settings unchanged.
bool ViewAnnotation::RunScaleBarDialog() {
  ReleaseCapture();
  if (!Shared().dialogs.scaleBar || !Shared().dialogs.scaleBar(m_scaleBar, &m_view)) return false;
  MicrometerSettings& s = m_view.Doc().Host().Groups().micrometer;
  s.description = m_scaleBar.description;
  // A length or scale of zero or less keeps the stored value.
  if (m_scaleBar.length > 0) s.length = m_scaleBar.length;
  s.unit = m_scaleBar.unit;
  if (m_scaleBar.unitsPerPixel > 0) s.unitsPerPixel = m_scaleBar.unitsPerPixel;
  s.colour = m_scaleBar.colour;
  s.lastX = m_scaleBar.last.x;
  s.lastY = m_scaleBar.last.y;
  // Line width is clamped: 0 becomes 1 and 250 becomes 100.
  s.lineWidth = std::clamp(m_scaleBar.lineWidth, 1, 100);
  s.font = m_scaleBar.font;
  return true;
}

// Objects that are not files open their property dialog instead.
void ViewAnnotation::OpenObject(CDrawObj& obj) {
  auto* file = dynamic_cast<CDrawFileObj*>(&obj);
  if (!file) {
    EditObjectProperties(obj);
    return;
  }
  WaitCursor wait;
  std::string error;
  const auto copy = file->PrivateCopy(&error);
  // An error text from PrivateCopy takes precedence over the generic "file not opened" string.
  if (!copy || !Shared().dialogs.openFile || !Shared().dialogs.openFile(*copy))
    m_view.Doc().Host().ShowError(error.empty() ? m_view.Doc().Host().LangString(int(res::IDS_FILE_NOT_OPENED))
                                                : QString::fromStdString(error));
}

// File objects have no property dialog, so nothing happens for them.
void ViewAnnotation::EditObjectProperties(CDrawObj& obj) {
  if (dynamic_cast<CDrawFileObj*>(&obj)) return;  // nothing to edit beyond its file
  ReleaseCapture();
  bool ok = false;
  if (auto* bar = dynamic_cast<CDrawMicrometer*>(&obj)) {
    // Order matters: the stored settings are loaded first, then overwritten by this bar's own
    // values, so the dialog opens showing the bar's values.
    ScaleBarChoice& c = ScaleBarDialogValues();
    ScaleBarValuesOf(*bar, c);
    ok = RunScaleBarDialog();
    if (ok) ApplyScaleBarValues(*bar, c);
  } else {
    auto& d = m_view.Doc().Host().Groups().annotation;
    ok = Shared().dialogs.objectProperties && Shared().dialogs.objectProperties(obj, d, &m_view);
  }
  // A cancelled dialog causes no redraw and does not mark the document modified.
  if (!ok) return;
  Doc().UpdateAllViews(nullptr, kHintObject);
  Doc().SetModifiedFlag(true);
}

// Commands ---------------------------------------------------------------------------------

void ViewAnnotation::OnSelectAll() {
  EnterAnnotationMode();
  // add is true, so the existing selection is kept; Select skips objects already selected.
  for (const auto& o : Doc().Annotations()) Select(o.get(), true);
}

void ViewAnnotation::OnDelete() {
  EnterAnnotationMode();
  // The selection is copied because its pointers dangle once the objects are removed, and it is
  // cleared after the loop.
  const std::vector<CDrawObj*> sel = Selection();
  for (CDrawObj* o : sel) Doc().RemoveObject(o);  // the returned owner deletes it
  m_view.m_selection.clear();
  InvalidateAll();
}

void ViewAnnotation::OnProperties() {
  EnterAnnotationMode();
  CDrawTools& tools = Shared().tools;
  if (tools.currentKind != kToolSelect) return;
  // With exactly one selected object the select tool edits that object. Otherwise the defaults
  // dialog runs and its result is applied to each selected object; with none selected only the
  // defaults change.
  if (Selection().size() == 1) {
    tools.select().OnEditProperties(*this);
    return;
  }
  auto& d = m_view.Doc().Host().Groups().annotation;
  if (!Shared().dialogs.editDefaults || !Shared().dialogs.editDefaults(d, &m_view)) return;
  for (CDrawObj* o : Selection()) o->ApplyDefaults(d);
  Doc().SetModifiedFlag(true);
  Doc().UpdateAllViews(nullptr, kHintRedraw);
}

void ViewAnnotation::OnReorder(int how) {
  EnterAnnotationMode();
  if (Selection().empty()) return;
  // Only the first selected object is moved, matching the menu's single-selection enable rule.
  Doc().AnnotationList().Reorder(Selection().front(), how);
  InvalidateAll();
}

void ViewAnnotation::OnBurn() {
  EnterAnnotationMode();
  // An empty annotation list also returns false but shows no message.
  if (!Doc().AnnotationList().BurnIntoImage() && !Doc().Annotations().empty())
    Doc().Host().ShowError(Doc().Host().LangString(int(res::IDS_BURN_FAILED)));
}

void ViewAnnotation::OnInsertExternal() {
  EnterAnnotationMode();
  std::filesystem::path file;
  bool link = false;
  if (!Shared().dialogs.chooseFile || !Shared().dialogs.chooseFile(&m_view, file, link)) return;
  WaitCursor wait;
  // The new object is anchored as a zero-size rectangle at client point (10, 10), converted to
  // document coordinates.
  const POINT at = ClientToDocPoint(POINT{10, 10});
  const RECT r{at.x, at.y, at.x, at.y};
  std::string error;
  auto obj = link ? CDrawFileObj::Link(r, Defaults(), file, &error) : CDrawFileObj::Embed(r, Defaults(), file, &error);
  if (!obj) {
    QString text = Doc().Host().LangString(kFailedObject);
    // English fallback when the host has no text for kFailedObject; any error detail is appended
    // on a new line.
    if (text.isEmpty()) text = QStringLiteral("Failed to create object.");
    if (!error.empty()) text += QStringLiteral("\n") + QString::fromStdString(error);
    Doc().Host().ShowError(text);
    return;
  }
  // The cast relies on AddObject returning the object it was given. UpdateExtent runs only after
  // the object is in the document.
  CDrawFileObj* added = static_cast<CDrawFileObj*>(Doc().AddObject(std::move(obj)));
  added->UpdateExtent();
  Doc().UpdateAllViews(nullptr, kHintObject);
}

// Leaves annotation mode but keeps the current tool kind and the selection.
void ViewAnnotation::OnHandTool() {
  m_view.EndMouseMode();
  m_view.m_bAnnotationMode = false;
  InvalidateAll();
}

}  // namespace tesk
