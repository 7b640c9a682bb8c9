/*
 * A pane holding a vertical progress bar with no text, which fills the pane and shows the focus
 * value clamped to 0..kMaxFocus.
 */
#include "shell/panes/focus_bar.h"

#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

namespace tesk {

CFocusBar::CFocusBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FocusBar"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_bar = new QProgressBar(this);
  m_bar->setOrientation(Qt::Vertical);
  m_bar->setRange(0, kMaxFocus);
  m_bar->setValue(0);
  m_bar->setTextVisible(false);
  m_bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);  // the bar fills the pane
  layout->addWidget(m_bar);
}

void CFocusBar::SetFocusValue(int value) {
  // 450 shows as 300 and -5 shows as 0.
  m_bar->setValue(std::clamp(value, 0, kMaxFocus));
  // Every call is counted, including calls that were clamped or repeated an unchanged value.
  ++m_updates;
}

int CFocusBar::FocusValue() const { return m_bar->value(); }

}  // namespace tesk
