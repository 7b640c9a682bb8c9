/*
 * Implements the shared panel pieces: a spin box that clamps a typed number on commit, the
 * parameter row and the two-decimal value text. ParamRow::Make creates the row's five widgets on
 * the panel and places them over two grid rows. SetSlider and SetPosition move the slider with its
 * signals blocked and record the resulting position in stored, so TakeNewPosition reports only
 * positions the user has since brought about. Clear and the panels show values through ShowValue.
 */
#include "camera/ui/panel_widgets.h"

#include <algorithm>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

namespace tesk {

QValidator::State ClampSpinBox::validate(QString& text, int& pos) const {
  const QValidator::State state = QSpinBox::validate(text, pos);
  // Text the plain spin box accepts keeps its verdict; only what it calls Invalid is looked at
  // again.
  if (state != QValidator::Invalid) return state;
  // Any whole number may be typed; the commit clamps it.
  bool ok = false;
  // A whole number in the widget's locale becomes Intermediate, so the keystroke stays; with a
  // range of 0 to 30, typing "45" keeps "45" and fixup clamps it on commit.
  locale().toInt(text.trimmed(), &ok);
  return ok ? QValidator::Intermediate : QValidator::Invalid;
}

void ClampSpinBox::fixup(QString& text) const {
  bool ok = false;
  // Parsed as a long long so that a number beyond the int range still clamps instead of failing;
  // text that is no number goes to the base fixup.
  const qlonglong typed = locale().toLongLong(text.trimmed(), &ok);
  if (!ok) return QSpinBox::fixup(text);
  // Clamped to the spin box's own limits and written back in its locale: 45 with a maximum of 30
  // becomes "30".
  text = locale().toString(std::clamp<qlonglong>(typed, minimum(), maximum()));
}

ParamRow ParamRow::Make(QWidget* parent, QGridLayout* grid, int r, const QString& label, uint32_t labelId,
                        uint32_t sliderId, uint32_t minId, uint32_t valueId, uint32_t maxId) {
  ParamRow row;
  row.label = new QLabel(label, parent);
  row.slider = new QSlider(Qt::Horizontal, parent);
  // Without tracking, a dragged thumb emits valueChanged only on release; setValue and keyboard
  // steps still emit at once.
  row.slider->setTracking(false);
  row.slider->setSingleStep(1);
  row.min = new QLineEdit(parent);
  row.value = new QLineEdit(parent);
  row.max = new QLineEdit(parent);
  for (QLineEdit* e : {row.min, row.max}) {
    e->setReadOnly(true);
    e->setFixedWidth(52);
  }
  row.value->setFixedWidth(60);
  if (labelId) SetControlId(row.label, labelId);
  SetControlId(row.slider, sliderId);
  SetControlId(row.min, minId);
  SetControlId(row.value, valueId);
  SetControlId(row.max, maxId);
  // Each row takes two grid rows, 2r and 2r+1 (r = 1 uses rows 2 and 3): label over columns 0 and
  // 1 with the value right-aligned over columns 2 and 3, then min, a slider spanning columns 1 and
  // 2, and max.
  grid->addWidget(row.label, 2 * r, 0, 1, 2);
  grid->addWidget(row.value, 2 * r, 2, 1, 2, Qt::AlignRight);
  grid->addWidget(row.min, 2 * r + 1, 0);
  grid->addWidget(row.slider, 2 * r + 1, 1, 1, 2);
  grid->addWidget(row.max, 2 * r + 1, 3);
  return row;
}

void ParamRow::SetSlider(int lo, int hi, int position) {
  const QSignalBlocker block(slider);
  slider->setRange(lo, hi);
  slider->setValue(position);
  // stored is read back from the slider, since the slider clamps into its range: SetSlider(0, 100,
  // 150) stores 100.
  stored = slider->value();
}

void ParamRow::SetPosition(int position) {
  const QSignalBlocker block(slider);
  slider->setValue(position);
  stored = slider->value();
}

std::optional<int> ParamRow::TakeNewPosition() {
  const int position = slider->value();
  // An unchanged position yields nothing, so a repeated signal or a position set by the panel is
  // not applied twice.
  if (position == stored) return std::nullopt;
  stored = position;
  return position;
}

void ParamRow::SetEditsEnabled(bool on) {
  for (QLineEdit* e : {min, value, max}) e->setEnabled(on);
}

void ParamRow::Clear() {
  // A 0 to 0 range leaves the slider no room to move, and all three edits show "0.00".
  SetSlider(0, 0, 0);
  for (QLineEdit* e : {min, value, max}) e->setText(ShowValue(0.0));
}

QString ShowValue(double v) { return QString::number(v, 'f', 2); }

}  // namespace tesk
