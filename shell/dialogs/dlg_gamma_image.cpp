/*
 * Runs a gamma dialog that drives either a camera or a palette preview, whichever Attach call came
 * last, since each one clears the other target. Attach sets the range and the starting gamma
 * before OnInitDialog sizes the slider from them. Slider moves and typed text both end in
 * ApplyGamma, which sends the value to its target and refreshes the shown numbers. OK and Cancel
 * then settle the camera.
 */
#include "shell/dialogs/dlg_gamma_image.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <cstdint>

#include "camera/ez_usb_camera.h"
#include "imaging/processing/color_kernels.h"
#include "imaging/processing/palette_preview.h"
#include "platform/ui/wait_cursor.h"
#include "shell/widgets/localize.h"

namespace tesk {

CDlgGammaImage::CDlgGammaImage(const LanguageModule* lang, QWidget* parent)
    : CTeskDialog(172, QStringLiteral("Image Gamma"), lang, parent) {
  m_slider = new QSlider(Qt::Horizontal, this);
  SetControlId(m_slider, 1115);
  Body()->addWidget(m_slider);
  AddEdit(1078, QStringLiteral("Minimum"))->setReadOnly(true);
  QLineEdit* gamma = AddEdit(1096, QStringLiteral("Gamma"));
  AddEdit(1080, QStringLiteral("Maximum"))->setReadOnly(true);
  connect(m_slider, &QSlider::valueChanged, this, [this](int v) { OnSlider(v); });
  connect(gamma, &QLineEdit::textEdited, this, [this](const QString& t) { OnGammaTyped(t); });
  AddButtons();
}

double CDlgGammaImage::GammaOfPosition(int v) { return v > 100 ? 100.0 / (200 - v) : v * 0.01; }

int CDlgGammaImage::PositionOfGamma(double gamma) {
  // Truncates: gamma 1.5 gives 200 - 66.67, so 133, and gamma 0.5 gives 50.
  return gamma >= 1.0 ? static_cast<int>(200.0 - 100.0 / gamma) : static_cast<int>(gamma * 100.0);
}

bool CDlgGammaImage::AttachCamera(CEzUsbCamera* camera) {
  if (!camera || !camera->IsOpen()) return false;
  float value = 0, min = 0, max = 0;
  // Refused when the range is empty or reversed, or when the gamma is not positive.
  if (!camera->GetGamma(&value, &min, &max) || !(max > min) || !(value > 0)) return false;
  m_camera = camera;
  m_preview = nullptr;
  m_fInitial = m_fGamma = value;
  m_fMin = min;
  m_fMax = max;
  m_nPosition = PositionOfGamma(value);
  return true;
}

bool CDlgGammaImage::AttachPreview(CPalettePreview* preview, std::function<void()> redraw) {
  if (!preview) return false;
  m_preview = preview;
  m_camera = nullptr;
  m_redraw = std::move(redraw);
  m_fInitial = m_fGamma = 1.0f;
  m_fMin = 0.1f;
  m_fMax = 4.0f;
  m_nPosition = 100;
  return true;
}

void CDlgGammaImage::OnInitDialog() {
  CTeskDialog::OnInitDialog();
  const QSignalBlocker block(m_slider);
  // Both ends are rounded from the range: the preview's 0.1 to 4.0 gives 10 to 175.
  m_slider->setRange(static_cast<int>(m_fMin * 100.0 + 0.5), static_cast<int>(200.0 - 100.0 / m_fMax + 0.5));
  m_slider->setPageStep(10);
  m_slider->setSingleStep(1);
  m_slider->setValue(m_nPosition);
  ShowValues();
}

void CDlgGammaImage::ShowValues() {
  Edit(1078)->setText(QString::number(double(m_fMin), 'f', 2));
  Edit(1080)->setText(QString::number(double(m_fMax), 'f', 2));
  QLineEdit* gamma = Edit(1096);
  // Left alone while it has focus, so text being typed is not replaced mid-edit.
  if (!gamma->hasFocus()) gamma->setText(QString::number(double(m_fGamma), 'f', 2));
}

void CDlgGammaImage::ApplyGamma(float gamma) {
  const WaitCursor wait;
  m_fGamma = gamma;
  if (m_camera) {
    float value = gamma;
    m_camera->SetGamma(&value);
  } else if (m_preview) {
    uint8_t table[256];
    BuildIdentityLut(table);
    // The identity table is built first, then the gamma is passed as gamma times 100, truncated,
    // so 2.0 becomes 200.
    BuildGammaLut(table, static_cast<int>(gamma * 100.0f));
    m_preview->ApplyLut(table);
    if (m_redraw) m_redraw();
  }
  ShowValues();
}

void CDlgGammaImage::OnSlider(int position) {
  // Skipped when unchanged, so the same position never sends a gamma twice.
  if (position == m_nPosition) return;
  m_nPosition = position;
  // The top of a camera's slider can stand for a gamma beyond its maximum (even 100 / 0).
  ApplyGamma(std::clamp(static_cast<float>(GammaOfPosition(position)), m_fMin, m_fMax));
}

void CDlgGammaImage::OnGammaTyped(const QString& text) {
  if (text.trimmed().isEmpty()) return;
  // The wide range accepts any finite number. The dialog's own min..max is applied by clamping
  // instead, so out-of-range text moves to the nearest end.
  const auto v = ParseFloatField(text, -1e30f, 1e30f);
  if (!v) return;
  const float gamma = std::clamp(*v, m_fMin, m_fMax);
  m_nPosition = PositionOfGamma(gamma);
  {
    // Blocked so OnSlider does not apply a gamma a second time from the truncated position.
    const QSignalBlocker block(m_slider);
    m_slider->setValue(m_nPosition);
  }
  ApplyGamma(gamma);
}

void CDlgGammaImage::OnOK() {
  if (m_camera && m_onCameraChanged) m_onCameraChanged();
  accept();
}

void CDlgGammaImage::OnCancel() {
  if (m_camera) {
    // Puts the camera back to the gamma read at AttachCamera; with a preview, nothing is reset
    // here.
    float value = m_fInitial;
    m_camera->SetGamma(&value);
  }
  CTeskDialog::OnCancel();
}

}  // namespace tesk
