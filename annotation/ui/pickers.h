#pragma once
// The owner-drawn pickers of the graphics page: a button showing the current value that drops
// down a popup of choices (line styles, arrowheads, colours). The popup holds the mouse and
// the keyboard until a choice ends or is cancelled; a cancel leaves the value as it was.
#include <QPushButton>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/win_types.h"

namespace tesk {

// The cell a key moves the hot cell to in a popup of count cells in rows of columns. In a
// grid, Left and Right step through the cells row by row and wrap at both ends, Up goes to
// the cell above (from the top row to the last cell) and Down to the cell below (past the
// bottom row to the first cell); in a list (one column) Up and Down step and wrap, Left and
// Right do nothing. Other keys leave it.
int PopupKeyStep(int count, int columns, int hot, int key);

class CPickerPopup : public QWidget {
 public:
  using PaintCell = std::function<void(QPainter&, const QRect&, int index)>;
  struct Layout {
    int count = 0;
    int columns = 1;
    QSize cell;
    QStringList tooltips;
    // Cells past the grid (index >= gridCount) are full-width text rows below it.
    int gridCount = -1;
    // Line styles and arrows: a value of 0 (solid, no arrow) marks no cell.
    bool zeroMarksNone = true;
  };

  CPickerPopup(QWidget* anchor, Layout layout, int value, PaintCell paint);

  std::function<void(int)> onChanged;  // the hot cell changed
  std::function<void(int)> onEnded;    // a choice was made
  std::function<void()> onCancelled;

  int Hot() const { return m_hot; }
  QRect CellRect(int index) const;
  int CellAt(const QPoint& p) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void SetHot(int hot);
  void Finish(bool ended);

  Layout m_layout;
  int m_value;
  int m_hot;
  PaintCell m_paint;
  int m_margin;
  bool m_done = false;
};

// The button of a picker.
class CPickerButton : public QPushButton {
 public:
  explicit CPickerButton(QWidget* parent = nullptr);
  ~CPickerButton() override;

  int Value() const { return m_value; }
  void SetValue(int value);
  // With tracking, the value follows the hot cell while the popup is open.
  void SetTrackSelection(bool on) { m_track = on; }
  // Opens the popup (as a click does); the popup while it is open.
  void DropDown();
  CPickerPopup* Popup() const { return m_popup; }

  std::function<void(int)> onSelEndOk, onSelChange;
  std::function<void()> onSelCancel, onDropDown, onCloseUp;

  QSize sizeHint() const override;

 protected:
  virtual CPickerPopup::Layout PopupLayout() const = 0;
  virtual void PaintValue(QPainter& p, const QRect& r, int value) const = 0;
  void paintEvent(QPaintEvent*) override;

 private:
  int m_value = 0;
  bool m_track = false;
  CPickerPopup* m_popup = nullptr;
};

// Line styles 0..8 as samples.
class CLinePicker : public CPickerButton {
 public:
  using CPickerButton::CPickerButton;
  static void PaintSample(QPainter& p, const QRect& r, int lineStyle);

 protected:
  CPickerPopup::Layout PopupLayout() const override;
  void PaintValue(QPainter& p, const QRect& r, int value) const override { PaintSample(p, r, value); }
};

// Arrowheads 0..5, at the start (left) or the end (right) of a sample shaft.
class CArrowPicker : public CPickerButton {
 public:
  CArrowPicker(bool start, QWidget* parent = nullptr) : CPickerButton(parent), m_start(start) {}
  static void PaintSample(QPainter& p, const QRect& r, int type, bool start);

 protected:
  CPickerPopup::Layout PopupLayout() const override;
  void PaintValue(QPainter& p, const QRect& r, int value) const override { PaintSample(p, r, value, m_start); }

 private:
  bool m_start;
};

// A colour: a palette, the automatic colour and "More Colors..." (the system colour dialog).
class CColourPicker : public CPickerButton {
 public:
  CColourPicker(COLORREF automatic, QString automaticText, QString moreText, QWidget* parent = nullptr);

  COLORREF Colour() const { return m_colour; }
  void SetColour(COLORREF c);
  static const std::vector<COLORREF>& Palette();
  // The colour a popup cell stands for; the "More Colors..." row asks the user.
  void Choose(int cell);

 protected:
  CPickerPopup::Layout PopupLayout() const override;
  void PaintValue(QPainter& p, const QRect& r, int value) const override;

 private:
  void PaintCell(QPainter& p, const QRect& r, int cell) const;
  COLORREF m_colour = 0;
  COLORREF m_automatic;
  QString m_automaticText, m_moreText;
};

}  // namespace tesk
