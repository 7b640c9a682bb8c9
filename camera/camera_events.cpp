#include "camera/camera_events.h"

#include <QCoreApplication>

namespace tesk {

QEvent::Type CameraMessageEvent::EventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void PostCameraMessage(QObject* receiver, int message, int wParam, int lParam, uint64_t cameraId) {
  if (!receiver) return;
  QCoreApplication::postEvent(receiver, new CameraMessageEvent(message, wParam, lParam, cameraId));
}

bool CPreviewMailbox::Post(const QImage& image, const RECT& displayRect) {
  std::lock_guard lock(m_mutex);
  const bool wasEmpty = !m_full;
  m_image = image;
  m_rect = displayRect;
  m_full = true;
  return wasEmpty;
}

bool CPreviewMailbox::Take(QImage* image, RECT* displayRect) {
  std::lock_guard lock(m_mutex);
  if (!m_full) return false;
  *image = std::move(m_image);
  m_image = QImage();
  *displayRect = m_rect;
  m_full = false;
  return true;
}

}  // namespace tesk
