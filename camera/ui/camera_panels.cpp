/*
 * Builds the six camera panels and wires them to one another. Capture Options is made first,
 * because the Capture panel keeps a reference to it and the time-lapse capture calls it. The
 * Capture panel's refresh runs UpdateFromCamera on the four setting panels, and a change in any of
 * those four tells the Capture panel to enable Update. ResetForCamera hands one camera to all six,
 * and Group maps the control panel's group numbers to the widgets.
 */
#include "camera/ui/camera_panels.h"

#include "camera/capture_control.h"
#include "camera/camera_preset.h"
#include "camera/time_lapse.h"
#include "camera/ui/dlg_capture.h"
#include "camera/ui/dlg_control_acquisition.h"
#include "camera/ui/dlg_control_camera.h"
#include "camera/ui/dlg_control_timer.h"

namespace tesk {

CCameraPanels::CCameraPanels(ICameraPanelsHost& host, const std::filesystem::path& settingsFolder,
                             const std::string& bufferFolder, QWidget* parent, ITimeLapseTimer* timer) {
  m_acquisition = new CDlgControlAcquisition(host, settingsFolder / CaptureControl::kSettingsName, bufferFolder, parent);
  m_capture = new CDlgCapture(host, settingsFolder / CCameraPresetList::kFileName, *m_acquisition, parent);
  // A plain pointer copy, so the lambda holds the Capture Options panel itself rather than this.
  CDlgControlAcquisition* acquisition = m_acquisition;
  // A series must not wait on the user: a full Field Group is the series' to tell.
  auto lapseCapture = [acquisition] {
    const CaptureOutcome out = acquisition->Capture(FullFieldGroup::kCallerTells);
    // ToFile is read after the capture, so the shot reports the options in force when it was
    // taken; when it is false, OnTick ends the series on a full Field Group.
    return TimeLapseShot{out.fieldGroupFull, acquisition->Control().Options().ToFile()};
  };
  m_timer = new CDlgControlTimer(host, settingsFolder / tesk::TimeLapse::kSettingsName,
                                 lapseCapture, timer, parent);
  m_camera = new CDlgControlCamera(parent);
  m_geometry = new CDlgControlGeometry(host, parent);
  m_extended = new CDlgControlEx(parent);
  // The Capture panel's refresh reaches the setting panels only through this callback.
  m_capture->SetRefresh([this] { RefreshSettingPanels(); });
  // Only these four panels notify; changes in the Capture and Time Lapse panels do not enable
  // Update through this path.
  for (CameraPanel* panel : std::initializer_list<CameraPanel*>{m_acquisition, m_camera, m_geometry, m_extended})
    panel->SetNotify([this] { NotifyCapturePanel(); });
}

void CCameraPanels::ResetForCamera(CEzUsbCamera* camera) {
  m_capture->ResetForCamera(camera);
  m_timer->ResetForCamera(camera);
  m_camera->ResetForCamera(camera);
  m_geometry->ResetForCamera(camera);
  m_acquisition->ResetForCamera(camera);
  m_extended->ResetForCamera(camera);
}

void CCameraPanels::RefreshSettingPanels() {
  m_geometry->UpdateFromCamera();
  m_camera->UpdateFromCamera();
  m_extended->UpdateFromCamera();
  m_acquisition->UpdateFromCamera();
}

void CCameraPanels::NotifyCapturePanel() { m_capture->EnableUpdateButton(); }
void CCameraPanels::ShowFocusValue(int value) { m_capture->ShowFocusValue(value); }
void CCameraPanels::ShowExposure(float ms) { m_camera->ShowExposure(ms); }

// Any n outside 1..6 gives null.
QWidget* CCameraPanels::Group(int n) const {
  switch (n) {
    case 1: return m_capture;
    case 2: return m_timer;
    case 3: return m_camera;
    case 4: return m_geometry;
    case 5: return m_acquisition;
    case 6: return m_extended;
  }
  return nullptr;
}

}  // namespace tesk
