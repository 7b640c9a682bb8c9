#pragma once
// The Capture Options panel: where a capture goes, its file name and numbering, averaging
// and subsampling, full field with extended exposure, and whether a capture opens in a
// window. The logic is CaptureControl's; this panel shows and edits it.
#include <array>
#include <filesystem>

#include "camera/capture_control.h"
#include "camera/ui/dlg_control_camera.h"

class QButtonGroup;
class QLineEdit;
class QPushButton;

namespace tesk {

class CDlgControlAcquisition : public CameraPanel {
 public:
  static constexpr uint32_t kDialogId = 178;
  // The Save dialog's filter of the capture file types.
  static constexpr const char* kImageFilter =
      "Bitmap (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg|TIFF (*.tif)|*.tif|Portable Bitmap (BINARY) (*.pbm)|*.pbm|"
      "Portable Graymap (BINARY) (*.pgm)|*.pgm|Portable Network Graphics (*.png)|*.png|"
      "Portable Pixelmap (BINARY) (*.ppm)|*.ppm|Targa (*.tga)|*.tga||";

  // settingsFile: "Settings/Control-Acquisition"; bufferFolder: the data folder's "Buffer/".
  CDlgControlAcquisition(ICameraPanelsHost& host, std::filesystem::path settingsFile, std::string bufferFolder,
                         QWidget* parent = nullptr);

  void ResetForCamera(CEzUsbCamera* camera);
  void UpdateFromCamera();
  // The capture command with this panel's options (File > Capture, a double click on live
  // video, the time lapse and the Capture button).
  CaptureOutcome Capture(FullFieldGroup full = FullFieldGroup::kGroupTells);
  void OnBrowse();

  CaptureControl& Control() { return m_control; }
  QLineEdit* Path() const { return m_path; }
  QLineEdit* ExtendedExposure() const { return m_extended; }
  QButtonGroup* Target() const { return m_target; }
  QCheckBox* FullField() const { return m_fullField; }
  QCheckBox* Check(uint32_t id) const;
  QButtonGroup* Averaging() const { return m_averaging; }
  QButtonGroup* Subsampling() const { return m_subsampling; }

 private:
  // The controls into the options; a typed extended exposure that is no number keeps the
  // last one.
  void ReadControls();
  void Show();
  void EnableDependents();
  void OnOption();
  void OnAveraging();
  void OnFullField();
  void OnAutoExtended();

  ICameraPanelsHost& m_host;
  CaptureControl m_control;
  QLineEdit* m_path;
  QPushButton* m_browse;
  QButtonGroup* m_target;
  QButtonGroup* m_subsampling;
  QButtonGroup* m_averaging;
  QCheckBox* m_preview;
  QCheckBox* m_fullField;
  QCheckBox* m_verify;
  QCheckBox* m_autoIncrement;
  QCheckBox* m_extendedEnable;
  QCheckBox* m_resetGain;
  QLineEdit* m_extended;
  QLineEdit* m_minimum;
  QLineEdit* m_maximum;
  QPushButton* m_auto;
};

}  // namespace tesk
