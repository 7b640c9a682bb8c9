/*
 * Runs the drop-down pickers: a button paints its current value and, when clicked, opens a popup
 * of cells painted by that same value-painting function. The popup lays its cells out as a grid of
 * `columns`, with optional full-width text rows below, and reports hot-cell changes, a choice or a
 * cancel through callbacks that DropDown installs. The popup ends only once, through Finish or
 * hideEvent, guarded by m_done. The button clears m_popup in the end and cancel callbacks, so a
 * second DropDown does nothing while a popup is open, and a cancel restores the value held before
 * dropping down. The line, arrow and colour pickers supply the layout and the painting.
 */
#include "annotation/ui/pickers.h"

#include <QApplication>
#include <QColorDialog>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <qdrawutil.h>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

#include "annotation/dashed_line.h"
#include "annotation/draw_obj.h"

namespace tesk {

namespace {
constexpr int kEdge = 2;  // the width of a sunken edge

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
}  // namespace

int PopupKeyStep(int count, int columns, int hot, int key) {
  if (count <= 0) return hot;
  // An out-of-range hot cell, such as -1 when the value matches no cell, is treated as cell 0
  // before stepping.
  if (hot < 0 || hot >= count) hot = 0;
  const bool list = columns <= 1;
  switch (key) {
    case Qt::Key_Left:
      if (list) return hot;
      return hot == 0 ? count - 1 : hot - 1;
    case Qt::Key_Right:
      if (list) return hot;
      return hot + 1 >= count ? 0 : hot + 1;
    case Qt::Key_Up:
      if (list) return hot == 0 ? count - 1 : hot - 1;
      // Example with count 6 and columns 3: Up from 1 gives 1-3 < 0, so it wraps to 5; Up from 4
      // gives 1.
      return hot - columns < 0 ? count - 1 : hot - columns;
    case Qt::Key_Down:
      if (list) return hot + 1 >= count ? 0 : hot + 1;
      // Example with count 6 and columns 3: Down from 4 gives 7 >= 6, so it wraps to 0; Down from
      // 2 gives 5.
      return hot + columns >= count ? 0 : hot + columns;
    default:
      return hot;
  }
}

// --- CPickerPopup ---------------------------------------------------------------------

CPickerPopup::CPickerPopup(QWidget* anchor, Layout layout, int value, PaintCell paint)
    : QWidget(anchor, Qt::Popup), m_layout(std::move(layout)), m_value(value), m_hot(value), m_paint(std::move(paint)),
      m_margin(3 * kEdge) {
  setAttribute(Qt::WA_DeleteOnClose);
  setMouseTracking(true);
  setFont(QApplication::font("QMenu"));
  // A gridCount of -1 means that every cell belongs to the grid.
  if (m_layout.gridCount < 0) m_layout.gridCount = m_layout.count;
  // The height is the larger of the last cell's bottom, which includes any text rows, and the
  // grid's bottom. Example for the colour picker: margin 6, 40 cells in 8 columns give 5 rows of
  // 18 (bottom 96), plus two text rows below.
  const QRect last = CellRect(m_layout.count - 1);
  const int gridRows = (m_layout.gridCount + m_layout.columns - 1) / m_layout.columns;
  resize(2 * m_margin + m_layout.columns * m_layout.cell.width(),
         std::max(last.bottom() + 1, m_margin + gridRows * m_layout.cell.height()) + m_margin);
  // Under the button's lower left corner, moved to stay on the screen, above the button when
  // it would leave the bottom.
  QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
  // The screen may be null, and then the popup is placed without clamping.
  if (const QScreen* screen = anchor->screen()) {
    const QRect area = screen->availableGeometry();
    if (at.x() + width() > area.right()) at.setX(area.right() - width());
    if (at.x() < area.left()) at.setX(area.left());
    // It moves above the button when it would leave the bottom; it is not clamped again at the
    // top.
    if (at.y() + height() > area.bottom()) at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - height());
  }
  move(at);
}

QRect CPickerPopup::CellRect(int index) const {
  const QSize c = m_layout.cell;
  // Grid cell index 9 with 8 columns of 18 px lands in column 1, row 1, at (6+18, 6+18).
  if (index < m_layout.gridCount)
    return QRect(m_margin + (index % m_layout.columns) * c.width(), m_margin + (index / m_layout.columns) * c.height(),
                 c.width(), c.height());
  const int gridRows = (m_layout.gridCount + m_layout.columns - 1) / m_layout.columns;
  const int row = index - m_layout.gridCount;
  // Text rows are one font line plus 8 px high, start under the last grid row and span all the
  // columns.
  const int rowHeight = fontMetrics().height() + 8;
  return QRect(m_margin, m_margin + gridRows * c.height() + row * rowHeight, m_layout.columns * c.width(), rowHeight);
}

int CPickerPopup::CellAt(const QPoint& p) const {
  // Returns -1 for the margins and the gaps, which the callers treat as "no cell".
  for (int i = 0; i < m_layout.count; ++i)
    if (CellRect(i).contains(p)) return i;
  return -1;
}

void CPickerPopup::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  p.fillRect(rect(), pal.button());
  qDrawShadePanel(&p, rect(), pal, false, 1);
  for (int i = 0; i < m_layout.count; ++i) {
    const QRect r = CellRect(i);
    // The current value's cell sunken and highlighted, the hot one raised.
    if (i == m_value && (m_value != 0 || !m_layout.zeroMarksNone)) {
      p.fillRect(r, pal.light());
      qDrawShadePanel(&p, r, pal, true, 1);
    } else if (i == m_hot) {
      qDrawShadePanel(&p, r, pal, false, 1);
    }
    p.save();
    // The rect is inset by 2 px so the painting stays inside the shade panel. save/restore keeps
    // painter changes made by the callback from reaching the next cell.
    m_paint(p, r.adjusted(2, 2, -2, -2), i);
    p.restore();
  }
}

void CPickerPopup::SetHot(int hot) {
  // Returning early avoids a repaint and a repeated onChanged. A negative hot cell is stored but
  // not reported.
  if (hot == m_hot) return;
  m_hot = hot;
  update();
  if (hot >= 0 && onChanged) onChanged(hot);
}

void CPickerPopup::mouseMoveEvent(QMouseEvent* e) {
  const int cell = CellAt(e->position().toPoint());
  if (cell >= 0) SetHot(cell);
}

void CPickerPopup::mousePressEvent(QMouseEvent* e) {
  // As a Qt::Popup, the widget also receives presses outside itself; such a press cancels.
  if (!rect().contains(e->position().toPoint())) Finish(false);
}

void CPickerPopup::mouseReleaseEvent(QMouseEvent* e) {
  // A release inside the popup but over no cell, such as the margin, leaves the popup open.
  const int cell = CellAt(e->position().toPoint());
  if (!rect().contains(e->position().toPoint())) {
    Finish(false);
  } else if (cell >= 0) {
    // Sets the hot cell directly, so no onChanged is sent just before the choice ends.
    m_hot = cell;
    Finish(true);
  }
}

void CPickerPopup::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // With no hot cell, these keys cancel instead of choosing.
      Finish(m_hot >= 0);
      return;
    case Qt::Key_Escape:
      Finish(false);
      return;
    default:
      // Keys that PopupKeyStep ignores return the same cell, which SetHot then ignores.
      SetHot(PopupKeyStep(m_layout.count, m_layout.columns, m_hot, e->key()));
  }
}

bool CPickerPopup::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const int cell = CellAt(help->pos());
    // Cells past the end of the tooltip list, and the margins, hide any tip. Returning true
    // consumes the event.
    if (cell >= 0 && cell < m_layout.tooltips.size()) QToolTip::showText(help->globalPos(), m_layout.tooltips[cell], this);
    else QToolTip::hideText();
    return true;
  }
  return QWidget::event(e);
}

void CPickerPopup::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // Closed from outside (the application lost the focus, a click elsewhere): a cancel.
  if (!m_done) {
    m_done = true;
    if (onCancelled) onCancelled();
  }
}

void CPickerPopup::Finish(bool ended) {
  if (m_done) return;
  m_done = true;
  if (ended && onEnded) onEnded(m_hot);
  if (!ended && onCancelled) onCancelled();
  // With WA_DeleteOnClose set, close() deletes the popup; the callbacks have already cleared the
  // button's pointer.
  close();
}

// --- CPickerButton --------------------------------------------------------------------

CPickerButton::CPickerButton(QWidget* parent) : QPushButton(parent) {
  connect(this, &QPushButton::clicked, this, [this] { DropDown(); });
}

CPickerButton::~CPickerButton() {
  // The callbacks are cleared before the delete so that the hide during destruction does not call
  // back into the button being destroyed.
  if (!m_popup) return;
  m_popup->onChanged = nullptr;
  m_popup->onEnded = nullptr;
  m_popup->onCancelled = nullptr;
  delete m_popup;
}

void CPickerButton::SetValue(int value) {
  m_value = value;
  update();
}

QSize CPickerButton::sizeHint() const {
  // The arrow box width is at least 10 px, and otherwise the style's scroll bar width.
  const int a = std::max(5 * kEdge, style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  // Example with a scroll bar extent of 16: width max(72, 36) = 72 and height 16 + 4 + 4 = 24.
  return QSize(std::max(72, 2 * (kEdge + a)), a + 2 * kEdge + 4);
}

void CPickerButton::DropDown() {
  if (m_popup) return;
  // Captured for the cancel callback, which restores it even when tracking has changed the value.
  const int before = m_value;
  m_popup = new CPickerPopup(this, PopupLayout(), m_value, [this](QPainter& p, const QRect& r, int i) { PaintValue(p, r, i); });
  m_popup->onChanged = [this](int v) {
    // Without tracking, only onSelChange learns of the hot cell and the button keeps its value.
    if (m_track) SetValue(v);
    if (onSelChange) onSelChange(v);
  };
  m_popup->onEnded = [this](int v) {
    // The pointer is cleared first because the popup deletes itself once Finish returns.
    m_popup = nullptr;
    SetValue(v);
    if (onCloseUp) onCloseUp();
    if (onSelEndOk) onSelEndOk(v);
  };
  m_popup->onCancelled = [this, before] {
    m_popup = nullptr;
    SetValue(before);
    if (onCloseUp) onCloseUp();
    if (onSelCancel) onSelCancel();
  };
  if (onDropDown) onDropDown();
  // Repaints so that the arrow is drawn sunken while m_popup is set.
  update();
  m_popup->show();
  // The focus goes to the popup so that its keyPressEvent receives the arrow keys.
  m_popup->setFocus();
}

void CPickerButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  const int a = std::max(5 * kEdge, style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  const QRect all = rect();
  const QRect arrow(all.right() - kEdge - a + 1, all.top() + kEdge, a, all.height() - 2 * kEdge);
  p.fillRect(all.adjusted(kEdge, kEdge, -kEdge, -kEdge), pal.button());
  qDrawShadePanel(&p, all, pal, true, kEdge);
  QStyleOption opt;
  opt.initFrom(this);
  opt.rect = arrow;
  if (!isEnabled()) opt.state &= ~QStyle::State_Enabled;
  if (m_popup || isDown()) opt.state |= QStyle::State_Sunken;
  qDrawShadePanel(&p, arrow, pal, m_popup || isDown(), 1);
  style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &opt, &p, this);
  // The value area lies between the sunken edge and the arrow box, with a few pixels of padding.
  const QRect value(all.left() + kEdge + 2, all.top() + kEdge + 1, arrow.left() - all.left() - 2 * kEdge - 3,
                    all.height() - 2 * kEdge - 2);
  p.save();
  if (!isEnabled()) p.setOpacity(0.4);
  PaintValue(p, value, m_value);
  p.restore();
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = value;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
  }
}

// --- CLinePicker ----------------------------------------------------------------------

void CLinePicker::PaintSample(QPainter& p, const QRect& r, int lineStyle) {
  // Other styles draw nothing.
  if (lineStyle < 0 || lineStyle > 10) return;
  p.save();
  p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::FlatCap));
  CDashedLine line(p);
  DashPattern pattern;
  line.SetPattern(pattern, MakeDashPattern(pattern, true, 4, lineStyle));
  const int y = r.center().y();
  line.MoveTo(r.left() + 4, y);
  line.LineTo(r.right() - 4, y);
  p.restore();
}

CPickerPopup::Layout CLinePicker::PopupLayout() const {
  CPickerPopup::Layout l;
  l.count = 9;
  l.columns = 1;
  l.cell = QSize(85, 20);
  l.tooltips = {"Solid Line",     "Dash Line",            "Dot Line",
                "Dash Dot Line",  "Dash Dot Dot Line",    "Dash Dot Dot Dot Line",
                "Round Dot Line", "Round Dash Dot Line",   "Round Dash Dot Dot Line"};
  return l;
}

// --- CArrowPicker ---------------------------------------------------------------------

void CArrowPicker::PaintSample(QPainter& p, const QRect& r, int type, bool start) {
  if (type < 0 || type > 5) return;
  // A short arrow drawn as an annotation would draw it, in image coordinates (y up).
  ANNOTATIONDEFAULTS d;
  d.lineWidth = 1;
  d.lineColour = RGB(0, 0, 0);
  d.fillColour = RGB(0, 0, 0);
  // Example: a cell 22 px high gives arrowheads of size 4, and the minimum is 2.
  d.startArrowSize = d.endArrowSize = std::max(2, r.height() / 5);
  // Only one end carries the chosen head; the other gets type 0.
  d.startArrowType = start ? type : 0;
  d.endArrowType = start ? 0 : type;
  // The y is negated to match image coordinates, where y grows upwards.
  const int y = -r.center().y();
  // A rect of zero height gives a horizontal shaft, inset 3 px at each end.
  CDrawRect arrow(RECT{r.left() + 3, y, r.right() - 3, y}, d);
  arrow.shape = kArrow;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setWorldTransform(ImageToDevice(), true);
  arrow.Draw(p);
  p.restore();
}

CPickerPopup::Layout CArrowPicker::PopupLayout() const {
  CPickerPopup::Layout l;
  l.count = 6;
  l.columns = 3;
  l.cell = QSize(30, 30);
  l.tooltips = {"No Arrow", "Arrow", "Open Arrow", "Stealth Arrow", "Diamond Arrow", "Oval Arrow"};
  return l;
}

// --- CColourPicker --------------------------------------------------------------------

const std::vector<COLORREF>& CColourPicker::Palette() {
  static const std::vector<COLORREF> palette = {
      RGB(0, 0, 0),       RGB(153, 51, 0),    RGB(51, 51, 0),     RGB(0, 51, 0),      RGB(0, 51, 102),
      RGB(0, 0, 128),     RGB(51, 51, 153),   RGB(51, 51, 51),    RGB(128, 0, 0),     RGB(255, 102, 0),
      RGB(128, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 128),   RGB(0, 0, 255),     RGB(102, 102, 153),
      RGB(128, 128, 128), RGB(255, 0, 0),     RGB(255, 153, 0),   RGB(153, 204, 0),   RGB(51, 153, 102),
      RGB(51, 204, 204),  RGB(51, 102, 255),  RGB(128, 0, 128),   RGB(153, 153, 153), RGB(255, 0, 255),
      RGB(255, 204, 0),   RGB(255, 255, 0),   RGB(0, 255, 0),     RGB(0, 255, 255),   RGB(0, 204, 255),
      RGB(153, 51, 102),  RGB(192, 192, 192), RGB(255, 153, 204), RGB(255, 204, 153), RGB(255, 255, 153),
      RGB(204, 255, 204), RGB(192, 255, 255), RGB(153, 204, 255), RGB(204, 153, 255), RGB(255, 255, 255),
  };
  return palette;
}

CColourPicker::CColourPicker(COLORREF automatic, QString automaticText, QString moreText, QWidget* parent)
    : CPickerButton(parent), m_automatic(automatic), m_automaticText(std::move(automaticText)),
      m_moreText(std::move(moreText)) {
  // When this runs, the button has already set its value to the cell index, so Choose resets it
  // through SetColour.
  onSelEndOk = [this](int cell) { Choose(cell); };
  SetColour(automatic);
}

void CColourPicker::SetColour(COLORREF c) {
  m_colour = c;
  const auto& pal = Palette();
  // Only an exact match counts; a colour outside the palette gives value -1, so no cell is marked
  // and the button still paints m_colour.
  const auto it = std::find(pal.begin(), pal.end(), c);
  SetValue(it == pal.end() ? -1 : int(it - pal.begin()));
}

void CColourPicker::Choose(int cell) {
  const int n = int(Palette().size());
  // With a palette of 40, cells 0..39 are colours, 40 is the automatic row and 41 is "More
  // Colors...".
  if (cell >= 0 && cell < n) {
    SetColour(Palette()[size_t(cell)]);
  } else if (cell == n) {
    SetColour(m_automatic);
  } else if (cell == n + 1) {
    const QColor c = QColorDialog::getColor(ToQColor(m_colour), this);
    if (c.isValid()) SetColour(RGB(c.red(), c.green(), c.blue()));
    else SetColour(m_colour);
  }
}

CPickerPopup::Layout CColourPicker::PopupLayout() const {
  CPickerPopup::Layout l;
  l.gridCount = int(Palette().size());
  l.count = l.gridCount + 2;
  l.columns = 8;
  l.cell = QSize(18, 18);
  // Cell 0 is black, a real colour, so it must be markable.
  l.zeroMarksNone = false;
  // Each palette tooltip is the colour's "#rrggbb" name; the two rows use their own texts.
  for (COLORREF c : Palette()) l.tooltips << ToQColor(c).name();
  l.tooltips << m_automaticText << m_moreText;
  return l;
}

void CColourPicker::PaintCell(QPainter& p, const QRect& r, int cell) const {
  const int n = int(Palette().size());
  if (cell < n) {
    p.fillRect(r.adjusted(1, 1, -1, -1), ToQColor(Palette()[size_t(cell)]));
    p.setPen(Qt::darkGray);
    p.drawRect(r.adjusted(1, 1, -2, -2));
    return;
  }
  if (cell == n) {
    // The automatic row shows a square swatch on its left with the text beside it.
    p.fillRect(QRect(r.left() + 2, r.top() + 2, r.height() - 4, r.height() - 4), ToQColor(m_automatic));
    p.setPen(Qt::black);
    p.drawText(r.adjusted(r.height() + 2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, m_automaticText);
  } else {
    p.setPen(Qt::black);
    p.drawText(r, Qt::AlignCenter, m_moreText);
  }
}

void CColourPicker::PaintValue(QPainter& p, const QRect& r, int value) const {
  // The popup paints cells; the button paints the colour itself.
  if (p.device() != this) {
    PaintCell(p, r, value);
    return;
  }
  p.fillRect(r.adjusted(2, 2, -2, -2), ToQColor(m_colour));
  p.setPen(Qt::darkGray);
  p.drawRect(r.adjusted(2, 2, -3, -3));
}

}  // namespace tesk
