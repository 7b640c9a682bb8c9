/*
 * Provides the shared CameraPanel behaviour (the open-camera test and taking Return, Enter and
 * Escape) and three panels built on it: Camera Control, Camera Control Extended and Image
 * Orientation. Each panel's ResetForCamera reads the camera's range and value for each parameter
 * and sets up the sliders. UpdateFromCamera re-reads only the values. Handlers send changes
 * through Apply and then call NotifyCapturePanel. The m_min, m_max and m_value arrays cache the
 * camera's range and last value per parameter; they are used to clamp typed numbers and to restore
 * text that does not parse. Slider positions and values are converted through the PanelScale
 * functions RangeFor, ValueToPosition and PositionToValue.
 */
#include "camera/ui/dlg_control_camera.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "camera/ez_usb_camera.h"
#include "camera/ui/camera_panels_host.h"

namespace tesk {

// False when no camera is set as well as when the set camera is closed.
bool CameraPanel::CameraOpen() const { return m_camera && m_camera->IsOpen(); }

namespace {
// Only an unmodified key, or one carrying just the keypad modifier (as keypad Enter does), counts.
// Ctrl+Return, for example, is left to shortcuts.
bool IsPanelKey(const QKeyEvent& e) {
  if (e.modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) return false;
  const int k = e.key();
  return k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape;
}
}  // namespace

bool CameraPanel::event(QEvent* e) {
  // The key comes here from the focused child unless that child claimed it itself; taking it
  // keeps the shortcut from firing, and the key press follows.
  if (e->type() == QEvent::ShortcutOverride && IsPanelKey(*static_cast<QKeyEvent*>(e))) {
    e->accept();
    return true;
  }
  // All other events, including other shortcut overrides, get the default handling.
  return QWidget::event(e);
}

// Accepting stops Qt passing the key to the parent widget, so these three keys end here whatever
// the modifiers. Other keys get the default handling.
void CameraPanel::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

// ---- Camera Control ----------------------------------------------------------------------

CDlgControlCamera::CDlgControlCamera(QWidget* parent) : CameraPanel(parent) {
  auto* grid = new QGridLayout(this);
  m_rows[kExposure] = ParamRow::Make(this, grid, 0, QStringLiteral("Exposure (ms)"), 1213, 1133, 1150, 1151, 1152);
  m_rows[kGain] = ParamRow::Make(this, grid, 1, QStringLiteral("Gain"), 1214, 1134, 1153, 1154, 1155);
  m_rows[kGamma] = ParamRow::Make(this, grid, 2, QStringLiteral("Gamma"), 1215, 1115, 1156, 1157, 1158);
  m_flatField = new QCheckBox(QStringLiteral("Apply Flatfield Correction"), this);
  SetControlId(m_flatField, 1296);
  grid->addWidget(m_flatField, 6, 0, 1, 4);
  for (Param p : {kExposure, kGain, kGamma}) {
    // valueChanged also fires when the panel moves the slider itself; OnSlider acts only when
    // TakeNewPosition yields a position.
    connect(m_rows[p].slider, &QSlider::valueChanged, this, [this, p] { OnSlider(p); });
    // editingFinished fires on Return or when the field loses focus, and only then is the typed
    // value taken.
    connect(m_rows[p].value, &QLineEdit::editingFinished, this, [this, p] { OnEdit(p); });
  }
  connect(m_flatField, &QCheckBox::clicked, this, [this] { OnFlatField(); });
  ResetForCamera(nullptr);
}

// Exposure, gain and gamma each have their own slider scale.
PanelScale CDlgControlCamera::Scale(Param p) const {
  return p == kExposure ? PanelScale::Exposure : p == kGain ? PanelScale::Gain : PanelScale::Gamma;
}

void CDlgControlCamera::ResetForCamera(CEzUsbCamera* camera) {
  m_camera = camera;
  // With no open camera, the rows are cleared, the cached ranges and values are zeroed, flat field
  // is unchecked and the panel is disabled.
  if (!CameraOpen()) {
    for (ParamRow& row : m_rows) row.Clear();
    m_min = m_max = m_value = {};
    m_flatField->setChecked(false);
    setEnabled(false);
    return;
  }
  setEnabled(true);
  for (Param p : {kExposure, kGain, kGamma}) {
    float v = 0.0f, lo = 0.0f, hi = 0.0f;
    // A nonzero result means the camera gave a value and its range. A zero result marks the
    // parameter as unavailable, which disables its edits below.
    const int ok = p == kExposure ? m_camera->GetExposure(&v, &lo, &hi)
                   : p == kGain   ? m_camera->GetGain(&v, &lo, &hi)
                                  : m_camera->GetGamma(&v, &lo, &hi);
    ParamRow& row = m_rows[p];
    if (ok) {
      // The slider's range comes from the scale applied to the camera's limits, and its position
      // from the current value.
      const SliderRange range = RangeFor(Scale(p), lo, hi);
      row.SetSlider(range.min, range.max, ValueToPosition(Scale(p), v));
      // The range is the camera's own and is shown rounded as the value is: a value at
      // the end of the range then shows as that end.
      m_min[p] = lo;
      m_max[p] = hi;
      m_value[p] = v;
    } else {
      // An unavailable parameter gets a 0..0 slider and zeros in all three fields.
      row.SetSlider(0, 0, 0);
      m_min[p] = m_max[p] = m_value[p] = 0.0;
    }
    row.SetEditsEnabled(ok != 0);
    row.min->setText(ShowValue(m_min[p]));
    row.max->setText(ShowValue(m_max[p]));
    row.value->setText(ShowValue(m_value[p]));
  }
  m_flatField->setChecked(m_camera->GetFlatField() != 0);
}

// Only the values are refreshed, and the ranges stay as ResetForCamera read them. A parameter
// whose read fails keeps its last shown value.
void CDlgControlCamera::UpdateFromCamera() {
  if (!CameraOpen()) return;
  for (Param p : {kExposure, kGain, kGamma}) {
    float v = 0.0f;
    const int ok = p == kExposure ? m_camera->GetExposure(&v) : p == kGain ? m_camera->GetGain(&v) : m_camera->GetGamma(&v);
    if (!ok) continue;
    m_value[p] = v;
    m_rows[p].SetPosition(ValueToPosition(Scale(p), v));
    m_rows[p].value->setText(ShowValue(v));
  }
  m_flatField->setChecked(m_camera->GetFlatField() != 0);
}

// Only the display changes: the cache, slider and text are set, and nothing is sent to the camera.
void CDlgControlCamera::ShowExposure(float ms) {
  m_value[kExposure] = ms;
  m_rows[kExposure].SetPosition(ValueToPosition(PanelScale::Exposure, ms));
  m_rows[kExposure].value->setText(ShowValue(ms));
}

// For gain and gamma, v as it stands after the setter call is cached and shown, and the slider is
// not moved here. Exposure instead re-reads all three values and flat field from the camera.
void CDlgControlCamera::Apply(Param p, double value) {
  const WaitCursor wait;
  float v = static_cast<float>(value);
  switch (p) {
    case kExposure: {
      // The camera quantises its own copy to the mains period; the panel then shows
      // what the camera took.
      float copy = v;
      m_camera->SetExposure(&copy);
      UpdateFromCamera();
      return;
    }
    case kGain: m_camera->SetGain(&v); break;
    case kGamma: m_camera->SetGamma(&v); break;
  }
  m_value[p] = v;
  m_rows[p].value->setText(ShowValue(v));
}

void CDlgControlCamera::OnSlider(Param p) {
  if (!CameraOpen()) return;
  const std::optional<int> position = m_rows[p].TakeNewPosition();
  if (!position) return;
  Apply(p, PositionToValue(Scale(p), *position));
  NotifyCapturePanel();
}

// Returns false and restores the last value when the text is not a number. Otherwise the value is
// clamped, shown and placed on the slider. For example, with a range of 0.1 to 100, typing 250
// gives 100. std::max keeps the upper bound no lower than the lower one, as std::clamp requires.
bool CDlgControlCamera::TypedValue(Param p, double* value) {
  ParamRow& row = m_rows[p];
  const std::optional<double> typed = ParseTypedNumber(row.value->text().trimmed().toStdString());
  if (!typed) {
    row.value->setText(ShowValue(m_value[p]));
    return false;
  }
  *value = std::clamp(*typed, m_min[p], std::max(m_min[p], m_max[p]));
  row.value->setText(ShowValue(*value));
  row.SetPosition(ValueToPosition(Scale(p), *value));
  return true;
}

void CDlgControlCamera::OnEdit(Param p) {
  // A disabled field belongs to a parameter the camera did not report, so it is ignored.
  if (!CameraOpen() || !m_rows[p].value->isEnabled()) return;
  double value = 0.0;
  if (!TypedValue(p, &value)) return;
  Apply(p, value);
  NotifyCapturePanel();
}

// Every enabled row is applied from its text, even when unchanged, and the capture panel is
// notified once at the end.
void CDlgControlCamera::OnOK() {
  if (!CameraOpen()) return;
  for (Param p : {kExposure, kGain, kGamma}) {
    double value = 0.0;
    if (m_rows[p].value->isEnabled() && TypedValue(p, &value)) Apply(p, value);
  }
  NotifyCapturePanel();
}

void CDlgControlCamera::keyPressEvent(QKeyEvent* e) {
  // Enter and Escape apply the typed values; the panel stays.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
    OnOK();
    e->accept();
    return;
  }
  CameraPanel::keyPressEvent(e);
}

void CDlgControlCamera::OnFlatField() {
  if (!CameraOpen()) return;
  // The check is set again from the camera's read-back, so a change the camera does not take shows
  // as the old state.
  m_camera->SetFlatField(m_flatField->isChecked() ? 1 : 0);
  m_flatField->setChecked(m_camera->GetFlatField() != 0);
  NotifyCapturePanel();
}

// ---- Camera Control Extended ---------------------------------------------------------------

CDlgControlEx::CDlgControlEx(QWidget* parent) : CameraPanel(parent) {
  auto* grid = new QGridLayout(this);
  auto* gains = new QLabel(QStringLiteral("Color Gains"), this);
  SetControlId(gains, 1382);
  grid->addWidget(gains, 0, 0, 1, 4);
  auto* rows = new QGridLayout;
  grid->addLayout(rows, 1, 0, 1, 4);
  m_rows[kRed] = ParamRow::Make(this, rows, 0, QStringLiteral("R"), 0, 1143, 1324, 1325, 1326);
  m_rows[kGreen] = ParamRow::Make(this, rows, 1, QStringLiteral("G"), 0, 1144, 1327, 1328, 1329);
  m_rows[kBlue] = ParamRow::Make(this, rows, 2, QStringLiteral("B"), 0, 1145, 1330, 1331, 1332);
  m_rows[kSaturation] = ParamRow::Make(this, rows, 3, QStringLiteral("Saturation"), 1216, 1065, 1159, 1160, 1161);
  m_rows[kContrast] = ParamRow::Make(this, rows, 4, QStringLiteral("Contrast"), 1450, 1451, 1452, 1453, 1454);
  for (Param p : {kRed, kGreen, kBlue, kSaturation, kContrast}) {
    connect(m_rows[p].slider, &QSlider::valueChanged, this, [this, p] { OnSlider(p); });
    // textEdited fires only on user typing, not on setText, so values are applied live as typed.
    // editingFinished then commits and clamps.
    connect(m_rows[p].value, &QLineEdit::textEdited, this, [this, p](const QString& t) { OnEdit(p, t); });
    connect(m_rows[p].value, &QLineEdit::editingFinished, this, [this, p] { OnCommit(p); });
  }
  ResetForCamera(nullptr);
}

// The colour rows' scale depends on m_tarn, which ResetForCamera sets before any of their ranges
// are computed.
PanelScale CDlgControlEx::Scale(Param p) const {
  switch (p) {
    case kSaturation: return PanelScale::Saturation;
    case kContrast: return PanelScale::Contrast;
    default: return ColourScale(m_tarn);
  }
}

// Turns the camera's nonzero-on-success result into a bool; an unknown Param gives false.
bool CDlgControlEx::Read(Param p, float* v, float* lo, float* hi) const {
  switch (p) {
    case kRed: return m_camera->GetRedGain(v, lo, hi) != 0;
    case kGreen: return m_camera->GetGreenGain(v, lo, hi) != 0;
    case kBlue: return m_camera->GetBlueGain(v, lo, hi) != 0;
    case kSaturation: return m_camera->GetSaturation(v, lo, hi) != 0;
    case kContrast: return m_camera->GetContrast(v, lo, hi) != 0;
  }
  return false;
}

void CDlgControlEx::ResetForCamera(CEzUsbCamera* camera) {
  m_camera = camera;
  // Page steps are set on every reset, before the open check, so they also hold with no camera.
  for (Param p : {kRed, kGreen, kBlue}) m_rows[p].slider->setPageStep(4);
  for (Param p : {kSaturation, kContrast}) m_rows[p].slider->setPageStep(10);
  if (!CameraOpen()) {
    for (ParamRow& row : m_rows) row.Clear();
    m_min = m_max = m_value = {};
    setEnabled(false);
    return;
  }
  setEnabled(true);
  m_tarn = m_camera->GetFamilyType() == kFamilyTarn;
  for (Param p : {kRed, kGreen, kBlue, kSaturation, kContrast}) {
    float v = 0.0f, lo = 0.0f, hi = 0.0f;
    const bool ok = Read(p, &v, &lo, &hi);
    // Tarn cameras have no green gain of their own.
    const bool usable = ok && !(p == kGreen && m_tarn);
    ParamRow& row = m_rows[p];
    if (ok) {
      const SliderRange range = RangeFor(Scale(p), lo, hi);
      row.SetSlider(range.min, range.max, ValueToPosition(Scale(p), v));
      m_min[p] = lo;
      m_max[p] = hi;
      m_value[p] = v;
    } else {
      row.SetSlider(0, 0, 0);
      m_min[p] = m_max[p] = m_value[p] = 0.0;
    }
    // The green row on a Tarn camera still shows its range and value but cannot be changed.
    row.slider->setEnabled(usable);
    row.SetEditsEnabled(usable);
    row.min->setText(ShowValue(m_min[p]));
    row.max->setText(ShowValue(m_max[p]));
    row.value->setText(ShowValue(m_value[p]));
  }
}

void CDlgControlEx::UpdateFromCamera() {
  if (!CameraOpen()) return;
  for (Param p : {kBlue, kRed, kGreen, kSaturation, kContrast}) {
    float v = 0.0f;
    if (!Read(p, &v, nullptr, nullptr)) continue;
    m_value[p] = v;
    m_rows[p].SetPosition(ValueToPosition(Scale(p), v));
    m_rows[p].value->setText(ShowValue(v));
  }
}

// Only the camera and the cache are updated. Each caller decides whether to rewrite the text, and
// OnEdit deliberately does not.
void CDlgControlEx::Apply(Param p, double value) {
  const WaitCursor wait;
  float v = static_cast<float>(value);
  switch (p) {
    case kRed: m_camera->SetRedGain(&v); break;
    case kGreen: m_camera->SetGreenGain(&v); break;
    case kBlue: m_camera->SetBlueGain(&v); break;
    case kSaturation: m_camera->SetSaturation(&v); break;
    case kContrast: m_camera->SetContrast(&v); break;
  }
  m_value[p] = v;
}

void CDlgControlEx::OnSlider(Param p) {
  if (!CameraOpen()) return;
  const std::optional<int> position = m_rows[p].TakeNewPosition();
  if (!position) return;
  Apply(p, PositionToValue(Scale(p), *position));
  m_rows[p].value->setText(ShowValue(m_value[p]));
  NotifyCapturePanel();
}

void CDlgControlEx::OnEdit(Param p, const QString& text) {
  // A number being typed passes through values outside the range ("0" on the way to
  // "0.5"): rewriting the text then would put the next keystroke into the rewritten
  // number, so only a value within the range counts, and the text is left alone.
  if (!CameraOpen() || !m_rows[p].value->isEnabled()) return;
  const std::optional<double> typed = ParseTypedNumber(text.trimmed().toStdString());
  // For example, with a range of 0.1 to 2, the "0" is skipped and the "0.5" is applied.
  if (!typed || *typed < m_min[p] || *typed > std::max(m_min[p], m_max[p])) return;
  m_rows[p].SetPosition(ValueToPosition(Scale(p), *typed));
  Apply(p, *typed);
  NotifyCapturePanel();
}

void CDlgControlEx::OnCommit(Param p) {
  if (!CameraOpen() || !m_rows[p].value->isEnabled()) return;
  ParamRow& row = m_rows[p];
  const std::optional<double> typed = ParseTypedNumber(row.value->text().trimmed().toStdString());
  if (!typed) {
    row.value->setText(ShowValue(m_value[p]));
    return;
  }
  // Out-of-range text is pulled to the nearest end; for example, 5 with a maximum of 4 becomes 4.
  const double value = std::clamp(*typed, m_min[p], std::max(m_min[p], m_max[p]));
  row.SetPosition(ValueToPosition(Scale(p), value));
  // Live typing may already have applied this value, so the camera is sent it only when it differs
  // from the cache as a float.
  if (static_cast<float>(value) != static_cast<float>(m_value[p])) {
    Apply(p, value);
    NotifyCapturePanel();
  }
  // The text is always rewritten from the cache, so the field ends in the panel's own number
  // format.
  row.value->setText(ShowValue(m_value[p]));
}

// ---- Image Orientation ---------------------------------------------------------------------

CDlgControlGeometry::CDlgControlGeometry(ICameraPanelsHost& host, QWidget* parent)
    : CameraPanel(parent), m_host(host) {
  auto* layout = new QHBoxLayout(this);
  auto* rotate = new QGroupBox(QStringLiteral("Rotate (degree clockwise)"), this);
  SetControlId(rotate, 1230);
  auto* rotateLayout = new QHBoxLayout(rotate);
  m_rotationGroup = new QButtonGroup(this);
  const std::pair<const char*, uint32_t> radios[] = {{"0", 1109}, {"90", 1112}, {"180", 1113}, {"270", 1095}};
  // Group ids 0 to 3 stand for 0, 90, 180 and 270 degrees; OnRotate multiplies the id by 90.
  for (int i = 0; i < 4; ++i) {
    m_rotation[size_t(i)] = new QRadioButton(QString::fromLatin1(radios[i].first), rotate);
    SetControlId(m_rotation[size_t(i)], radios[i].second);
    m_rotationGroup->addButton(m_rotation[size_t(i)], i);
    rotateLayout->addWidget(m_rotation[size_t(i)]);
  }
  auto* flip = new QGroupBox(QStringLiteral("Flip"), this);
  SetControlId(flip, 1231);
  auto* flipLayout = new QVBoxLayout(flip);
  m_horizontal = new QCheckBox(QStringLiteral("Horizontal"), flip);
  m_vertical = new QCheckBox(QStringLiteral("Vertical"), flip);
  SetControlId(m_horizontal, 1110);
  SetControlId(m_vertical, 1111);
  flipLayout->addWidget(m_horizontal);
  flipLayout->addWidget(m_vertical);
  layout->addWidget(rotate, 2);
  layout->addWidget(flip, 1);
  connect(m_horizontal, &QCheckBox::clicked, this, [this] { OnFlip(); });
  connect(m_vertical, &QCheckBox::clicked, this, [this] { OnFlip(); });
  connect(m_rotationGroup, &QButtonGroup::idClicked, this, [this](int id) { OnRotate(id); });
  ResetForCamera(nullptr);
}

void CDlgControlGeometry::ResetForCamera(CEzUsbCamera* camera) {
  m_camera = camera;
  if (!CameraOpen()) {
    for (QRadioButton* r : m_rotation) r->setEnabled(true);
    // An exclusive group will not uncheck its checked button, so exclusivity is lifted while all
    // four are cleared.
    m_rotationGroup->setExclusive(false);
    for (QRadioButton* r : m_rotation) r->setChecked(false);
    m_rotationGroup->setExclusive(true);
    m_horizontal->setChecked(false);
    m_vertical->setChecked(false);
    setEnabled(false);
    return;
  }
  setEnabled(true);
  UpdateFromCamera();
  int degrees = 0;
  // Whether GetRotation succeeds decides whether the rotation radios can be used. The checked
  // radio was already set by UpdateFromCamera.
  const bool rotates = m_camera->GetRotation(&degrees) != 0;
  for (QRadioButton* r : m_rotation) r->setEnabled(rotates);
}

void CDlgControlGeometry::UpdateFromCamera() {
  if (!CameraOpen()) return;
  int degrees = 0;
  m_camera->GetRotation(&degrees);
  // Any angle other than 90, 180 or 270 shows as 0; for example, 270 gives index 3.
  const int index = degrees == 90 ? 1 : degrees == 180 ? 2 : degrees == 270 ? 3 : 0;
  m_rotation[size_t(index)]->setChecked(true);
  m_horizontal->setChecked(m_camera->GetMirrorX() == 1);
  m_vertical->setChecked(m_camera->GetMirrorY() == 1);
}

void CDlgControlGeometry::OnFlip() {
  if (!CameraOpen()) return;
  {
    const WaitCursor wait;
    // Both mirror states are set together and then applied. The host is told that the preview
    // region changed only after the wait cursor ends.
    m_camera->SetMirror(m_horizontal->isChecked(), m_vertical->isChecked());
    m_camera->ApplyFlip();
  }
  m_host.PreviewRegionChanged();
  NotifyCapturePanel();
}

void CDlgControlGeometry::OnRotate(int index) {
  if (!CameraOpen() || index < 0 || index > 3) return;
  int degrees = index * 90;
  // The host first tries to restart the preview with the new angle; only if that returns false is
  // the rotation set on the camera directly. For example, index 2 gives 180.
  if (!m_host.RestartPreview(degrees)) m_camera->SetRotation(&degrees);
  NotifyCapturePanel();
}

}  // namespace tesk
