// The camera panels over the scripted driver: the slider scales at work, a dragged thumb
// that changes nothing until it is released, Tarn's missing green gain, typed text that is
// no number, presets, the time lapse on a timer the test ticks, and the overlay dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <cstdlib>
#include <memory>
#include <vector>

#include "camera/bitmap_overlay.h"
#include "camera/capture_control.h"
#include "camera/ez_usb_camera.h"
#include "camera/tests/support/camera_test_support.h"
#include "camera/ui/camera_panels.h"
#include "camera/ui/camera_panels_host.h"
#include "camera/ui/dlg_bitmap_overlay.h"
#include "camera/ui/dlg_capture.h"
#include "camera/ui/dlg_control_acquisition.h"
#include "camera/ui/dlg_control_camera.h"
#include "camera/ui/dlg_control_timer.h"
#include "imaging/fieldgroup/field_group_target.h"
#include "imaging/planar_image.h"
#include "platform/testing/temp_dir.h"

namespace tesk::testing {
namespace {

// Counts the images the panels append; the quiet variant counts into the same total.
class CountingFieldGroup : public IFieldGroup {
 public:
  bool AppendImage(const CPlanarImage&) override {
    ++count;
    return true;
  }
  bool AppendImageQuietly(const CPlanarImage& image, std::string*) override {
    return AppendImage(image);
  }
  int ImageCount() const override { return count; }
  int count = 0;
};

class QuietCaptureHost : public ICaptureHost {
 public:
  std::string VerifyFileName(const std::string&) override { return {}; }
  void OpenCapturedImage(std::unique_ptr<CPlanarImage>, const std::string&) override {}
  // Failures are kept so that a test can inspect them instead of having a dialog appear.
  void ReportCaptureFailure(const std::string& message) override { failures.push_back(message); }
  std::vector<std::string> failures;
};

class TestHost : public ICameraPanelsHost {
 public:
  QString Text(uint32_t id) override {
    // The messages that take a reason show where it goes.
    const bool withReason =
        id == CDlgCapture::kPresetsNotSavedText || id == CDlgCapture::kPresetsNotExportedText;
    // Every text is "text <id>", so a message can be checked by its id; the two preset failure
    // texts get a " %1" for the reason to fill.
    return QStringLiteral("text %1").arg(id) + (withReason ? QStringLiteral(" %1") : QString());
  }
  PresetCalibration Calibration() override { return calibration; }
  void SetCalibration(const PresetCalibration& c) override { calibration = c; }
  IFieldGroup* FieldGroup() override { return &fieldGroup; }
  ICaptureHost& CaptureHost() override { return captureHost; }
  void VideoOn() override {}
  void VideoOff() override {}
  void BeginExposureArea() override { ++exposureAreas; }
  void BeginWhiteBalanceArea() override {}
  void PreviewRegionChanged() override { ++regionChanges; }
  bool RestartPreview(int) override { return false; }
  // The preset name comes from the test, and every confirmation is answered yes.
  std::optional<std::string> AskPresetName() override { return presetName; }
  bool Confirm(const QString&) override { return true; }
  void Message(const QString& text) override { messages.push_back(text); }
  void Notice(const QString& text) override { notices.push_back(text); }
  std::string ChooseSaveFile(const QString&, const QString&, const std::string&) override { return saveFile; }
  std::string ChooseOpenFile(const QString&) override { return {}; }

  PresetCalibration calibration;
  CountingFieldGroup fieldGroup;
  QuietCaptureHost captureHost;
  std::optional<std::string> presetName;
  std::string saveFile;
  std::vector<QString> messages;
  std::vector<QString> notices;
  int exposureAreas = 0;
  int regionChanges = 0;
};

class ManualTimer : public ITimeLapseTimer {
 public:
  // Records the period and that it runs but never fires; a test ticks the series by calling OnTick
  // itself.
  bool Start(int periodMs) override {
    period = periodMs;
    running = true;
    return true;
  }
  void Stop() override { running = false; }
  int period = 0;
  bool running = false;
};

class Panels : public FakeCameraTest {
 protected:
  void SetUp() override {
    FakeCameraTest::SetUp();
    // The panels get the settings folder, a buffer path ending in a slash, a parent widget and the
    // manual timer, so no real timer runs.
    panels = std::make_unique<CCameraPanels>(host, dir.path() / "Settings", (dir.path() / "Buffer/").string(),
                                             &parent, &timer);
    std::filesystem::create_directories(dir.path() / "Settings");
  }
  void TearDown() override {
    // The panels are unbound before the camera is destroyed, so they never point at a closed
    // camera.
    panels->ResetForCamera(nullptr);
    camera.reset();
    FakeCameraTest::TearDown();
  }
  void Bind(Family family) {
    // The panels let go of the old camera before it is reset and the next one opened.
    panels->ResetForCamera(nullptr);
    camera.reset();  // one camera a driver library
    camera = OpenFake(family);
    ASSERT_TRUE(camera);
    panels->ResetForCamera(camera.get());
  }

  TempDir dir;
  TestHost host;
  ManualTimer timer;
  QWidget parent;
  std::unique_ptr<CCameraPanels> panels;
  std::unique_ptr<CEzUsbCamera> camera;
};

TEST_F(Panels, CameraControlSliderAndTypedCases) {
  Bind(Family::Welk);
  CDlgControlCamera& c = panels->Camera();
  ParamRow& exposure = c.Row(CDlgControlCamera::kExposure);
  ParamRow& gain = c.Row(CDlgControlCamera::kGain);
  ParamRow& gamma = c.Row(CDlgControlCamera::kGamma);
  // The exposure slider runs from 10 to 100000; 3700 stands for 37 ms, i.e. 100 positions a
  // millisecond.
  EXPECT_EQ(exposure.slider->minimum(), 10);
  EXPECT_EQ(exposure.slider->maximum(), 100000);
  // At 50 Hz the camera takes whole half periods: 37 ms becomes 40, and the slider follows.
  camera->SetMainsFrequency(50);
  // setValue emits valueChanged even without tracking, so the camera gets 37 ms, keeps 40, and the
  // slider is set back to 4000.
  exposure.slider->setValue(3700);
  float value = 0.0f;
  ASSERT_TRUE(camera->GetExposure(&value));
  EXPECT_FLOAT_EQ(value, 40.0f);
  EXPECT_EQ(exposure.slider->value(), 4000);
  EXPECT_EQ(exposure.value->text(), "40.00");

  // Calling editingFinished directly commits the text as Enter would: gamma 2.0 puts the slider at
  // 150, and position 50 gives gamma 0.5.
  gamma.value->setText(QStringLiteral("2.0"));
  gamma.value->editingFinished();
  EXPECT_EQ(gamma.slider->value(), 150);
  gamma.slider->setValue(50);
  ASSERT_TRUE(camera->GetGamma(&value));
  EXPECT_FLOAT_EQ(value, 0.5f);

  // Gain 1.5 lands at position 24; 99 is clamped to the maximum 8 and the edit shows "8.00".
  gain.value->setText(QStringLiteral("1.5"));
  gain.value->editingFinished();
  EXPECT_EQ(gain.slider->value(), 24);
  // Typed beyond the maximum: clamped and shown so.
  gain.value->setText(QStringLiteral("99"));
  gain.value->editingFinished();
  EXPECT_EQ(gain.value->text(), "8.00");
  ASSERT_TRUE(camera->GetGain(&value));
  EXPECT_FLOAT_EQ(value, 8.0f);
}

TEST_F(Panels, TheExposureShownAtEitherEndOfItsRangeIsThatEnd) {
  // Ends between hundredths, as a camera's row timing gives them.
  const float lo = 0.127f, hi = 28.937f;
  for (const Family family : {Family::Welk, Family::Tarn, Family::Quor}) {
    SCOPED_TRACE(int(family));
    // The fake reports the range lo to hi, ends that fall between hundredths.
    Fake(family).ranges[kExposure] = {10.0f, lo, hi};
    Bind(family);
    CDlgControlCamera& c = panels->Camera();
    ParamRow& exposure = c.Row(CDlgControlCamera::kExposure);
    // Both ends are rounded to two decimals: 0.127 shows as "0.13" and 28.937 as "28.94".
    EXPECT_EQ(exposure.min->text(), "0.13");
    EXPECT_EQ(exposure.max->text(), "28.94");
    // The camera's exposure at either end (as an automatic exposure reports it) shows as
    // that end.
    for (const float at : {lo, hi}) {
      c.ShowExposure(at);
      // The value shown for an exposure at either end has to equal that end's edit text exactly.
      EXPECT_EQ(exposure.value->text(), (at == lo ? exposure.min : exposure.max)->text());
    }
  }
}

TEST_F(Panels, DraggingTheThumbChangesNothingUntilReleased) {
  Bind(Family::Welk);
  struct Case {
    const char* what;
    QSlider* slider;
    int to;
    std::function<float()> read;
  };
  CDlgControlCamera& c = panels->Camera();
  CDlgControlEx& x = panels->Extended();
  // Turns a getter taking value, min and max pointers into a reader of the value alone, with null
  // for min and max.
  auto get = [this](int (CEzUsbCamera::*getter)(float*, float*, float*) const) {
    return [this, getter] {
      float v = 0.0f;
      (camera.get()->*getter)(&v, nullptr, nullptr);
      return v;
    };
  };
  const Case cases[] = {
      {"exposure", c.Row(CDlgControlCamera::kExposure).slider, 2500,
       [this] {
         float v = 0.0f;
         camera->GetExposure(&v);
         return v;
       }},
      {"gain", c.Row(CDlgControlCamera::kGain).slider, 40, get(&CEzUsbCamera::GetGain)},
      {"red", x.Row(CDlgControlEx::kRed).slider, 20, get(&CEzUsbCamera::GetRedGain)},
      {"saturation", x.Row(CDlgControlEx::kSaturation).slider, 150, get(&CEzUsbCamera::GetSaturation)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const float before = k.read();
    // While the slider is down and tracking is off, setSliderPosition moves the thumb without
    // changing the value; setSliderDown(false) then emits it.
    k.slider->setSliderDown(true);
    // Two steps, half way and then the end, check that no position in between reaches the camera.
    for (int p : {k.to / 2, k.to}) k.slider->setSliderPosition(p);
    EXPECT_EQ(k.read(), before);
    k.slider->setSliderDown(false);
    // After release each parameter has to differ from before, so each target position has to give
    // a different value.
    EXPECT_NE(k.read(), before);
  }
}

TEST_F(Panels, ColourGainScalesByFamilyAndTarnHasNoGreen) {
  struct Case {
    Family family;
    const char* typed;
    int position;
  };
  // Tarn's red gain: 1.0 sits at 128, 0.5 at 63 and 2.0 at 192; on Welk 2.75 sits at 22.
  const Case cases[] = {{Family::Tarn, "1.0", 128}, {Family::Tarn, "0.5", 63}, {Family::Tarn, "2.0", 192},
                        {Family::Welk, "2.75", 22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Bind(c.family);
    ParamRow& red = panels->Extended().Row(CDlgControlEx::kRed);
    // textEdited is emitted directly as if typed, so an in-range value applies at once without a
    // commit.
    red.value->textEdited(QString::fromLatin1(c.typed));
    EXPECT_EQ(red.slider->value(), c.position);
    float v = 0.0f;
    camera->GetRedGain(&v);
    EXPECT_FLOAT_EQ(v, std::stof(c.typed));
    ParamRow& green = panels->Extended().Row(CDlgControlEx::kGreen);
    const bool tarn = c.family == Family::Tarn;
    // Tarn has no green gain, so its slider and value edit are disabled; the other families keep
    // them enabled.
    EXPECT_EQ(green.slider->isEnabled(), !tarn);
    EXPECT_EQ(green.value->isEnabled(), !tarn);
  }
}

// Keystrokes as the keyboard sends them to the edit.
void Key(QLineEdit* edit, int key, const QString& text = QString()) {
  // Press and release are both sent so the edit sees a whole keystroke, as from a keyboard.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(edit, &press);
  QApplication::sendEvent(edit, &release);
}

void Type(QLineEdit* edit, const QString& text) {
  // Digits map to Key_0 plus their value and the point to Key_Period; each event carries its
  // character as text.
  for (const QChar c : text) Key(edit, c == u'.' ? Qt::Key_Period : Qt::Key_0 + c.digitValue(), QString(c));
}

TEST_F(Panels, ColourGainIsClampedWhenTheEditIsCommittedNotWhileTyping) {
  Bind(Family::Tarn);
  QLineEdit* red = panels->Extended().Row(CDlgControlEx::kRed).value;
  float v = 0.0f, lo = 0.0f, hi = 0.0f;
  ASSERT_TRUE(camera->GetRedGain(&v, &lo, &hi));
  // A minimum above 0 means the "0" typed on the way to "0.5" is out of range and must not reach
  // the camera.
  ASSERT_GT(lo, 0.0f);  // "0" on the way to "0.5" is below the range
  const auto gain = [&] {
    camera->GetRedGain(&v);
    return v;
  };
  red->setText(QStringLiteral("0.34"));
  red->editingFinished();
  ASSERT_NEAR(gain(), 0.34f, 1e-6);
  // Select all and type a new number: every keystroke lands in what was typed.
  red->setFocus();
  red->selectAll();
  // Typing over the selection gives "0", "0.", then "0.5"; only the last is a number in range, so
  // the gain becomes 0.5 while the edit keeps the text as typed.
  Type(red, QStringLiteral("0.5"));
  EXPECT_EQ(red->text(), "0.5");
  EXPECT_FLOAT_EQ(gain(), 0.5f);  // a value within the range counts at once
  // With the variable set, the panel is grabbed and saved as a picture; without it the test just
  // goes on.
  if (const char* shots = std::getenv("TESK_SHOT_DIR")) {
    panels->Extended().resize(360, 200);
    panels->Extended().grab().save(QString::fromUtf8(shots) + "/tarn_colour_gain_typed.png");
  }
  Key(red, Qt::Key_Return);
  // Return commits and the edit is rewritten with two decimals.
  EXPECT_EQ(red->text(), "0.50");
  // Beyond the range: left as typed until committed, then clamped and shown so.
  red->selectAll();
  // "9" is beyond the range: the edit keeps it, the gain stays 0.5, and only Enter clamps it to
  // hi.
  Type(red, QStringLiteral("9"));
  EXPECT_EQ(red->text(), "9");
  EXPECT_FLOAT_EQ(gain(), 0.5f);
  Key(red, Qt::Key_Enter);
  EXPECT_FLOAT_EQ(gain(), hi);
  EXPECT_EQ(red->text(), QString::number(hi, 'f', 2));
  // Focus out commits too; below the range gives the minimum.
  red->selectAll();
  Type(red, QStringLiteral("0"));
  EXPECT_EQ(red->text(), "0");
  EXPECT_FLOAT_EQ(gain(), hi);
  // A focus-out event commits like Enter: "0" is below the range and gives lo.
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(red, &out);
  EXPECT_FLOAT_EQ(gain(), lo);
  EXPECT_EQ(red->text(), QString::number(lo, 'f', 2));
}

TEST_F(Panels, TypedTextThatIsNoNumberChangesNothing) {
  Bind(Family::Welk);
  float before = 0.0f, after = 0.0f;
  ParamRow& red = panels->Extended().Row(CDlgControlEx::kRed);
  camera->GetRedGain(&before);
  // None of these reaches the camera while typed: special values, an overflowing exponent,
  // hexadecimal and an empty text.
  for (const char* text : {"nan", "inf", "-inf", "1e999", "0x2", ""}) {
    SCOPED_TRACE(text);
    red.value->textEdited(QString::fromLatin1(text));
    camera->GetRedGain(&after);
    EXPECT_EQ(after, before);
  }
  ParamRow& exposure = panels->Camera().Row(CDlgControlCamera::kExposure);
  camera->GetExposure(&before);
  exposure.value->setText(QStringLiteral("nan"));
  exposure.value->editingFinished();
  camera->GetExposure(&after);
  EXPECT_EQ(after, before);
  // A failed exposure commit rewrites the edit with the camera's own value.
  EXPECT_EQ(exposure.value->text(), QString::number(before, 'f', 2));  // shows the camera's again

  CDlgControlAcquisition& options = panels->Acquisition();
  options.ExtendedExposure()->setText(QStringLiteral("nan"));
  // A non-number extended exposure counts as 0 when capturing.
  options.Capture();
  EXPECT_EQ(options.Control().Options().extendedExposure, 0.0f);
}

TEST_F(Panels, RotationStaysDisabledAndFlipsReachTheCamera) {
  for (Family family : {Family::Welk, Family::Tarn, Family::Quor}) {
    Bind(family);
    // The four rotation buttons stay disabled for every family.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(panels->Geometry().Rotation(i)->isEnabled());
    panels->Geometry().Horizontal()->click();
    // A horizontal flip sets the X mirror alone and reports one preview region change, three
    // across the three families.
    EXPECT_EQ(camera->GetMirrorX(), 1);
    EXPECT_EQ(camera->GetMirrorY(), 0);
  }
  EXPECT_EQ(host.regionChanges, 3);
  panels->ResetForCamera(nullptr);
  // Without a camera the panels disable themselves.
  EXPECT_FALSE(panels->Geometry().isEnabled());
  EXPECT_FALSE(panels->Camera().isEnabled());
  EXPECT_FALSE(panels->Capture().isEnabled());
}

TEST_F(Panels, ChoosingAPresetAppliesItsCalibrationAndAChangeOffersUpdate) {
  Bind(Family::Welk);
  CDlgCapture& capture = panels->Capture();
  host.calibration.pixelSizeX = host.calibration.pixelSizeY = 0.25;
  host.presetName = "Objective 40x";
  // Adding a preset selects it, and Update stays off until something changes.
  capture.OnAddPreset();
  ASSERT_EQ(capture.PresetCombo()->count(), 1);
  EXPECT_EQ(capture.PresetCombo()->currentIndex(), 0);
  EXPECT_FALSE(capture.UpdateButton()->isEnabled());
  // Another calibration now; choosing the preset brings its own back.
  host.calibration = PresetCalibration{};
  // Selecting the preset gives its pixel size of 0.25 back to the host.
  capture.OnSelectPreset(0);
  EXPECT_EQ(host.calibration.pixelSizeX, 0.25);
  // A gain change reaches the Capture panel through its notify function and enables Update.
  panels->Camera().Row(CDlgControlCamera::kGain).slider->setValue(48);
  EXPECT_TRUE(capture.UpdateButton()->isEnabled());
  // Removing the last preset shown does nothing.
  capture.OnRemovePreset();
  EXPECT_EQ(capture.PresetCombo()->count(), 1);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(Panels, PresetFilesThatCannotBeWrittenAreSaidInTheLanguage) {
  Bind(Family::Welk);
  CDlgCapture& capture = panels->Capture();
  host.presetName = "Objective 10x";
  capture.OnAddPreset();
  ASSERT_TRUE(host.messages.empty());
  // Export into a folder that is not there.
  host.saveFile = (dir.path() / "missing" / "x.Presets").string();
  capture.ExportPresets();
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_TRUE(host.messages[0].startsWith("text 37624 ")) << host.messages[0].toStdString();
  EXPECT_GT(host.messages[0].size(), QStringLiteral("text 37624 ").size());  // with the reason
  // A folder where the presets file goes: the next preset cannot be saved.
  const std::filesystem::path file = dir.path() / "Settings" / "Defined.Preset";
  std::filesystem::remove(file);
  // A folder in place of the presets file makes the next save fail with text 37623.
  std::filesystem::create_directories(file / "taken");
  host.presetName = "Objective 40x";
  capture.OnAddPreset();
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_TRUE(host.messages[1].startsWith("text 37623 ")) << host.messages[1].toStdString();
}

TEST_F(Panels, TimeLapseCapturesIntoTheFieldGroupOnEachTick) {
  Bind(Family::Welk);
  // The time lapse captures into the field group, whose counter shows each shot.
  panels->Acquisition().Target()->button(kCaptureToFieldGroup)->click();
  CDlgControlTimer& t = panels->TimeLapse();
  t.Duration()->setText(QStringLiteral("2"));
  t.Interval()->setText(QStringLiteral("0.5"));
  t.OnStart();
  // An interval of 0.5 s starts the timer at 500 ms; a 2 s duration gives five shots, as the "1/5"
  // status after the first tick shows.
  EXPECT_EQ(timer.period, 500);
  EXPECT_FALSE(t.StartButton()->isEnabled());
  t.OnTick();
  EXPECT_EQ(t.Status()->text().toStdString(), "1/5 text 371332s text 37134");
  // The loop stops as soon as the series stops the timer, with at most five more ticks.
  for (int i = 0; i < 5 && timer.running; ++i) t.OnTick();
  EXPECT_EQ(host.fieldGroup.count, 5);
  EXPECT_FALSE(timer.running);
  EXPECT_TRUE(t.StartButton()->isEnabled());
  // After the last shot the series stops the timer, Start is enabled again and the status is
  // empty.
  EXPECT_EQ(t.Status()->text(), "");
  // An interval typed as text that is no number starts nothing, and the panel says why.
  ASSERT_TRUE(host.messages.empty());
  t.Interval()->setText(QStringLiteral("nan"));
  t.OnStart();
  EXPECT_FALSE(timer.running);
  // The refused start rewrites the edits with the series' values, so the interval shows 0.5 again,
  // and text 37540 is shown once.
  EXPECT_EQ(t.Interval()->text(), "0.5");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].toStdString(), "text 37540");
}

TEST_F(Panels, OverlayDialogChoosesAFileAndARefusedOneClearsTheSwitches) {
  Bind(Family::Welk);
  CBitmapOverlay overlay;
  std::string chosen;
  CDlgBitmapOverlay dialog(overlay, [&] { return chosen; });
  // Without a camera the switches and the file button do nothing.
  dialog.Crosshairs()->click();
  EXPECT_EQ(overlay.values.showCrosshairs, 0);
  EXPECT_FALSE(dialog.Crosshairs()->isChecked());
  overlay.AttachCamera(camera.get());
  dialog.Crosshairs()->click();
  dialog.Position()->button(4)->click();
  EXPECT_EQ(overlay.values.showCrosshairs, 1);
  EXPECT_EQ(overlay.values.position, 4);
  QImage picture(100, 60, QImage::Format_RGB888);
  picture.fill(Qt::red);
  chosen = (dir.path() / "logo.bmp").string();
  ASSERT_TRUE(picture.save(QString::fromStdString(chosen), "BMP"));
  // A 100 by 60 picture loads: the path is shown and the overlay has its bitmaps.
  dialog.FileButton()->click();
  EXPECT_EQ(dialog.Path()->text().toStdString(), chosen);
  ASSERT_TRUE(overlay.Bitmap(0));
  EXPECT_EQ(overlay.Bitmap(1)->width, 52);
  picture = QImage(31, 100, QImage::Format_RGB888);
  picture.fill(Qt::red);
  chosen = (dir.path() / "narrow.bmp").string();
  ASSERT_TRUE(picture.save(QString::fromStdString(chosen), "BMP"));
  // A 31 by 100 picture is refused: the path is cleared, the switches reset to off and position 0,
  // and nothing is loaded.
  dialog.FileButton()->click();
  EXPECT_EQ(dialog.Path()->text(), "");
  EXPECT_FALSE(dialog.Crosshairs()->isChecked());
  EXPECT_TRUE(dialog.Position()->button(0)->isChecked());
  EXPECT_FALSE(overlay.Loaded());
}

}  // namespace
}  // namespace tesk::testing
