#include "shell/app/image_window.h"

#include <QMetaObject>
#include <QPainter>

#include "imaging/image_history.h"
#include "shell/app/tesk_app.h"

namespace tesk {

CImageWindow::CImageWindow(CTeskApp& app, std::unique_ptr<CImageHistory> history, QWidget* parent)
    : QWidget(parent), m_app(app), m_history(std::move(history)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(64, 64);
  if (m_history) {
    int w = 0, h = 0;
    const uint8_t* rgb = m_history->RenderRgb(&w, &h);
    // The rendering is packed top-down B, G, R: one copy the window keeps.
    if (rgb && w > 0 && h > 0)
      m_still = QImage(rgb, w, h, qsizetype(w) * 3, QImage::Format_BGR888).copy();
  }
}

CImageWindow::~CImageWindow() {
  // The preview thread draws into this window: it ends before the window goes.
  if (m_previewing) EnablePreview(false);
}

void CImageWindow::EnablePreview(bool on) {
  CEzUsbCamera* camera = m_app.m_pCamera.get();
  if (!on) {
    if (m_previewing && camera) camera->StopPreview();
    m_previewing = false;
    m_app.m_bPreviewActive = 0;
    return;
  }
  if (!camera || !IsLiveView()) return;
  // One window shows live video at a time.
  for (CImageWindow* other : m_app.ImageWindows())
    if (other != this && other->IsPreviewing()) other->EnablePreview(false);
  camera->StartPreviewFit(this);
  m_previewing = camera->IsPreviewRunning() != 0;
  m_app.m_bPreviewActive = m_previewing ? 1 : 0;
}

void CImageWindow::Repaint(bool) { update(); }

void CImageWindow::PresentFrame(const QImage& frame, const RECT& displayRect) {
  // Preview thread: the newest frame waits in the mailbox; the window is told once.
  if (m_mailbox.Post(frame, displayRect))
    QMetaObject::invokeMethod(this, [this] { TakeFrame(); }, Qt::QueuedConnection);
}

void CImageWindow::PostCameraValue(int wParam, int lParam) {
  CEzUsbCamera* camera = m_app.m_pCamera.get();
  PostCameraMessage(this, WM_CAMERA_VALUE, wParam, lParam, camera ? camera->GetCameraId() : 0);
}

void CImageWindow::TakeFrame() {
  QImage image;
  RECT rect;
  if (!m_mailbox.Take(&image, &rect)) return;
  if (!m_previewing) return;
  m_frame = std::move(image);
  m_frameRect = rect;
  ++m_framesShown;
  update();
}

void CImageWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (IsLiveView()) {
    if (m_previewing && !m_frame.isNull())
      p.drawImage(QRect(m_frameRect.left, m_frameRect.top, m_frameRect.right - m_frameRect.left,
                        m_frameRect.bottom - m_frameRect.top),
                  m_frame);
    return;
  }
  if (m_still.isNull()) return;
  // Whole image, scaled down to fit and never up.
  QSize size = m_still.size();
  if (size.width() > width() || size.height() > height()) size.scale(this->size(), Qt::KeepAspectRatio);
  p.drawImage(QRect(QPoint(0, 0), size), m_still);
}

void CImageWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (m_previewing && m_app.m_pCamera) m_app.m_pCamera->FitDisplay(*this);
}

}  // namespace tesk
