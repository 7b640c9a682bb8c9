// The pickers' popups driven by keys, and the pages exchanging their values.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include "annotation/ui/pickers.h"
#include "annotation/ui/property_pages.h"

namespace tesk {
namespace {

// Checks the picker popups and property pages by driving their widgets directly and reading back
// the values they hand over. The key tests pin `PopupKeyStep`'s wrapping, so a 6-cell, 3-column
// grid stepping down from cell 4 lands on 0, and a list moving up from row 0 lands on row 8. The
// popup tests send synthetic key and mouse events and watch the callbacks. The page tests feed in
// value structs, edit a control, and compare what `Save` writes out. The last test drives a modal
// sheet from a zero-delay timer.
TEST(PickerPopup, KeysMoveTheHotCellAndWrap) {
  struct Case {
    const char* what;
    // Cells in the popup, cells per row, the starting hot index (-1 when none is hot yet), the Qt
    // key, and the index expected afterwards.
    int count, columns, hot, key, expected;
  } cases[] = {
      {"list: down on the last row", 9, 1, 8, Qt::Key_Down, 0},
      {"list: up on the first row", 9, 1, 0, Qt::Key_Up, 8},
      {"list: down", 9, 1, 3, Qt::Key_Down, 4},
      {"list: left does nothing", 9, 1, 3, Qt::Key_Left, 3},
      {"grid: left from the first cell", 6, 3, 0, Qt::Key_Left, 5},
      {"grid: right past the last cell", 6, 3, 5, Qt::Key_Right, 0},
      {"grid: right across rows", 6, 3, 2, Qt::Key_Right, 3},
      {"grid: up from the top row", 6, 3, 1, Qt::Key_Up, 5},
      {"grid: up", 6, 3, 4, Qt::Key_Up, 1},
      {"grid: down past the bottom row", 6, 3, 4, Qt::Key_Down, 0},
      {"grid: down", 6, 3, 1, Qt::Key_Down, 4},
      {"no hot cell yet", 6, 3, -1, Qt::Key_Right, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PopupKeyStep(c.count, c.columns, c.hot, c.key), c.expected);
  }
}

// Sends only a press, synchronously through sendEvent, so its effect is visible as soon as this
// returns.
void Key(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

TEST(PickerPopup, EnterTakesTheHotValueEscapeRestoresTheOldOne) {
  CLinePicker picker;
  picker.SetTrackSelection(true);
  picker.SetValue(3);
  picker.show();
  int ended = -1, cancelled = 0, closed = 0;
  picker.onSelEndOk = [&](int v) { ended = v; };
  picker.onSelCancel = [&] { ++cancelled; };
  picker.onCloseUp = [&] { ++closed; };

  picker.DropDown();
  ASSERT_NE(picker.Popup(), nullptr);
  Key(picker.Popup(), Qt::Key_Down);
  EXPECT_EQ(picker.Value(), 4);  // tracking follows the hot row
  // Escape puts back the value from before the drop-down (3), fires only the cancel callback, and
  // removes the popup.
  Key(picker.Popup(), Qt::Key_Escape);
  EXPECT_EQ(picker.Value(), 3);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(ended, -1);
  EXPECT_EQ(picker.Popup(), nullptr);

  picker.DropDown();
  // The drop-down starts again from 3, so two Ups reach 1, and Return reports 1 through
  // onSelEndOk.
  Key(picker.Popup(), Qt::Key_Up);
  Key(picker.Popup(), Qt::Key_Up);
  Key(picker.Popup(), Qt::Key_Return);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(picker.Value(), 1);
  // Close-up fired once on Escape and once on Return.
  EXPECT_EQ(closed, 2);
  // Runs any events posted while the popups closed, before the picker leaves scope.
  QApplication::processEvents();
}

TEST(PickerPopup, AClickOutsideCancels) {
  CArrowPicker picker(true);
  picker.SetValue(2);
  picker.show();
  int cancelled = 0;
  picker.onSelCancel = [&] { ++cancelled; };
  picker.DropDown();
  CPickerPopup* popup = picker.Popup();
  ASSERT_NE(popup, nullptr);
  // Popup-local coordinates 20 pixels past its bottom-right corner, so the point is outside it.
  const QPoint outside(popup->width() + 20, popup->height() + 20);
  QMouseEvent press(QEvent::MouseButtonPress, outside, popup->mapToGlobal(outside), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(popup, &press);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(picker.Value(), 2);
  QApplication::processEvents();
}

TEST(LinePage, DisabledArrowFieldsAreStillExchanged) {
  LinePageValues v;
  v.arrowsEnabled = false;
  v.startArrowType = 4;
  v.startArrowSize = 17;
  v.endArrowType = 2;
  v.lineColour = RGB(255, 0, 0);
  v.lineWidth = 6;
  CLineProperty page(v, BuiltinText);
  EXPECT_FALSE(page.StartArrow()->isEnabled());
  EXPECT_FALSE(page.StartSize()->isEnabled());
  page.Width()->setValue(2);
  LinePageValues out;
  QString error;
  ASSERT_TRUE(page.Save(out, &error));
  EXPECT_EQ(out.startArrowType, 4);
  EXPECT_EQ(out.startArrowSize, 17);
  EXPECT_EQ(out.endArrowType, 2);
  EXPECT_EQ(out.lineColour, RGB(255, 0, 0));
  EXPECT_EQ(out.lineWidth, 2);
}

TEST(TextPage, ThreeEditLinesWithAnEmptyOneAndAChosenFont) {
  TextPageValues v;
  v.frameShape = 1;
  v.alignment = 2;
  CTextProperty page(v, BuiltinText);
  page.Edit()->setPlainText(QStringLiteral("first\n\nthird"));
  // Replaces the font dialog; returning true counts as a choice, and the stub's height and colour
  // then appear in the output.
  page.chooseFont = [](LOGFONTA& f, COLORREF& c) {
    f.lfHeight = -40;
    c = RGB(0, 128, 0);
    return true;
  };
  TextPageValues out = v;
  page.Save(out);
  // No font has been chosen before the button click, so the flag stays false.
  EXPECT_FALSE(out.fontChanged);
  EXPECT_EQ(out.lines, (std::vector<std::string>{"first", " ", "third"}));
  EXPECT_EQ(out.frameShape, 1);
  EXPECT_EQ(out.alignment, 2);
  // The page's first push button is the one that calls chooseFont.
  page.findChild<QPushButton*>()->click();
  page.Save(out);
  EXPECT_TRUE(out.fontChanged);
  EXPECT_EQ(out.font.lfHeight, -40);
  EXPECT_EQ(out.textColour, RGB(0, 128, 0));
}

TEST(DrawProperty, TabsAreTextThenGraphics) {
  TextPageValues t;
  LinePageValues l;
  CDrawProperty both(QStringLiteral("Properties"), new CTextProperty(t, BuiltinText), new CLineProperty(l, BuiltinText),
                     BuiltinText);
  ASSERT_EQ(both.Tabs()->count(), 2);
  EXPECT_EQ(both.Tabs()->tabText(0), QStringLiteral("Text"));
  EXPECT_EQ(both.Tabs()->tabText(1), QStringLiteral("Graphics"));
  // Without a text page, only the Graphics tab is made.
  CDrawProperty one(QStringLiteral("Properties"), nullptr, new CLineProperty(l, BuiltinText), BuiltinText);
  ASSERT_EQ(one.Tabs()->count(), 1);
  EXPECT_EQ(one.Tabs()->tabText(0), QStringLiteral("Graphics"));
}

TEST(ScaleBarDialog, UseLastPositionPlacesTheNextBarWhereTheLastWent) {
  ScaleBarChoice c;
  c.current = POINT{40, -50};
  {
    // The block destroys the first dialog before the second is built; accepting it stored current
    // as last.
    CDlgMicrometer dlg(c, BuiltinText);
    dlg.accept();
  }
  EXPECT_EQ(c.last, (POINT{40, -50}));
  c.current = POINT{300, -300};  // the next click
  CDlgMicrometer dlg(c, BuiltinText);
  // Makes the accept put last into current, replacing the new click's point.
  dlg.UseLastPosition();
  dlg.accept();
  EXPECT_EQ(c.current, (POINT{40, -50}));
}

TEST(LabelProperties, TextPageFirstWithoutItsTextAndOkTakesTheLinePage) {
  LabelAttributes a;
  a.lineStyle = 2;
  a.frameShape = 1;
  bool checked = false;
  // Fires once the modal loop inside RunLabelProperties is running, so the sheet is the active
  // modal widget.
  QTimer::singleShot(0, [&] {
    auto* sheet = dynamic_cast<CDrawProperty*>(QApplication::activeModalWidget());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Properties"));
    ASSERT_EQ(sheet->Tabs()->count(), 2);
    auto* text = dynamic_cast<CTextProperty*>(sheet->Tabs()->widget(0));
    auto* line = dynamic_cast<CLineProperty*>(sheet->Tabs()->widget(1));
    ASSERT_TRUE(text && line);
    EXPECT_FALSE(text->Edit()->isEnabled());
    EXPECT_FALSE(line->StartArrow()->isEnabled());
    EXPECT_FALSE(line->LineStyle()->isEnabled());
    EXPECT_TRUE(line->FillColour()->isEnabled());
    line->Width()->setValue(3);
    // The transparent box comes back as noFill 1.
    line->Transparent()->setChecked(true);
    checked = true;
    sheet->accept();
  });
  ASSERT_TRUE(RunLabelProperties(a, BuiltinText, nullptr));
  // The ASSERTs inside the lambda only leave the lambda, so this flag proves its checks ran.
  ASSERT_TRUE(checked);
  EXPECT_EQ(a.lineWidth, 3);
  EXPECT_EQ(a.noFill, 1);
  EXPECT_EQ(a.lineStyle, 2);
  EXPECT_EQ(a.frameShape, 1);
}

}  // namespace
}  // namespace tesk
