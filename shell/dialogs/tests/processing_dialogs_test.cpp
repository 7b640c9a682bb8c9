// Image Gamma and Interactive Adjustment on a palette preview and on a camera over the
// scripted driver: slider positions and typed values, and what Cancel puts back.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSlider>
#include <cstring>
#include <vector>

#include "camera/tests/support/camera_test_support.h"
#include "imaging/processing/palette_preview.h"
#include "shell/dialogs/dlg_gamma_image.h"
#include "shell/dialogs/dlg_interactive.h"

namespace tesk {
namespace {

using testing::Fake;
using testing::Family;

// A preview of a grey ramp with a colour cast.
std::unique_ptr<CPalettePreview> GreyPreview() {
  // Each pixel's channels differ (blue 4x, green 3x, red 2x plus the row), so the ramp carries a
  // cast; the largest value, 63 * 4 = 252, still fits a byte.
  const int w = 64, h = 16;
  std::vector<uint8_t> bgr(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &bgr[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(x * 4);
      p[1] = uint8_t(x * 3);
      p[2] = uint8_t(x * 2 + y);
    }
  auto preview = std::make_unique<CPalettePreview>();
  EXPECT_TRUE(preview->Create(w, h, bgr.data(), 200, 100));
  return preview;
}

// Copies the 256 RGBQUAD entries so that palettes can be compared by value before and after a
// change.
std::vector<uint8_t> Palette(const CPalettePreview& p) {
  std::vector<uint8_t> out(256 * sizeof(RGBQUAD));
  std::memcpy(out.data(), p.GetPalette(), out.size());
  return out;
}

TEST(ImageGammaDialog, SliderPositionsAndGammas) {
  // Each pair is checked both ways; below 100 the gamma is position / 100 (50 gives 0.5), and
  // above it the pairs fit 100 / (200 - position), so 175 gives 100 / 25 = 4 and 199 gives 100.
  const std::pair<int, double> table[] = {{175, 4.0}, {10, 0.1}, {100, 1.0}, {150, 2.0}, {50, 0.5}, {199, 100.0}};
  for (auto [position, gamma] : table) {
    SCOPED_TRACE(position);
    EXPECT_NEAR(CDlgGammaImage::GammaOfPosition(position), gamma, 1e-12);
    EXPECT_EQ(CDlgGammaImage::PositionOfGamma(gamma), position);
  }
}

TEST(ImageGammaDialog, PreviewTypingFiveGivesFourAndSlider175) {
  auto preview = GreyPreview();
  const auto original = Palette(*preview);
  int redraws = 0;
  CDlgGammaImage d(nullptr);
  // A null preview is refused before the real one is attached.
  ASSERT_FALSE(d.AttachPreview(nullptr, {}));
  ASSERT_TRUE(d.AttachPreview(preview.get(), [&] { ++redraws; }));
  d.OnInitDialog();
  EXPECT_EQ(d.Slider()->minimum(), 10);
  // With a preview the slider stops at 175, gamma 4, and starts at 100, gamma 1.
  EXPECT_EQ(d.Slider()->maximum(), 175);
  EXPECT_EQ(d.Slider()->value(), 100);

  // Text that is no number changes nothing.
  for (const char* bad : {"nan", "inf", "-inf", "x", "", "4,5"}) {
    SCOPED_TRACE(bad);
    d.OnGammaTyped(QString::fromUtf8(bad));
    // Rejected text leaves the gamma at 1 and asks for no redraw, so the count stays 0 across all
    // six strings.
    EXPECT_FLOAT_EQ(d.GetGamma(), 1.0f);
    EXPECT_EQ(redraws, 0);
  }
  // Typed 5 is above the slider's top, so it is clamped to gamma 4 at position 175 and the preview
  // redraws once.
  d.OnGammaTyped("5");
  EXPECT_FLOAT_EQ(d.GetGamma(), 4.0f);
  EXPECT_EQ(d.Slider()->value(), 175);
  EXPECT_EQ(d.GetPosition(), 175);
  EXPECT_EQ(redraws, 1);
  EXPECT_NE(Palette(*preview), original);
  // 0.01 is below the floor and lands on gamma 0.1, position 10.
  d.OnGammaTyped("0.01");
  EXPECT_FLOAT_EQ(d.GetGamma(), 0.1f);
  EXPECT_EQ(d.Slider()->value(), 10);

  // The slider back at 100 is gamma 1: the identity table on the preview.
  d.Slider()->setValue(100);
  EXPECT_FLOAT_EQ(d.GetGamma(), 1.0f);
  // A fresh preview given the identity table is the reference: the edited palette must match it,
  // so returning to gamma 1 undoes the earlier tables instead of stacking on them.
  auto identity = GreyPreview();
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
  identity->ApplyLut(table);
  EXPECT_EQ(Palette(*preview), Palette(*identity));
}

class CameraDialogs : public testing::FakeCameraTest {};

TEST_F(CameraDialogs, ImageGammaDrivesTheCameraAndCancelRestoresIt) {
  // The triple reads as current, minimum, maximum: the slider opens at 150 (gamma 2) with ends at
  // 50 (0.5) and 175 (4).
  Fake(Family::Welk).ranges[testing::kGamma] = {2.0f, 0.5f, 4.0f};
  auto camera = testing::OpenFake(Family::Welk);
  ASSERT_TRUE(camera);
  CDlgGammaImage d(nullptr);
  ASSERT_TRUE(d.AttachCamera(camera.get()));
  d.OnInitDialog();
  EXPECT_EQ(d.Slider()->value(), 150);
  EXPECT_EQ(d.Slider()->minimum(), 50);
  EXPECT_EQ(d.Slider()->maximum(), 175);
  // Position 160 is 100 / 40 = 2.5, and the camera reads it back at once.
  d.Slider()->setValue(160);
  float g = 0;
  ASSERT_TRUE(camera->GetGamma(&g));
  EXPECT_FLOAT_EQ(g, 2.5f);
  d.OnGammaTyped("inf");  // never reaches the camera
  ASSERT_TRUE(camera->GetGamma(&g));
  EXPECT_FLOAT_EQ(g, 2.5f);
  d.OnGammaTyped("3");
  ASSERT_TRUE(camera->GetGamma(&g));
  EXPECT_FLOAT_EQ(g, 3.0f);
  // Cancel puts back the gamma the camera had when the dialog opened, 2, not the last value sent.
  d.OnCancel();
  ASSERT_TRUE(camera->GetGamma(&g));
  EXPECT_FLOAT_EQ(g, 2.0f);
}

TEST_F(CameraDialogs, ImageGammaSliderTopStaysWithinTheCamerasRange) {
  // A maximum of 1000 puts the slider's top at 200, which is 100 / 0 as a gamma.
  Fake(Family::Welk).ranges[testing::kGamma] = {1.0f, 0.5f, 1000.0f};
  auto camera = testing::OpenFake(Family::Welk);
  ASSERT_TRUE(camera);
  CDlgGammaImage d(nullptr);
  ASSERT_TRUE(d.AttachCamera(camera.get()));
  d.OnInitDialog();
  ASSERT_EQ(d.Slider()->maximum(), 200);
  // Position 200 yields the camera's maximum, 1000, both on the camera and in the dialog.
  d.Slider()->setValue(200);
  float g = 0;
  ASSERT_TRUE(camera->GetGamma(&g));
  EXPECT_FLOAT_EQ(g, 1000.0f);
  EXPECT_FLOAT_EQ(d.GetGamma(), 1000.0f);
}

TEST_F(CameraDialogs, ImageGammaRefusesACameraWithoutGamma) {
  // A minimum equal to the maximum leaves no range, so attaching fails, as it does for null.
  Fake(Family::Welk).ranges[testing::kGamma] = {1.0f, 1.0f, 1.0f};
  auto camera = testing::OpenFake(Family::Welk);
  ASSERT_TRUE(camera);
  CDlgGammaImage d(nullptr);
  EXPECT_FALSE(d.AttachCamera(camera.get()));
  EXPECT_FALSE(d.AttachCamera(nullptr));
}

TEST_F(CameraDialogs, InteractiveCancelRestoresEveryValueMoved) {
  auto camera = testing::OpenFake(Family::Welk);
  ASSERT_TRUE(camera);
  float gain0 = 0, saturation0 = 0;
  ASSERT_TRUE(camera->GetGain(&gain0));
  ASSERT_TRUE(camera->GetSaturation(&saturation0));
  CDlgInteractive d(nullptr);
  ASSERT_TRUE(d.AttachCamera(camera.get()));
  int panelsReread = 0;
  // Counts how often the dialog tells the panels the camera changed; Cancel must not, and OK must
  // once.
  d.m_onCameraChanged = [&] { ++panelsReread; };
  d.OnInitDialog();
  using P = CDlgInteractive;
  // No family reports its hue: that slider and edit are off.
  EXPECT_FALSE(d.Slider(P::kHue)->isEnabled());
  EXPECT_EQ(d.Slider(P::kIntensity)->minimum(), 100);  // gain 1..8 times 100
  EXPECT_EQ(d.Slider(P::kIntensity)->maximum(), 800);
  EXPECT_EQ(d.Slider(P::kSaturation)->maximum(), 200);  // saturation 0..1 times 200

  // 350 / 100 = 3.5 for gain and 40 / 200 = 0.2 for saturation.
  d.Slider(P::kIntensity)->setValue(350);
  d.Slider(P::kSaturation)->setValue(40);
  float gain = 0, saturation = 0;
  ASSERT_TRUE(camera->GetGain(&gain));
  ASSERT_TRUE(camera->GetSaturation(&saturation));
  EXPECT_FLOAT_EQ(gain, 3.5f);
  EXPECT_FLOAT_EQ(saturation, 0.2f);
  d.OnValueTyped(P::kIntensity, "100");  // clamped to the camera's 8
  ASSERT_TRUE(camera->GetGain(&gain));
  EXPECT_FLOAT_EQ(gain, 8.0f);
  EXPECT_EQ(d.Slider(P::kIntensity)->value(), 800);
  // Unparsable text leaves the saturation at 0.2.
  d.OnValueTyped(P::kSaturation, "nan");
  ASSERT_TRUE(camera->GetSaturation(&saturation));
  EXPECT_FLOAT_EQ(saturation, 0.2f);

  // Cancel restores both values read before the dialog, even though gain had moved twice.
  d.OnCancel();
  ASSERT_TRUE(camera->GetGain(&gain));
  ASSERT_TRUE(camera->GetSaturation(&saturation));
  EXPECT_FLOAT_EQ(gain, gain0);
  EXPECT_FLOAT_EQ(saturation, saturation0);
  EXPECT_EQ(panelsReread, 0);
}

TEST_F(CameraDialogs, InteractiveOkKeepsTheValuesAndThePanelsReadThem) {
  auto camera = testing::OpenFake(Family::Welk);
  ASSERT_TRUE(camera);
  CDlgInteractive d(nullptr);
  ASSERT_TRUE(d.AttachCamera(camera.get()));
  int panelsReread = 0;
  d.m_onCameraChanged = [&] { ++panelsReread; };
  d.OnInitDialog();
  d.Slider(CDlgInteractive::kIntensity)->setValue(200);
  // OK leaves position 200, gain 2, on the camera and notifies the panels once.
  d.OnOK();
  float gain = 0;
  ASSERT_TRUE(camera->GetGain(&gain));
  EXPECT_FLOAT_EQ(gain, 2.0f);
  EXPECT_EQ(panelsReread, 1);
}

TEST(InteractiveDialog, PreviewShiftsFollowTheSliders) {
  auto preview = GreyPreview();
  const auto original = Palette(*preview);
  int redraws = 0;
  CDlgInteractive d(nullptr);
  // The three numbers become the page steps for hue, saturation and intensity in that order, as
  // the checks below show.
  ASSERT_TRUE(d.AttachPreview(preview.get(), 8, 16, 32, [&] { ++redraws; }));
  d.OnInitDialog();
  using P = CDlgInteractive;
  EXPECT_EQ(d.Slider(P::kIntensity)->pageStep(), 32);
  EXPECT_EQ(d.Slider(P::kSaturation)->pageStep(), 16);
  EXPECT_EQ(d.Slider(P::kHue)->pageStep(), 8);
  EXPECT_EQ(d.Slider(P::kHue)->minimum(), -255);
  d.Slider(P::kIntensity)->setValue(40);
  d.OnValueTyped(P::kHue, "-300");  // clamped to -255
  d.OnValueTyped(P::kSaturation, "12");
  EXPECT_EQ(preview->GetIntensityShift(), 40);
  EXPECT_EQ(preview->GetHueShift(), -255);
  EXPECT_EQ(preview->GetSaturationShift(), 12);
  // One redraw per change: the slider move and the two typed values.
  EXPECT_EQ(redraws, 3);
  EXPECT_NE(Palette(*preview), original);
}

}  // namespace
}  // namespace tesk
