#pragma once
// How the camera's messages reach the windows: posted Qt events that never wait for the
// receiving thread, and a one-slot hand-over of preview images in which the newest frame
// wins.
#include <QEvent>
#include <QImage>
#include <cstdint>

#include "platform/newest_mailbox.h"
#include "platform/win_types.h"

class QObject;

namespace tesk {

// WM_CAMERA_VALUE or WM_CAMERA_ERROR with its parameters and the camera it concerns.
class CameraMessageEvent : public QEvent {
 public:
  static QEvent::Type EventType();
  CameraMessageEvent(int message, int wParam, int lParam, uint64_t cameraId)
      : QEvent(EventType()), message(message), wParam(wParam), lParam(lParam), cameraId(cameraId) {}
  const int message;
  const int wParam;
  const int lParam;
  const uint64_t cameraId;
};

// Queued to the receiver's thread; returns at once.
void PostCameraMessage(QObject* receiver, int message, int wParam, int lParam, uint64_t cameraId);

// A preview image and where the view shows it; the preview thread posts, the view takes.
struct PreviewPicture {
  QImage image;
  RECT displayRect;
};
using CPreviewMailbox = NewestMailbox<PreviewPicture>;

}  // namespace tesk
