#pragma once
// The Focus pane: a vertical bar showing the live focus value, 0 to 300.
#include <QWidget>

class QProgressBar;

namespace tesk {

class CFocusBar : public QWidget {
 public:
  static constexpr int kMaxFocus = 300;
  explicit CFocusBar(QWidget* parent = nullptr);
  // Clamped to 0..300.
  void SetFocusValue(int value);
  int FocusValue() const;
  int Updates() const { return m_updates; }

 private:
  QProgressBar* m_bar;
  int m_updates = 0;
};

}  // namespace tesk
