/*
 * Runs the view's adjustment, window-size and print commands as free functions over a CTeskView.
 * InstallViewDialogCommands registers each command with its enable rule in the view's CommandMap.
 * Interactive Adjustment and Image Gamma share one template: with an open preview camera the
 * dialog drives the camera and the main frame's panels reread its values; on a still image,
 * AdjustPreviewScope holds a palette preview in the view while the dialog runs, and on OK the
 * result is applied as one edit through the document. Every dialog goes through a DialogRunner, so
 * a caller can supply the result that RunModal would otherwise get from DoModal.
 */
#include "shell/document/view_dialogs.h"

#include <QImage>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <memory>

#include "imaging/processing/color_kernels.h"
#include "imaging/processing/history_ops.h"
#include "imaging/processing/palette_preview.h"
#include "shell/dialogs/dlg_gamma_image.h"
#include "shell/dialogs/dlg_interactive.h"
#include "shell/dialogs/option_dialogs.h"
#include "shell/document/document_host.h"
#include "shell/document/tesk_doc.h"
#include "shell/document/tesk_view.h"
#include "shell/document/view_print.h"
#include "shell/widgets/wait_cursor.h"

namespace tesk {

namespace {

// The numeric ids of the commands this file installs.
constexpr uint32_t ID_ADJUST_INTERACTIVE = 32944;
constexpr uint32_t ID_IMAGE_GAMMA = 32976;
constexpr uint32_t ID_DEBLUR_OPTIONS = 33015;
constexpr uint32_t ID_WINDOW_SIZE = 33026;
constexpr uint32_t ID_FILE_PRINT = 57607;
constexpr uint32_t ID_FILE_PRINT_PREVIEW = 57609;

// Yields the host's camera only while the view is previewing and the camera is open; otherwise
// null, which sends the adjustment dialogs to the still-image path or refuses them.
CEzUsbCamera* OpenPreviewCamera(const CTeskView& view) {
  CEzUsbCamera* camera = view.Doc().Host().Camera();
  return view.IsPreviewing() && camera && camera->IsOpen() ? camera : nullptr;
}

// The palette preview of the view's image while the dialog runs; gone afterwards, however
// the dialog ended.
class AdjustPreviewScope {
 public:
  // Renders the current image to BGR and builds a palette preview sized to the client area. If
  // rendering yields no pixels or Create fails, nothing is stored, Get() stays null and
  // RunAdjustDialog gives up.
  explicit AdjustPreviewScope(CTeskView& view) : m_view(view) {
    const WaitCursor wait;
    int w = 0, h = 0;
    const uint8_t* bgr = view.Doc().History()->RenderRgb(&w, &h);
    auto preview = std::make_unique<CPalettePreview>();
    if (bgr && preview->Create(w, h, bgr, view.ClientWidth(), view.ClientHeight()))
      view.m_pAdjustPreview = std::move(preview);
    view.viewport()->update();
  }
  // Runs on every way out of RunAdjustDialog, so the preview is dropped and the viewport repainted
  // even when the dialog is cancelled.
  ~AdjustPreviewScope() {
    m_view.m_pAdjustPreview.reset();
    m_view.viewport()->update();
  }
  CPalettePreview* Get() const { return m_view.m_pAdjustPreview.get(); }
  // The callback keeps a reference to the view and repaints at once, so it must not be called
  // after the view is gone.
  std::function<void()> Redraw() const {
    return [&view = m_view] { view.viewport()->repaint(); };
  }

 private:
  CTeskView& m_view;
};

// The main frame's panels read the camera's values again.
std::function<void()> PanelsReread(CTeskView& view) {
  // Captures the host by reference; the dialog calls it after changing a camera value.
  return [&host = view.Doc().Host()] { host.CameraValuesChanged(); };
}

}  // namespace

int RunModal(CTeskDialog& dialog) { return dialog.DoModal(); }

// Still images can always be adjusted; in live video only while OpenPreviewCamera finds an open,
// previewing camera.
bool CanAdjust(const CTeskView& view) { return !view.IsLiveView() || OpenPreviewCamera(view) != nullptr; }

namespace {

// With an open preview camera the dialog drives the camera; for a still image it works on a
// palette preview, and on OK apply() makes the result one undo step of the image.
template <typename Dialog, typename AttachPreview, typename ApplyResult>
bool RunAdjustDialog(CTeskView& view, const DialogRunner& run, AttachPreview attachPreview, ApplyResult apply) {
  Dialog dialog(view.Doc().Host().Language(), &view);
  if (CEzUsbCamera* camera = OpenPreviewCamera(view)) {
    // A dialog that refuses the camera is not shown, and the call reports false.
    if (!dialog.AttachCamera(camera)) return false;
    dialog.m_onCameraChanged = PanelsReread(view);
    run(dialog);
    // On the camera path the dialog's result is not looked at: the camera was changed while the
    // dialog ran.
    return true;
  }
  // Live video without an open preview camera has no image to work on.
  if (view.IsLiveView()) return false;
  AdjustPreviewScope preview(view);
  if (!preview.Get()) return false;
  attachPreview(dialog, *preview.Get(), preview.Redraw());
  // The edit is applied only on Accepted and while the preview still exists, since apply reads the
  // preview's final shifts.
  if (run(dialog) == QDialog::Accepted) {
    const WaitCursor wait;
    apply(dialog, *preview.Get());
  }
  return true;
}

}  // namespace

bool RunInteractiveAdjustment(CTeskView& view, const DialogRunner& run) {
  const IncrementSettings& steps = view.Doc().Host().Groups().increment;
  return RunAdjustDialog<CDlgInteractive>(
      view, run,
      [&](CDlgInteractive& d, CPalettePreview& p, std::function<void()> redraw) {
        d.AttachPreview(&p, steps.hue, steps.saturation, steps.intensity, std::move(redraw));
      },
      [&](CDlgInteractive&, CPalettePreview& p) {
        // The shifts accumulated in the preview become one HSV edit of the image history.
        const int i = p.GetIntensityShift(), s = p.GetSaturationShift(), h = p.GetHueShift();
        view.Doc().RunEdit([=](CImageHistory& history) { return ops::AdjustHsv(history, i, s, h); });
      });
}

bool RunImageGamma(CTeskView& view, const DialogRunner& run) {
  return RunAdjustDialog<CDlgGammaImage>(
      view, run,
      [](CDlgGammaImage& d, CPalettePreview& p, std::function<void()> redraw) { d.AttachPreview(&p, std::move(redraw)); },
      [&](CDlgGammaImage& d, CPalettePreview&) {
        uint8_t table[256];
        BuildIdentityLut(table);
        // The gamma is passed in hundredths: a dialog gamma of 0.8 builds the table with 80.
        BuildGammaLut(table, static_cast<int>(d.GetGamma() * 100.0f));
        view.Doc().RunEdit([&table](CImageHistory& history) { return ops::ApplyGammaLut(history, table); });
      });
}

namespace {
QWidget* FrameOf(CTeskView& view) {
  // Starts at the view's parent and climbs; the first QMdiSubWindow is the frame, otherwise the
  // top-level window.
  for (QWidget* w = view.parentWidget(); w; w = w->parentWidget())
    if (qobject_cast<QMdiSubWindow*>(w)) return w;
  return view.window();
}
}  // namespace

bool RunWindowSize(CTeskView& view, const DialogRunner& run) {
  QWidget* frame = FrameOf(view);
  // A minimized or maximized frame has no free size to set, so the dialog is not shown.
  if (frame->isMinimized() || frame->isMaximized()) return false;
  CDlgWindowSize dialog(view.Doc().Host().Language(), &view);
  const QSize client = view.viewport()->size();
  // The proposed size is rounded down to a multiple of 4: a 642×481 client area is offered as
  // 640×480.
  dialog.m_nWidth = client.width() / 4 * 4;
  dialog.m_nHeight = client.height() / 4 * 4;
  if (run(dialog) != QDialog::Accepted) return false;
  frame->move(0, 0);
  // The frame grows or shrinks by the difference between the current and the requested client
  // size, leaving its borders and title as they were.
  frame->resize(frame->size() - client + QSize(dialog.m_nWidth, dialog.m_nHeight));
  return true;
}

bool PrintViewOn(CTeskView& view, QPrinter& printer, QString* error) {
  IDocumentHost& host = view.Doc().Host();
  std::vector<PrintDocument> all;
  // Every still-image document with a history joins the job, in the order the host lists them.
  for (CTeskDoc* doc : host.StillImageDocuments())
    if (doc->HasHistory()) all.push_back({doc->History(), doc->GetTitle()});
  // When the host lists none, the view's own image is printed alone.
  if (all.empty() && view.Doc().HasHistory()) all.push_back({view.Doc().History(), view.Doc().GetTitle()});
  CViewPrintJob job(host.Groups().print, view.Doc().History(), std::move(all));
  return PrintJob(printer, job, error);
}

void PaintAdjustPreview(const CPalettePreview& preview, QPainter& painter, const QRect& client) {
  // The preview draws into a white BGR surface the size of the client area, which is then blitted
  // at the client's top-left.
  QImage surface(client.size(), QImage::Format_BGR888);
  surface.fill(Qt::white);
  DrawSurface s{surface.bits(), surface.width(), surface.height(), surface.bytesPerLine()};
  preview.Draw(s);
  painter.drawImage(client.topLeft(), surface);
}

void InstallViewDialogCommands(CTeskView& view, CommandMap& m) {
  m.On(ID_ADJUST_INTERACTIVE, [&view](uint32_t) { RunInteractiveAdjustment(view); });
  m.OnUpdate(ID_ADJUST_INTERACTIVE, [&view](CmdUI& ui) { ui.Enable(CanAdjust(view)); });
  m.On(ID_IMAGE_GAMMA, [&view](uint32_t) { RunImageGamma(view); });
  m.OnUpdate(ID_IMAGE_GAMMA, [&view](CmdUI& ui) { ui.Enable(CanAdjust(view)); });
  m.On(ID_DEBLUR_OPTIONS, [&view](uint32_t) {
    IDocumentHost& host = view.Doc().Host();
    CDlgDeblur dialog(host.Groups().deblur, host.Language(), &view);
    dialog.DoModal();
  });
  m.On(ID_WINDOW_SIZE, [&view](uint32_t) { RunWindowSize(view); });
  m.OnUpdate(ID_WINDOW_SIZE, [&view](CmdUI& ui) {
    QWidget* frame = FrameOf(view);
    ui.Enable(!frame->isMinimized() && !frame->isMaximized());
  });
  const auto printable = [&view](CmdUI& ui) { ui.Enable(!view.IsLiveView()); };
  m.On(ID_FILE_PRINT, [&view](uint32_t) {
    IDocumentHost& host = view.Doc().Host();
    QPrinter local;
    // The host's printer keeps its settings between prints; without one, a printer local to this
    // handler is used.
    QPrinter* printer = host.Printer() ? host.Printer() : &local;
    QPrintDialog dialog(printer, &view);
    if (dialog.exec() != QDialog::Accepted) return;
    QString error;
    if (!PrintViewOn(view, *printer, &error)) host.ShowError(error);
  });
  m.OnUpdate(ID_FILE_PRINT, printable);
  m.On(ID_FILE_PRINT_PREVIEW, [&view](uint32_t) {
    IDocumentHost& host = view.Doc().Host();
    QPrinter local;
    QPrintPreviewDialog dialog(host.Printer() ? host.Printer() : &local, &view);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &view,
                     [&view](QPrinter* printer) { PrintViewOn(view, *printer); });
    dialog.exec();
  });
  m.OnUpdate(ID_FILE_PRINT_PREVIEW, printable);
}

}  // namespace tesk
