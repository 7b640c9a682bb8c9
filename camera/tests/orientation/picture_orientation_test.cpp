// Which way round a camera's picture is, in the capture the user clicks and in the live
// video the view shows, for a camera of each family looking at a still gradient. A program
// of its own: the driver libraries take their simulated cameras from the first back end
// they load, here the gradient one.
#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "camera/capture_control.h"
#include "camera/ez_usb_camera.h"
#include "camera/tests/support/linked_driver_fixture.h"
#include "camera/tests/support/test_view.h"
#include "imaging/planar_image.h"
#include "platform/testing/temp_dir.h"

namespace tesk {
namespace {

// Where a still colour gradient's red and green lie in a picture: red grows along the
// sensor's rows and green down its columns, so the halves tell a mirrored or upside-down
// picture from the right one.
struct Lean {
  bool redOnLeft, greenOnTop;
  bool operator==(const Lean&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Lean& l) {
  return os << (l.redOnLeft ? "red on the left" : "red on the right") << ", "
            << (l.greenOnTop ? "green on top" : "green at the bottom");
}
template <typename Pixel>
Lean LeanOf(int width, int height, Pixel rgb) {
  double red[2] = {0, 0}, green[2] = {0, 0};  // left, right; top, bottom
  for (int y = 0; y < height; y += 4)
    for (int x = 0; x < width; x += 4) {
      const std::array<int, 3> p = rgb(x, y);
      red[x >= width / 2] += p[0];
      green[y >= height / 2] += p[1];
    }
  return Lean{red[0] > red[1], green[0] > green[1]};
}

class OpenedImages : public ICaptureHost {
 public:
  std::string VerifyFileName(const std::string&) override { return {}; }
  void OpenCapturedImage(std::unique_ptr<CPlanarImage> image, const std::string&) override {
    opened.push_back(std::move(image));
  }
  void ReportCaptureFailure(const std::string& message) override { ADD_FAILURE() << message; }
  std::vector<std::unique_ptr<CPlanarImage>> opened;
};

class PictureOrientation : public testing::LinkedDrivers {
 protected:
  void SetUp() override {
    LinkedDrivers::SetUp();
    m_env.Set("TESK_SIMULATOR_PLUGIN", TESK_GRADIENT_CAMERAS_PLUGIN);
    std::filesystem::create_directories(m_data.path() / "Settings");
    std::filesystem::create_directories(m_data.path() / "Buffer");
  }
  testing::TempDir m_data;
};

// The family's data source delivers the gradient with red on the left and green on top
// (Welk, Quor) or red on the right and green at the bottom (Tarn); the data sources'
// end-to-end test holds the capture filter to the same picture. Tesk shows it so too.
TEST_F(PictureOrientation, CaptureAndLiveVideoShowTheDataSourcesPictureInEveryFamily) {
  const struct {
    int family;
    const char* name;
    Lean dataSource;
  } cases[] = {
      {kFamilyWelk, "Welk", {true, true}},
      {kFamilyTarn, "Tarn", {false, false}},
      {kFamilyQuor, "Quor", {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto camera = CreateCamera(c.family, 0, LinkedCameraDrivers());
    ASSERT_TRUE(camera);
    camera->SetSettleTimes(std::chrono::milliseconds(0));
    camera->SetErrorHandler([](const CameraErrorEvent& e) { ADD_FAILURE() << "camera error: " << e.operation; });
    CaptureControl control(m_data.path() / "Settings" / CaptureControl::kSettingsName,
                           (m_data.path() / "Buffer").string() + "/");
    control.ResetForCamera(camera.get());
    control.SetFullField(0);
    control.EditOptions().previewCaptured = 1;
    OpenedImages host;
    ASSERT_TRUE(control.Capture(host, nullptr, PresetCalibration{}, 0).captured);
    ASSERT_EQ(host.opened.size(), 1u);
    const CPlanarImage& image = *host.opened[0];
    const int w = image.GetWidth();
    const uint8_t *R = image.GetPlane(0), *G = image.GetPlane(1), *B = image.GetPlane(2);
    EXPECT_EQ(LeanOf(w, image.GetHeight(),
                     [&](int x, int y) {
                       const size_t i = size_t(y) * w + x;
                       return std::array<int, 3>{R[i], G[i], B[i]};
                     }),
              c.dataSource)
        << "captured image";

    testing::TestView view;
    camera->StartPreviewFit(&view);
    ASSERT_TRUE(view.WaitFrames(2));
    camera->StartPreviewFit(nullptr);
    const QImage shown = view.LastFrame();
    EXPECT_EQ(LeanOf(shown.width(), shown.height(),
                     [&](int x, int y) {
                       const QRgb p = shown.pixel(x, y);
                       return std::array<int, 3>{qRed(p), qGreen(p), qBlue(p)};
                     }),
              c.dataSource)
        << "live video";
  }
}

}  // namespace
}  // namespace tesk
