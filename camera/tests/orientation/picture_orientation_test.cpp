// Which way round a camera's picture is in the program: the live video the view shows, the
// capture the user clicks (a video snapshot, and a full-field capture averaged and binned)
// and the file it is saved as, for a camera of each family looking at a still scene whose
// mark (a letter F near its top-left corner) tells upright from any mirror. A program of its
// own: the driver libraries take their simulated cameras from the first back end they load,
// here the still one of the data sources' end-to-end test.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "camera/camera_preset.h"
#include "camera/capture_control.h"
#include "camera/ez_usb_camera.h"
#include "camera/tests/support/linked_driver_fixture.h"
#include "camera/tests/support/test_view.h"
#include "imaging/fieldgroup/field_group_target.h"
#include "imaging/planar_image.h"
#include "platform/testing/temp_dir.h"
#include "simulator/testing/mark_probe.h"

namespace tesk {
namespace {

using sim::testing::MarkReading;
using sim::testing::Mirror;
using sim::testing::ReadMark;

class OpenedImages : public ICaptureHost {
 public:
  std::string VerifyFileName(const std::string&) override { return {}; }
  void OpenCapturedImage(std::unique_ptr<CPlanarImage> image, const std::string&) override {
    opened.push_back(std::move(image));
  }
  void ReportCaptureFailure(const std::string& message) override { ADD_FAILURE() << message; }
  std::vector<std::unique_ptr<CPlanarImage>> opened;
};

class Fields : public IFieldGroup {
 public:
  bool AppendImage(const CPlanarImage& image) override {
    images.push_back(std::make_unique<CPlanarImage>());
    *images.back() = image;
    return true;
  }
  bool AppendImageQuietly(const CPlanarImage& image, std::string*) override {
    return AppendImage(image);
  }
  int ImageCount() const override { return static_cast<int>(images.size()); }
  std::vector<std::unique_ptr<CPlanarImage>> images;
};

MarkReading MarkOf(const CPlanarImage& image) {
  const int w = image.GetWidth();
  const uint8_t *R = image.GetPlane(0), *G = image.GetPlane(1), *B = image.GetPlane(2);
  return ReadMark(w, image.GetHeight(), [&](int x, int y) {
    const size_t i = size_t(y) * w + x;
    return R[i] + G[i] + B[i];
  });
}

MarkReading MarkOf(const QImage& image) {
  return ReadMark(image.width(), image.height(), [&](int x, int y) {
    const QRgb p = image.pixel(x, y);
    return qRed(p) + qGreen(p) + qBlue(p);
  });
}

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

// Unmirrored, every family shows the scene upright; a mirror (here from a stored preset, as
// Image Orientation stores it) turns exactly its axis, in the live video, in both kinds of
// capture, in the Field Group and in the saved file alike.
TEST_F(PictureOrientation, EveryPathShowsTheSceneUprightAndMirrorsTurnTheirAxis) {
  const struct {
    int family;
    const char* name;
  } families[] = {{kFamilyWelk, "Welk"}, {kFamilyTarn, "Tarn"}, {kFamilyQuor, "Quor"}};
  const Mirror mirrors[] = {{false, false}, {true, false}, {false, true}};
  for (const auto& f : families) {
    auto camera = CreateCamera(f.family, 0, LinkedCameraDrivers());
    ASSERT_TRUE(camera) << f.name;
    camera->SetSettleTimes(std::chrono::milliseconds(0));
    camera->SetErrorHandler([](const CameraErrorEvent& e) { ADD_FAILURE() << "camera error: " << e.operation; });
    CaptureControl control(m_data.path() / "Settings" / CaptureControl::kSettingsName,
                           (m_data.path() / "Buffer").string() + "/");
    control.ResetForCamera(camera.get());
    control.EditOptions().previewCaptured = 1;
    for (const Mirror& mirror : mirrors) {
      SCOPED_TRACE(std::string(f.name) + ", user mirror x " + std::to_string(mirror.x) + " y " +
                   std::to_string(mirror.y));
      // Set as a stored preset sets it: its flags mean a mirror of the upright picture.
      CCameraPreset preset = CCameraPreset::FromCamera(*camera, PresetCalibration{});
      preset.mirrorX = mirror.x;
      preset.mirrorY = mirror.y;
      const std::filesystem::path presetFile = m_data.path() / "Settings" / "Default-test";
      ASSERT_TRUE(WritePresetFile(presetFile, preset));
      CCameraPreset stored;
      ASSERT_TRUE(ReadPresetFile(presetFile, stored));
      camera->ApplyPresetLocked(stored);
      ASSERT_EQ(camera->GetMirrorX(), mirror.x);
      ASSERT_EQ(camera->GetMirrorY(), mirror.y);

      testing::TestView view;
      camera->StartPreviewFit(&view);
      // Frames made after the flip: the first ones may predate it.
      ASSERT_TRUE(view.WaitFrames(3));
      camera->StartPreviewFit(nullptr);
      const MarkReading live = MarkOf(view.LastFrame());
      EXPECT_TRUE(live.Clear()) << live;
      EXPECT_EQ(live.mirror, mirror) << "live video: " << live;

      for (const int fullField : {0, 1}) {
        SCOPED_TRACE(fullField ? "full field, averaged and binned" : "snapshot of the video");
        control.SetFullField(fullField);
        camera->SetAveraging(fullField ? 2 : 1);
        camera->SetBinning(fullField ? 2 : 1);
        const std::filesystem::path saved = m_data.path() / "captured.png";
        std::filesystem::remove(saved);
        control.EditOptions().target = kCaptureToBoth;
        control.EditOptions().path = saved.string();
        OpenedImages host;
        Fields fields;
        const CaptureOutcome outcome = control.Capture(host, &fields, PresetCalibration{}, 0);
        ASSERT_TRUE(outcome.captured);
        ASSERT_EQ(outcome.savedPath, saved.string());
        ASSERT_EQ(host.opened.size(), 1u);
        ASSERT_EQ(fields.images.size(), 1u);
        const MarkReading captured = MarkOf(*host.opened[0]);
        EXPECT_TRUE(captured.Clear()) << captured;
        EXPECT_EQ(captured.mirror, mirror) << "captured image: " << captured;
        const MarkReading field = MarkOf(*fields.images[0]);
        EXPECT_EQ(field.mirror, mirror) << "Field Group image: " << field;
        const QImage file(QString::fromStdString(saved.string()));
        ASSERT_FALSE(file.isNull());
        const MarkReading inFile = MarkOf(file);
        EXPECT_EQ(inFile.mirror, mirror) << "saved file: " << inFile;
      }
    }
  }
}

}  // namespace
}  // namespace tesk
