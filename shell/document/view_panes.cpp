// The view's side of the panes: what it shows goes to the histogram, its document's values
// to the Measurement and Photometry panes, the live focus value to the Focus pane, and its
// own picture around the mouse to the Zoom Preview.
#include "shell/document/tesk_view.h"
#include "shell/document/document_host.h"
#include "shell/document/tesk_doc.h"
#include "shell/document/view_panes.h"

namespace tesk {

namespace {
constexpr uint32_t ID_VIEW_ZOOM_PREVIEW = 32800;
}  // namespace

void CTeskView::BuildPaneCommands() {
  m_commands.On(ID_VIEW_ZOOM_PREVIEW, [this](uint32_t) {
    if (IViewPanes* panes = m_doc.Host().Panes(); panes && !panes->ZoomPreviewShown()) panes->ShowZoomPreview();
  });
  m_commands.OnUpdate(ID_VIEW_ZOOM_PREVIEW, [this](CmdUI& ui) {
    IViewPanes* panes = m_doc.Host().Panes();
    ui.Enable();
    ui.SetCheck(panes && panes->ZoomPreviewShown());
  });
}

void CTeskView::PanesOnUpdate() {
  IViewPanes* panes = m_doc.Host().Panes();
  if (!panes) return;
  CImageHistory* history = m_doc.History();
  if (!history) {
    panes->ClearStatistics();
    return;
  }
  // Statistics of the marked region; a region of one pixel or none has nothing to show.
  REGIONSTATS stats;
  history->GetCurrentImage()->GetRegionStatistics(&stats);
  if (stats.count > 1) panes->SetStatistics(stats);
  else panes->ClearStatistics();
}

void CTeskView::PanesOnActivate(bool activate) {
  IViewPanes* panes = m_doc.Host().Panes();
  if (!panes || !activate) return;
  if (IsLiveView()) {
    panes->ClearMeasurements();
    panes->ClearStatistics();
    return;
  }
  panes->SetMeasurements(m_doc.m_measurements);
  PanesOnUpdate();
}

void CTeskView::PanesPictureShown(const QImage& picture) {
  if (picture.isNull()) return;
  if (IViewPanes* panes = m_doc.Host().Panes()) panes->UpdateHistogram(*this, picture);
}

QImage CTeskView::ShownPicture() const {
  if (IsLiveView()) return m_pPreviewCamera ? m_frame : QImage();
  return m_render ? m_viewBuffer : QImage();
}

void CTeskView::PanesMouseMove(QPoint client) {
  m_zoomPoint = client;
  IViewPanes* panes = m_doc.Host().Panes();
  if (panes && panes->ZoomPreviewShown()) panes->ZoomAt(viewport(), client);
}

bool CTeskView::RefreshZoomPreview() {
  IViewPanes* panes = m_doc.Host().Panes();
  CEzUsbCamera* camera = LiveCamera();
  if (!panes || !camera || !camera->IsOpen() || !panes->ZoomPreviewShown()) return false;
  panes->ZoomAt(viewport(), m_zoomPoint);
  return true;
}

}  // namespace tesk
