/*
 * Shows a CBitmapOverlay's values in a dialog and sends each click straight back to the overlay. A
 * position radio or any of the three check boxes calls OnOption, which hands all four settings to
 * SetOptions at once, and the File button calls OnFile, which asks for a path and passes it to
 * ChooseFile. After each change, Show reads the overlay's values back into the controls, so the
 * dialog shows what the overlay kept rather than what was clicked. OK and Cancel only close the
 * dialog; nothing more is applied when it closes.
 */
#include "camera/ui/dlg_bitmap_overlay.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "camera/bitmap_overlay.h"
#include "camera/ui/panel_widgets.h"

namespace tesk {

CDlgBitmapOverlay::CDlgBitmapOverlay(CBitmapOverlay& overlay, std::function<std::string()> chooseFile,
                                     QWidget* parent)
    : QDialog(parent), m_overlay(overlay), m_chooseFile(std::move(chooseFile)) {
  setWindowTitle(QStringLiteral("Bitmap Overlay"));
  auto* layout = new QVBoxLayout(this);
  auto* fileRow = new QHBoxLayout;
  m_path = new QLineEdit(this);
  m_path->setReadOnly(true);
  SetControlId(m_path, 1487);
  m_file = new QPushButton(QStringLiteral("File"), this);
  SetControlId(m_file, 1486);
  fileRow->addWidget(m_path, 1);
  fileRow->addWidget(m_file);
  layout->addLayout(fileRow);
  auto* positions = new QGroupBox(QStringLiteral("Bitmap Position"), this);
  SetControlId(positions, 1481);
  auto* grid = new QGridLayout(positions);
  m_position = new QButtonGroup(this);
  // Each radio's button-group id is its index in this table, and that index is the overlay's
  // position value: Show checks button(position), and OnOption sends checkedId.
  const struct {
    const char* text;
    uint32_t id;
    int row, column;
  } radios[] = {{"Top Left", 1482, 0, 0}, {"Top Right", 1488, 0, 2}, {"Center", 1489, 1, 1},
                {"Bottom Left", 1490, 2, 0}, {"Bottom Right", 1491, 2, 2}};
  // The count of five must match the table above.
  for (int i = 0; i < 5; ++i) {
    auto* radio = new QRadioButton(QString::fromLatin1(radios[i].text), positions);
    SetControlId(radio, radios[i].id);
    m_position->addButton(radio, i);
    grid->addWidget(radio, radios[i].row, radios[i].column);
  }
  layout->addWidget(positions);
  m_preview = new QCheckBox(QStringLiteral("Apply to Preview"), this);
  m_capture = new QCheckBox(QStringLiteral("Apply to Capture"), this);
  m_crosshairs = new QCheckBox(QStringLiteral("Show Crosshairs"), this);
  SetControlId(m_preview, 1484);
  SetControlId(m_capture, 1485);
  SetControlId(m_crosshairs, 1483);
  for (QCheckBox* box : {m_preview, m_capture, m_crosshairs}) layout->addWidget(box);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel"), this);
  SetControlId(ok, 1);
  SetControlId(cancel, 2);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_position, &QButtonGroup::idClicked, this, [this] { OnOption(); });
  for (QCheckBox* box : {m_preview, m_capture, m_crosshairs})
    connect(box, &QCheckBox::clicked, this, [this] { OnOption(); });
  connect(m_file, &QPushButton::clicked, this, [this] { OnFile(); });
  // Fills the controls from the overlay before the dialog is first shown.
  Show();
}

void CDlgBitmapOverlay::Show() {
  const BitmapOverlayValues& v = m_overlay.values;
  // A position with no matching radio leaves every radio as it was.
  if (QAbstractButton* b = m_position->button(v.position)) b->setChecked(true);
  m_crosshairs->setChecked(v.showCrosshairs);
  m_preview->setChecked(v.applyToPreview);
  m_capture->setChecked(v.applyToCapture);
  m_path->setText(QString::fromStdString(v.filePath));
}

// checkedId is -1 when no radio is checked, so max sends position 0, Top Left, in that case.
void CDlgBitmapOverlay::OnOption() {
  // Without a camera the switches change nothing.
  m_overlay.SetOptions(m_crosshairs->isChecked(), m_preview->isChecked(), m_capture->isChecked(),
                       std::max(0, m_position->checkedId()));
  // Resets every control to what SetOptions kept, which undoes a click the overlay did not take.
  Show();
}

void CDlgBitmapOverlay::OnFile() {
  // Without a camera the Open dialog is not even offered.
  if (!m_overlay.Camera()) return;
  // With no chooser given, the path is empty and nothing happens, just as on Cancel.
  const std::string path = m_chooseFile ? m_chooseFile() : std::string();
  if (path.empty()) return;
  {
    // The wait cursor covers only ChooseFile; its block ends before Show.
    const WaitCursor wait;
    m_overlay.ChooseFile(path);
  }
  Show();
}

}  // namespace tesk
