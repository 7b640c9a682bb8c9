#pragma once
// The six camera panels of the control panel, in the order of its groups: Capture Control,
// Time Lapse, Camera Control, Image Orientation, Capture Options and Camera Control
// Extended. They are bound to each new camera together, and each change made in one lets
// the Capture panel offer Update for its selected preset.
#include <filesystem>
#include <string>

class QWidget;

namespace tesk {

class CDlgCapture;
class CDlgControlAcquisition;
class CDlgControlCamera;
class CDlgControlEx;
class CDlgControlGeometry;
class CDlgControlTimer;
class CEzUsbCamera;
class ICameraPanelsHost;
class ITimeLapseTimer;

class CCameraPanels {
 public:
  static constexpr int kGroups = 6;

  // The panels are children of parent until the control panel takes them. settingsFolder:
  // the data folder's "Settings/"; bufferFolder: its "Buffer/". timer: the time lapse's,
  // null for the panel's own.
  CCameraPanels(ICameraPanelsHost& host, const std::filesystem::path& settingsFolder, const std::string& bufferFolder,
                QWidget* parent, ITimeLapseTimer* timer = nullptr);

  void ResetForCamera(CEzUsbCamera* camera);
  // UpdateFromCamera of the orientation, camera control, extended and capture options.
  void RefreshSettingPanels();
  void NotifyCapturePanel();
  // What the previewing view passes on: the focus value, and the exposure continuous auto
  // exposure chose.
  void ShowFocusValue(int value);
  void ShowExposure(float ms);

  // Group n (1..6).
  QWidget* Group(int n) const;
  CDlgCapture& Capture() const { return *m_capture; }
  CDlgControlTimer& TimeLapse() const { return *m_timer; }
  CDlgControlCamera& Camera() const { return *m_camera; }
  CDlgControlGeometry& Geometry() const { return *m_geometry; }
  CDlgControlAcquisition& Acquisition() const { return *m_acquisition; }
  CDlgControlEx& Extended() const { return *m_extended; }

 private:
  CDlgControlAcquisition* m_acquisition;
  CDlgCapture* m_capture;
  CDlgControlTimer* m_timer;
  CDlgControlCamera* m_camera;
  CDlgControlGeometry* m_geometry;
  CDlgControlEx* m_extended;
};

}  // namespace tesk
