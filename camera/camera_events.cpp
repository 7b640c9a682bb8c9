/*
 * Registers the camera message event type and queues camera messages as Qt events.
 */
#include "camera/camera_events.h"

#include <QCoreApplication>

namespace tesk {

QEvent::Type CameraMessageEvent::EventType() {
  // Registered on the first call only; every later call returns the same type.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void PostCameraMessage(QObject* receiver, int message, int wParam, int lParam, uint64_t cameraId) {
  if (!receiver) return;
  QCoreApplication::postEvent(receiver, new CameraMessageEvent(message, wParam, lParam, cameraId));
}

}  // namespace tesk
