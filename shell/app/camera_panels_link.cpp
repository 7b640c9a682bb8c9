/*
 * Adapts the control panel's six camera panels to the rest of the program, serving both as the
 * frame's panel interface and as the host that the panels and capture call back into. The
 * constructor builds the panels, places each in its numbered group and localizes them; later calls
 * mostly forward to the panels or act on image windows that are previewing. Prompts check
 * InteractiveMessages first, so without it confirmations pass, choosers return empty paths and
 * messages only reach the frame's message text. Calibration reads and writes the application's
 * meter settings group directly.
 */
#include "imaging/image_history.h"  // before Qt: the history has a member named like a Qt macro

#include "shell/app/camera_panels_link.h"

#include <QDialog>
#include <QMessageBox>

#include "camera/bitmap_overlay.h"
#include "camera/ez_usb_camera.h"
#include "camera/ui/camera_panels.h"
#include "camera/ui/dlg_bitmap_overlay.h"
#include "camera/ui/dlg_capture.h"
#include "camera/ui/dlg_control_acquisition.h"
#include "camera/ui/dlg_control_camera.h"
#include "camera/ui/dlg_control_timer.h"
#include "imaging/planar_image.h"
#include "imaging/ui/vis_fields.h"
#include "resources/ui_data.h"
#include "shell/app/camera_users.h"
#include "shell/app/control_panel.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tesk_app.h"
#include "shell/core/language.h"
#include "shell/dialogs/option_dialogs.h"
#include "shell/widgets/localize.h"

namespace tesk {

namespace {

// The dialog ids of the panels, in the order of the control panel's groups.
constexpr uint32_t kPanelDialogs[CCameraPanels::kGroups] = {
    CDlgCapture::kDialogId,         CDlgControlTimer::kDialogId,       CDlgControlCamera::kDialogId,
    CDlgControlGeometry::kDialogId, CDlgControlAcquisition::kDialogId, CDlgControlEx::kDialogId};

}  // namespace

// The buffer path is the Buffer folder under the settings folder's parent path, with a trailing
// slash. Localize runs last so the groups show the current language from the start.
CameraPanelsLink::CameraPanelsLink(CTeskApp& app, CMainFrame& frame) : m_app(app), m_frame(frame) {
  CTaskPane* pane = frame.ControlPanel();
  const std::filesystem::path data = app.SettingsFolder().parent_path();
  m_panels = std::make_unique<CCameraPanels>(*this, app.SettingsFolder(), (data / "Buffer").string() + "/", pane);
  for (int g = 1; g <= CCameraPanels::kGroups; ++g) pane->SetGroupContent(g, m_panels->Group(g));
  Localize();
}

CameraPanelsLink::~CameraPanelsLink() = default;

void CameraPanelsLink::ResetForCamera(CEzUsbCamera* camera) { m_panels->ResetForCamera(camera); }

void CameraPanelsLink::Capture() { m_panels->Acquisition().Capture(); }

void CameraPanelsLink::ExportPresets() { m_panels->Capture().ExportPresets(); }

bool CameraPanelsLink::HasPresetsForCamera() const { return m_panels->Capture().HasPresetsForCamera(); }

void CameraPanelsLink::Localize() {
  // Group g takes the dialog id at g - 1, since groups count from 1 and kPanelDialogs from 0.
  for (int g = 1; g <= CCameraPanels::kGroups; ++g)
    LocalizeDialog(m_app.Lang(), m_panels->Group(g), kPanelDialogs[g - 1]);
}

// Any wParam other than the focus or exposure constant is ignored.
void CameraPanelsLink::CameraValue(int wParam, int lParam) {
  if (wParam == kCameraValueFocus) m_panels->ShowFocusValue(lParam);
  else if (wParam == kCameraValueExposure) m_panels->ShowExposure(float(lParam));
}

void CameraPanelsLink::CameraSettingsChanged() {
  m_panels->RefreshSettingPanels();
  m_panels->NotifyCapturePanel();
}

QString CameraPanelsLink::Text(uint32_t id) {
  QString text;
  m_app.Lang().LoadLangString(id, text);
  return text;
}

PresetCalibration SystemCalibration(const MeterSettings& m) {
  return PresetCalibration{m.pixelSizeX, m.pixelSizeY, m.magnification, m.linearUnit, m.squareUnit, m.micronsPerUnit};
}

PresetCalibration CameraPanelsLink::Calibration() { return SystemCalibration(m_app.m_groups.meter); }

void CameraPanelsLink::SetCalibration(const PresetCalibration& c) {
  MeterSettings& m = m_app.m_groups.meter;
  m.pixelSizeX = c.pixelSizeX;
  m.pixelSizeY = c.pixelSizeY;
  m.magnification = c.magnification;
  m.linearUnit = c.linearUnit;
  m.squareUnit = c.squareUnit;
  // The preset's micrometresPerUnit goes into the group's micronsPerUnit; the other fields keep
  // their names.
  m.micronsPerUnit = c.micrometresPerUnit;
}

IFieldGroup* CameraPanelsLink::FieldGroup() { return &m_frame.FieldGroup(); }

// Nothing happens when a window already previews. Otherwise the first live-view window starts
// previewing, and only when there is none is a live window opened and started.
void CameraPanelsLink::VideoOn() {
  const std::vector<CImageWindow*> windows = m_app.ImageWindows();
  for (CImageWindow* w : windows)
    if (w->IsPreviewing()) return;
  for (CImageWindow* w : windows)
    if (w->IsLiveView()) {
      w->EnablePreview(true);
      return;
    }
  if (CImageWindow* w = m_app.OpenLiveWindow()) w->EnablePreview(true);
}

void CameraPanelsLink::VideoOff() {
  for (CImageWindow* w : m_app.ImageWindows())
    if (w->IsPreviewing()) w->EnablePreview(false);
}

void CameraPanelsLink::BeginExposureArea() {
  for (CImageWindow* w : m_app.ImageWindows())
    if (w->IsPreviewing()) w->View().BeginExposureArea();
}

void CameraPanelsLink::BeginWhiteBalanceArea() {
  for (CImageWindow* w : m_app.ImageWindows())
    if (w->IsPreviewing()) w->View().BeginWhiteBalanceArea();
}

void CameraPanelsLink::PreviewRegionChanged() {
  for (CImageWindow* w : m_app.ImageWindows())
    if (w->IsPreviewing()) w->View().UpdatePreviewROI();
}

// Only the first previewing window restarts, and its result is returned; false when none previews.
bool CameraPanelsLink::RestartPreview(int degrees) {
  for (CImageWindow* w : m_app.ImageWindows())
    if (w->IsPreviewing()) return w->View().RestartPreview(degrees);
  return false;
}

std::optional<std::string> CameraPanelsLink::AskPresetName() {
  if (!m_app.InteractiveMessages()) return std::nullopt;
  CDlgPresetAdd dialog(&m_app.Lang(), &m_frame);
  if (dialog.DoModal() != QDialog::Accepted) return std::nullopt;
  return dialog.m_strName.toStdString();
}

bool CameraPanelsLink::Confirm(const QString& question) {
  // Without interactive messages every question counts as answered Ok.
  if (!m_app.InteractiveMessages()) return true;
  return QMessageBox::question(&m_frame, Text(res::IDS_APP_TITLE), question, QMessageBox::Ok | QMessageBox::Cancel) ==
         QMessageBox::Ok;
}

void CameraPanelsLink::Message(const QString& text) {
  m_frame.SetMessageText(text);
  // The text always goes to the frame's message line; the modal warning box appears only in
  // interactive mode.
  if (m_app.InteractiveMessages()) QMessageBox::warning(&m_frame, Text(res::IDS_APP_TITLE), text);
}

void CameraPanelsLink::Notice(const QString& text) {
  m_frame.SetMessageText(text);
  if (!m_app.InteractiveMessages()) return;
  // m_notice is a QPointer, so once the user closes the box and WA_DeleteOnClose deletes it, it
  // reads null and the next notice builds a new box; while it is up, later notices only replace
  // its text and bring it forward.
  if (!m_notice) {
    // Not modal: a box that waited for its answer would hold whatever asked for it.
    m_notice = new QMessageBox(QMessageBox::Warning, Text(res::IDS_APP_TITLE), text,
                               QMessageBox::Ok, &m_frame);
    m_notice->setWindowModality(Qt::NonModal);
    m_notice->setAttribute(Qt::WA_DeleteOnClose);
  }
  m_notice->setText(text);
  m_notice->show();
  m_notice->raise();
}

std::string CameraPanelsLink::ChooseSaveFile(const QString& filter, const QString& defaultSuffix,
                                             const std::string& initial) {
  if (!m_app.InteractiveMessages()) return {};
  return FieldGroupPrompts::Dialogs(&m_frame).saveFile(QString(), filter, initial, defaultSuffix, nullptr);
}

std::string CameraPanelsLink::ChooseOpenFile(const QString& filter) {
  if (!m_app.InteractiveMessages()) return {};
  return FieldGroupPrompts::Dialogs(&m_frame).openFile(QString(), filter, std::string());
}

std::string CameraPanelsLink::VerifyFileName(const std::string& path) {
  // The default suffix is the path's extension without its dot, e.g. "a/shot.tif" gives ".tif" and
  // then "tif"; in non-interactive mode the result is an empty name.
  return ChooseSaveFile(QString::fromLatin1(CDlgControlAcquisition::kImageFilter),
                        QString::fromStdString(std::filesystem::path(path).extension().string()).remove(0, 1), path);
}

void CameraPanelsLink::OpenCapturedImage(std::unique_ptr<CPlanarImage> image, const std::string& title) {
  const QString name = QString::fromStdString(title);
  // The captured image becomes the first state of a history given the system group's undo step
  // count, and it opens under the capture's title.
  m_app.OpenImageWindow(std::make_unique<CImageHistory>(m_app.m_groups.system.m_nUndoSteps, std::move(image)), name,
                        nullptr);
}

void CameraPanelsLink::ReportCaptureFailure(const std::string& message) { Message(QString::fromStdString(message)); }

void ShowBitmapOverlayDialog(CTeskApp& app, QWidget* parent) {
  CameraUsers& users = app.Users();
  // OverlayState copies the settings group's values into the state that the dialog edits.
  CBitmapOverlay& overlay = users.OverlayState();
  CDlgBitmapOverlay dialog(
      overlay,
      [&app, parent]() -> std::string {
        // In non-interactive mode the dialog gets an empty path.
        if (!app.InteractiveMessages()) return {};
        return FieldGroupPrompts::Dialogs(parent).openFile(QString(), QString::fromLatin1(CDlgBitmapOverlay::kFilter),
                                                           std::string());
      },
      parent);
  LocalizeDialog(app.Lang(), &dialog, CDlgBitmapOverlay::kDialogId);
  dialog.exec();
  // The values go back to the group however the dialog closed, since exec's result is not checked.
  users.StoreOverlayValues();
}

}  // namespace tesk
