// The measurement option and calibration dialogs: what OK hands back, what is refused with the
// dialog left open, and the grid dialog's exchange between units, kinds and origin buttons.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "annotation/ui/measure_dialogs.h"

namespace tesk {
namespace {

// Shows the dialog so visibility can tell whether accept closed it, and collects every refusal
// message the dialog reports instead of showing it.
template <typename D>
struct Opened {
  explicit Opened(D& d) : dialog(d) {
    dialog.SetReporter([this](const QString& text) { refusals.push_back(text); });
    dialog.show();
  }
  // Calls accept directly, as OK would. It is true only when the dialog both reports Accepted and
  // has closed; a refused accept leaves it visible.
  bool Ok() {
    dialog.accept();
    return dialog.result() == QDialog::Accepted && !dialog.isVisible();
  }
  D& dialog;
  QStringList refusals;
};

// Finds an edit by the text it shows at the start, so each case's shown value must pick out the
// intended edit. The first match wins, and a miss is a non-fatal failure that returns null.
QLineEdit* EditWithText(QDialog& d, const QString& text) {
  for (QLineEdit* e : d.findChildren<QLineEdit*>())
    if (e->text() == text) return e;
  ADD_FAILURE() << "no edit shows " << text.toStdString();
  return nullptr;
}

TEST(GridDialog, MetricUnitsShowAndTakeEachEditOnItsOwn) {
  GridDialogState state;
  state.values.originX = {100, 7};
  state.values.originY = {30, 9};
  state.values.spacing = {16, 40};
  // At 0.5 units per pixel, the pixel origin 100 shows as 50.000000 and the spacing 16 as 8.000000
  // once the metric radio is checked.
  state.unitsPerPixel = 0.5;
  state.unitName = "um";
  CDlgGrid d(state);
  Opened run(d);
  EXPECT_EQ(d.MetricRadio()->text(), "um");
  EXPECT_EQ(d.OriginXEdit()->text(), "100");
  d.MetricRadio()->setChecked(true);
  EXPECT_EQ(d.OriginXEdit()->text(), "50.000000");
  EXPECT_EQ(d.SpacingEdit()->text(), "8.000000");
  // 25 typed in metric units is stored as 25 / 0.5 = 50 pixels; edits left untouched keep their
  // exact pixel values rather than being converted back.
  d.OriginYEdit()->setText("25");
  ASSERT_TRUE(run.Ok());
  EXPECT_EQ(d.State().values.originY[0], 50);
  EXPECT_EQ(d.State().values.originX[0], 100);
  EXPECT_EQ(d.State().values.spacing[0], 16);
  EXPECT_EQ(d.State().values.originY[1], 9);  // the other kind is untouched
  EXPECT_EQ(d.State().kind, 0);
}

TEST(GridDialog, KindSwitchTakesBackTheOldKindAndOriginButtonsDiscardTypedText) {
  GridDialogState state;
  state.values.spacing = {16, 40};
  state.imageWidth = 640;
  state.imageHeight = 480;
  CDlgGrid d(state);
  Opened run(d);
  d.SpacingEdit()->setText("24");
  // Switching kind keeps the 24 typed for kind 0 and shows kind 1's stored spacing of 40.
  d.KindRadio(1)->click();
  EXPECT_EQ(d.SpacingEdit()->text(), "40");
  d.SpacingEdit()->setText("1");
  d.OriginXEdit()->setText("999");
  // With a 640 x 480 image the centre is 320, 240. The button also puts back the stored spacing,
  // throwing away the typed 1.
  d.OriginButton(2)->click();  // centre of the image
  EXPECT_EQ(d.OriginXEdit()->text(), "320");
  EXPECT_EQ(d.OriginYEdit()->text(), "240");
  EXPECT_EQ(d.SpacingEdit()->text(), "40");
  d.SpacingEdit()->setText("1");
  ASSERT_TRUE(run.Ok());
  EXPECT_EQ(d.State().kind, 1);
  EXPECT_EQ(d.State().values.spacing[0], 24);
  EXPECT_EQ(d.State().values.spacing[1], 2);  // raised to 2
  EXPECT_EQ(d.State().values.originX[1], 320);
}

TEST(GridDialog, UseMouseClosesAsCancelledWithTheValuesAndIsHiddenForMouseValues) {
  GridDialogState state;
  state.kind = 1;
  CDlgGrid d(state);
  Opened run(d);
  EXPECT_TRUE(d.UseMouseButton()->isVisible());
  d.OriginXEdit()->setText("12");
  // Use Mouse closes the dialog as rejected but still keeps the typed origin and the chosen kind
  // in the state.
  d.UseMouseButton()->click();
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_TRUE(d.State().useMouse);
  EXPECT_EQ(d.State().kind, 1);
  EXPECT_EQ(d.State().values.originX[1], 12);

  state.fromMouse = true;
  CDlgGrid fromMouse(state);
  fromMouse.show();
  EXPECT_FALSE(fromMouse.UseMouseButton()->isVisible());
}

TEST(GridDialog, TextThatIsNoNumberKeepsTheDialogOpen) {
  GridDialogState state;
  state.unitsPerPixel = 0;  // a metric text cannot convert
  CDlgGrid d(state);
  Opened run(d);
  d.OriginXEdit()->setText("x1");
  // "x1" is not a number: exactly one refusal is reported and the dialog stays open.
  EXPECT_FALSE(run.Ok());
  EXPECT_EQ(run.refusals.size(), 1);
  d.OriginXEdit()->setText("1");
  d.MetricRadio()->setChecked(true);  // shows the stored values again, in a unit that cannot convert
  EXPECT_TRUE(run.Ok()) << "texts left as shown keep their values";
  EXPECT_EQ(d.State().values.originX[0], 0);
  // A text typed in that unit is refused.
  CDlgGrid typed(state);
  Opened typedRun(typed);
  typed.MetricRadio()->setChecked(true);
  typed.OriginXEdit()->setText("1");
  EXPECT_FALSE(typedRun.Ok());
  EXPECT_EQ(typedRun.refusals.size(), 1);
}

TEST(OptionDialogs, ValuesOutsideTheirRangesAreRefused) {
  struct Case {
    const char* what;
    QString shown, typed;
    bool accepted;
  };
  // Each case replaces the edit showing the default value and checks that OK agrees with the
  // range. For these cases, widths 1..10 pass and 0 or 11 fail, and the overlay also reports a
  // refusal exactly when it refuses.
  const Case overlay[] = {
      {"line width 0", "2", "0", false},      {"line width 11", "2", "11", false},
      {"line width 10", "2", "10", true},     {"text size 0.05", "0.8", "0.05", false},
      {"text size 10", "0.8", "10", true},    {"text size words", "0.8", "big", false},
  };
  for (const Case& c : overlay) {
    SCOPED_TRACE(c.what);
    CDlgOverlaySize d(OverlayValues{});
    Opened run(d);
    EditWithText(d, c.shown)->setText(c.typed);
    EXPECT_EQ(run.Ok(), c.accepted);
    EXPECT_EQ(run.refusals.isEmpty(), c.accepted);
  }
  const Case scaler[] = {
      {"magnification 0.001", "100", "0.001", false}, {"magnification 20001", "100", "20001", false},
      {"magnification 0.01", "100", "0.01", true},    {"pixel size 0", "1", "0", false},
  };
  for (const Case& c : scaler) {
    SCOPED_TRACE(c.what);
    ScalerValues v;
    // Set so the pixel-size edit shows "1" and can be found by the case table.
    v.micronsPerUnit = 1000;
    CDlgScaler d(v);
    Opened run(d);
    EditWithText(d, c.shown)->setText(c.typed);
    EXPECT_EQ(run.Ok(), c.accepted);
  }
  const Case measure[] = {{"decimals 16", "2", "16", false}, {"decimals -1", "2", "-1", false},
                          {"decimals 0", "2", "0", true}};
  for (const Case& c : measure) {
    SCOPED_TRACE(c.what);
    CDlgMeasureOptions d(LabelOptions{});
    Opened run(d);
    EditWithText(d, c.shown)->setText(c.typed);
    EXPECT_EQ(run.Ok(), c.accepted);
  }
}

TEST(OptionDialogs, OkHandsBackWhatWasTyped) {
  LabelOptions options;
  CDlgMeasureOptions m(options);
  Opened rm(m);
  EditWithText(m, "S=")->setText("%s%n");
  EditWithText(m, "D=")->setText("Dia ");
  for (QCheckBox* box : m.findChildren<QCheckBox*>())
    if (box->text() == "Length Average") box->setChecked(false);
  ASSERT_TRUE(rm.Ok());
  EXPECT_EQ(m.Options().areaPrefix, "%s%n");
  EXPECT_EQ(m.Options().diameterPrefix, "Dia ");
  // The radius prefix keeps its default, showing that OK writes back only what the controls hold.
  EXPECT_EQ(m.Options().radiusPrefix, "R=");
  EXPECT_FALSE(m.Options().mean);
  EXPECT_TRUE(m.Options().total);

  ScalerValues v;
  CDlgScaler s(v);
  Opened rs(s);
  EditWithText(s, "100")->setText("200");
  EditWithText(s, "um")->setText("mm");
  for (QCheckBox* box : s.findChildren<QCheckBox*>()) box->setChecked(true);
  ASSERT_TRUE(rs.Ok());
  EXPECT_DOUBLE_EQ(s.Values().magnification, 200.0);
  EXPECT_EQ(s.Values().linearUnit, "mm");
  EXPECT_TRUE(s.Values().applyToOpenImages && s.Values().applyToFieldGroup);

  CDlgScalerTest t(ScalerTestValues{});
  Opened rt(t);
  EditWithText(t, "100")->setText("50");  // the known length comes first
  EditWithText(t, "1")->setText("1000");
  ASSERT_TRUE(rt.Ok());
  EXPECT_DOUBLE_EQ(t.Values().knownLength, 50.0);
  EXPECT_DOUBLE_EQ(t.Values().micronsPerUnit, 1000.0);

  // Cancel hands back nothing.
  CDlgOverlaySize o(OverlayValues{});
  EditWithText(o, "2")->setText("5");
  o.reject();
  EXPECT_EQ(o.Values().lineWidth, 2);
}

}  // namespace
}  // namespace tesk
