#pragma once
// Pieces the camera panels share: control ids for the language layer, the wait cursor, and
// a parameter row (slider with minimum, value and maximum edits).
#include <cstdint>
#include <optional>
#include <vector>

#include <QSpinBox>
#include <QString>

#include "platform/ui/wait_cursor.h"
#include "resources/control_id.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QSlider;
class QWidget;

namespace tesk {

// One parameter of a control panel: a label, a slider and three edits. The slider does not
// track: a dragged thumb reports its value only when it is released, while keyboard and
// page steps report at once.
struct ParamRow {
  QLabel* label = nullptr;
  QSlider* slider = nullptr;
  QLineEdit* min = nullptr;
  QLineEdit* value = nullptr;
  QLineEdit* max = nullptr;
  int stored = 0;  // the position last applied

  // Adds the row to the grid at row r: label above, then min, slider, max and value.
  static ParamRow Make(QWidget* parent, QGridLayout* grid, int r, const QString& label, uint32_t labelId,
                       uint32_t sliderId, uint32_t minId, uint32_t valueId, uint32_t maxId);
  // Range and position without reporting a change.
  void SetSlider(int min, int max, int position);
  void SetPosition(int position);
  void SetEditsEnabled(bool on);
  // The slider's position when it differs from the one last applied, which it becomes.
  std::optional<int> TakeNewPosition();
  void Clear();
};

// A spin box whose typed number past a limit becomes that limit when it is committed (Enter
// or leaving the box): the plain spin box refuses the keystroke that crosses the limit, so
// typing 45 where 30 is the most gave 4.
class ClampSpinBox : public QSpinBox {
 public:
  explicit ClampSpinBox(QWidget* parent = nullptr) : QSpinBox(parent) {}

 protected:
  QValidator::State validate(QString& text, int& pos) const override;
  void fixup(QString& text) const override;
};

// How the panels show a value in an edit.
QString ShowValue(double v);

}  // namespace tesk
