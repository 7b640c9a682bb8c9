// The option dialogs' data exchange: what each field accepts, that a refused field keeps
// the dialog open and stores nothing, and the LUT and screen gamma rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <functional>
#include <memory>

#include "camera/tests/support/camera_test_support.h"
#include "shell/dialogs/dlg_gamma_screen.h"
#include "shell/dialogs/dlg_lut.h"
#include "shell/dialogs/option_dialogs.h"

namespace tesk {
namespace {

// Each case builds a fresh Editing, so it starts from the groups' defaults and can compare against
// them.
struct Editing {
  SettingsGroups groups;
  int32_t width = 0, height = 0;  // the window size dialog's own values after OK
};

using Make = std::function<std::unique_ptr<CTeskDialog>(Editing&)>;
using Read = std::function<double(const Editing&)>;

std::unique_ptr<CTeskDialog> OpenScripted(std::unique_ptr<CTeskDialog> d) {
  d->m_showMessage = nullptr;  // the refusal is read from LastMessage
  d->OnInitDialog();
  // Shown so that isVisible can tell whether OK closed the dialog, since accept hides it.
  d->show();
  return d;
}

// Types the text into one field and presses OK. True when the dialog closed accepted.
bool TypeAndOk(CTeskDialog& d, uint32_t id, const QString& text) {
  QLineEdit* e = d.Edit(id);
  EXPECT_TRUE(e) << "no edit " << id;
  if (!e) return false;
  e->setText(text);
  d.OnOK();
  // Both conditions are checked: an accepted OK sets Accepted and hides the dialog, while a
  // refusal leaves it visible.
  return d.result() == QDialog::Accepted && !d.isVisible();
}

// Each case opens a fresh dialog, types into one field and presses OK. The other fields keep their
// defaults, which must pass on their own.
TEST(OptionDialogs, EveryFieldTakesItsRangeAndRefusesTheRest) {
  const Make settings = [](Editing& e) { return std::make_unique<CDlgSettings>(e.groups.system, nullptr); };
  const Make unsharp = [](Editing& e) { return std::make_unique<CDlgUnsharp>(e.groups.unsharp, nullptr); };
  const Make flat = [](Editing& e) { return std::make_unique<CDlgFlat>(e.groups.flatfield, nullptr); };
  const Make incr = [](Editing& e) { return std::make_unique<CDlgIncr>(e.groups.increment, nullptr); };
  const Make deblur = [](Editing& e) { return std::make_unique<CDlgDeblur>(e.groups.deblur, nullptr); };
  const Make print = [](Editing& e) { return std::make_unique<CDlgOptionPrint>(e.groups.print, nullptr); };
  const Make lut = [](Editing& e) { return std::make_unique<CDlgLUT>(e.groups.lut, nullptr); };
  const Make pano = [](Editing& e) { return std::make_unique<COptionPano>(e.groups.pano, nullptr); };
  struct Case {
    const char* name;
    Make make;
    uint32_t id;
    const char* text;
    bool accepted;
    Read read;
    double stored;  // the value after OK when accepted
  };
  const Read fields = [](const Editing& e) { return e.groups.system.m_nFieldCount; };
  const Read megabytes = [](const Editing& e) { return e.groups.system.m_nPreallocatedMB; };
  const Read gamma = [](const Editing& e) { return e.groups.system.m_nScreenGamma; };
  const Read undo = [](const Editing& e) { return e.groups.system.m_nUndoSteps; };
  const Read latitude = [](const Editing& e) { return e.groups.unsharp.latitude; };
  const Read boost = [](const Editing& e) { return e.groups.unsharp.highBoost; };
  const Read combine = [](const Editing& e) { return e.groups.unsharp.combine; };
  const Read maskRadius = [](const Editing& e) { return e.groups.unsharp.radius; };
  const Read flatRadius = [](const Editing& e) { return e.groups.flatfield.radius; };
  const Read intensity = [](const Editing& e) { return e.groups.increment.intensity; };
  const Read hue = [](const Editing& e) { return e.groups.increment.hue; };
  const Read strength = [](const Editing& e) { return e.groups.deblur.strength; };
  const Read zoom = [](const Editing& e) { return e.groups.print.m_dZoom; };
  const Read shiftX = [](const Editing& e) { return e.groups.print.m_nDisplacementX; };
  const Read x1 = [](const Editing& e) { return e.groups.lut.m_fX1; };
  const Read y2 = [](const Editing& e) { return e.groups.lut.m_fY2; };
  const Read columns = [](const Editing& e) { return e.groups.pano.columns; };
  const Read step = [](const Editing& e) { return e.groups.pano.stepPercent; };
  const Read overlap = [](const Editing& e) { return e.groups.pano.minOverlap; };
  // Boundary pairs pin each range: for example, 256 fields pass and 257 fail. Text forms such as
  // nan, inf, hex, 1e400, fractions for integers and trailing letters must be refused. Surrounding
  // spaces and 1e1 are accepted.
  const Case cases[] = {
      {"no fields", settings, 1048, "0", false, fields, 0},
      {"256 fields", settings, 1048, "256", true, fields, 256},
      {"257 fields", settings, 1048, "257", false, fields, 0},
      {"spaces around", settings, 1048, " 12 ", true, fields, 12},
      {"fraction of a field", settings, 1048, "2.5", false, fields, 0},
      {"trailing letters", settings, 1048, "12abc", false, fields, 0},
      {"empty", settings, 1048, "", false, fields, 0},
      {"5 MB", settings, 1050, "5", false, megabytes, 0},
      {"6 MB", settings, 1050, "6", true, megabytes, 6},
      {"1024 MB", settings, 1050, "1024", true, megabytes, 1024},
      {"gamma 400", settings, 1063, "400", true, gamma, 400},
      {"gamma 401", settings, 1063, "401", false, gamma, 0},
      {"gamma beyond int", settings, 1063, "99999999999", false, gamma, 0},
      {"16 undo steps", settings, 1045, "16", true, undo, 16},
      {"17 undo steps", settings, 1045, "17", false, undo, 0},
      {"latitude 2", unsharp, 1074, "2", true, latitude, 2},
      {"latitude 2.01", unsharp, 1074, "2.01", false, latitude, 0},
      {"latitude nan", unsharp, 1074, "nan", false, latitude, 0},
      {"boost 1e1", unsharp, 1105, "1e1", true, boost, 10},
      {"boost inf", unsharp, 1105, "inf", false, boost, 0},
      {"boost 1e400", unsharp, 1105, "1e400", false, boost, 0},
      {"boost hex", unsharp, 1105, "0x5", false, boost, 0},
      {"combine 1", unsharp, 1075, "1", true, combine, 1},
      {"combine -0.1", unsharp, 1075, "-0.1", false, combine, 0},
      {"mask radius 2", unsharp, 1054, "2", false, maskRadius, 0},
      {"flat radius 256", flat, 1054, "256", true, flatRadius, 256},
      {"flat radius 257", flat, 1054, "257", false, flatRadius, 0},
      {"intensity step 0", incr, 1072, "0", false, intensity, 0},
      {"intensity step 128", incr, 1072, "128", true, intensity, 128},
      {"hue step 129", incr, 1073, "129", false, hue, 0},
      {"strength 0", deblur, 1207, "0", false, strength, 0},
      {"strength 200", deblur, 1207, "200", true, strength, 200},
      {"strength 201", deblur, 1207, "201", false, strength, 0},
      {"zoom 0", print, 1051, "0", false, zoom, 0},
      {"zoom 2.5", print, 1051, "2.5", true, zoom, 2.5},
      {"zoom -inf", print, 1051, "-inf", false, zoom, 0},
      {"displacement -5", print, 1052, "-5", true, shiftX, -5},
      {"displacement beyond int", print, 1052, "3000000000", false, shiftX, 0},
      {"x1 0.5", lut, 1397, "0.5", true, x1, 0.5},
      {"x1 nan", lut, 1397, "nan", false, x1, 0},
      {"x1 1.5", lut, 1397, "1.5", false, x1, 0},
      {"y2 -0.5", lut, 1400, "-0.5", false, y2, 0},
      {"16 tiles a row", pano, 1436, "16", true, columns, 16},
      {"17 tiles a row", pano, 1436, "17", false, columns, 0},
      {"stepping 19 %", pano, 1441, "19", false, step, 0},
      {"stepping 90 %", pano, 1441, "90", true, step, 90},
      {"overlap 31", pano, 1443, "31", false, overlap, 0},
      {"overlap 1600", pano, 1443, "1600", true, overlap, 1600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editing e;
    // Read before opening, so a refused case can show that the group was left untouched.
    const double before = c.read(e);
    auto d = OpenScripted(c.make(e));
    const bool accepted = TypeAndOk(*d, c.id, QString::fromUtf8(c.text));
    EXPECT_EQ(accepted, c.accepted);
    if (c.accepted) {
      EXPECT_DOUBLE_EQ(c.read(e), c.stored);
      // An accepted OK must have gone through no Refuse at all.
      EXPECT_TRUE(d->LastMessage().isEmpty());
    } else {
      EXPECT_EQ(c.read(e), before);
      EXPECT_TRUE(d->isVisible());
      EXPECT_FALSE(d->LastMessage().isEmpty());
    }
  }
}

// The panorama options' check box shows and stores the blend.
TEST(OptionDialogs, PanoramaBlendFollowsItsCheckBox) {
  Editing e;
  // Starts at 1 to show that OnInitDialog checks the box from the group. Unchecking it and
  // pressing OK must then store 0.
  e.groups.pano.blend = 1;
  auto d = OpenScripted(std::make_unique<COptionPano>(e.groups.pano, nullptr));
  auto* blend = qobject_cast<QCheckBox*>(d->Control(COptionPano::kBlendId));
  ASSERT_TRUE(blend);
  EXPECT_TRUE(blend->isChecked());
  blend->setChecked(false);
  d->OnOK();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(e.groups.pano.blend, 0);
}

// Three fields are edited and the last one, 17 undo steps, is out of range. The first two are
// valid but must stay at their defaults, 9 and 64. The message must name the range 1..16, and
// focus must land on the refused edit. Once it is corrected to 3, all three are stored together.
TEST(OptionDialogs, OneRefusedFieldStoresNoneOfTheOthers) {
  Editing e;
  auto d = OpenScripted(std::make_unique<CDlgSettings>(e.groups.system, nullptr));
  d->Edit(1048)->setText("20");
  d->Edit(1050)->setText("128");
  d->Edit(1045)->setText("17");
  d->OnOK();
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(e.groups.system.m_nFieldCount, 9);
  EXPECT_EQ(e.groups.system.m_nPreallocatedMB, 64);
  EXPECT_EQ(d->LastMessage().toStdString(), "Please enter an integer between 1 and 16.");
  EXPECT_EQ(d->focusWidget(), d->Edit(1045));
  d->Edit(1045)->setText("3");
  d->OnOK();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(e.groups.system.m_nFieldCount, 20);
  EXPECT_EQ(e.groups.system.m_nPreallocatedMB, 128);
  EXPECT_EQ(e.groups.system.m_nUndoSteps, 3);
}

TEST(OptionDialogs, CancelKeepsTheGroupAsItWas) {
  Editing e;
  auto d = OpenScripted(std::make_unique<CDlgUnsharp>(e.groups.unsharp, nullptr));
  d->Edit(1074)->setText("1.5");
  // Cancel after typing must leave latitude at its default of 0.5.
  d->OnCancel();
  EXPECT_EQ(d->result(), QDialog::Rejected);
  EXPECT_FLOAT_EQ(e.groups.unsharp.latitude, 0.5f);
}

TEST(OptionDialogs, WindowSizeChecksBothSides) {
  struct Case {
    const char* width;
    const char* height;
    bool accepted;
  };
  // Each side is tested at its limit: 64 and 3000 pass, 63 and 3001 fail. 640.5 fails because it
  // is not an integer. Any failure must keep both 320 and 240.
  for (const Case& c : {Case{"64", "3000", true}, Case{"63", "100", false}, Case{"100", "3001", false},
                        Case{"640.5", "480", false}}) {
    SCOPED_TRACE(std::string(c.width) + " x " + c.height);
    CDlgWindowSize d(nullptr);
    d.m_showMessage = nullptr;
    d.m_nWidth = 320;
    d.m_nHeight = 240;
    d.OnInitDialog();
    // Confirms that OnInitDialog filled the edit from m_nWidth before any typing.
    EXPECT_EQ(d.Edit(1104)->text(), "320");
    d.Edit(1104)->setText(c.width);
    d.Edit(1105)->setText(c.height);
    d.OnOK();
    EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(d.m_nWidth, QString(c.width).toInt());
      EXPECT_EQ(d.m_nHeight, QString(c.height).toInt());
    } else {
      EXPECT_EQ(d.m_nWidth, 320);
      EXPECT_EQ(d.m_nHeight, 240);
    }
  }
}

TEST(OptionDialogs, ChoiceDialogsStoreTheCheckedButtonOnlyOnOk) {
  SettingsGroups g;
  g.jpeg.m_nQuality = 1;
  CDlgJPEG jpeg(g.jpeg, nullptr);
  jpeg.OnInitDialog();
  // A quality of 1 checks the second button, which is tagged 1047.
  EXPECT_TRUE(static_cast<QRadioButton*>(jpeg.Control(1047))->isChecked());
  static_cast<QRadioButton*>(jpeg.Control(1203))->setChecked(true);
  // Cancel after changing the checked button must not touch the quality. OnInitDialog then checks
  // the button from the group again before the second attempt.
  jpeg.OnCancel();
  EXPECT_EQ(g.jpeg.m_nQuality, 1);
  jpeg.OnInitDialog();
  static_cast<QRadioButton*>(jpeg.Control(1203))->setChecked(true);
  jpeg.OnOK();
  EXPECT_EQ(g.jpeg.m_nQuality, 3);  // "Average"

  CDlgOptionPrint print(g.print, nullptr);
  print.OnInitDialog();
  // 1046 tags the first alignment button, so it stores alignment 0. Combo index 1 stores unit 1.
  static_cast<QRadioButton*>(print.Control(1046))->setChecked(true);
  static_cast<QComboBox*>(print.Control(1411))->setCurrentIndex(1);
  print.Edit(1052)->setText("3");
  print.OnOK();
  EXPECT_EQ(g.print.m_nAlignment, 0);
  EXPECT_EQ(g.print.m_nDisplacementUnit, 1);
  EXPECT_EQ(g.print.m_nDisplacementX, 3);
}

TEST(OptionDialogs, DeblurSliderFillsTheEditAndOkStoresIt) {
  SettingsGroups g;
  CDlgDeblur d(g.deblur, nullptr);
  d.OnInitDialog();
  // The slider opens at the default 80 within 1..200. Moving it to 130 only rewrites the edit; the
  // strength changes on OK.
  EXPECT_EQ(d.Slider()->value(), 80);
  EXPECT_EQ(d.Slider()->minimum(), 1);
  EXPECT_EQ(d.Slider()->maximum(), 200);
  d.Slider()->setValue(130);
  EXPECT_EQ(d.Edit(1207)->text(), "130");
  EXPECT_EQ(g.deblur.strength, 80);
  d.OnOK();
  EXPECT_EQ(g.deblur.strength, 130);
}

// ---- the camera's tone curve ----------------------------------------------------------

class LutTest : public testing::FakeCameraTest {};

TEST_F(LutTest, PointsNeedTheUnitRangeAndADistanceAboveATenth) {
  struct Case {
    float x1, y1, x2, y2;
    bool accepted;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The cases run as follows. 0.5 to 0.55 fails the distance rule. 0 to 0.1 also fails, because a
  // distance of exactly a tenth is not above it. 0.9 to 0.5 has a negative distance. -0.1 and 1.1
  // fall outside [0, 1]. NaN fails. 0.2 to 0.8 with a falling y passes.
  const Case cases[] = {
      {0.5f, 0.0f, 0.55f, 1.0f, false}, {0.0f, 0.0f, 0.1f, 1.0f, false}, {0.0f, 0.0f, 0.2f, 1.0f, true},
      {0.9f, 0.0f, 0.5f, 1.0f, false},  {-0.1f, 0.0f, 0.5f, 1.0f, false}, {0.0f, 0.0f, 0.5f, 1.1f, false},
      {0.0f, nan, 0.5f, 1.0f, false},   {0.2f, 0.3f, 0.8f, 0.6f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
    LutSettings s;
    CDlgLUT lut(s, nullptr);
    EXPECT_EQ(lut.SetPoints(c.x1, c.y1, c.x2, c.y2), c.accepted);
    // A refused set must leave the settings as they were, so x2 keeps its default of 1.
    EXPECT_FLOAT_EQ(s.m_fX2, c.accepted ? c.x2 : 1.0f);
  }
}

TEST_F(LutTest, DialogRefusesPointsTooClose) {
  LutSettings s;
  CDlgLUT lut(s, nullptr);
  lut.m_showMessage = nullptr;
  lut.OnInitDialog();
  // Both values pass their own field ranges, so the refusal can come only from ValidateValues.
  // Both points must keep their defaults.
  lut.Edit(1397)->setText("0.5");
  lut.Edit(1399)->setText("0.55");
  lut.OnOK();
  EXPECT_NE(lut.result(), QDialog::Accepted);
  EXPECT_EQ(lut.LastMessage().toStdString(), "x2-x1>0.1");
  EXPECT_FLOAT_EQ(s.m_fX1, 0.0f);
  EXPECT_FLOAT_EQ(s.m_fX2, 1.0f);
}

TEST_F(LutTest, AppliedOnlyWhenTheCameraTookTheCurve) {
  using testing::Family;
  LutSettings s;
  CDlgLUT lut(s, nullptr);
  // With no camera, Apply returns false and the curve stays not applied.
  EXPECT_FALSE(lut.Apply(true));  // no camera: nothing changes
  EXPECT_FALSE(lut.IsApplied());
  auto camera = testing::OpenFake(Family::Welk);
  ASSERT_TRUE(camera);
  ASSERT_TRUE(lut.SetPoints(0.25f, 0.0f, 0.75f, 1.0f));
  lut.AttachCamera(camera.get());
  EXPECT_TRUE(testing::Fake(Family::Welk).Calls().empty());  // not applied: nothing sent
  EXPECT_TRUE(lut.Apply(true));
  EXPECT_TRUE(lut.IsApplied());
  EXPECT_EQ(testing::Fake(Family::Welk).Calls(), std::vector<std::string>{"LUT(0.25,0,0.75,1)"});

  // A camera that refuses: the curve is not shown as applied.
  testing::Fake(Family::Welk).ClearCalls();
  // Turns the curve off first, so that after the unplugged camera's refusal it must still show as
  // not applied.
  lut.Apply(false);
  EXPECT_FALSE(lut.IsApplied());
  testing::Fake(Family::Welk).unplugged = true;
  EXPECT_FALSE(lut.Apply(true));
  EXPECT_FALSE(lut.IsApplied());
  testing::Fake(Family::Welk).unplugged = false;

  // An applied curve goes to a newly attached camera at once; Reset sends the identity.
  ASSERT_TRUE(lut.Apply(true));
  // Detaching and reattaching while the curve is applied makes AttachCamera push the curve at
  // once.
  lut.AttachCamera(nullptr);
  testing::Fake(Family::Welk).ClearCalls();
  lut.AttachCamera(camera.get());
  EXPECT_EQ(testing::Fake(Family::Welk).Calls(), std::vector<std::string>{"LUT(0.25,0,0.75,1)"});
  testing::Fake(Family::Welk).ClearCalls();
  // Because the curve was applied, Reset sends the identity (0, 0) to (1, 1) and puts the points
  // back.
  lut.Reset();
  EXPECT_EQ(testing::Fake(Family::Welk).Calls(), std::vector<std::string>{"LUT(0,0,1,1)"});
  EXPECT_FLOAT_EQ(s.m_fX1, 0.0f);
  EXPECT_FLOAT_EQ(s.m_fX2, 1.0f);
}

// Reset must restore the settings even when there is no camera to send to.
TEST_F(LutTest, ResetWithoutACameraStillResetsThePoints) {
  LutSettings s;
  CDlgLUT lut(s, nullptr);
  ASSERT_TRUE(lut.SetPoints(0.2f, 0.1f, 0.6f, 0.9f));
  lut.Reset();
  EXPECT_FLOAT_EQ(s.m_fX1, 0.0f);
  EXPECT_FLOAT_EQ(s.m_fY1, 0.0f);
  EXPECT_FLOAT_EQ(s.m_fX2, 1.0f);
  EXPECT_FLOAT_EQ(s.m_fY2, 1.0f);
}

// ---- the screen's gamma ---------------------------------------------------------------

struct FakeRamp : IScreenRamp {
  // Records every percent in order, so the test can check the sequence of ramp changes. It always
  // reports success.
  bool Apply(int percent) override {
    applied.push_back(percent);
    return true;
  }
  std::vector<int> applied;
};

TEST(ScreenGammaDialog, SlidingSetsTheRampAndCancelRestoresTheOpeningValue) {
  FakeRamp ramp;
  CDlgGammaScreen d(&ramp, nullptr);
  // 0 and 401 lie outside 1..400 and are refused. 200 becomes the opening value.
  EXPECT_FALSE(d.SetGamma(0));
  EXPECT_FALSE(d.SetGamma(401));
  ASSERT_TRUE(d.SetGamma(200));
  d.OnInitDialog();
  EXPECT_EQ(d.Slider()->minimum(), 1);
  EXPECT_EQ(d.Slider()->maximum(), 400);
  EXPECT_EQ(d.Slider()->value(), 200);
  // Opening applies nothing to the ramp; only slider moves do.
  EXPECT_TRUE(ramp.applied.empty());
  d.Slider()->setValue(250);
  d.Slider()->setValue(260);
  EXPECT_EQ(d.Edit(1079)->text(), "260");
  d.OnCancel();
  // Each move applies at once, and Cancel applies the opening 200 last.
  EXPECT_EQ(ramp.applied, (std::vector<int>{250, 260, 200}));
  EXPECT_EQ(d.GetGamma(), 200);

  // Closing the window is a Cancel too; OK keeps the last value.
  ramp.applied.clear();
  d.OnInitDialog();
  d.show();
  d.Slider()->setValue(120);
  // close on a shown dialog goes through reject, which the frame routes to OnCancel, so 200 is
  // applied again.
  d.close();
  EXPECT_EQ(ramp.applied, (std::vector<int>{120, 200}));
  d.OnInitDialog();
  d.Slider()->setValue(90);
  // OK keeps the last slider value as the gamma and restores nothing.
  d.OnOK();
  EXPECT_EQ(d.GetGamma(), 90);
  EXPECT_EQ(ramp.applied.back(), 90);
}

}  // namespace
}  // namespace tesk
