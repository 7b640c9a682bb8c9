#pragma once
// Sliders, spin boxes and drop-down lists change a value on a turn of the mouse wheel. In a
// panel that scrolls, a turn meant for the panel would change the camera or the image on
// its way past them, so they take the wheel only while they have the keyboard focus
// (clicked or tabbed to); otherwise the turn goes on to what holds them, the scrolling
// panel. One guard on the application covers every panel and dialog.
//
// Thread-bound: the user-interface thread.
#include <QObject>

class QWidget;

namespace tesk {

class WheelFocusGuard : public QObject {
 public:
  // Watches every widget of the application while it lives.
  explicit WheelFocusGuard(QObject* application);

  // Whether a wheel turn over the widget changes a value of it.
  static bool TakesWheelForValue(const QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
};

}  // namespace tesk
