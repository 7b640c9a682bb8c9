#pragma once
// The Bitmap Overlay dialog: the picture file, where it is stamped, whether it goes into
// live video and captures, and the centre crosshair. The state is CBitmapOverlay's; this
// dialog shows and edits it.
#include <QDialog>
#include <array>
#include <functional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tesk {

class CBitmapOverlay;

class CDlgBitmapOverlay : public QDialog {
 public:
  static constexpr uint32_t kDialogId = 242;
  static constexpr const char* kFilter = "Windows Bitmap (*.bmp)|*.bmp||";

  // chooseFile: the Open dialog of an existing .bmp file, empty when cancelled.
  CDlgBitmapOverlay(CBitmapOverlay& overlay, std::function<std::string()> chooseFile, QWidget* parent = nullptr);

  void OnOption();
  void OnFile();

  QButtonGroup* Position() const { return m_position; }
  QCheckBox* Crosshairs() const { return m_crosshairs; }
  QCheckBox* ApplyToPreview() const { return m_preview; }
  QCheckBox* ApplyToCapture() const { return m_capture; }
  QLineEdit* Path() const { return m_path; }
  QPushButton* FileButton() const { return m_file; }

 private:
  void Show();

  CBitmapOverlay& m_overlay;
  std::function<std::string()> m_chooseFile;
  QButtonGroup* m_position;
  QCheckBox* m_crosshairs;
  QCheckBox* m_preview;
  QCheckBox* m_capture;
  QLineEdit* m_path;
  QPushButton* m_file;
};

}  // namespace tesk
