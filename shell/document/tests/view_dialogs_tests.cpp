// The view's processing dialogs over a still image: the palette preview while the dialog
// runs, one undo step on OK and none on Cancel; the window size dialog.
#include "imaging/image_history.h"  // before Qt

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSlider>

#include "imaging/processing/color_kernels.h"
#include "imaging/processing/history_ops.h"
#include "imaging/processing/palette_preview.h"
#include "shell/dialogs/dlg_gamma_image.h"
#include "shell/dialogs/dlg_interactive.h"
#include "shell/dialogs/option_dialogs.h"
#include "shell/document/child_frame.h"
#include "shell/document/document_host.h"
#include "shell/document/tesk_view.h"
#include "shell/document/view_dialogs.h"

namespace tesk {
namespace {

// Fills every byte of a 3-channel image with (i * 37) % 251 so that neighbouring bytes differ and
// any colour operation visibly changes the picture; for example, byte 0 is 0, byte 1 is 37 and
// byte 7 is 259 % 251 = 8.
std::unique_ptr<CImageHistory> Colourful(int w, int h) {
  std::vector<uint8_t> bgr(size_t(w) * h * 3);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = uint8_t((i * 37) % 251);
  return std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(w, h, 3, bgr.data()));
}

// Copies the rendered RGB buffer (w * h * 3 bytes) into a vector, so that two renderings can be
// compared by value after the history has moved on.
std::vector<uint8_t> Rendered(CImageHistory& h) {
  int w = 0, ht = 0;
  const uint8_t* p = h.RenderRgb(&w, &ht);
  return std::vector<uint8_t>(p, p + size_t(w) * ht * 3);
}

// Each test gets a 64 x 48 still image in a 320 x 240 frame. The frame is shown before
// OnInitialUpdate so that the view has a real viewport when it starts.
class ViewDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = std::make_unique<CChildFrame>(host, Colourful(64, 48));
    frame->resize(320, 240);
    frame->show();
    frame->View().OnInitialUpdate();
  }
  CTeskView& View() { return frame->View(); }
  CImageHistory& History() { return *frame->Doc().History(); }

  QuietDocumentHost host;
  std::unique_ptr<CChildFrame> frame;
};

// The expected picture is built independently of the dialog: an identity table reshaped by
// BuildGammaLut with 200 (gamma 2.0), applied to a fresh copy of the same image.
TEST_F(ViewDialogs, ImageGammaOkIsOneUndoStepOfTheDialogsGamma) {
  // The expected picture: the gamma table of 2.0 on the same image.
  auto expected = Colourful(64, 48);
  uint8_t table[256];
  BuildIdentityLut(table);
  BuildGammaLut(table, 200);
  ops::ApplyGammaLut(*expected, table);

  bool previewShown = false;
  ASSERT_TRUE(RunImageGamma(View(), [&](CTeskDialog& d) {
    auto& gamma = static_cast<CDlgGammaImage&>(d);
    gamma.OnInitDialog();
    // Checked inside the callback because the preview exists only while the dialog runs; after the
    // callback returns, the test expects it to be gone.
    previewShown = View().m_pAdjustPreview != nullptr;
    gamma.Slider()->setValue(150);  // 2.0
    return int(QDialog::Accepted);
  }));
  EXPECT_TRUE(previewShown);
  EXPECT_EQ(View().m_pAdjustPreview, nullptr);
  EXPECT_EQ(History().GetCurrentIndex(), 1);
  EXPECT_TRUE(frame->Doc().IsModified());
  EXPECT_EQ(Rendered(History()), Rendered(*expected));
  // A single undo must return to the start, which proves that OK added exactly one step and no
  // preview steps.
  frame->Doc().OnEditUndo();
  EXPECT_FALSE(History().CanUndo());
}

TEST_F(ViewDialogs, CancelLeavesTheImageAndDropsThePreview) {
  // Captured once before the loop, so the second pass also proves that the first cancel left
  // nothing behind.
  const auto before = Rendered(History());
  for (bool interactive : {false, true}) {
    SCOPED_TRACE(interactive ? "interactive" : "gamma");
    const auto cancel = [&](CTeskDialog& d) {
      d.OnInitDialog();
      if (interactive) static_cast<CDlgInteractive&>(d).Slider(CDlgInteractive::kIntensity)->setValue(60);
      else static_cast<CDlgGammaImage&>(d).OnGammaTyped("3");
      return int(QDialog::Rejected);
    };
    // Each runner returns true when a dialog was actually run; the live-view test below expects
    // false when there is no image or camera to adjust.
    ASSERT_TRUE(interactive ? RunInteractiveAdjustment(View(), cancel) : RunImageGamma(View(), cancel));
    EXPECT_EQ(History().GetCurrentIndex(), 0);
    EXPECT_EQ(View().m_pAdjustPreview, nullptr);
    EXPECT_EQ(Rendered(History()), before);
  }
}

TEST_F(ViewDialogs, InteractiveOkAppliesThePreviewsShiftsOnce) {
  // Set before the dialog opens, so the intensity slider's page step must come from this value
  // rather than from a built-in default.
  host.Groups().increment.intensity = 32;
  auto expected = Colourful(64, 48);
  // The expected result is the same three shifts applied once, directly, to a fresh copy; equal
  // renderings show that the preview's changes were not applied a second time.
  ops::AdjustHsv(*expected, 40, -20, 15);
  int page = 0;
  ASSERT_TRUE(RunInteractiveAdjustment(View(), [&](CTeskDialog& d) {
    auto& dlg = static_cast<CDlgInteractive&>(d);
    dlg.OnInitDialog();
    page = dlg.Slider(CDlgInteractive::kIntensity)->pageStep();
    dlg.Slider(CDlgInteractive::kIntensity)->setValue(40);
    dlg.Slider(CDlgInteractive::kSaturation)->setValue(-20);
    dlg.OnValueTyped(CDlgInteractive::kHue, "15");
    return int(QDialog::Accepted);
  }));
  EXPECT_EQ(page, 32);  // the Increments dialog's intensity step
  EXPECT_EQ(History().GetCurrentIndex(), 1);
  EXPECT_EQ(Rendered(History()), Rendered(*expected));
}

TEST_F(ViewDialogs, LiveViewWithoutACameraOffersNoAdjustment) {
  // A frame with no image, and a host with no camera, has nothing to adjust.
  CChildFrame live(host, nullptr);
  EXPECT_FALSE(CanAdjust(live.View()));
  // The callback must never run here; ADD_FAILURE fires if the runner opens a dialog anyway.
  EXPECT_FALSE(RunImageGamma(live.View(), [](CTeskDialog&) {
    ADD_FAILURE() << "no dialog without an image or camera";
    return 0;
  }));
  EXPECT_TRUE(CanAdjust(View()));
}

TEST_F(ViewDialogs, WindowSizeStartsAtMultiplesOfFourAndSizesTheClient) {
  // An odd size, so that the client area is unlikely to be a multiple of four and the rounding can
  // be seen; for example, a width of 317 should start the field at 317 / 4 * 4 = 316.
  frame->resize(323, 247);
  QApplication::processEvents();
  const QSize client = View().viewport()->size();
  ASSERT_TRUE(RunWindowSize(View(), [&](CTeskDialog& d) {
    d.OnInitDialog();
    EXPECT_EQ(d.Edit(1104)->text().toInt(), client.width() / 4 * 4);
    EXPECT_EQ(d.Edit(1105)->text().toInt(), client.height() / 4 * 4);
    d.Edit(1104)->setText("400");
    d.Edit(1105)->setText("300");
    // The runner's result is the dialog's own result after OnOK, so accepted values are applied
    // and refused ones are not.
    d.OnOK();
    return d.result();
  }));
  QApplication::processEvents();
  EXPECT_EQ(View().viewport()->size(), QSize(400, 300));
  // Refused sizes never reach the window.
  EXPECT_FALSE(RunWindowSize(View(), [](CTeskDialog& d) {
    // Cleared so that the refusal message for the too-small value "30" shows no box during the
    // test; OnOK then leaves the dialog unaccepted.
    d.m_showMessage = nullptr;
    d.OnInitDialog();
    d.Edit(1104)->setText("30");
    d.OnOK();
    return d.result();
  }));
  EXPECT_EQ(View().viewport()->size(), QSize(400, 300));
}

}  // namespace
}  // namespace tesk
