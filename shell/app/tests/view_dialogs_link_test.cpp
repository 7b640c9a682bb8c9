// The image view's dialogs inside the program: the view's commands reach the dialogs the
// program plugs in; over a still image the palette preview shows while the dialog runs and OK
// makes one undo step (Cancel none); on the live camera the dialog drives the camera and
// Cancel puts its values back; the window size and the spherical aberration options.
#include "imaging/image_history.h"  // before Qt

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSlider>

#include "camera/ez_usb_camera.h"
#include "imaging/processing/color_kernels.h"
#include "imaging/processing/history_ops.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/app/view_dialogs_link.h"
#include "shell/dialogs/dlg_gamma_image.h"
#include "shell/dialogs/dlg_interactive.h"
#include "shell/dialogs/option_dialogs.h"
#include "shell/document/tesk_doc.h"
#include "shell/document/tesk_view.h"

namespace tesk {
namespace {

std::unique_ptr<CImageHistory> Colourful(int w, int h) {
  std::vector<uint8_t> bgr(size_t(w) * h * 3);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = uint8_t((i * 37) % 251);
  return std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(w, h, 3, bgr.data()));
}

std::vector<uint8_t> Rendered(CImageHistory& h) {
  int w = 0, ht = 0;
  const uint8_t* p = h.RenderRgb(&w, &ht);
  return std::vector<uint8_t>(p, p + size_t(w) * ht * 3);
}

QMdiSubWindow* SubWindow(CImageWindow* window) { return qobject_cast<QMdiSubWindow*>(window->parentWidget()); }

class ViewDialogsLinkTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    app = Start();
    ASSERT_TRUE(app->MainFrame());
    window = app->OpenImageWindow(Colourful(64, 48), QStringLiteral("adjusted"), nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(app->MainFrame()->ActiveImageWindow(), window);
  }
  void TearDown() override {
    // Set before ExitInstance because several tests leave the image modified.
    if (window) window->Doc().m_bCloseSilently = true;
    if (app) app->ExitInstance();
  }
  CTeskView& View() { return window->View(); }
  CImageHistory& History() { return *window->History(); }
  // Commands go to the main frame, which acts on the active image window; SetUp asserts that this
  // is `window`.
  void Command(uint32_t id) { app->MainFrame()->OnCommand(id); }

  std::unique_ptr<CTeskApp> app;
  CImageWindow* window = nullptr;
};

TEST_F(ViewDialogsLinkTest, ImageGammaOkIsOneUndoStepOfTheDialogsGamma) {
  // The expected picture: the gamma table of 2.0 on the same image.
  auto expected = Colourful(64, 48);
  uint8_t table[256];
  BuildIdentityLut(table);
  BuildGammaLut(table, 200);
  ops::ApplyGammaLut(*expected, table);

  bool previewShown = false;
  int runs = 0;
  // The hook takes the place of running the dialog modally. It initialises the dialog itself,
  // looks at the view while the dialog is "open", sets a control and returns the result code that
  // the link then acts on.
  app->ViewDialogs().run = [&](CTeskDialog& d) {
    ++runs;
    auto& gamma = dynamic_cast<CDlgGammaImage&>(d);
    gamma.OnInitDialog();
    // Checked inside the hook, because once the dialog returns the preview must be gone again.
    previewShown = View().AdjustPreview() != nullptr;
    gamma.Slider()->setValue(150);  // 2.0
    return int(QDialog::Accepted);
  };
  Command(32976);  // Adjust > Image Gamma
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(previewShown);
  EXPECT_EQ(View().AdjustPreview(), nullptr);
  // Index 0 is the opened image and 1 is the gamma result, so accepting added exactly one history
  // step.
  EXPECT_EQ(History().GetCurrentIndex(), 1);
  EXPECT_TRUE(window->IsModified());
  EXPECT_EQ(Rendered(History()), Rendered(*expected));
  // One undo leaves nothing more to undo, which shows that OK produced a single step and not
  // several.
  window->Doc().OnEditUndo();
  EXPECT_FALSE(History().CanUndo());
}

TEST_F(ViewDialogsLinkTest, CancelLeavesTheImageAndDropsThePreview) {
  const auto before = Rendered(History());
  // Both adjustment dialogs are compared with the same `before` rendering, so the second pass also
  // shows that the first pass left nothing behind.
  for (bool interactive : {false, true}) {
    SCOPED_TRACE(interactive ? "interactive" : "gamma");
    bool previewShown = false;
    app->ViewDialogs().run = [&](CTeskDialog& d) {
      d.OnInitDialog();
      previewShown = View().AdjustPreview() != nullptr;
      // Each dialog is changed through its own control before Cancel, so the preview had a change
      // to show.
      if (interactive) dynamic_cast<CDlgInteractive&>(d).Slider(CDlgInteractive::kIntensity)->setValue(60);
      else dynamic_cast<CDlgGammaImage&>(d).OnGammaTyped("3");
      return int(QDialog::Rejected);
    };
    Command(interactive ? 32944 : 32976);
    EXPECT_TRUE(previewShown);
    EXPECT_EQ(History().GetCurrentIndex(), 0);
    EXPECT_EQ(View().AdjustPreview(), nullptr);
    EXPECT_EQ(Rendered(History()), before);
  }
}

TEST_F(ViewDialogsLinkTest, InteractiveOkAppliesThePreviewsShiftsOnce) {
  // This increment is expected to come back as the intensity slider's page step.
  app->m_groups.increment.intensity = 32;
  auto expected = Colourful(64, 48);
  // The expected picture is one HSV adjustment with the dialog's intensity 40, saturation -20 and
  // hue 15, applied once to a fresh copy. Applying the previewed shift again on OK would not match
  // it.
  ops::AdjustHsv(*expected, 40, -20, 15);
  int page = 0;
  app->ViewDialogs().run = [&](CTeskDialog& d) {
    auto& dlg = dynamic_cast<CDlgInteractive&>(d);
    dlg.OnInitDialog();
    page = dlg.Slider(CDlgInteractive::kIntensity)->pageStep();
    dlg.Slider(CDlgInteractive::kIntensity)->setValue(40);
    dlg.Slider(CDlgInteractive::kSaturation)->setValue(-20);
    // Hue is entered as typed text instead of through its slider, so the edit path is covered too.
    dlg.OnValueTyped(CDlgInteractive::kHue, "15");
    return int(QDialog::Accepted);
  };
  Command(32944);  // Adjust > Interactive
  EXPECT_EQ(page, 32);  // the Increments dialog's intensity step
  EXPECT_EQ(History().GetCurrentIndex(), 1);
  EXPECT_EQ(Rendered(History()), Rendered(*expected));
}

TEST_F(ViewDialogsLinkTest, OnTheLiveCameraCancelPutsTheCamerasValuesBack) {
  CEzUsbCamera* camera = app->Camera();
  ASSERT_TRUE(camera);
  CImageWindow* live = nullptr;
  // The live view is picked out by its flag; if several windows had it, the last one would win.
  for (CImageWindow* w : app->ImageWindows())
    if (w->IsLiveView()) live = w;
  ASSERT_NE(live, nullptr);
  // Activating it makes the Interactive command act on the camera window instead of the still
  // image opened by SetUp.
  app->MainFrame()->Workspace()->setActiveSubWindow(SubWindow(live));
  ASSERT_EQ(app->MainFrame()->ActiveImageWindow(), live);
  float gain0 = 0;
  ASSERT_TRUE(camera->GetGain(&gain0));

  // Cancel runs first and must restore gain0, so the OK pass starts from the original gain.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    float during = 0;
    app->ViewDialogs().run = [&](CTeskDialog& d) {
      auto& dlg = dynamic_cast<CDlgInteractive&>(d);
      dlg.OnInitDialog();
      EXPECT_EQ(live->View().AdjustPreview(), nullptr);  // the camera shows the change itself
      dlg.Slider(CDlgInteractive::kIntensity)->setValue(350);
      // Read while the dialog is still running, to show that the slider changes the camera at
      // once.
      camera->GetGain(&during);
      // OnOK or OnCancel sets the dialog's result, which the hook returns instead of a fixed code.
      ok ? dlg.OnOK() : dlg.OnCancel();
      return dlg.result();
    };
    Command(32944);
    // In both passes the slider value 350 had reached the camera as gain 3.5 before the dialog
    // closed.
    EXPECT_FLOAT_EQ(during, 3.5f);
    float gain = 0;
    ASSERT_TRUE(camera->GetGain(&gain));
    EXPECT_FLOAT_EQ(gain, ok ? 3.5f : gain0);
  }
}

TEST_F(ViewDialogsLinkTest, WindowSizeSizesTheClientAndRefusedSizesNeverReachIt) {
  // Only a normal sub-window can take a new client size; processEvents lets the layout settle
  // before the viewport is measured.
  SubWindow(window)->showNormal();
  QApplication::processEvents();
  const QSize client = View().viewport()->size();
  app->ViewDialogs().run = [&](CTeskDialog& d) {
    d.OnInitDialog();
    // The edits open with the viewport's width and height rounded down to a multiple of 4; for
    // example, 517 becomes 516.
    EXPECT_EQ(d.Edit(1104)->text().toInt(), client.width() / 4 * 4);
    EXPECT_EQ(d.Edit(1105)->text().toInt(), client.height() / 4 * 4);
    d.Edit(1104)->setText("400");
    d.Edit(1105)->setText("300");
    d.OnOK();
    return d.result();
  };
  Command(33026);  // View > Image Window Size
  QApplication::processEvents();
  // The viewport itself, not the sub-window with its frame, must come out at 400×300.
  EXPECT_EQ(View().viewport()->size(), QSize(400, 300));
  app->ViewDialogs().run = [](CTeskDialog& d) {
    // The message hook is silenced so that refusing the width of 30 shows no message box.
    d.m_showMessage = [](const QString&) {};
    d.OnInitDialog();
    d.Edit(1104)->setText("30");
    d.OnOK();
    return d.result();
  };
  Command(33026);
  QApplication::processEvents();
  // Whatever result the refusing dialog returns, the view keeps the 400×300 from the first run.
  EXPECT_EQ(View().viewport()->size(), QSize(400, 300));
}

TEST_F(ViewDialogsLinkTest, SphericalAberrationOptionsStoreTheStrengthOnOk) {
  // The Cancel pass runs first and must leave 80; the OK pass must then store 130.
  app->m_groups.deblur.strength = 80;
  for (bool ok : {false, true}) {
    app->ViewDialogs().run = [&](CTeskDialog& d) {
      auto& dlg = dynamic_cast<CDlgDeblur&>(d);
      dlg.OnInitDialog();
      dlg.Slider()->setValue(130);
      ok ? dlg.OnOK() : dlg.OnCancel();
      return dlg.result();
    };
    Command(33015);
    EXPECT_EQ(app->m_groups.deblur.strength, ok ? 130 : 80) << ok;
  }
}

}  // namespace
}  // namespace tesk
