/*
 * Runs the image view's dialogs, each built with the application's language and the main frame as
 * parent and shown through `run`. The camera dialogs attach to the camera, report its changes to
 * the camera panels and return true once attached, whatever the user chose. The preview, window
 * size and gamma dialogs return true only on Accepted and write their values back only then.
 */
#include "shell/app/view_dialogs_link.h"

#include "imaging/image_history.h"  // before Qt
#include "shell/app/main_frame.h"
#include "shell/app/tesk_app.h"
#include "shell/dialogs/dlg_gamma_image.h"
#include "shell/dialogs/dlg_interactive.h"
#include "shell/dialogs/option_dialogs.h"

namespace tesk {

// By default each dialog runs modally through DoModal.
ViewDialogsLink::ViewDialogsLink(CTeskApp& app)
    : run([](CTeskDialog& dialog) { return dialog.DoModal(); }), m_app(app) {}

// Does nothing when there is no main frame or it has no camera panels.
void ViewDialogsLink::CameraValuesChanged() {
  if (CMainFrame* frame = m_app.MainFrame())
    if (ICameraPanels* panels = frame->CameraPanels()) panels->CameraSettingsChanged();
}

// False only when the dialog refuses the camera; the dialog's own result is not used.
template <typename Dialog>
bool ViewDialogsLink::RunOnCamera(CEzUsbCamera& camera) {
  Dialog dialog(&m_app.Lang(), m_app.MainFrame());
  if (!dialog.AttachCamera(&camera)) return false;
  dialog.m_onCameraChanged = [this] { CameraValuesChanged(); };
  run(dialog);
  return true;
}

bool ViewDialogsLink::RunInteractive(CEzUsbCamera& camera) { return RunOnCamera<CDlgInteractive>(camera); }
bool ViewDialogsLink::RunImageGamma(CEzUsbCamera& camera) { return RunOnCamera<CDlgGammaImage>(camera); }

bool ViewDialogsLink::RunInteractive(CPalettePreview& preview, const std::function<void()>& redraw, int hueStep,
                                     int saturationStep, int intensityStep) {
  CDlgInteractive dialog(&m_app.Lang(), m_app.MainFrame());
  if (!dialog.AttachPreview(&preview, hueStep, saturationStep, intensityStep, redraw)) return false;
  return run(dialog) == QDialog::Accepted;
}

// *gamma is left untouched unless the user accepts.
bool ViewDialogsLink::RunImageGamma(CPalettePreview& preview, const std::function<void()>& redraw, float* gamma) {
  CDlgGammaImage dialog(&m_app.Lang(), m_app.MainFrame());
  if (!dialog.AttachPreview(&preview, redraw)) return false;
  if (run(dialog) != QDialog::Accepted) return false;
  *gamma = dialog.GetGamma();
  return true;
}

// Both values preload the dialog and are written back only on Accepted; both pointers must be
// valid.
bool ViewDialogsLink::RunWindowSize(int* width, int* height) {
  CDlgWindowSize dialog(&m_app.Lang(), m_app.MainFrame());
  dialog.m_nWidth = *width;
  dialog.m_nHeight = *height;
  if (run(dialog) != QDialog::Accepted) return false;
  *width = dialog.m_nWidth;
  *height = dialog.m_nHeight;
  return true;
}

// The dialog edits the settings it was handed; its result is not checked.
void ViewDialogsLink::RunDeblurOptions(DeblurSettings& settings) {
  CDlgDeblur dialog(settings, &m_app.Lang(), m_app.MainFrame());
  run(dialog);
}

}  // namespace tesk
