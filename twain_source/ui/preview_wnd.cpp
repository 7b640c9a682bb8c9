/*
 * Implements the live preview window. The camera's worker calls Present on its own thread, which
 * crops the frame to the part that is drawn, flips its bottom-up rows into a top-down image, posts
 * it to the one-slot mailbox and queues a repaint. paintEvent, on the window thread, takes the
 * newest posted frame, keeps it as the shown one and draws it inside white bands. resizeEvent
 * records the client size for ClientSize and asks the attached camera to lay out again. The mouse
 * handlers either white-balance at one click in pick mode or, in zoom mode 1, drag the centre.
 */
#include "twain_source/ui/preview_wnd.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace tesk::twain {

CPreviewWnd::CPreviewWnd(const DsFamilyTraits& traits) : QWidget(nullptr) {
  setObjectName(traits.windowClass);
  // Top-most, without a close box.
  setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
  setWindowTitle("Live Preview");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  resize(1024, 768);
}

CPreviewWnd::~CPreviewWnd() = default;

void CPreviewWnd::PlaceAtTopRight() {
  resize(1024, 768);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().right() + 1 - frameGeometry().width(), 0);
}

void CPreviewWnd::ClientSize(int* width, int* height) const {
  *width = m_clientWidth;
  *height = m_clientHeight;
}

void CPreviewWnd::LayoutChanged(const std::string& caption) {
  const QString text = QString::fromStdString(caption);
  // Queued to the window thread, because LayoutChanged may be called from any thread.
  QMetaObject::invokeMethod(this, [this, text] {
    setWindowTitle(text);
    update();
  }, Qt::QueuedConnection);
}

void CPreviewWnd::Present(const uint8_t* bits, int width, int height, int64_t stride,
                          const DsGeometry& source, const DsGeometry& destination) {
  // Only the part that is drawn is copied; a rectangle beyond the frame draws nothing.
  const QRect frame(0, 0, width, height);
  const QRect src = QRect(source.x, source.y, source.width, source.height) & frame;
  if (src.isEmpty()) return;
  // The rows are bottom-up: the source's lowest row lies first in memory.
  const int first = height - 1 - src.bottom();
  const QImage image(bits + first * stride + src.x() * 3, src.width(), src.height(),
                     static_cast<qsizetype>(stride), QImage::Format_BGR888);
  const QRect target(destination.x, destination.y, destination.width, destination.height);
  // mirrored returns its own copy of the pixels, so the posted frame no longer points into the
  // worker's buffer. A repaint is queued only when Post returns true.
  if (m_mail.Post({image.mirrored(false, true), target}))
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
}

QImage CPreviewWnd::LastFrame() const { return m_shown; }

void CPreviewWnd::paintEvent(QPaintEvent*) {
  if (std::optional<Frame> frame = m_mail.Take()) {
    m_shown = std::move(frame->image);
    m_shownTarget = frame->target;
    ++m_painted;
  }
  QPainter p(this);
  // White bands around the image; the image itself is not erased.
  const QRect all = rect();
  const QRect target = m_shown.isNull() ? QRect() : m_shownTarget;
  if (target.isEmpty()) {
    p.fillRect(all, Qt::white);
    return;
  }
  // The four bands are above, below, left and right of the target. With a 1024 x 768 window and a
  // target of (112, 0, 800, 768), the top band is 0 high and each side band is 112 wide.
  p.fillRect(QRect(0, 0, all.width(), target.top()), Qt::white);
  p.fillRect(QRect(0, target.bottom() + 1, all.width(), all.height() - target.bottom() - 1), Qt::white);
  p.fillRect(QRect(0, target.top(), target.left(), target.height()), Qt::white);
  p.fillRect(QRect(target.right() + 1, target.top(), all.width() - target.right() - 1, target.height()),
             Qt::white);
  p.drawImage(target, m_shown);
}

void CPreviewWnd::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Stored in atomics, so that ClientSize can read them from other threads.
  m_clientWidth = width();
  m_clientHeight = height();
  if (m_camera) {
    setCursor(Qt::WaitCursor);
    m_camera->PreviewLayout();
    UpdateCursor();
  }
}

void CPreviewWnd::mousePressEvent(QMouseEvent* e) {
  if (!m_camera || e->button() != Qt::LeftButton) return;
  const QPoint at = e->position().toPoint();
  if (m_pick) {
    // Pick mode serves one click: it is cleared before the white balance runs.
    m_pick = false;
    setCursor(Qt::WaitCursor);
    m_camera->WhiteBalanceAt(at.x(), at.y());
  } else if (m_camera->GetZoomMode() == 1) {
    m_dragging = true;
    m_dragMouse = at;
    m_camera->GetCentre(&m_dragCentreX, &m_dragCentreY);
  }
  UpdateCursor();
}

void CPreviewWnd::mouseMoveEvent(QMouseEvent* e) {
  if (!m_camera || !m_dragging || m_camera->GetZoomMode() != 1) return;
  const QPoint at = e->position().toPoint();
  // The centre moves against the mouse. Dragging 10 px right lowers the centre x by 10, so the
  // image follows the pointer.
  m_camera->SetCentre(m_dragCentreX + m_dragMouse.x() - at.x(), m_dragCentreY + m_dragMouse.y() - at.y());
  m_camera->PreviewLayout();
}

void CPreviewWnd::mouseReleaseEvent(QMouseEvent*) {
  m_dragging = false;
  m_pick = false;
  UpdateCursor();
}

void CPreviewWnd::closeEvent(QCloseEvent* e) { e->ignore(); }  // no close box: the source closes it

void CPreviewWnd::UpdateCursor() {
  setCursor(m_pick ? Qt::CrossCursor : m_dragging ? Qt::ClosedHandCursor : Qt::ArrowCursor);
}

}  // namespace tesk::twain
