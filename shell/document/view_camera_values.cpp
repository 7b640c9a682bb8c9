#include "imaging/image_history.h"  // before Qt: the history has a member named like a Qt macro

#include "camera/camera_events.h"
#include "camera/ez_usb_camera.h"
#include "shell/document/document_host.h"
#include "shell/document/view_panes.h"
#include "shell/document/tesk_doc.h"
#include "shell/document/tesk_view.h"

namespace tesk {

bool CTeskView::event(QEvent* e) {
  if (e->type() == CameraMessageEvent::EventType()) {
    const auto* m = static_cast<const CameraMessageEvent*>(e);
    CEzUsbCamera* camera = m_doc.Host().Camera();
    // A value from a camera that has been replaced since concerns nobody.
    if (m->message == WM_CAMERA_VALUE && camera && camera->GetCameraId() == m->cameraId) {
      m_doc.Host().CameraValue(m->wParam, m->lParam);  // the camera panels
      if (m->wParam == kCameraValueFocus)
        if (IViewPanes* panes = m_doc.Host().Panes()) panes->SetFocusValue(m->lParam);
    }
    return true;
  }
  return QAbstractScrollArea::event(e);
}

}  // namespace tesk
