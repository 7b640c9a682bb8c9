#pragma once
// File > Select Camera: the connected cameras in a table, those in use shown selected.
#include <QDialog>
#include <QString>
#include <vector>

#include "camera/ez_usb_camera.h"

class QPushButton;
class QTableWidget;

namespace tesk {

// Control ids the language files address.
inline constexpr uint32_t IDD_CAMERA_SELECTION = 229;
inline constexpr uint32_t IDC_CAMERA_LIST = 1457;

struct CameraSelectionTexts {
  QString caption = QStringLiteral("Select Camera");
  QString model = QStringLiteral("Model");        // string 37152
  QString subindex = QStringLiteral("Subindex");  // string 37153
  QString ok = QStringLiteral("OK");
  QString cancel = QStringLiteral("Cancel");
};

class CDlgCameraSelection : public QDialog {
 public:
  CDlgCameraSelection(std::vector<CameraListRow> rows, const CameraSelectionTexts& texts,
                      QWidget* parent = nullptr);

  // After OK: the row the user chose, or -1 when the selection was left as it was shown
  // (the cameras in use, ours among them) or nothing is selected.
  int SelectedRow() const { return m_selectedRow; }
  // The last row shown as in use, -1 when none.
  int CurrentRow() const { return m_currentRow; }

  QTableWidget* List() const { return m_list; }
  QPushButton* OkButton() const { return m_ok; }
  QPushButton* CancelButton() const { return m_cancel; }

  void accept() override;

 private:
  std::vector<CameraListRow> m_rows;
  std::vector<int> m_shownSelected;
  int m_currentRow = -1;
  int m_selectedRow = -1;
  QTableWidget* m_list;
  QPushButton* m_ok;
  QPushButton* m_cancel;
};

}  // namespace tesk
