/*
 * Shows a document's still image in the viewport, either fitted into it or at 1:1 around a centre
 * point, or shows live camera video. For a still image, UpdateImageSize takes the picture and its
 * size from the document and SetScrollPositions mirrors the centre into the scroll bars. Compose
 * then samples the B, G, R render into m_viewBuffer, and paintEvent draws that buffer with the
 * annotations and any pending tool marks over it. For live video, EnablePreview hands the view to
 * the camera, and frames arrive on the preview thread through PresentFrame. Each frame goes into a
 * mailbox, and a queued TakeFrame on the GUI thread picks it up. Mouse input goes to the
 * annotation tools in annotation mode, otherwise to the current mode's tool or the hand tool.
 */
#include "shell/document/tesk_view.h"

#include <QApplication>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cstring>

#include "imaging/path_helpers.h"
#include "imaging/processing/history_ops.h"
#include "platform/ui/wait_cursor.h"
#include "shell/core/command_ids.h"
#include "shell/document/document_host.h"
#include "shell/document/tesk_doc.h"
#include "shell/document/view_measure.h"
#include "shell/document/view_mouse.h"
#include "shell/document/view_panes.h"
#include "shell/document/view_annotate.h"
#include "shell/document/view_print.h"

namespace tesk {

namespace {
// Compose never composes a client area smaller than this in either direction, the same value the
// client size starts with.
constexpr int kMinClient = 32;
// The scroll ranges are in image pixels, so a page step moves the centre by this many pixels.
constexpr int kPageStep = 16;
// The question id handed to the document's QuestionText when a modified image closes.
constexpr int kSaveQuestion = 37126;

// A pixel of the rendered picture (B, G, R) as the view buffer holds it.
inline QRgb ScreenPixel(const uint8_t* bgr) { return qRgb(bgr[2], bgr[1], bgr[0]); }

}  // namespace

// The view registers with the document first.
CTeskView::CTeskView(CTeskDoc& document, QWidget* parent) : QAbstractScrollArea(parent), m_doc(document) {
  m_doc.AddView(this);
  setFrameShape(QFrame::NoFrame);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Both bars count image pixels: one step moves the centre by one pixel.
  for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
    bar->setSingleStep(1);
    bar->setPageStep(kPageStep);
    // Dragging the thumb moves the picture when it is let go.
    bar->setTracking(false);
  }
  // m_measure and m_mouse must exist before BuildCommands, which asks each of them for its
  // commands; the annotation commands go in after the others.
  m_measure = std::make_unique<CViewMeasure>(*this);
  m_mouse = std::make_unique<CViewMouse>(*this);
  BuildCommands();
  m_annotate = std::make_unique<ViewAnnotation>(*this);
  m_annotate->AddCommands(m_commands);
}

// RemoveView comes last, after the camera has been told to stop drawing here.
CTeskView::~CTeskView() {
  // The preview thread draws into this view: it ends before the view goes.
  if (m_pPreviewCamera) EnablePreview(false);
  m_doc.RemoveView(this);
}

// Fills m_commands with every command id this view handles, together with the update handlers that
// enable and check them.
void CTeskView::BuildCommands() {
  CommandMap& m = m_commands;
  // Every placement command shares one update handler: it is enabled only while the view can
  // centre.
  const auto centre = [this](CmdUI& ui) { ui.Enable(CanCentre()); };
  const std::pair<uint32_t, void (CTeskView::*)()> places[] = {
      {32891, &CTeskView::OnViewCentre},       {32885, &CTeskView::OnCornerTopLeft},
      {32887, &CTeskView::OnCornerTopRight},   {32889, &CTeskView::OnCornerBottomLeft},
      {32890, &CTeskView::OnCornerBottomRight},
  };
  for (const auto& [id, fn] : places) {
    // Structured bindings cannot be captured directly before C++20, so the member pointer is
    // copied by init-capture.
    m.On(id, [this, fn = fn](uint32_t) { (this->*fn)(); });
    m.OnUpdate(id, centre);
  }
  m.On(32892, [this](uint32_t) { OnViewFitToWindow(); });
  // The menu check mark follows m_bFitToWindow; enabling follows the same rule as the placement
  // commands.
  m.OnUpdate(32892, [this](CmdUI& ui) {
    ui.Enable(CanCentre());
    ui.SetCheck(m_bFitToWindow);
  });
  m.On(32855, [this](uint32_t) { OnTogglePreview(); });
  m.OnUpdate(32855, [this](CmdUI& ui) {
    ui.Enable(CanTogglePreview());
    ui.SetCheck(IsPreviewing());
  });
  // Mirror and rotate a still image, each one undo step of the document.
  const std::pair<uint32_t, int (*)(CImageHistory&)> edits[] = {
      {ID_MIRROR_VERTICAL, &ops::MirrorVertical}, {ID_MIRROR_HORIZONTAL, &ops::MirrorHorizontal},
      {ID_MIRROR_DIAGONAL, &ops::MirrorDiagonal},
      {32849, &ops::RotateCounterclockwise}, {32850, &ops::RotateClockwise},  {32851, &ops::Rotate180},
  };
  for (const auto& [id, op] : edits) {
    // A still image runs the operation through the document. Live video sends mirrors to
    // MirrorLive and maps rotations to degrees: counterclockwise is 270, clockwise 90, anything
    // else 180.
    m.On(id, [this, op = op](uint32_t id) {
      if (!IsLiveView()) m_doc.RunEdit(op);
      else if (id == ID_MIRROR_VERTICAL || id == ID_MIRROR_HORIZONTAL || id == ID_MIRROR_DIAGONAL) MirrorLive(id);
      else RotateLive(id == 32849 ? 270 : id == 32850 ? 90 : 180);
    });
  }
  BuildImageCommands();
  m_measure->BuildCommands(m);
  m_mouse->BuildCommands(m);
  BuildPaneCommands();
  InstallPrintCommands(*this, m);
}

// Callers test the result on every use, since the host may have swapped cameras since the preview
// started.
CEzUsbCamera* CTeskView::LiveCamera() const {
  // A camera that the program has replaced or closed is no longer this view's.
  return m_pPreviewCamera && m_pPreviewCamera == m_doc.Host().Camera() ? m_pPreviewCamera : nullptr;
}

// A document without image history is the live-video window; everything else is a still image.
bool CTeskView::IsLiveView() const { return !m_doc.HasHistory(); }

int CTeskView::ClientWidth() const { return viewport()->width(); }
int CTeskView::ClientHeight() const { return viewport()->height(); }

// ---- updates --------------------------------------------------------------------------

void CTeskView::OnInitialUpdate() {
  IDocumentHost& host = m_doc.Host();
  if (!IsLiveView()) {
    // A file gives the title; without a file, a database caption loads the stored measurements
    // into the document.
    if (!m_doc.GetPathName().isEmpty())
      m_doc.SetTitle(QString::fromStdString(GetFileTitleFromPath(m_doc.GetPathName().toStdString())));
    else if (!m_doc.m_strDbCaption.isEmpty()) {
      host.LoadDbMeasurements(m_doc.m_strDbCaption, m_doc.m_measurements);
      // The window became active before its values came: the Measurement pane shows them now.
      if (m_bViewActive)
        if (IViewPanes* panes = host.Panes()) panes->SetMeasurements(m_doc.m_measurements);
    }
    ShowImageState();
    PanesOnUpdate();
  } else {
    CEzUsbCamera* camera = host.Camera();
    if (!camera) {
      m_doc.SetTitle(host.LangString(IDS_VIDEO));
    } else {
      m_doc.SetTitle(QStringLiteral("%1-%2").arg(QString::fromStdString(camera->GetModelText()),
                                                  QString::fromStdString(camera->GetLabel())));
    }
    host.ResetStatusPanes();
  }
  UpdateImageSize();
  // The centre is set again here even when UpdateImageSize saw no size change, such as a first
  // size that equals the starting zero.
  m_nCentreX = m_nImageWidth / 2;
  m_nCentreY = m_nImageHeight / 2;
  SetScrollPositions();
  Compose();
  viewport()->update();
  if (IsLiveView() && host.Camera() && !host.PreviewActive()) EnablePreview(true);
}

// Live video, or a document that closes silently, closes without questions. The burn-in offer
// comes before the modified check.
bool CTeskView::AskClosingQuestions() {
  if (IsLiveView() || m_doc.m_bCloseSilently) return true;
  m_doc.OfferBurnIn();
  if (!m_doc.IsModified()) return true;
  switch (m_doc.Host().Ask(m_doc.QuestionText(kSaveQuestion), true)) {
    case IDocumentHost::kYes:
      // A cancelled or failed save keeps the window, its image and its flag.
      return m_doc.OnFileSave();
    case IDocumentHost::kCancel: return false;
    case IDocumentHost::kNo: break;
  }
  return true;
}

// A No answer leaves the image modified; clearing the flag here lets the close go on without
// asking again.
bool CTeskView::ConfirmClose() {
  if (!AskClosingQuestions()) return false;
  if (IsLiveView() && m_pPreviewCamera) EnablePreview(false);
  m_doc.SetModifiedFlag(false);
  return true;
}

// Any hint on a still image sets the modified flag, including the selection redraw from
// OnActivateView. Only kHintImageChanged ends the mouse mode.
void CTeskView::OnUpdate(CViewBase*, long hint) {
  UpdateImageSize();
  Compose();
  if (hint == kHintImageChanged) EndMouseMode();
  if (!IsLiveView()) {
    m_doc.SetModifiedFlag(true);
    ShowImageState();
  } else {
    m_doc.Host().ResetStatusPanes();
  }
  PanesOnUpdate();
  viewport()->update();
}

// The panes learn of every change. For live video the view returns early, so m_bViewActive changes
// only for a still image.
void CTeskView::OnActivateView(bool activate) {
  PanesOnActivate(activate);
  if (IsLiveView()) {
    if (activate) m_doc.Host().ResetStatusPanes();
    return;
  }
  if (activate) ShowImageState();
  if (activate != m_bViewActive) {
    m_bViewActive = activate;
    // The selection is redrawn only when the active state actually flips.
    if (!m_selection.empty()) OnUpdate(nullptr, kHintSelection);
  }
}

// Only the physical-size read runs under the image lock; the pixel dimensions come from the
// current image afterwards.
void CTeskView::ShowImageState() {
  CImageHistory* history = m_doc.History();
  if (!history) return;
  double magnification = 0, width = 0, height = 0;
  ReadImage([&] { history->GetPhysicalSize(&magnification, &width, &height); });
  const CPlanarImage* image = history->GetCurrentImage();
  m_doc.Host().ShowCalibration(magnification, width, height, image->GetWidth(), image->GetHeight());
}

// For a still image, RenderPicture returns the document's own picture and writes its size. For
// live video the size is the video's, with width and height swapped at 90 or 270 degrees, so 1280
// x 960 turned 90 becomes 960 x 1280. With neither, the size stays as it was.
bool CTeskView::UpdateImageSize() {
  const int oldWidth = m_nImageWidth, oldHeight = m_nImageHeight;
  if (m_doc.History()) {
    const OverlayPalette& colors = m_doc.Host().OverlayColors();
    ReadImage([&] { m_render = &m_doc.RenderPicture(colors, &m_nImageWidth, &m_nImageHeight); });
  } else if (LiveCamera()) {
    m_render = nullptr;
    m_nImageWidth = LiveCamera()->GetVideoWidth();
    m_nImageHeight = LiveCamera()->GetVideoHeight();
    int degrees = 0;
    if (LiveCamera()->GetRotation(&degrees) && (degrees == 90 || degrees == 270))
      std::swap(m_nImageWidth, m_nImageHeight);
  }
  bool changed = false;
  if (m_nImageWidth != oldWidth || m_nImageHeight != oldHeight) {
    m_nCentreX = m_nImageWidth / 2;
    m_nCentreY = m_nImageHeight / 2;
    changed = true;
  }
  // Scroll bars appear only at 1:1 with a non-empty image; showing or hiding them resizes the
  // viewport.
  const bool bars = !m_bFitToWindow && m_nImageWidth > 0 && m_nImageHeight > 0;
  const auto policy = bars ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  setHorizontalScrollBarPolicy(policy);
  setVerticalScrollBarPolicy(policy);
  SetScrollPositions();
  return changed;
}

// m_settingScroll keeps scrollContentsBy from treating these programmatic setValue calls as user
// scrolls. A bar clamps its own value to its range, but m_nCentreX and m_nCentreY keep what they
// were given.
void CTeskView::SetScrollPositions() {
  m_settingScroll = true;
  horizontalScrollBar()->setRange(0, std::max(0, m_nImageWidth));
  verticalScrollBar()->setRange(0, std::max(0, m_nImageHeight));
  horizontalScrollBar()->setValue(m_nCentreX);
  verticalScrollBar()->setValue(m_nCentreY);
  m_settingScroll = false;
}

// The zoom and the fit rectangle are reset on every call. The picture is used only when its size
// matches the image size, so a stale render is never sampled.
bool CTeskView::Compose() {
  const int oldWidth = m_clientWidth, oldHeight = m_clientHeight;
  m_clientWidth = std::max(kMinClient, viewport()->width());
  m_clientHeight = std::max(kMinClient, viewport()->height());
  m_dDisplayZoom = 1.0;
  m_fit = QRect();
  const int w = m_nImageWidth, h = m_nImageHeight;
  // The document's picture, when it is the image's (another view may have left it empty).
  const QImage* picture =
      m_render && m_render->width() == w && m_render->height() == h ? m_render : nullptr;
  if (m_bFitToWindow) {
    if (w > 0 && h > 0) {
      const int cw = m_clientWidth, ch = m_clientHeight;
      int fw = 0, fh = 0;
      // This compares aspect ratios in 64 bits. Take a 1000 x 500 image in a 400 x 400 client:
      // 400*500 < 400*1000, so the width fills. Then fh = 200, zoom = 500/200 = 2.5, and m_fit =
      // (0, 100, 400, 200).
      if (int64_t(cw) * h < int64_t(ch) * w) {
        fw = cw;
        fh = std::max(1, int(double(h) / w * cw));
        m_dDisplayZoom = double(h) / fh;
      } else {
        fh = ch;
        fw = std::max(1, int(double(w) / h * ch));
        m_dDisplayZoom = double(w) / fw;
      }
      m_fit = QRect((cw - fw) / 2, (ch - fh) / 2, fw, fh);
      if (picture) {
        // Each client pixel shows the image pixel that ClientToImage names for it.
        std::vector<int> columns(size_t(fw), 0);
        // The first and last client columns land on the first and last image columns. With fw =
        // 400 and w = 1000, i = 399 gives 999 and i = 200 gives int(500.75) = 500. When fw is 1,
        // every entry stays 0.
        for (int i = 0; i < fw && fw > 1; ++i) columns[size_t(i)] = int(double(i) / (fw - 1) * (w - 1));
        // The buffer is reallocated only when its size or format changes, and it is reused
        // otherwise.
        if (m_viewBuffer.width() != fw || m_viewBuffer.height() != fh ||
            m_viewBuffer.format() != QImage::Format_RGB32)
          m_viewBuffer = QImage(fw, fh, QImage::Format_RGB32);
        for (int j = 0; j < fh; ++j) {
          // Rows use the same end-to-end mapping as columns; a single-row fit shows row 0.
          const int row = fh > 1 ? int(double(j) / (fh - 1) * (h - 1)) : 0;
          const uint8_t* src = picture->constScanLine(row);
          QRgb* dst = reinterpret_cast<QRgb*>(m_viewBuffer.scanLine(j));
          // The render holds 3 bytes per pixel, so column c starts at byte 3*c of the row.
          for (int i = 0; i < fw; ++i) dst[i] = ScreenPixel(src + 3 * size_t(columns[size_t(i)]));
        }
      }
    }
  } else if (picture && w > 0 && h > 0) {
    // The width is rounded up to a multiple of 4, so 401 becomes 404. The buffer can therefore be
    // up to 3 pixels wider than the viewport, and ClientToImage halves this same width.
    m_clientWidth = (m_clientWidth + 3) & ~3;
    const int cw = m_clientWidth, ch = m_clientHeight;
    if (m_viewBuffer.width() != cw || m_viewBuffer.height() != ch ||
        m_viewBuffer.format() != QImage::Format_RGB32)
      m_viewBuffer = QImage(cw, ch, QImage::Format_RGB32);
    // This is the client area in image pixels, centred on the centre point. A centre of (500, 250)
    // with a 404 x 300 client gives (298, 100, 404, 300).
    const QRect window(m_nCentreX - cw / 2, m_nCentreY - ch / 2, cw, ch);
    // White only where the picture leaves room; the rows below cover the rest.
    if (!QRect(0, 0, w, h).contains(window)) m_viewBuffer.fill(Qt::white);
    const QRect shown = window.intersected(QRect(0, 0, w, h));
    // Only the rows and columns inside both the window and the image are copied; an empty
    // intersection copies nothing.
    for (int row = shown.top(); row <= shown.bottom() && !shown.isEmpty(); ++row) {
      const uint8_t* src = picture->constScanLine(row) + size_t(shown.left()) * 3;
      QRgb* dst = reinterpret_cast<QRgb*>(m_viewBuffer.scanLine(row - window.top())) +
                  (shown.left() - window.left());
      for (int i = 0; i < shown.width(); ++i) dst[i] = ScreenPixel(src + 3 * size_t(i));
    }
  }
  return m_clientWidth != oldWidth || m_clientHeight != oldHeight;
}

// ---- coordinates ------------------------------------------------------------------------

bool CTeskView::ClientToImage(int& x, int& y) const {
  if (IsLiveView() && !(LiveCamera() && LiveCamera()->IsOpen())) return false;
  if (m_bFitToWindow) {
    if (m_fit.width() != 1 && m_fit.height() != 1 && !m_fit.isEmpty()) {
      x = int(double(x - m_fit.x()) / (m_fit.width() - 1) * (m_nImageWidth - 1));
      y = int(double(y - m_fit.y()) / (m_fit.height() - 1) * (m_nImageHeight - 1));
    }
  } else {
    x = x + m_nCentreX - m_clientWidth / 2;
    y = y + m_nCentreY - m_clientHeight / 2;
  }
  return true;
}

// Annotation y is minus the image row, hence the negative y scale. At 1:1 the document point
// (centreX, -centreY) lands at the client centre; with an empty image the transform is the
// identity.
QTransform CTeskView::ImageTransform() const {
  if (m_bFitToWindow) {
    if (m_nImageWidth <= 0 || m_nImageHeight <= 0) return {};
    const double sx = double(m_fit.width()) / m_nImageWidth, sy = double(m_fit.height()) / m_nImageHeight;
    return QTransform(sx, 0, 0, -sy, m_fit.x(), m_fit.y());
  }
  return QTransform(1, 0, 0, -1, m_clientWidth / 2 - m_nCentreX, m_clientHeight / 2 - m_nCentreY);
}

// PrepareImageDC and RestoreDC both skip live video, so each save is matched by one restore only
// while IsLiveView gives the same answer to both.
void CTeskView::PrepareImageDC(QPainter& painter) const {
  if (IsLiveView()) return;
  painter.save();
  painter.setTransform(ImageTransform());
}

void CTeskView::RestoreDC(QPainter& painter) const {
  if (IsLiveView()) return;
  painter.restore();
}

// Each call builds the transform from the current geometry, so results change after Compose or a
// scroll.
QPointF CTeskView::ClientToDocPoint(QPointF client) const { return ImageTransform().inverted().map(client); }
QPointF CTeskView::DocToClientPoint(QPointF doc) const { return ImageTransform().map(doc); }
QRectF CTeskView::ClientToDocRect(const QRectF& client) const { return ImageTransform().inverted().mapRect(client); }
QRectF CTeskView::DocToClientRect(const QRectF& doc) const { return ImageTransform().mapRect(doc); }

// ---- commands ---------------------------------------------------------------------------

bool CTeskView::CanCentre() const { return !IsLiveView() || (LiveCamera() && LiveCamera()->IsOpen()); }

// Leaves fit mode, ends the mouse mode and drops measurement points before moving the centre,
// which is not clamped. A corner such as (0, 0) puts that image pixel at the client centre with
// white around it. An open camera redraws through its display region; a still image recomposes
// here.
void CTeskView::ShowAt(int x, int y) {
  if (!CanCentre()) return;
  m_bFitToWindow = false;
  UpdateImageSize();
  EndMouseMode();
  m_measurePoints.clear();
  m_nCentreX = x;
  m_nCentreY = y;
  SetScrollPositions();
  if (LiveCamera() && LiveCamera()->IsOpen()) {
    WaitCursor wait;
    LiveCamera()->SetDisplayROI(*this, 0, m_nCentreX, m_nCentreY);
  } else if (!IsLiveView()) {
    Compose();
    viewport()->update();
  }
}

// Any mode in progress and its points are dropped, since client coordinates mean something else
// after the switch.
void CTeskView::OnViewFitToWindow() {
  if (!CanCentre()) return;
  m_bFitToWindow = !m_bFitToWindow;
  UpdateImageSize();
  EndMouseMode();
  m_measurePoints.clear();
  // Showing or hiding the scroll bars resizes the viewport, which recomposes; a size that
  // stays the same recomposes here.
  if (LiveCamera() && LiveCamera()->IsOpen()) LiveCamera()->SetDisplayROI(*this, m_bFitToWindow, m_nCentreX, m_nCentreY);
  Compose();
  viewport()->update();
}

// The deltas are ignored and the bar values are read instead. With tracking off, this runs when
// the thumb is released.
void CTeskView::scrollContentsBy(int, int) {
  if (m_settingScroll) return;
  const int x = horizontalScrollBar()->value(), y = verticalScrollBar()->value();
  if (x != m_nCentreX) OnScroll(Qt::Horizontal, x);
  if (y != m_nCentreY) OnScroll(Qt::Vertical, y);
}

// shift is the old centre minus the new. Moving from 500 to 520 gives -20, so a pending point at
// client x 300 moves to 280 and stays on the same picture pixel.
void CTeskView::OnScroll(Qt::Orientation orientation, int position) {
  int& centre = orientation == Qt::Horizontal ? m_nCentreX : m_nCentreY;
  const int shift = centre - position;
  // The points of a measurement in progress stay on their picture pixels.
  if (m_nMeasureMode)
    for (QPoint& p : m_measurePoints) (orientation == Qt::Horizontal ? p.rx() : p.ry()) += shift;
  centre = position;
  if (LiveCamera() && LiveCamera()->IsOpen()) {
    WaitCursor wait;
    LiveCamera()->SetDisplayROI(*this, m_bFitToWindow, m_nCentreX, m_nCentreY);
  } else if (!IsLiveView()) {
    Compose();
    viewport()->update();
  }
}

// Browsing needs a still image and field images that all share the current image's width, height
// and channel count.
bool CTeskView::CanBrowseFields(IFieldImages* fields) const {
  int w = 0, h = 0, c = 0;
  if (IsLiveView() || !fields || fields->Count() <= 0 || !fields->GetCommonSize(&w, &h, &c)) return false;
  const CPlanarImage* image = m_doc.History()->GetCurrentImage();
  return image->GetWidth() == w && image->GetHeight() == h && image->GetChannels() == c;
}

// The index is clamped into range before stepping and wraps at both ends. With 5 fields, index 4
// plus 1 becomes 0, and index 0 minus 1 becomes 4. The field's planes are copied into the current
// image, which is then shown.
void CTeskView::ShowFieldImage(IFieldImages& fields, int step) {
  CImageHistory* history = m_doc.History();
  const int n = fields.Count();
  if (!history || n <= 0) return;
  int index = std::clamp(m_doc.m_nFieldIndex, 0, n - 1) + step;
  if (index < 0) index = n - 1;
  if (index > n - 1) index = 0;
  m_doc.m_nFieldIndex = index;
  if (!fields.TransferColorPlanes(index, *history->GetCurrentImage())) return;
  UpdateImageSize();
  Compose();
  viewport()->update();
  m_doc.SetTitle(QStringLiteral("Field-%1").arg(index + 1));
}

// ---- mouse modes and selection -----------------------------------------------------------

void CTeskView::SetMouseTool(int mode, IViewMouseTool* tool) {
  m_nMeasureMode = mode;
  m_tool = tool;
  // A measurement or area mode ends the annotation mode.
  if (tool) m_bAnnotationMode = false;
}

IViewMouseTool* CTeskView::MouseTool() const { return m_tool ? m_tool : m_mouse.get(); }

bool CTeskView::BeginWhiteBalanceArea() { return m_mouse->BeginArea(kModeWhiteBalanceArea); }
bool CTeskView::BeginExposureArea() { return m_mouse->BeginArea(kModeExposureArea); }

// The tool hears of the end before it is released, so it can still read the view's state.
void CTeskView::EndMouseMode() {
  // The point list stays: a tool may still read it.
  if (m_tool) m_tool->OnModeEnded(*this);
  m_nMeasureMode = 0;
  m_tool = nullptr;
}

// The selection holds each object at most once; Select ignores null and duplicates.
bool CTeskView::IsSelected(const CDrawObj* object) const {
  return std::find(m_selection.begin(), m_selection.end(), object) != m_selection.end();
}

void CTeskView::Select(CDrawObj* object) {
  if (object && !IsSelected(object)) m_selection.push_back(object);
}

// Removes every occurrence, and does nothing when the object is not selected.
void CTeskView::RemoveFromSelection(CDrawObj* object) {
  m_selection.erase(std::remove(m_selection.begin(), m_selection.end(), object), m_selection.end());
}

// In annotation mode, mouse events never reach the mode tools, even while the view is inactive.
void CTeskView::mousePressEvent(QMouseEvent* e) {
  if (m_bAnnotationMode) {
    if (m_bViewActive) m_annotate->OnMouse(e);
    return;
  }
  MouseTool()->OnButtonDown(*this, e->position().toPoint(), e->button());
}

// The panes and the pixel readout see every move, in annotation mode too; the readout pauses while
// the hand tool pans.
void CTeskView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  PanesMouseMove(p);
  if (!m_mouse->IsPanning()) ShowPixelReadout(p);
  if (m_bAnnotationMode) {
    if (m_bViewActive) m_annotate->OnMouse(e);
    return;
  }
  MouseTool()->OnMouseMove(*this, p);
}

void CTeskView::mouseReleaseEvent(QMouseEvent* e) {
  if (m_bAnnotationMode) {
    if (m_bViewActive) m_annotate->OnMouse(e);
    return;
  }
  MouseTool()->OnButtonUp(*this, e->position().toPoint(), e->button());
}

void CTeskView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (m_bAnnotationMode) {
    if (m_bViewActive) m_annotate->OnMouse(e);
    return;
  }
  MouseTool()->OnDoubleClick(*this, e->position().toPoint(), e->button());
}

// Works only for a still image. In fit mode a point in the white bands is ignored, and any point
// that maps outside the image shows nothing.
void CTeskView::ShowPixelReadout(QPoint client) {
  CImageHistory* history = m_doc.History();
  if (!history) return;
  if (m_bFitToWindow && !m_fit.contains(client)) return;
  int x = client.x(), y = client.y();
  if (!ClientToImage(x, y) || x < 0 || y < 0 || x >= m_nImageWidth || y >= m_nImageHeight) return;
  int r = 0, g = 0, b = 0, hue = 0, sat = 0, val = 0, label = 0;
  ReadImage([&] { history->ProbePixel(x, y, &r, &g, &b, &hue, &sat, &val, &label); });
  m_doc.Host().ShowPixelInfo(x, y, r, g, b, hue, sat, val);
}

void CTeskView::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  OnActivateView(true);
}

// Focus lost to another window or to a popup keeps the view active.
void CTeskView::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  // A dialog or a menu over the program leaves this the active image window.
  if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason) OnActivateView(false);
}

// ---- live video ---------------------------------------------------------------------------

void CTeskView::EnablePreview(bool on) {
  IDocumentHost& host = m_doc.Host();
  if (!on) {
    if (m_pPreviewCamera) {
      if (CEzUsbCamera* camera = LiveCamera()) camera->StartPreview(nullptr, m_bFitToWindow, m_nCentreX, m_nCentreY);
      m_pPreviewCamera = nullptr;
      host.SetPreviewActive(false);
    }
    m_frame = QImage();
    viewport()->update();
    return;
  }
  CEzUsbCamera* camera = host.Camera();
  if (!camera || !IsLiveView() || m_pPreviewCamera || host.PreviewActive()) return;
  // The pointer is set before UpdateImageSize, because LiveCamera returns null without it and the
  // video size would not be read.
  m_pPreviewCamera = camera;
  m_doc.SetTitle(QStringLiteral("%1-%2").arg(QString::fromStdString(camera->GetModelText()),
                                              QString::fromStdString(camera->GetLabel())));
  UpdateImageSize();
  m_nCentreX = m_nImageWidth / 2;
  m_nCentreY = m_nImageHeight / 2;
  SetScrollPositions();
  Compose();
  camera->StartPreview(this, m_bFitToWindow, m_nCentreX, m_nCentreY);
  host.SetPreviewActive(true);
}

bool CTeskView::CanTogglePreview() const {
  if (!IsLiveView()) return false;
  if (m_pPreviewCamera) return true;
  // Live video can always stop here; starting needs the host's camera free of another preview.
  return m_doc.Host().Camera() && !m_doc.Host().PreviewActive();
}

// Unlike the automatic start in OnInitialUpdate, a toggle starts only with an open camera.
void CTeskView::OnTogglePreview() {
  if (m_pPreviewCamera) {
    EnablePreview(false);
    return;
  }
  CEzUsbCamera* camera = m_doc.Host().Camera();
  if (camera && camera->IsOpen() && !m_doc.Host().PreviewActive()) EnablePreview(true);
}

// False when no open camera belongs to this view; otherwise the camera is told the current fit
// mode and centre.
bool CTeskView::UpdatePreviewROI() {
  if (!LiveCamera() || !LiveCamera()->IsOpen()) return false;
  LiveCamera()->SetDisplayROI(*this, m_bFitToWindow, m_nCentreX, m_nCentreY);
  return true;
}

void CTeskView::Repaint(bool) { viewport()->update(); }

// Runs on the preview thread. When Post reports false, the frame replaced one the view had not yet
// taken. No second TakeFrame is queued then, since the one already pending will take the newest.
void CTeskView::PresentFrame(const QImage& frame, const RECT& displayRect) {
  // Preview thread: the newest frame waits in the mailbox; the view is told once.
  if (m_mailbox.Post({frame, displayRect}))
    QMetaObject::invokeMethod(this, [this] { TakeFrame(); }, Qt::QueuedConnection);
  else
    ++m_framesSkipped;
}

// With no camera, the camera id sent is 0.
void CTeskView::PostCameraValue(int wParam, int lParam) {
  CEzUsbCamera* camera = m_doc.Host().Camera();
  PostCameraMessage(this, WM_CAMERA_VALUE, wParam, lParam, camera ? camera->GetCameraId() : 0);
}

// Runs on the GUI thread. A frame that arrives after the preview stopped is dropped.
void CTeskView::TakeFrame() {
  std::optional<PreviewPicture> picture = m_mailbox.Take();
  if (!picture || !m_pPreviewCamera) return;
  m_frame = std::move(picture->image);
  m_frameRect = picture->displayRect;
  ++m_framesShown;
  PanesPictureShown(m_frame);
  viewport()->update();
}

// ---- painting and size --------------------------------------------------------------------

void CTeskView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const QRect client = viewport()->rect();
  if (PaintPreviews(p)) return;
  if (IsLiveView()) {
    if (m_pPreviewCamera && !m_frame.isNull()) {
      const QRect video(m_frameRect.left, m_frameRect.top, m_frameRect.right - m_frameRect.left,
                        m_frameRect.bottom - m_frameRect.top);
      // Only the bands around the video are erased.
      const QRegion bands = QRegion(client).subtracted(video);
      for (const QRect& r : bands) p.fillRect(r, Qt::white);
      p.drawImage(video, m_frame);
    } else {
      p.fillRect(client, Qt::white);
    }
    return;
  }
  if (!m_render || m_viewBuffer.isNull()) {
    p.fillRect(client, Qt::white);
    return;
  }
  if (m_bFitToWindow) {
    const QRegion bands = QRegion(client).subtracted(m_fit);
    for (const QRect& r : bands) p.fillRect(r, Qt::white);
    p.drawImage(m_fit.topLeft(), m_viewBuffer);
  } else {
    // At 1:1 the buffer is at least as wide as the viewport, so it covers the whole client area
    // without erasing.
    p.drawImage(0, 0, m_viewBuffer);
  }
  PanesPictureShown(m_viewBuffer);
  m_doc.DrawAnnotations(p, *this);
  m_annotate->Paint(p);
  if (m_tool) m_tool->DrawPending(*this, p);
}

// The camera's display region is updated first; then any mode ends, because client points no
// longer match the picture, and the picture is resized and recomposed.
void CTeskView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  if (LiveCamera() && LiveCamera()->IsOpen()) {
    WaitCursor wait;
    LiveCamera()->SetDisplayROI(*this, m_bFitToWindow, m_nCentreX, m_nCentreY);
  }
  EndMouseMode();
  UpdateImageSize();
  Compose();
  viewport()->update();
}

}  // namespace tesk
