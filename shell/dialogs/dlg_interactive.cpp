/*
 * Runs one dialog with three rows: intensity, saturation and hue. Each row has a slider, read-only
 * min and max edits and an editable value edit. AttachCamera or AttachPreview fills m_adjust
 * before OnInitDialog sets up the sliders. Slider moves and typed values update the row's position
 * and value. They then either write that parameter to the camera or shift the preview's HSV and
 * redraw. Row index p serves as the Param value and as the index into kControls, kCameraScale and
 * m_adjust.
 */
#include "shell/dialogs/dlg_interactive.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

#include "camera/ez_usb_camera.h"
#include "imaging/processing/palette_preview.h"
#include "shell/widgets/localize.h"

namespace tesk {

namespace {
struct Controls {
  const char* label;
  // Control ids of the row's slider, value edit, minimum edit and maximum edit.
  uint32_t slider, value, min, max;
};
// Intensity, saturation, hue.
constexpr Controls kControls[3] = {
    {"Intensity", 1064, 1082, 1081, 1083},
    {"Saturation", 1065, 1085, 1084, 1086},
    {"Hue", 1066, 1088, 1087, 1089},
};
// Camera values to slider positions.
constexpr double kCameraScale[3] = {100.0, 200.0, 1.0};
int GetParam(const CEzUsbCamera& c, int p, float* value, float* min, float* max) {
  switch (p) {
    case 0: return c.GetGain(value, min, max);
    case 1: return c.GetSaturation(value, min, max);
    default: return c.GetHue(value, min, max);
  }
}
int SetParam(CEzUsbCamera& c, int p, float value) {
  switch (p) {
    case 0: return c.SetGain(&value);
    case 1: return c.SetSaturation(&value);
    default: return c.SetHue(&value);
  }
}
}  // namespace

CDlgInteractive::CDlgInteractive(const LanguageModule* lang, QWidget* parent)
    : CTeskDialog(142, QStringLiteral("Interactive Adjustment"), lang, parent) {
  auto* grid = new QGridLayout;
  Body()->addLayout(grid);
  for (int p = 0; p < 3; ++p) {
    const Controls& c = kControls[p];
    grid->addWidget(new QLabel(QString::fromUtf8(c.label), this), p, 0);
    const uint32_t ids[3] = {c.min, c.value, c.max};
    // The minimum, value and maximum edits go to grid columns 1, 3 and 4, and the slider takes
    // column 2.
    const int columns[3] = {1, 3, 4};
    for (int k = 0; k < 3; ++k) {
      auto* e = new QLineEdit(this);
      e->setMaxLength(120);
      e->setMaximumWidth(70);
      e->setReadOnly(k != 1);
      SetControlId(e, ids[k]);
      grid->addWidget(e, p, columns[k]);
    }
    m_sliders[p] = new QSlider(Qt::Horizontal, this);
    m_sliders[p]->setMinimumWidth(220);
    SetControlId(m_sliders[p], c.slider);
    grid->addWidget(m_sliders[p], p, 2);
    const auto param = static_cast<Param>(p);
    connect(m_sliders[p], &QSlider::valueChanged, this, [this, param](int v) { OnSlider(param, v); });
    connect(Edit(c.value), &QLineEdit::textEdited, this, [this, param](const QString& t) { OnValueTyped(param, t); });
  }
  AddButtons();
}

// Preview rows use their positions as values, unscaled.
double CDlgInteractive::Scale(Param p) const { return m_camera ? kCameraScale[p] : 1.0; }

bool CDlgInteractive::AttachCamera(CEzUsbCamera* camera) {
  if (!camera || !camera->IsOpen()) return false;
  bool any = false;
  for (int p = 0; p < 3; ++p) {
    Adjust a;
    float value = 0, min = 0, max = 0;
    // A row is available only when its getter succeeds with a non-empty range. Failing rows stay
    // unavailable, but the camera is kept if any row works.
    if (GetParam(*camera, p, &value, &min, &max) && max > min) {
      a.available = 1;
      a.initial = a.value = value;
      a.min = min;
      a.max = max;
      // Truncated: gain 1.5 gives 150, saturation 0.75 gives 150, and hue 30 stays 30.
      a.position = static_cast<int>(value * kCameraScale[p]);
      any = true;
    }
    a.page = 10;
    m_adjust[p] = a;
  }
  if (!any) return false;
  m_camera = camera;
  m_preview = nullptr;
  return true;
}

bool CDlgInteractive::AttachPreview(CPalettePreview* preview, int hueStep, int saturationStep, int intensityStep,
                                    std::function<void()> redraw) {
  if (!preview) return false;
  // The steps arrive as hue, saturation, intensity, but the rows are indexed intensity,
  // saturation, hue, hence the reordering.
  const int pages[3] = {intensityStep, saturationStep, hueStep};
  for (int p = 0; p < 3; ++p) m_adjust[p] = Adjust{0, 0.0f, 1, pages[p], 0.0f, -255.0f, 255.0f};
  // Zeroed so that ShiftPreview acts only once some position differs from 0.
  m_shown = {0, 0, 0};
  m_preview = preview;
  m_camera = nullptr;
  m_redraw = std::move(redraw);
  return true;
}

void CDlgInteractive::OnInitDialog() {
  CTeskDialog::OnInitDialog();
  for (int p = 0; p < 3; ++p) {
    const Adjust& a = m_adjust[p];
    const auto param = static_cast<Param>(p);
    QSlider* s = m_sliders[p];
    const QSignalBlocker block(s);
    s->setEnabled(a.available != 0);
    // An unavailable row's value edit is disabled along with its slider, though ShowValue still
    // fills its numbers.
    Edit(kControls[p].value)->setEnabled(a.available != 0);
    if (a.available) {
      s->setRange(static_cast<int>(a.min * Scale(param)), static_cast<int>(a.max * Scale(param)));
      s->setPageStep(a.page);
      s->setSingleStep(1);
      s->setValue(a.position);
    }
    ShowValue(param);
  }
}

void CDlgInteractive::ShowValue(Param p) {
  const Adjust& a = m_adjust[p];
  const Controls& c = kControls[p];
  // Camera gain and saturation show two decimals; camera hue and all preview values show whole
  // numbers.
  const int decimals = m_camera && p != kHue ? 2 : 0;
  Edit(c.min)->setText(QString::number(double(a.min), 'f', decimals));
  Edit(c.max)->setText(QString::number(double(a.max), 'f', decimals));
  QLineEdit* value = Edit(c.value);
  if (!value->hasFocus()) value->setText(QString::number(double(a.value), 'f', decimals));
}

void CDlgInteractive::SendToCamera(Param p, int position) {
  SetParam(*m_camera, p, static_cast<float>(position / kCameraScale[p]));
}

void CDlgInteractive::ShiftPreview() {
  const std::array<int, 3> now = {m_adjust[kIntensity].position, m_adjust[kSaturation].position,
                                  m_adjust[kHue].position};
  // With no change there is no shift and no redraw, so a typed value that clamps to the current
  // positions stops here.
  if (now == m_shown) return;
  m_shown = now;
  // ShiftHsv takes the positions in hue, saturation, intensity order.
  m_preview->ShiftHsv(now[kHue], now[kSaturation], now[kIntensity]);
  if (m_redraw) m_redraw();
}

void CDlgInteractive::OnSlider(Param p, int position) {
  Adjust& a = m_adjust[p];
  if (!a.available || position == a.position) return;
  a.position = position;
  // For example, a camera saturation slider at 300 gives value 1.5, and SendToCamera writes that
  // same 1.5.
  a.value = static_cast<float>(position / Scale(p));
  if (m_camera) SendToCamera(p, position);
  else if (m_preview) ShiftPreview();
  ShowValue(p);
}

void CDlgInteractive::OnValueTyped(Param p, const QString& text) {
  Adjust& a = m_adjust[p];
  if (!a.available || text.trimmed().isEmpty()) return;
  const auto v = ParseFloatField(text, -1e30f, 1e30f);
  if (!v) return;
  a.value = std::clamp(*v, a.min, a.max);
  a.position = static_cast<int>(a.value * Scale(p));
  {
    const QSignalBlocker block(m_sliders[p]);
    m_sliders[p]->setValue(a.position);
  }
  if (m_camera) {
    // The camera gets the clamped typed value itself, not the truncated position: gain 1.234 is
    // sent as 1.234 while the slider sits at 123.
    SetParam(*m_camera, p, a.value);
  } else if (m_preview) {
    ShiftPreview();
  }
  ShowValue(p);
}

void CDlgInteractive::OnOK() {
  if (m_camera && m_onCameraChanged) m_onCameraChanged();
  accept();
}

void CDlgInteractive::OnCancel() {
  // Only rows read at AttachCamera are put back to their initial values; nothing is reset for the
  // preview here.
  if (m_camera)
    for (int p = 0; p < 3; ++p)
      if (m_adjust[p].available) SetParam(*m_camera, p, m_adjust[p].initial);
  CTeskDialog::OnCancel();
}

}  // namespace tesk
