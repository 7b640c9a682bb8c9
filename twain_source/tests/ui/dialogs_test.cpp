// The camera dialog, its sub-dialogs and the preview window off screen, over a camera on a
// scripted driver: slider scales, what the controls do to the camera, each family's
// controls, closing requests and the preview's mouse handling.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/testing/temp_dir.h"
#include "twain_source/my_ds.h"
#include "twain_source/testing/ds_fake.h"
#include "twain_source/testing/enabled_source.h"
#include "twain_source/ui/camera_dlg.h"
#include "twain_source/ui/preview_wnd.h"
#include "twain_source/ui/slider_scales.h"

namespace tesk::twain::testing {
namespace {

// Each pair converts between slider positions and camera values; gamma is centred so that position
// 100 is 1.0, with 150 at 2.0 and 50 at 0.5.
TEST(DsSliderScales, PositionsAndValues) {
  EXPECT_DOUBLE_EQ(scales::GainValue(24), 1.5);
  EXPECT_EQ(scales::GainPosition(1.5), 24);
  EXPECT_DOUBLE_EQ(scales::KelvinValue(65), 6500);
  EXPECT_EQ(scales::ExposurePosition(30), 3000);
  EXPECT_EQ(scales::GammaPosition(2.0), 150);
  EXPECT_EQ(scales::GammaPosition(0.5), 50);
  EXPECT_DOUBLE_EQ(scales::GammaValue(150), 2.0);
  EXPECT_DOUBLE_EQ(scales::GammaValue(50), 0.5);
  EXPECT_EQ(scales::SaturationPosition(0.5), 100);
  EXPECT_EQ(scales::TarnGainPosition(0.5, false), 63);
  EXPECT_DOUBLE_EQ(scales::TarnGainValue(255), 2.984375);
  EXPECT_EQ(scales::TarnGainPosition(1.0, false), 128);
  // The boolean flag moves 1.0 from position 128 to 127; the Tarn white-balance sliders below show
  // 127 for 1.0 at opening and 192 for 2.0 after a reset.
  EXPECT_EQ(scales::TarnGainPosition(1.0, true), 127);
  EXPECT_EQ(scales::TarnGainPosition(2.0, false), 192);
}

// Every message the source sends to the application's entry point is recorded here in order, and
// Enable clears it for each test.
std::vector<TW_UINT16> g_announced;
// Stands in for the source manager's callback: it records the message and answers success to every
// call.
TW_UINT16 Manager(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16 msg, TW_MEMREF) {
  g_announced.push_back(msg);
  return TWRC_SUCCESS;
}

// A source enabled with a (silent) user interface in state 5, its camera open on the
// scripted driver, and the real camera dialog over them.
class DsDialogs : public ::testing::Test {
 protected:
  // The camera factory lets the test reach the camera through session.camera, while the source
  // itself owns it.
  void Enable(DsFamily family) {
    ResetFake();
    g_announced.clear();
    driver = &UseFake(family);
    FamilyConfig config;
    config.family = TraitsOf(family).name;
    config.cameraFactory = [this]() -> std::unique_ptr<DsCamera> {
      auto c = std::make_unique<CDsCamera>(*driver, values, dir.path() / "x.ls");
      session.camera = c.get();
      return c;
    };
    // The source gets a TestsOwnDialog from its factory; the dialog under test is the CCameraDlg
    // built below over the same session.
    config.dialogFactory = [](CMyDS&) { return std::make_unique<TestsOwnDialog>(); };
    ds = std::make_unique<CMyDS>(std::move(config));
    session.ds = ds.get();
    ASSERT_NO_FATAL_FAILURE(OpenAndEnable(*ds, &Manager, true));
    dialog = std::make_unique<CCameraDlg>(TraitsOf(family), session);
    // Warnings are collected into a list instead of being shown, so tests can count them.
    dialog->warn = [this](const QString& text) { warnings.push_back(text); };
    dialog->InitDialog();
    dialog->show();
  }
  // The dialog goes first because it reaches the source and its camera through session; resetting
  // null pointers again is harmless, which EachFamilyHasItsOwnControls relies on.
  void TearDown() override {
    dialog.reset();
    ds.reset();
  }
  TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return CallSource(*ds, dg, dat, msg, data);
  }
  template <typename W>
  W* Control(QWidget* parent, int id) {
    // A missing control, or one of another type, fails the expectation with its id and yields
    // null.
    auto* w = qobject_cast<W*>(FindControl(parent, id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }

  tesk::testing::TempDir dir;
  const darv::DriverTable* driver = nullptr;
  LibraryValues values;
  DialogSession session;
  std::unique_ptr<CMyDS> ds;
  std::unique_ptr<CCameraDlg> dialog;
  std::vector<QString> warnings;
};

TEST_F(DsDialogs, SlidersSetTheCamera) {
  Enable(DsFamily::Welk);
  // An exposure of 30 ms sits at slider position 3000, one hundred positions per millisecond.
  EXPECT_EQ(Control<QSlider>(dialog.get(), 1251)->value(), 3000);  // 30 ms
  EXPECT_EQ(Control<QLineEdit>(dialog.get(), 1255)->text(), "30.00");
  Control<QSlider>(dialog.get(), 1257)->setValue(24);
  EXPECT_FLOAT_EQ(Fake().ranges[kGain].value, 1.5f);
  Control<QSlider>(dialog.get(), 1328)->setValue(65);
  EXPECT_FLOAT_EQ(session.camera->GetKelvin(), 6500);
  // Position 4550 gives 45.5 ms, which the 50 Hz button then rounds up to 50 ms and position 5000.
  Control<QSlider>(dialog.get(), 1251)->setValue(4550);
  EXPECT_FLOAT_EQ(Fake().ranges[kExposure].value, 45.5f);
  // 50 Hz snaps the exposure to whole periods at once.
  Control<QAbstractButton>(dialog.get(), 1309)->click();
  EXPECT_FLOAT_EQ(Fake().ranges[kExposure].value, 50);
  EXPECT_EQ(Control<QSlider>(dialog.get(), 1251)->value(), 5000);
}

TEST_F(DsDialogs, TheSecondTimerStepsTheExposureOnlyWhileAutoExposureIsOn) {
  Enable(DsFamily::Welk);
  // Frames far below the goal: each step lengthens the exposure.
  FillFrames(20);
  Fake().ClearCalls();
  // With auto exposure off, the timer and the three frames drawn after it must set no exposure at
  // all.
  dialog->OnTimer();
  const uint64_t drawn = session.camera->FramesDrawn();
  while (session.camera->FramesDrawn() < drawn + 3) std::this_thread::yield();
  EXPECT_TRUE(Fake().ValuesSet(kExposure).empty());
  Control<QAbstractButton>(dialog.get(), 1037)->click();  // "Toggle Auto Exposure"
  EXPECT_TRUE(Control<QCheckBox>(dialog.get(), 1306)->isChecked());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The timer is driven by hand until two exposure steps have been recorded, or for at most 60
  // seconds.
  while (Fake().ValuesSet(kExposure).size() < 2 && std::chrono::steady_clock::now() < until) {
    dialog->OnTimer();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(Fake().ValuesSet(kExposure).size(), 2u);
  // The frames are far below the goal, so the second step is longer than the first.
  EXPECT_GT(Fake().ValuesSet(kExposure)[1], Fake().ValuesSet(kExposure)[0]);
}

TEST_F(DsDialogs, SetRefusesAGoalOutOfRangeAndChangesNothing) {
  Enable(DsFamily::Welk);
  Control<QLineEdit>(dialog.get(), 1334)->setText("300");
  Control<QLineEdit>(dialog.get(), 1255)->setText("12");
  // The goal of 300 is out of range, so Set warns once and applies neither the goal nor the 12 ms
  // exposure: exposure stays 30 and goal 155.
  Control<QPushButton>(dialog.get(), 1325)->click();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_FLOAT_EQ(Fake().ranges[kExposure].value, 30);
  EXPECT_EQ(session.camera->GetGoal(), 155);
  Control<QLineEdit>(dialog.get(), 1334)->setText("120");
  Control<QSpinBox>(dialog.get(), 1317)->setValue(4);
  // With a valid goal, the same Set applies exposure, goal and averaging together, and the goal
  // slider follows.
  Control<QPushButton>(dialog.get(), 1325)->click();
  EXPECT_FLOAT_EQ(Fake().ranges[kExposure].value, 12);
  EXPECT_EQ(session.camera->GetGoal(), 120);
  EXPECT_EQ(session.camera->GetAveraging(), 4);
  EXPECT_EQ(Control<QSlider>(dialog.get(), 1320)->value(), 120);
}

TEST_F(DsDialogs, EscapeAsksTheApplicationToCloseAndTheDialogStays) {
  Enable(DsFamily::Welk);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dialog.get(), &escape);
  // Escape only asks for closing with MSG_CLOSEDSREQ, once; hiding the dialog is left to the
  // source.
  EXPECT_EQ(g_announced, (std::vector<TW_UINT16>{MSG_CLOSEDSREQ}));
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(DsDialogs, CaptureAnnouncesAnImage) {
  Enable(DsFamily::Welk);
  // The control with id 1 is the capture button; it moves the source to state 6 and announces
  // MSG_XFERREADY.
  Control<QPushButton>(dialog.get(), 1)->click();
  EXPECT_EQ(ds->state(), 6);
  EXPECT_EQ(g_announced, (std::vector<TW_UINT16>{MSG_XFERREADY}));
}

TEST_F(DsDialogs, EachFamilyHasItsOwnControls) {
  struct Case {
    DsFamily family;
    bool fourTimes, twoTimes, averaging, fast;
    const char* capture;
  } cases[] = {{DsFamily::Welk, true, true, true, false, "Capture"},
               {DsFamily::Tarn, false, true, true, false, "Capture"},
               {DsFamily::Quor, false, false, false, true, "Capture 128x96 High Quality"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(TraitsOf(c.family).name);
    Enable(c.family);
    EXPECT_EQ(FindControl(dialog.get(), 1323) != nullptr, c.fourTimes);
    EXPECT_EQ(FindControl(dialog.get(), 1322) != nullptr, c.twoTimes);
    EXPECT_EQ(FindControl(dialog.get(), 1317) != nullptr, c.averaging);
    EXPECT_EQ(FindControl(dialog.get(), 1350) != nullptr, c.fast);
    EXPECT_EQ(Control<QPushButton>(dialog.get(), 1)->text(), c.capture);
    if (c.fast) {
      EXPECT_EQ(Control<QPushButton>(dialog.get(), 1350)->text(), "Capture 64x48");
    }
    EXPECT_EQ(dialog->windowTitle(), "2B3TQ");
    // Releasing the dialog and source here lets the next case's Enable start from a fresh fake.
    TearDown();
  }
}

TEST_F(DsDialogs, TarnSubsamplingRecentresThePreview) {
  Enable(DsFamily::Tarn);
  // Choosing 2x subsampling sets the driver's decimation to 2 and moves the preview centre to 16,
  // 12.
  Control<QAbstractButton>(dialog.get(), 1322)->click();
  EXPECT_EQ(Fake().decimation, 2);
  int x, y;
  session.camera->GetCentre(&x, &y);
  EXPECT_EQ(x, 16);
  EXPECT_EQ(y, 12);
}

TEST_F(DsDialogs, TarnWhiteBalanceHasNoGreenAndCancelRestores) {
  Enable(DsFamily::Tarn);
  Fake().ranges[kRed].value = 1.0f;
  Fake().ranges[kBlue].value = 0.5f;
  CWhiteBalanceDlg wb(TraitsOf(DsFamily::Tarn), dialog.get());
  // Tarn shows no control with id 1345, so its white balance has only red and blue.
  EXPECT_EQ(FindControl(&wb, 1345), nullptr);
  EXPECT_EQ(Control<QSlider>(&wb, 1335)->value(), 127);  // 1.0 at opening
  EXPECT_EQ(Control<QSlider>(&wb, 1346)->value(), 63);
  // Reset sets red to 2.0, shown at position 192; the blue slider at 255 then gives 2.984375.
  wb.OnReset();
  EXPECT_FLOAT_EQ(Fake().ranges[kRed].value, 2.0f);
  EXPECT_EQ(Control<QSlider>(&wb, 1335)->value(), 192);
  Control<QSlider>(&wb, 1346)->setValue(255);
  EXPECT_FLOAT_EQ(Fake().ranges[kBlue].value, 2.984375f);
  // Rejecting the dialog restores red and blue to the values they had when it opened.
  wb.reject();
  EXPECT_FLOAT_EQ(Fake().ranges[kRed].value, 1.0f);
  EXPECT_FLOAT_EQ(Fake().ranges[kBlue].value, 0.5f);
}

TEST_F(DsDialogs, EnhanceScalesGammaAroundOne) {
  Enable(DsFamily::Welk);
  Fake().ranges[kGamma].value = 2.0f;
  CEnhanceDlg enhance(dialog.get());
  QSlider* gamma = Control<QSlider>(&enhance, 1274);
  EXPECT_EQ(gamma->value(), 150);
  // The gamma slider runs from position 20 to 180.
  EXPECT_EQ(gamma->minimum(), 20);   // minimum 0.2
  EXPECT_EQ(gamma->maximum(), 180);  // maximum 5
  gamma->setValue(50);
  EXPECT_FLOAT_EQ(Fake().ranges[kGamma].value, 0.5f);
  // Reset puts gamma back to 1.0 at position 100 and saturation to 0.5.
  enhance.OnReset();
  EXPECT_FLOAT_EQ(Fake().ranges[kGamma].value, 1.0f);
  EXPECT_FLOAT_EQ(Fake().ranges[kSaturation].value, 0.5f);
  EXPECT_EQ(gamma->value(), 100);
}

// The application's call that comes while a sub-dialog is open is answered while it is open,
// not when the user closes it.
TEST_F(DsDialogs, TheApplicationIsAnsweredWhileASubDialogIsOpen) {
  Enable(DsFamily::Welk);
  const struct {
    int button, dialog;
  } cases[] = {{1319, 1049}, {1347, 1048}};  // "Manual" white balance, "Enhance"
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    std::atomic<bool> answered{false};
    bool openWhenAnswered = false;
    std::thread host;
    // Started from whichever event loop runs first: the test's below, or one the button's
    // handler runs while the dialog is open.
    QTimer::singleShot(0, dialog.get(), [&] {
      // The application's DAT_STATUS call runs on its own thread, so it can only be answered while
      // the sub-dialog is open if the dialog's event loop serves it.
      host = std::thread([&] {
        TW_STATUS status{};
        Call(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        answered = true;
      });
    });
    // Closes the sub-dialog once the call is answered; the time limit only ends a test
    // whose call is never answered while the dialog is open.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      // The poll waits for the answer or the time limit, then records whether the sub-dialog was
      // still visible and closes it.
      if (!answered && std::chrono::steady_clock::now() < giveUp) return;
      auto* sub = dialog->findChild<QDialog*>(QStringLiteral("c%1").arg(c.dialog));
      openWhenAnswered = answered && sub && sub->isVisible();
      if (sub) sub->reject();
      poll.stop();
      loop.quit();
    });
    poll.start(1);
    Control<QPushButton>(dialog.get(), c.button)->click();
    // If the button's handler already ran a loop that finished the poll, the test's own loop is
    // not needed.
    if (poll.isActive()) loop.exec();
    // The thread is joined only after the loops, since it was started from one of them.
    host.join();
    EXPECT_TRUE(openWhenAnswered);
  }
}

TEST_F(DsDialogs, PreviewDragsOnlyInFocusModeAndPicksAWhiteBalancePoint) {
  Enable(DsFamily::Welk);
  CPreviewWnd wnd(TraitsOf(DsFamily::Welk));
  wnd.resize(320, 240);
  session.camera->SetOwner(&wnd);
  wnd.SetCamera(session.camera);
  session.preview = &wnd;
  session.camera->PreviewLayout();
  auto mouse = [&](QEvent::Type type, QPoint at) {
    // Press and move events hold the left button; the release has no button held.
    QMouseEvent e(type, at, wnd.mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&wnd, &e);
  };
  int cx, cy;
  session.camera->GetCentre(&cx, &cy);
  // "Browse": a drag changes nothing.
  mouse(QEvent::MouseButtonPress, {100, 100});
  mouse(QEvent::MouseMove, {50, 50});
  mouse(QEvent::MouseButtonRelease, {50, 50});
  int x, y;
  session.camera->GetCentre(&x, &y);
  EXPECT_EQ(x, cx);
  EXPECT_EQ(y, cy);
  // "Focus": the image follows the mouse and stops at its edge.
  Control<QAbstractButton>(dialog.get(), 1333)->click();
  mouse(QEvent::MouseButtonPress, {100, 100});
  // A move of -10, -5 from the press point moves the centre by +10, +5: the image follows the
  // mouse.
  mouse(QEvent::MouseMove, {90, 95});
  session.camera->GetCentre(&x, &y);
  EXPECT_EQ(x, cx + 10);
  EXPECT_EQ(y, cy + 5);
  // A move far off the window clamps the centre at 63, 47 instead of going past the edge.
  mouse(QEvent::MouseMove, {-5000, -5000});
  mouse(QEvent::MouseButtonRelease, {0, 0});
  session.camera->GetCentre(&x, &y);
  EXPECT_EQ(x, 63);
  EXPECT_EQ(y, 47);
  // Pick mode: the next click balances around the point.
  Control<QPushButton>(dialog.get(), 1301)->click();
  EXPECT_TRUE(wnd.PickMode());
  const DsGeometry d = session.camera->Destination();
  // A click one pixel inside the destination rectangle picks the point, ends pick mode and runs
  // exactly one white balance.
  mouse(QEvent::MouseButtonPress, {d.x + 1, d.y + 1});
  EXPECT_FALSE(wnd.PickMode());
  EXPECT_EQ(Fake().WhiteBalances().size(), 1u);
  // The close box does nothing: only the source closes the window.
  wnd.show();
  wnd.close();
  EXPECT_TRUE(wnd.isVisible());
  // Frames the worker hands over are painted.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // grab() makes the window paint, which it is asked to do until a frame from the worker has been
  // painted or 60 seconds pass.
  while (wnd.FramesPainted() == 0 && std::chrono::steady_clock::now() < until) {
    wnd.grab();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(wnd.FramesPainted(), 0u);
  EXPECT_FALSE(wnd.LastFrame().isNull());
  // The camera and session must forget the window before it goes out of scope at the end of the
  // test.
  session.camera->SetOwner(nullptr);
  session.preview = nullptr;
}

}  // namespace
}  // namespace tesk::twain::testing
