// A capture of the full field is as bright as the live picture it is taken from: the sensor
// runs full frames at the exposure live video runs with, whatever a switch of the readout
// mode does to an exposure (Tarn sensors keep it in lines, whose time changes with the
// mode). Held against the still gradient: the mean of the picture's central half, the same
// place of the scene in a picture of any resolution.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QImage>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "camera/ui/dlg_control_acquisition.h"
#include "camera/ui/dlg_control_camera.h"
#include "imaging/planar_image.h"
#include "shell/app/tests/scene/scene_app.h"
#include "shell/app/tests/support/app_fixture.h"

namespace tesk {
namespace {

using testing::Colour;
using testing::Family;
using testing::MeanOf;

constexpr uint32_t kExtendedExposureEnable = 1311;

struct Case {
  Family family;
  int binning;  // the Capture Options panel's subsampling
};
std::string NameOf(const Case& c) {
  return c.family.name + std::string("Binned") + std::to_string(c.binning);
}

double Brightness(const Colour& c) { return (c.r + c.g + c.b) / 3; }
QRect CentralHalf(int width, int height) {
  return QRect(width / 4, height / 4, width / 2, height / 2);
}

class FullFieldCapture : public testing::SceneApp, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    SceneApp::SetUp();
    Open(GetParam().family.type);
  }

  // The live window's picture, as the user sees it, once two pictures a few frames apart
  // agree: the last setting typed may reach the picture a few frames late.
  double LiveBrightness() {
    double last = -1;
    for (int round = 0; round < 10; ++round) {
      const QImage shown =
          View().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
      const QRect half = CentralHalf(VideoWidth(), VideoHeight());
      const double now =
          Brightness(MeanOf(shown, QRect(ClientOf(half.topLeft()), ClientOf(half.bottomRight()))));
      if (std::abs(now - last) <= 0.005 * now) return now;
      last = now;
      EXPECT_TRUE(WaitForNewFrames());
    }
    ADD_FAILURE() << "the live picture does not settle";
    return last;
  }
  static double BrightnessOf(const CPlanarImage& image) {
    return Brightness(MeanOf(image, CentralHalf(image.GetWidth(), image.GetHeight())));
  }
};

TEST_P(FullFieldCapture, IsAsBrightAsTheLivePicture) {
  const Case& c = GetParam();
  // Half the light that shows the brightest place at about 200: a full field half as bright
  // again would not clip either.
  Expose();
  float exposure = 0;
  ASSERT_TRUE(Camera().GetExposure(&exposure));
  exposure = float(Type(CDlgControlCamera::kExposure, exposure / 2));
  CDlgControlAcquisition& options = m_panels->Acquisition();
  QCheckBox* extended = options.Check(kExtendedExposureEnable);
  ASSERT_TRUE(extended);
  if (extended->isChecked()) extended->click();
  ASSERT_FALSE(extended->isChecked());
  const double live = LiveBrightness();
  // Captures of the live video's size where the panel offers them (Quor captures the full
  // field only).
  double videoSize = 0;
  if (!options.FullField()->isChecked()) {
    const std::unique_ptr<CPlanarImage> captured = Capture();
    ASSERT_TRUE(captured);
    videoSize = BrightnessOf(*captured);
    options.FullField()->click();
  }
  ASSERT_TRUE(options.FullField()->isChecked());
  // Subsampling is a choice of full-field captures.
  QAbstractButton* subsampling = options.Subsampling()->button(c.binning - 1);
  ASSERT_TRUE(subsampling && subsampling->isEnabled());
  subsampling->click();
  ASSERT_EQ(Camera().GetBinning(), c.binning);
  const std::unique_ptr<CPlanarImage> full = Capture();
  ASSERT_TRUE(full);
  const double fullField = BrightnessOf(*full);
  float after = 0;
  ASSERT_TRUE(Camera().GetExposure(&after));
  std::printf(
      "%s at %.3f ms (after: %.3f ms): live window %.2f, video-size capture %s, full field "
      "%.2f (%dx%d): %.3f of the live picture\n",
      NameOf(c).c_str(), exposure, after, live,
      videoSize > 0 ? std::to_string(videoSize).c_str() : "none", fullField, full->GetWidth(),
      full->GetHeight(), fullField / live);
  EXPECT_EQ(after, exposure) << "the exposure the panel shows";
  EXPECT_NEAR(fullField / live, 1.0, 0.03) << "full field " << fullField << ", live " << live;
  if (videoSize > 0) {
    EXPECT_NEAR(fullField / videoSize, 1.0, 0.03)
        << "full field " << fullField << ", video size " << videoSize;
  }
  // Live video gets its exposure back.
  EXPECT_NEAR(LiveBrightness() / live, 1.0, 0.03);
}

INSTANTIATE_TEST_SUITE_P(
    Families, FullFieldCapture,
    ::testing::Values(Case{{kFamilyWelk, "Welk"}, 1}, Case{{kFamilyTarn, "Tarn"}, 1},
                      Case{{kFamilyQuor, "Quor"}, 1}, Case{{kFamilyWelk, "Welk"}, 2},
                      Case{{kFamilyTarn, "Tarn"}, 2}, Case{{kFamilyQuor, "Quor"}, 2}),
    [](const auto& info) { return NameOf(info.param); });

}  // namespace
}  // namespace tesk
