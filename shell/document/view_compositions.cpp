// The view's side of the Field Group compositions: multi-focus composition into the current
// image, and Combine Interactively with its preview in the window.
#include "imaging/image_history.h"  // before Qt

#include "imaging/fieldgroup/channel_combine.h"
#include "imaging/fieldgroup/efi_job.h"
#include "imaging/ui/dlg_combine.h"
#include "imaging/ui/dlg_efi_visual.h"
#include "imaging/ui/vis_fields.h"
#include "shell/document/document_host.h"
#include "shell/document/tesk_doc.h"
#include "shell/document/tesk_view.h"

namespace tesk {

bool CTeskView::CanComposeMultiFocus() const {
  IFieldImages* fields = m_doc.Host().FieldImages();
  CVisFields* list = fields ? fields->List() : nullptr;
  return !IsLiveView() && list && tesk::CanComposeMultiFocus(list->store(), m_doc.History()->GetCurrentImage());
}

void CTeskView::OnMultiFocusComposition() {
  IDocumentHost& host = m_doc.Host();
  IFieldImages* fields = host.FieldImages();
  CVisFields* list = fields ? fields->List() : nullptr;
  if (IsLiveView() || !list || !CanComposeMultiFocus()) return;
  // The composition replaces the image it starts on as one undo step: Edit > Undo brings the
  // image back.
  CImageHistory& history = *m_doc.History();
  if (!history.Edit([list](const CPlanarImage&, CPlanarImage& target) { return list->TransferImage(0, target, 1); })) {
    history.Undo();  // the step holds the unchanged copy
    return;
  }
  CPlanarImage& current = *history.GetCurrentImage();
  RerenderPicture();
  ShowImageState();
  m_doc.SetTitle(QString::fromStdString(EfiViewTitleAtStart()));

  // The worker writes every composite into the current image under the target's lock, and
  // waits while the view renders it under the same lock.
  CLockedEfiTarget target(current);
  CStoreImageSource source(list->store());
  EFIJOBINFO job;
  job.fields = &source;
  job.target = &target;
  CEfiWindowRelay window(this, [&](uint32_t message, int64_t wParam, int64_t) {
    if (message == WM_EFI_PROGRESS) list->SelectItem(int(wParam));
    const std::string title = EfiViewTitle(message, wParam);
    if (!title.empty()) m_doc.SetTitle(QString::fromStdString(title));
    if (message == WM_EFI_PROGRESS) {
      RerenderPicture();  // reads the image under the target's lock
      ShowImageState();
    }
  });
  job.viewWindow = &window;
  m_pEfiTarget = &target;
  CDlgEfiVisual dialog(job, [&host](int id) { return host.LangString(id); }, this);
  PrepareDialog(dialog, CDlgEfiVisual::kDialogId, dialog.controls());
  host.RunDialog(dialog);
  m_pEfiTarget = nullptr;
  // The composite stays as the image's content; the document now differs from its file.
  m_doc.SetModifiedFlag(true);
}

void CTeskView::OnCombineInteractively() {
  if (IsLiveView()) return;
  IDocumentHost& host = m_doc.Host();
  CImageHistory& history = *m_doc.History();
  const QString savedTitle = m_doc.GetTitle();
  m_doc.SetTitle(QStringLiteral("Color Composite Preview"));
  const int w = m_nImageWidth, h = m_nImageHeight;
  std::unique_ptr<COMBINEPREVIEW> preview = COMBINEPREVIEW::Create(w, h);
  if (!preview) {
    m_doc.SetTitle(savedTitle);
    return;
  }
  // The picture fitted into the client area, keeping its proportions, centred.
  const int cw = std::max(1, viewport()->width()), ch = std::max(1, viewport()->height());
  if (int64_t(cw) * h < int64_t(ch) * w) {
    preview->destWidth = cw;
    preview->destHeight = int(h / (double(w) / cw));
  } else {
    preview->destHeight = ch;
    preview->destWidth = int(w / (double(h) / ch));
  }
  preview->destX = (cw - preview->destWidth) / 2;
  preview->destY = (ch - preview->destHeight) / 2;
  m_pCombinePreview = preview.get();
  viewport()->update();

  IFieldImages* fields = host.FieldImages();
  CDlgCombine dialog(fields ? fields->List() : nullptr, preview.get(), [this] { viewport()->repaint(); }, this);
  PrepareDialog(dialog, CDlgCombine::kDialogId, dialog.controls());
  if (host.RunDialog(dialog) == QDialog::Accepted) {
    double px = 1.0, py = 1.0, magnification = 100.0;
    history.GetCalibration(&px, &py, &magnification);
    if (std::unique_ptr<CPlanarImage> image = preview->MakeImage(px, py, magnification))
      host.OpenImageWindow(std::make_unique<CImageHistory>(host.Groups().system.m_nUndoSteps, std::move(image)),
                           QStringLiteral("Color Composite"));
  }
  m_pCombinePreview = nullptr;
  m_doc.SetTitle(savedTitle);
  viewport()->update();
}

void CTeskView::ReadImage(const std::function<void()>& f) {
  if (!m_pEfiTarget) return f();
  m_pEfiTarget->WithImage([&f](const CPlanarImage&) {
    f();
    return 0;
  });
}

}  // namespace tesk
