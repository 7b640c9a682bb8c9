#pragma once
// The Capture Control panel: the camera's presets, Video On and Off, one-shot auto
// exposure and white balance over the frame or a dragged area, the exposure bias,
// continuous auto exposure, the light-source frequency, the Capture button and the focus
// meter. The preset logic is CapturePresets'.
#include <filesystem>
#include <functional>

#include "camera/capture_presets.h"
#include "camera/ui/dlg_control_camera.h"

class QButtonGroup;
class QComboBox;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace tesk {

class CDlgControlAcquisition;

class CDlgCapture : public CameraPanel {
 public:
  static constexpr uint32_t kDialogId = 183;
  static constexpr uint32_t kDeletePresetText = 37150;
  static constexpr uint32_t kReplacePresetText = 37151;
  static constexpr uint32_t kPresetsNotSavedText = 37623;     // "... could not be saved: %1"
  static constexpr uint32_t kPresetsNotExportedText = 37624;  // "... could not be exported: %1"
  static constexpr const char* kPresetsFilter = "Presets File (*.Presets)|*.Presets||";

  // presetFile: "Settings/Defined.Preset". The Capture Options panel makes the captures.
  CDlgCapture(ICameraPanelsHost& host, std::filesystem::path presetFile, CDlgControlAcquisition& options,
              QWidget* parent = nullptr);

  void ResetForCamera(CEzUsbCamera* camera);
  // The other panels re-read the camera (after presets, auto exposure, white balance and
  // mains changes).
  void SetRefresh(std::function<void()> refresh) { m_refresh = std::move(refresh); }
  // After a change of a camera setting: Update is offered while a preset is selected.
  void EnableUpdateButton();
  void ShowFocusValue(int value);
  // File > Export Presets, and whether it is offered.
  void ExportPresets();
  bool HasPresetsForCamera() const { return m_presets.HasPresetsForCamera(); }

  void OnAddPreset();
  void OnRemovePreset();
  void OnSelectPreset(int index);
  void OnUpdatePreset();
  void OnAutoExposure();
  void OnAreaAutoExposure();
  void OnWhiteBalance();
  void OnCapture();

  CapturePresets& Presets() { return m_presets; }
  QComboBox* PresetCombo() const { return m_combo; }
  QPushButton* UpdateButton() const { return m_update; }
  QSpinBox* Bias() const { return m_bias; }
  QCheckBox* ContinuousAutoExposure() const { return m_continuous; }
  QButtonGroup* Mains() const { return m_mains; }
  QProgressBar* FocusMeter() const { return m_focus; }

 private:
  void ShowPresets();
  void ApplyCalibration(const PresetCalibration& calibration);
  void RefreshSettingPanels();
  // The typed bias, clamped to -30..30, into the camera; true when it changed.
  bool TakeBias();
  void OnBiasChanged(int bias);
  void OnContinuousAutoExposure();
  void OnMains(int index);
  void ReportSaveFailure(const std::string& error);

  ICameraPanelsHost& m_host;
  CDlgControlAcquisition& m_options;
  CapturePresets m_presets;
  std::function<void()> m_refresh;
  int m_continuousState = 0;
  int m_biasValue = 0;
  QComboBox* m_combo;
  QPushButton* m_add;
  QPushButton* m_remove;
  QPushButton* m_update;
  QPushButton* m_videoOn;
  QPushButton* m_videoOff;
  QPushButton* m_autoExposure;
  QPushButton* m_areaAutoExposure;
  QPushButton* m_whiteBalance;
  QPushButton* m_areaWhiteBalance;
  QPushButton* m_capture;
  QSpinBox* m_bias;
  QCheckBox* m_continuous;
  QButtonGroup* m_mains;
  QProgressBar* m_focus;
};

}  // namespace tesk
