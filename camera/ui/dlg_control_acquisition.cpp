/*
 * Builds the Capture Options panel, connects each control to a handler and moves values between
 * the widgets and the CaptureControl in m_control. Show copies m_control's options into the
 * controls, and ReadControls copies the controls back into those options. Most handlers call
 * ReadControls first, so m_control works on what is on screen. They then call into m_control and
 * finish with Show or EnableDependents, so the panel shows what m_control accepted. The
 * constructor ends with ResetForCamera(nullptr), so the panel starts filled from the options but
 * disabled until a camera is open.
 */
#include "camera/ui/dlg_control_acquisition.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <ctime>

#include "camera/ez_usb_camera.h"
#include "camera/panel_scales.h"
#include "camera/ui/camera_panels_host.h"

namespace tesk {

namespace {

// Each radio gets a group id of 0, 1, 2… in list order, separate from its control id. These
// 0-based ids are what Show passes to button() and what checkedId() returns. For example,
// averaging "8" has group id 3.
QButtonGroup* Radios(QWidget* parent, QLayout* layout, std::initializer_list<std::pair<const char*, uint32_t>> items) {
  auto* group = new QButtonGroup(parent);
  int id = 0;
  for (const auto& [text, control] : items) {
    auto* radio = new QRadioButton(QString::fromUtf8(text), parent);
    SetControlId(radio, control);
    group->addButton(radio, id++);
    layout->addWidget(radio);
  }
  return group;
}

// Makes a checkbox carrying the given control id; the caller places it in a layout.
QCheckBox* CheckBox(QWidget* parent, const char* text, uint32_t id) {
  auto* box = new QCheckBox(QString::fromUtf8(text), parent);
  SetControlId(box, id);
  return box;
}

// Makes a label carrying the given control id, so it can be found by that id like the other
// controls.
QLabel* Label(QWidget* parent, const char* text, uint32_t id) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  SetControlId(label, id);
  return label;
}

}  // namespace

CDlgControlAcquisition::CDlgControlAcquisition(ICameraPanelsHost& host, std::filesystem::path settingsFile,
                                               std::string bufferFolder, QWidget* parent)
    : CameraPanel(parent), m_host(host), m_control(std::move(settingsFile), std::move(bufferFolder)) {
  auto* layout = new QVBoxLayout(this);
  auto* targets = new QHBoxLayout;
  targets->addWidget(Label(this, "To", 1223));
  // The target ids are 0 for File, 1 for Field Group and 2 for Both; CaptureOptions::target is
  // compared against these.
  m_target = Radios(this, targets, {{"File", 1099}, {"Field Group", 1102}, {"Both", 1118}});
  layout->addLayout(targets);
  auto* pathRow = new QHBoxLayout;
  m_path = new QLineEdit(this);
  SetControlId(m_path, 1100);
  m_browse = new QPushButton(QStringLiteral("..."), this);
  m_browse->setFixedWidth(28);
  SetControlId(m_browse, 1101);
  pathRow->addWidget(m_path);
  pathRow->addWidget(m_browse);
  layout->addLayout(pathRow);
  m_verify = CheckBox(this, "Verify File Name on Capture", 1131);
  m_autoIncrement = CheckBox(this, "Auto Increment File Name", 1132);
  m_preview = CheckBox(this, "Preview Captured Image", 1120);
  m_fullField = CheckBox(this, "Capture Full Field of View", 1116);
  for (QCheckBox* box : {m_verify, m_autoIncrement, m_preview, m_fullField}) layout->addWidget(box);

  auto* groups = new QHBoxLayout;
  auto* averaging = new QGroupBox(QStringLiteral("Averaging"), this);
  SetControlId(averaging, 1221);
  auto* averagingLayout = new QHBoxLayout(averaging);
  // Averaging ids 0 to 3 stand for 1, 2, 4 and 8 frames; subsampling ids 0 to 3 below stand for 1
  // to 4.
  m_averaging = Radios(averaging, averagingLayout, {{"1", 1163}, {"2", 1164}, {"4", 1165}, {"8", 1166}});
  auto* subsampling = new QGroupBox(QStringLiteral("Subsampling"), this);
  SetControlId(subsampling, 1222);
  auto* subsamplingLayout = new QHBoxLayout(subsampling);
  m_subsampling = Radios(subsampling, subsamplingLayout, {{"1", 1167}, {"2", 1168}, {"3", 1169}, {"4", 1170}});
  groups->addWidget(averaging);
  groups->addWidget(subsampling);
  layout->addLayout(groups);

  auto* extended = new QGroupBox(QStringLiteral("Extended Exposure (ms)"), this);
  SetControlId(extended, 1402);
  auto* grid = new QGridLayout(extended);
  m_extendedEnable = CheckBox(extended, "Enable", 1311);
  m_resetGain = CheckBox(extended, "Reset Gain", 1385);
  m_auto = new QPushButton(QStringLiteral("Auto"), extended);
  SetControlId(m_auto, 1094);
  m_minimum = new QLineEdit(extended);
  m_extended = new QLineEdit(extended);
  m_maximum = new QLineEdit(extended);
  SetControlId(m_minimum, 1312);
  SetControlId(m_extended, 1313);
  SetControlId(m_maximum, 1314);
  // Minimum and maximum are only shown from the options; of the three exposure fields, only
  // Current is read back by ReadControls.
  m_minimum->setReadOnly(true);
  m_maximum->setReadOnly(true);
  grid->addWidget(m_extendedEnable, 0, 0);
  grid->addWidget(m_resetGain, 0, 1);
  grid->addWidget(m_auto, 0, 2);
  grid->addWidget(Label(extended, "Minimum", 1403), 1, 0);
  grid->addWidget(Label(extended, "Current", 1404), 1, 1);
  grid->addWidget(Label(extended, "Maximum", 1405), 1, 2);
  grid->addWidget(m_minimum, 2, 0);
  grid->addWidget(m_extended, 2, 1);
  grid->addWidget(m_maximum, 2, 2);
  layout->addWidget(extended);

  connect(m_target, &QButtonGroup::idClicked, this, [this] { OnOption(); });
  // Full field is left out here because OnFullField must also pass the new state to SetFullField
  // and re-enable the dependent controls.
  for (QCheckBox* box : {m_verify, m_autoIncrement, m_preview, m_extendedEnable, m_resetGain})
    connect(box, &QCheckBox::clicked, this, [this] { OnOption(); });
  connect(m_fullField, &QCheckBox::clicked, this, [this] { OnFullField(); });
  connect(m_averaging, &QButtonGroup::idClicked, this, [this] { OnAveraging(); });
  // Subsampling shares OnAveraging because SetAveraging always takes both indices together.
  connect(m_subsampling, &QButtonGroup::idClicked, this, [this] { OnAveraging(); });
  connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(m_auto, &QPushButton::clicked, this, [this] { OnAutoExtended(); });
  ResetForCamera(nullptr);
}

// Finds one of the six checkboxes by its control id; any other id gives nullptr.
QCheckBox* CDlgControlAcquisition::Check(uint32_t id) const {
  for (QCheckBox* box : {m_preview, m_fullField, m_verify, m_autoIncrement, m_extendedEnable, m_resetGain})
    if (ControlId(box) == id) return box;
  return nullptr;
}

void CDlgControlAcquisition::Show() {
  const CaptureOptions& o = m_control.Options();
  m_path->setText(QString::fromStdString(o.path));
  // button() returns null for an index with no button, so a stored index out of range leaves the
  // group's current check as it is.
  if (QAbstractButton* b = m_target->button(o.target)) b->setChecked(true);
  if (QAbstractButton* b = m_subsampling->button(o.subsamplingIndex)) b->setChecked(true);
  if (QAbstractButton* b = m_averaging->button(o.averagingIndex)) b->setChecked(true);
  m_preview->setChecked(o.previewCaptured);
  m_fullField->setChecked(o.fullField);
  m_verify->setChecked(o.verifyFileName);
  m_autoIncrement->setChecked(o.autoIncrement);
  m_extendedEnable->setChecked(o.extendedEnable);
  m_resetGain->setChecked(o.resetGain);
  m_extended->setText(ShowValue(o.extendedExposure));
  m_minimum->setText(ShowValue(o.minimumExposure));
  m_maximum->setText(ShowValue(o.maximumExposure));
}

void CDlgControlAcquisition::ReadControls() {
  CaptureOptions& o = m_control.EditOptions();
  o.path = m_path->text().toStdString();
  // checkedId() is -1 when nothing is checked; std::max turns that into target 0.
  o.target = std::max(0, m_target->checkedId());
  o.previewCaptured = m_preview->isChecked();
  o.fullField = m_fullField->isChecked();
  o.verifyFileName = m_verify->isChecked();
  o.autoIncrement = m_autoIncrement->isChecked();
  o.extendedEnable = m_extendedEnable->isChecked();
  o.resetGain = m_resetGain->isChecked();
  // If the text is not a number, or SetExtendedExposure returns false, the field is reset to the
  // stored value. For example, typing "abc" brings back the last accepted exposure.
  const std::optional<double> typed = ParseTypedNumber(m_extended->text().trimmed().toStdString());
  if (!typed || !m_control.SetExtendedExposure(*typed)) m_extended->setText(ShowValue(o.extendedExposure));
}

void CDlgControlAcquisition::EnableDependents() {
  // One rule from m_control enables averaging, subsampling and the extended exposure controls; the
  // full-field check has its own rule.
  const bool on = m_control.FullFieldControlsEnabled();
  for (QButtonGroup* group : {m_averaging, m_subsampling})
    for (QAbstractButton* b : group->buttons()) b->setEnabled(on);
  m_extendedEnable->setEnabled(on);
  m_resetGain->setEnabled(on);
  m_extended->setEnabled(on);
  m_fullField->setEnabled(m_control.FullFieldCheckEnabled());
}

void CDlgControlAcquisition::ResetForCamera(CEzUsbCamera* camera) {
  m_camera = camera;
  // The panel is enabled while the controls are refilled and their enabled states set, and only at
  // the end takes its state from whether the camera is open.
  setEnabled(true);
  m_control.ResetForCamera(camera);
  Show();
  EnableDependents();
  setEnabled(CameraOpen());
}

void CDlgControlAcquisition::UpdateFromCamera() {
  // Only the option values are re-read and shown; the enabled states are left as ResetForCamera or
  // OnFullField set them.
  m_control.UpdateFromCamera();
  Show();
}

void CDlgControlAcquisition::OnOption() {
  ReadControls();
  m_control.OptionsChanged();
}

void CDlgControlAcquisition::OnAveraging() {
  if (!CameraOpen()) return;
  // -1 (no button checked) becomes index 0 for both groups.
  m_control.SetAveraging(std::max(0, m_averaging->checkedId()), std::max(0, m_subsampling->checkedId()));
  NotifyCapturePanel();
}

void CDlgControlAcquisition::OnFullField() {
  if (!CameraOpen()) return;
  // ReadControls first hands the other controls' current state to m_control along with the new
  // full-field state.
  ReadControls();
  m_control.SetFullField(m_fullField->isChecked());
  // The check is reset from the options because SetFullField may keep the old state.
  m_fullField->setChecked(m_control.Options().fullField);
  EnableDependents();
}

void CDlgControlAcquisition::OnAutoExtended() {
  if (!CameraOpen()) return;
  m_control.AutoExtended();
  m_extended->setText(ShowValue(m_control.Options().extendedExposure));
}

void CDlgControlAcquisition::OnBrowse() {
  const std::string chosen = m_host.ChooseSaveFile(QString::fromLatin1(kImageFilter), QStringLiteral("bmp"), "");
  // An empty name means the Save dialog was left, so nothing changes.
  if (chosen.empty()) return;
  // Show below overwrites every control from the options, so anything typed but not yet read, such
  // as the extended exposure, would be lost without this ReadControls.
  ReadControls();
  m_control.Browse(chosen);
  Show();
}

CaptureOutcome CDlgControlAcquisition::Capture(FullFieldGroup full) {
  // With no open camera, a default CaptureOutcome is returned and nothing is read.
  if (!CameraOpen()) return {};
  ReadControls();
  CaptureOutcome outcome;
  {
    // The wait cursor lasts only for the capture call; the braces end it before Show.
    const WaitCursor wait;
    outcome = m_control.Capture(m_host.CaptureHost(), m_host.FieldGroup(), m_host.Calibration(),
                                std::time(nullptr), full);
  }
  // Show reflects whatever the capture changed in the options.
  Show();
  return outcome;
}

}  // namespace tesk
