#pragma once
// The camera panels in the control panel: the frame's seam to them, and what they need of
// the program (language texts, the system calibration, the Field Group, image windows,
// live video and the prompts).
#include <memory>

#include <QPointer>

#include "camera/capture_control.h"
#include "camera/ui/camera_panels_host.h"
#include "shell/app/app_seams.h"

class QMessageBox;
class QWidget;

namespace tesk {

class CCameraPanels;
struct MeterSettings;
class CMainFrame;
class CTeskApp;

class CameraPanelsLink : public ICameraPanels, public ICameraPanelsHost, public ICaptureHost {
 public:
  // Makes the six panels and puts them into the frame's control panel, groups 1 to 6.
  CameraPanelsLink(CTeskApp& app, CMainFrame& frame);
  ~CameraPanelsLink() override;

  CCameraPanels& Panels() const { return *m_panels; }

  // ICameraPanels.
  void ResetForCamera(CEzUsbCamera* camera) override;
  void Capture() override;
  void ExportPresets() override;
  bool HasPresetsForCamera() const override;
  void Localize() override;
  void CameraValue(int wParam, int lParam) override;
  void CameraSettingsChanged() override;

  // ICameraPanelsHost.
  QString Text(uint32_t id) override;
  PresetCalibration Calibration() override;
  void SetCalibration(const PresetCalibration& calibration) override;
  IFieldGroup* FieldGroup() override;
  ICaptureHost& CaptureHost() override { return *this; }
  void VideoOn() override;
  void VideoOff() override;
  void BeginExposureArea() override;
  void BeginWhiteBalanceArea() override;
  void PreviewRegionChanged() override;
  bool RestartPreview(int degrees) override;
  std::optional<std::string> AskPresetName() override;
  bool Confirm(const QString& question) override;
  void Message(const QString& text) override;
  void Notice(const QString& text) override;
  std::string ChooseSaveFile(const QString& filter, const QString& defaultSuffix, const std::string& initial) override;
  std::string ChooseOpenFile(const QString& filter) override;

  // ICaptureHost.
  std::string VerifyFileName(const std::string& path) override;
  void OpenCapturedImage(std::unique_ptr<CPlanarImage> image, const std::string& title) override;
  void ReportCaptureFailure(const std::string& message) override;

 private:
  CTeskApp& m_app;
  CMainFrame& m_frame;
  std::unique_ptr<CCameraPanels> m_panels;
  // The box of the last notice while it is up; a later notice takes its place.
  QPointer<QMessageBox> m_notice;
};

// The system calibration as a preset carries it.
PresetCalibration SystemCalibration(const MeterSettings& meter);

// File > Bitmap Overlay: the dialog over the overlay's state, which goes back into its
// settings group afterwards.
void ShowBitmapOverlayDialog(CTeskApp& app, QWidget* parent);

}  // namespace tesk
