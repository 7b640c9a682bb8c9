#include "shell/widgets/wheel_focus.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace tesk {

WheelFocusGuard::WheelFocusGuard(QObject* application) {
  // Not its child: the owner ends it, and the application drops a filter that is gone.
  if (application) application->installEventFilter(this);
}

bool WheelFocusGuard::TakesWheelForValue(const QWidget* widget) {
  if (!widget) return false;
  // A scroll bar's wheel is the scrolling itself.
  if (qobject_cast<const QScrollBar*>(widget)) return false;
  return qobject_cast<const QAbstractSlider*>(widget) ||
         qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget);
}

bool WheelFocusGuard::eventFilter(QObject* watched, QEvent* e) {
  const QEvent::Type type = e->type();
  if (type != QEvent::Wheel && type != QEvent::Polish) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!TakesWheelForValue(widget)) return false;
  if (type == QEvent::Polish) {
    // A turn over a widget that takes the focus by wheel would give it the focus first,
    // and with it the turn.
    if (widget->focusPolicy() == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
    return false;
  }
  const QWidget* focus = QApplication::focusWidget();
  if (widget->hasFocus() || (focus && widget->isAncestorOf(focus))) return false;
  // Not delivered, and not accepted: the application passes it on to the parent.
  e->ignore();
  return true;
}

}  // namespace tesk
