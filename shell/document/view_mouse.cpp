#include "shell/document/view_mouse.h"

#include <QApplication>
#include <algorithm>

#include "camera/ez_usb_camera.h"
#include "imaging/processing/history_ops.h"
#include "platform/ui/wait_cursor.h"
#include "shell/document/document_host.h"
#include "shell/document/tesk_doc.h"
#include "shell/document/view_measure.h"

namespace tesk {

namespace {

constexpr uint32_t kCmdAreaWhiteBalance = 32950;
constexpr int kWhiteBalancePercent = 90;

}  // namespace

RECT CameraAreaRegion(int x, int y, int side, int videoHeight) {
  const int u = side / 2;
  const int left = x - u, top = videoHeight - y - u;
  return RECT{left, top, left + side, top + side};
}

void CViewMouse::BuildCommands(CommandMap& m) {
  m.On(kCmdAreaWhiteBalance, [this](uint32_t) { BeginArea(kModeWhiteBalanceArea); });
  m.OnUpdate(kCmdAreaWhiteBalance, [this](CmdUI& ui) {
    const bool still = !m_view.IsLiveView();
    ui.Enable(still || CanTakeArea());
    // Live video leaves the mode at the next click; only a still image shows it checked.
    ui.SetCheck(still && m_view.m_nMeasureMode == kModeWhiteBalanceArea);
  });
}

bool CViewMouse::CanTakeArea() const {
  if (!m_view.IsLiveView()) return true;
  const CEzUsbCamera* camera = m_view.LiveCamera();
  return camera && camera->IsOpen();
}

bool CViewMouse::BeginArea(int mode) {
  if (!CanTakeArea()) return false;
  const bool wasActive = m_view.m_nMeasureMode != 0;
  // The points of a measurement in progress are dropped with its mode.
  m_view.EndMouseMode();
  m_view.m_measurePoints.clear();
  StopPanning();
  if (wasActive) m_view.viewport()->update();
  if (IMeasureUi* ui = m_view.Doc().Host().MeasureUi()) ui->ShowGuidePage(GuidePageOfMode(mode));
  m_view.SetMouseTool(mode, this);
  m_view.viewport()->setCursor(Qt::CrossCursor);
  return true;
}

void CViewMouse::OnModeEnded(CTeskView& view) {
  StopPanning();
  view.viewport()->unsetCursor();
}

void CViewMouse::StopPanning() {
  if (!m_bPanning) return;
  m_bPanning = false;
  m_view.viewport()->unsetCursor();
}

void CViewMouse::OnButtonDown(CTeskView& view, QPoint p, Qt::MouseButton button) {
  if (button != Qt::LeftButton) return;
  switch (view.m_nMeasureMode) {
    case 0:
      // Only a picture shown at 1:1 can be dragged.
      m_bPanning = !view.m_bFitToWindow;
      m_ptLast = p;
      if (m_bPanning) view.viewport()->setCursor(Qt::ClosedHandCursor);
      break;
    case kModeWhiteBalanceArea:
      if (view.IsLiveView())
        CameraArea(p);
      else
        WhiteBalanceAt(p);
      break;
    case kModeExposureArea:
      // A still image has no exposure to take: the mode waits for Abort.
      if (view.IsLiveView()) CameraArea(p);
      break;
    default:
      break;
  }
}

void CViewMouse::OnMouseMove(CTeskView& view, QPoint p) {
  // Live video moves at button up, where the camera takes the new region once.
  if (view.IsLiveView() || view.m_nMeasureMode != 0 || !m_bPanning) return;
  if (view.m_nImageWidth <= 0 || view.m_nImageHeight <= 0) return;
  PanTo(p);
  view.Compose();
  view.viewport()->update();
}

void CViewMouse::OnButtonUp(CTeskView& view, QPoint p, Qt::MouseButton button) {
  if (button != Qt::LeftButton || !m_bPanning) return;
  if (view.IsLiveView()) {
    PanTo(p);
    StopPanning();
    if (CEzUsbCamera* camera = view.LiveCamera(); camera && camera->IsOpen()) {
      WaitCursor wait;
      camera->SetDisplayROI(view, view.m_bFitToWindow, view.m_nCentreX, view.m_nCentreY);
    }
    return;
  }
  StopPanning();
}

void CViewMouse::OnDoubleClick(CTeskView& view, QPoint p, Qt::MouseButton button) {
  if (button != Qt::LeftButton) return;
  // The second press of a double click is a press like the first for the areas.
  if (view.m_nMeasureMode != 0) {
    OnButtonDown(view, p, button);
    return;
  }
  IMeasureUi* ui = view.m_doc.Host().MeasureUi();
  if (!ui) return;
  if (CImageHistory* history = view.m_doc.History()) {
    view.ReadImage([&] { ui->AppendToFieldGroup(*history->GetCurrentImage()); });
  } else if (view.IsPreviewing()) {
    ui->Capture();
  }
}

void CViewMouse::PanTo(QPoint p) {
  m_view.m_nCentreX = std::clamp(m_view.m_nCentreX + m_ptLast.x() - p.x(), 0, m_view.m_nImageWidth);
  m_view.m_nCentreY = std::clamp(m_view.m_nCentreY + m_ptLast.y() - p.y(), 0, m_view.m_nImageHeight);
  m_ptLast = p;
  m_view.SetScrollPositions();
}

void CViewMouse::WhiteBalanceAt(QPoint client) {
  CTeskDoc& doc = m_view.Doc();
  CImageHistory* history = doc.History();
  IMeasureUi* ui = doc.Host().MeasureUi();
  int x = client.x(), y = client.y();
  m_view.ClientToImage(x, y);
  const QColor target = ui ? ui->WhiteBalanceTarget() : QColor(Qt::white);
  double r = target.red(), g = target.green(), b = target.blue();
  int done = 0;
  {
    WaitCursor wait;
    done = ops::WhiteBalanceAtPixel(*history, x, y, kWhiteBalancePercent, &r, &g, &b);
  }
  if (!done) {
    // A click beside the picture changes nothing; the mode ends as after a balance.
    m_view.EndMouseMode();
    m_view.viewport()->update();
    return;
  }
  doc.UpdateAllViews(nullptr, kHintImageChanged);
  doc.SetModifiedFlag(true);
}

void CViewMouse::CameraArea(QPoint client) {
  const int mode = m_view.m_nMeasureMode;
  // The area is taken once: the mode ends whatever the camera does with it.
  m_view.EndMouseMode();
  CEzUsbCamera* camera = m_view.LiveCamera();
  if (!camera || !camera->IsOpen()) return;
  IMeasureUi* ui = m_view.Doc().Host().MeasureUi();
  {
    WaitCursor wait;
    int x = client.x(), y = client.y();
    m_view.ClientToImage(x, y);
    const int side = std::max(camera->GetMinRegionWidth(), camera->GetMinRegionHeight());
    const RECT region = CameraAreaRegion(x, y, side, camera->GetVideoHeight());
    if (mode == kModeWhiteBalanceArea)
      camera->WhiteBalance(region);
    else
      camera->AutoExposure(region);
  }
  if (ui) ui->CameraAreaApplied(mode);
}

}  // namespace tesk
