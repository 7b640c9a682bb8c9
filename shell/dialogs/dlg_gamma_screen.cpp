/*
 * Runs the screen gamma dialog: each slider move updates the shown numbers and at once pushes the
 * new percentage through the IScreenRamp. SetGamma sets the value that Cancel later restores.
 * OnInitDialog gives the slider the range from the min and max fields.
 */
#include "shell/dialogs/dlg_gamma_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

#include "shell/widgets/localize.h"

namespace tesk {

CDlgGammaScreen::CDlgGammaScreen(IScreenRamp* ramp, const LanguageModule* lang, QWidget* parent)
    : CTeskDialog(174, QStringLiteral("Screen Gamma"), lang, parent), m_ramp(ramp) {
  m_slider = new QSlider(Qt::Horizontal, this);
  SetControlId(m_slider, 1115);
  m_slider->setTickPosition(QSlider::TicksBelow);
  Body()->addWidget(m_slider);
  for (auto [id, label] : {std::pair{1078u, "Minimum"}, {1079u, "Gamma (%)"}, {1080u, "Maximum"}})
    AddEdit(id, QString::fromUtf8(label))->setReadOnly(true);
  connect(m_slider, &QSlider::valueChanged, this, [this](int v) { OnSlider(v); });
  AddButtons();
}

bool CDlgGammaScreen::SetGamma(int value) {
  if (value < m_nGammaMin || value > m_nGammaMax) return false;
  m_nGamma = m_nGammaOpening = value;
  // Blocked because m_nGamma already holds the value, so no slider signal is needed.
  const QSignalBlocker block(m_slider);
  m_slider->setValue(value);
  return true;
}

void CDlgGammaScreen::ApplyGammaRamp(int value) {
  // With no ramp nothing is sent, and the result of Apply is ignored.
  if (m_ramp) m_ramp->Apply(std::clamp(value, m_nGammaMin, m_nGammaMax));
}

void CDlgGammaScreen::OnInitDialog() {
  CTeskDialog::OnInitDialog();
  const QSignalBlocker block(m_slider);
  m_slider->setRange(m_nGammaMin, m_nGammaMax);
  m_slider->setTickInterval(10);
  m_slider->setSingleStep(1);
  m_slider->setValue(m_nGamma);
  ShowValues();
}

void CDlgGammaScreen::ShowValues() {
  Edit(1078)->setText(QString::number(m_nGammaMin));
  Edit(1079)->setText(QString::number(m_nGamma));
  Edit(1080)->setText(QString::number(m_nGammaMax));
}

void CDlgGammaScreen::OnSlider(int value) {
  if (value == m_nGamma) return;
  m_nGamma = value;
  ShowValues();
  ApplyGammaRamp(m_nGamma);
}

void CDlgGammaScreen::OnCancel() {
  // The current value is reset as well, so GetGamma after Cancel reports the opening value.
  m_nGamma = m_nGammaOpening;
  ApplyGammaRamp(m_nGammaOpening);
  CTeskDialog::OnCancel();
}

}  // namespace tesk
