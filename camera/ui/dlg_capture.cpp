/*
 * Builds the Capture Control panel and turns its clicks into calls on the camera and the host. The
 * presets live in m_presets and are shown by ShowPresets, which rebuilds the combo with its
 * signals blocked, so the rebuild is not taken for a user's choice. Most handlers return early
 * unless CameraOpen, and the constructor ends with ResetForCamera(nullptr), so the panel starts
 * disabled. Handlers that change camera settings end in EnableUpdateButton; those whose changes
 * other panels show also call RefreshSettingPanels, which runs the callback set by the owner. The
 * Capture button passes straight on to the Capture Options panel.
 */
#include "camera/ui/dlg_capture.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "camera/ez_usb_camera.h"
#include "camera/ui/camera_panels_host.h"
#include "camera/ui/dlg_control_acquisition.h"

namespace tesk {

namespace {

// The bias range the spin box allows; TakeBias and OnBiasChanged clamp to it again before the
// value reaches the camera.
constexpr int kMinBias = -30, kMaxBias = 30;
// Top of the focus meter; ShowFocusValue clamps larger values to it.
constexpr int kFocusMeterMax = 300;

// SP_CustomBase stands for no icon, so only buttons given a standard pixmap get one.
QPushButton* Button(QWidget* parent, const QString& text, uint32_t id, QStyle::StandardPixmap icon = QStyle::SP_CustomBase) {
  auto* b = new QPushButton(text, parent);
  if (icon != QStyle::SP_CustomBase) b->setIcon(parent->style()->standardIcon(icon));
  SetControlId(b, id);
  return b;
}

}  // namespace

CDlgCapture::CDlgCapture(ICameraPanelsHost& host, std::filesystem::path presetFile, CDlgControlAcquisition& options,
                         QWidget* parent)
    : CameraPanel(parent), m_host(host), m_options(options), m_presets(std::move(presetFile)) {
  auto* layout = new QVBoxLayout(this);
  // Presets.
  m_combo = new QComboBox(this);
  SetControlId(m_combo, 1171);
  layout->addWidget(m_combo);
  auto* presetButtons = new QHBoxLayout;
  m_add = Button(this, QStringLiteral("Add"), 1172);
  m_remove = Button(this, QStringLiteral("Remove"), 1173);
  m_update = Button(this, QStringLiteral("Update"), 1455);
  for (QPushButton* b : {m_add, m_remove, m_update}) presetButtons->addWidget(b);
  layout->addLayout(presetButtons);
  // Video, exposure, white balance, capture.
  auto* grid = new QGridLayout;
  m_videoOn = Button(this, QStringLiteral("Video On"), 1114, QStyle::SP_MediaPlay);
  m_videoOff = Button(this, QStringLiteral("Video Off"), 1103, QStyle::SP_MediaStop);
  m_autoExposure = Button(this, QStringLiteral("Auto Exposure"), 1037);
  m_areaAutoExposure = Button(this, QStringLiteral("Area AE"), 1104);
  m_whiteBalance = Button(this, QStringLiteral("White Balance"), 1162);
  m_areaWhiteBalance = Button(this, QStringLiteral("Area WB"), 1106);
  m_capture = Button(this, QStringLiteral("Capture"), 1097, QStyle::SP_DialogSaveButton);
  grid->addWidget(m_videoOn, 0, 0);
  grid->addWidget(m_videoOff, 0, 1);
  grid->addWidget(m_autoExposure, 1, 0);
  grid->addWidget(m_areaAutoExposure, 1, 1);
  grid->addWidget(m_whiteBalance, 2, 0);
  grid->addWidget(m_areaWhiteBalance, 2, 1);
  layout->addLayout(grid);
  auto* biasRow = new QHBoxLayout;
  auto* biasLabel = new QLabel(QStringLiteral("Bias"), this);
  SetControlId(biasLabel, 1401);
  m_bias = new ClampSpinBox(this);
  m_bias->setRange(kMinBias, kMaxBias);
  // With keyboard tracking off, valueChanged fires when editing ends rather than on each digit;
  // TakeBias calls interpretText to take text still being typed.
  m_bias->setKeyboardTracking(false);
  SetControlId(m_bias, 1380);
  m_continuous = new QCheckBox(QStringLiteral("Continuous Auto Exposure"), this);
  SetControlId(m_continuous, 1379);
  biasRow->addWidget(biasLabel);
  biasRow->addWidget(m_bias);
  biasRow->addWidget(m_continuous);
  layout->addLayout(biasRow);
  auto* mains = new QGroupBox(QStringLiteral("Light Source Frequency"), this);
  SetControlId(mains, 1305);
  auto* mainsLayout = new QHBoxLayout(mains);
  m_mains = new QButtonGroup(this);
  // The button-group id is the index here: OnMains maps 0 to 50, 1 to 60 and any other id to 0,
  // and ResetForCamera maps back, so a frequency other than 50 or 60 shows as DC.
  const std::pair<const char*, uint32_t> radios[] = {{"50Hz", 1297}, {"60Hz", 1298}, {"DC", 1299}};
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(QString::fromLatin1(radios[i].first), mains);
    SetControlId(radio, radios[i].second);
    m_mains->addButton(radio, i);
    mainsLayout->addWidget(radio);
  }
  layout->addWidget(mains);
  auto* captureRow = new QHBoxLayout;
  m_focus = new QProgressBar(this);
  m_focus->setRange(0, kFocusMeterMax);
  m_focus->setTextVisible(false);
  SetControlId(m_focus, 1506);
  captureRow->addWidget(m_focus, 1);
  captureRow->addWidget(m_capture);
  layout->addLayout(captureRow);

  // activated fires only on a user's choice, never on the setCurrentIndex in ShowPresets.
  connect(m_combo, &QComboBox::activated, this, [this](int index) { OnSelectPreset(index); });
  connect(m_add, &QPushButton::clicked, this, [this] { OnAddPreset(); });
  connect(m_remove, &QPushButton::clicked, this, [this] { OnRemovePreset(); });
  connect(m_update, &QPushButton::clicked, this, [this] { OnUpdatePreset(); });
  connect(m_videoOn, &QPushButton::clicked, this, [this] {
    if (CameraOpen()) m_host.VideoOn();
  });
  connect(m_videoOff, &QPushButton::clicked, this, [this] {
    if (CameraOpen()) m_host.VideoOff();
  });
  connect(m_autoExposure, &QPushButton::clicked, this, [this] { OnAutoExposure(); });
  connect(m_areaAutoExposure, &QPushButton::clicked, this, [this] { OnAreaAutoExposure(); });
  connect(m_whiteBalance, &QPushButton::clicked, this, [this] { OnWhiteBalance(); });
  connect(m_areaWhiteBalance, &QPushButton::clicked, this, [this] {
    if (CameraOpen()) m_host.BeginWhiteBalanceArea();
  });
  connect(m_capture, &QPushButton::clicked, this, [this] { OnCapture(); });
  connect(m_bias, &QSpinBox::valueChanged, this, [this](int bias) { OnBiasChanged(bias); });
  connect(m_continuous, &QCheckBox::clicked, this, [this] { OnContinuousAutoExposure(); });
  connect(m_mains, &QButtonGroup::idClicked, this, [this](int index) { OnMains(index); });
  // A null camera leaves the panel disabled until a camera is bound.
  ResetForCamera(nullptr);
}

void CDlgCapture::ShowPresets() {
  // Without the blocker, clear and addItem would emit combo signals while the list is rebuilt.
  const QSignalBlocker block(m_combo);
  m_combo->clear();
  for (const std::string& name : m_presets.Names()) m_combo->addItem(QString::fromStdString(name));
  // A Selection of -1 leaves the combo with no current item.
  m_combo->setCurrentIndex(m_presets.Selection());
  m_update->setEnabled(m_presets.UpdateEnabled());
}

void CDlgCapture::ResetForCamera(CEzUsbCamera* camera) {
  m_camera = camera;
  m_presets.ResetForCamera(camera);
  ShowPresets();
  if (!CameraOpen()) {
    // Returns before any camera call, since there is no camera to read.
    setEnabled(false);
    return;
  }
  setEnabled(true);
  // mains starts at 0, so any value other than 50 or 60, zero included, checks DC at index 2.
  int mains = 0;
  m_camera->GetMainsFrequency(&mains);
  m_mains->button(mains == 50 ? 0 : mains == 60 ? 1 : 2)->setChecked(true);
  m_continuousState = m_camera->GetContinuousAutoExposure();
  m_continuous->setChecked(m_continuousState != 0);
  m_camera->SetContinuousAutoExposure(m_continuousState);
  m_camera->GetAutoExposureOffset(&m_biasValue);
  {
    // Blocked so that showing the camera's bias does not run OnBiasChanged and enable Update.
    const QSignalBlocker block(m_bias);
    m_bias->setValue(m_biasValue);
  }
  m_focus->setRange(0, kFocusMeterMax);
  m_focus->setValue(0);
}

void CDlgCapture::RefreshSettingPanels() {
  if (m_refresh) m_refresh();
}

void CDlgCapture::EnableUpdateButton() {
  m_presets.EnableUpdateButton();
  m_update->setEnabled(m_presets.UpdateEnabled());
}

void CDlgCapture::ShowFocusValue(int value) { m_focus->setValue(std::clamp(value, 0, kFocusMeterMax)); }

void CDlgCapture::ReportSaveFailure(const std::string& error) {
  // The error fills the lowest-numbered placeholder of the string.
  m_host.Message(m_host.Text(kPresetsNotSavedText).arg(QString::fromStdString(error)));
}

void CDlgCapture::OnAddPreset() {
  if (!CameraOpen()) return;
  const std::optional<std::string> name = m_host.AskPresetName();
  if (!name) return;
  std::string error;
  const bool saved = m_presets.Add(*name, m_host.Calibration(), &error);
  // Runs whether or not the save worked, so the list shows what m_presets now holds either way.
  ShowPresets();
  if (!saved) ReportSaveFailure(error);
}

void CDlgCapture::OnRemovePreset() {
  if (!CameraOpen() || !m_host.Confirm(m_host.Text(kDeletePresetText))) return;
  std::string error;
  // The last preset shown for the camera stays.
  if (m_presets.Selection() < 0 || m_presets.Names().size() <= 1) return;
  // Reached only with a selected preset and at least two presets shown.
  const bool saved = m_presets.Remove(&error);
  ShowPresets();
  if (!saved) ReportSaveFailure(error);
}

void CDlgCapture::ApplyCalibration(const PresetCalibration& calibration) { m_host.SetCalibration(calibration); }

void CDlgCapture::OnSelectPreset(int index) {
  if (!CameraOpen() || index < 0 || m_combo->count() == 0) return;
  std::optional<PresetCalibration> calibration;
  {
    // The wait cursor lasts only while Select runs.
    const WaitCursor wait;
    calibration = m_presets.Select(index);
  }
  // When Select gives nothing, the calibration, the other panels and the combo stay as they were.
  if (!calibration) return;
  ApplyCalibration(*calibration);
  RefreshSettingPanels();
  // Shown last, so the combo picks up the new selection and Update state.
  ShowPresets();
}

void CDlgCapture::OnUpdatePreset() {
  // Update needs a selected preset; nothing is asked without one.
  if (!CameraOpen() || m_presets.Selection() < 0) return;
  if (!m_host.Confirm(m_host.Text(kReplacePresetText))) return;
  std::string error;
  const bool saved = m_presets.Update(m_host.Calibration(), &error);
  ShowPresets();
  if (!saved) ReportSaveFailure(error);
}

// Returns whether the clamped bias differs from the last one kept, and always sends it to the
// camera, changed or not. Typing 45 with 30 kept gives 30 and false; typing -5 with 30 kept gives
// true.
bool CDlgCapture::TakeBias() {
  m_bias->interpretText();
  int bias = std::clamp(m_bias->value(), kMinBias, kMaxBias);
  {
    // Blocked so that writing the clamped value back does not run OnBiasChanged a second time.
    const QSignalBlocker block(m_bias);
    m_bias->setValue(bias);
  }
  const bool changed = bias != m_biasValue;
  m_biasValue = bias;
  m_camera->SetAutoExposureOffset(&bias);
  return changed;
}

void CDlgCapture::OnBiasChanged(int bias) {
  if (!CameraOpen()) return;
  // Clamped again, so a value outside -30..30, such as 40, reaches the camera as 30.
  m_biasValue = std::clamp(bias, kMinBias, kMaxBias);
  m_camera->SetAutoExposureOffset(&m_biasValue);
  EnableUpdateButton();
}

void CDlgCapture::OnAutoExposure() {
  if (!CameraOpen()) return;
  // A changed bias clears the preset selection, so no preset is shown as selected for these
  // settings.
  if (TakeBias()) {
    m_presets.ClearSelection();
    ShowPresets();
  }
  // Continuous auto exposure already corrects every frame.
  if (m_continuousState) return;
  {
    const WaitCursor wait;
    // The whole video frame is the metering area.
    m_camera->AutoExposure(RECT{0, 0, m_camera->GetVideoWidth(), m_camera->GetVideoHeight()});
  }
  RefreshSettingPanels();
  EnableUpdateButton();
}

void CDlgCapture::OnAreaAutoExposure() {
  if (!CameraOpen()) return;
  // Unlike OnAutoExposure, a changed bias here only enables Update and keeps the preset selection.
  if (TakeBias()) EnableUpdateButton();
  // With continuous auto exposure on, no area is dragged.
  if (m_continuousState) return;
  m_host.BeginExposureArea();
}

void CDlgCapture::OnWhiteBalance() {
  if (!CameraOpen()) return;
  {
    const WaitCursor wait;
    m_camera->WhiteBalance(RECT{0, 0, m_camera->GetVideoWidth(), m_camera->GetVideoHeight()});
  }
  RefreshSettingPanels();
  EnableUpdateButton();
}

void CDlgCapture::OnContinuousAutoExposure() {
  if (!CameraOpen()) return;
  // Toggled from the stored state, not read from the box; the box is then set to match.
  m_continuousState = !m_continuousState;
  m_continuous->setChecked(m_continuousState != 0);
  m_camera->SetContinuousAutoExposure(m_continuousState);
  EnableUpdateButton();
}

void CDlgCapture::OnMains(int index) {
  // Checks only m_camera, not CameraOpen as the other handlers do.
  if (!m_camera) return;
  // DC is sent as 0.
  m_camera->SetMainsFrequency(index == 0 ? 50 : index == 1 ? 60 : 0);
  RefreshSettingPanels();
  EnableUpdateButton();
}

// Neither CameraOpen nor a preset is checked here.
void CDlgCapture::OnCapture() { m_options.Capture(); }

void CDlgCapture::ExportPresets() {
  // Nothing to export when the camera has no presets.
  if (!HasPresetsForCamera()) return;
  const std::string path =
      m_host.ChooseSaveFile(QString::fromLatin1(kPresetsFilter), QStringLiteral("Presets"), "Defined");
  if (path.empty()) return;
  std::string error;
  // A failed export is told with its error; a successful one says nothing.
  if (!m_presets.Export(path, &error))
    m_host.Message(m_host.Text(kPresetsNotExportedText).arg(QString::fromStdString(error)));
}

}  // namespace tesk
