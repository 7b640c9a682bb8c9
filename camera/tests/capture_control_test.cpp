// The capture options file, the automatic file names and the capture command over the
// simulated cameras: to a file, to the Field Group and to both, single and binned, and a
// save that fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "camera/capture_control.h"
#include "camera/ez_usb_camera.h"
#include "camera/tests/support/camera_test_support.h"
#include "camera/tests/support/linked_driver_fixture.h"
#include "camera/tests/support/test_view.h"
#include "imaging/fieldgroup/field_group_store.h"
#include "imaging/fieldgroup/field_group_target.h"
#include "imaging/planar_image.h"
#include "platform/archive.h"
#include "platform/testing/temp_dir.h"

namespace tesk {
namespace {

using Bytes = std::vector<uint8_t>;

// Target Both, "/d/a.bmp" in "/d/" titled "a" with "bmp", counter 1000007, full field on,
// preview off, verify on, auto increment on, extended exposure on at 50 ms, reset gain on.
const std::string_view kOptionsGolden(
    "\x02\x00\x00\x00" "\x08/d/a.bmp" "\x03/d/" "\x01" "a" "\x03" "bmp"
    "\x47\x42\x0f\x00"
    "\x01\x00\x00\x00" "\x00\x00\x00\x00" "\x01\x00\x00\x00" "\x01\x00\x00\x00" "\x01\x00\x00\x00"
    "\x00\x00\x48\x42" "\x01\x00\x00\x00",
    55);

Bytes Golden() { return Bytes(kOptionsGolden.begin(), kOptionsGolden.end()); }

CaptureOptions GoldenOptions() {
  CaptureOptions o;
  o.target = kCaptureToBoth;
  o.path = "/d/a.bmp";
  o.folder = "/d/";
  o.title = "a";
  o.extension = "bmp";
  o.fileCounter = 1000007;
  o.fullField = 1;
  o.verifyFileName = 1;
  o.autoIncrement = 1;
  o.extendedEnable = 1;
  o.extendedExposure = 50.0f;
  o.resetGain = 1;
  return o;
}

TEST(CaptureOptionsFile, LayoutByteForByteAndBack) {
  ArchiveWriter w;
  GoldenOptions().Write(w);
  EXPECT_EQ(w.bytes(), Golden());
  ArchiveReader r(Golden());
  CaptureOptions o;
  ASSERT_TRUE(o.Read(r));
  EXPECT_EQ(o.path, "/d/a.bmp");
  EXPECT_EQ(o.fileCounter, 1000007);
  EXPECT_EQ(o.extendedExposure, 50.0f);
  EXPECT_EQ(o.resetGain, 1);
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(CaptureOptionsFile, ShortOrUnsoundFilesChangeNothing) {
  auto patched = [](size_t at, const void* v, size_t n) {
    Bytes b = Golden();
    std::memcpy(b.data() + at, v, n);
    return b;
  };
  const int32_t three = 3, big = 2000000, negative = -5;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const size_t counterAt = 4 + 9 + 4 + 2 + 4, exposureAt = 55 - 8;
  std::vector<std::pair<std::string, Bytes>> cases = {
      {"target 3", patched(0, &three, 4)},
      {"counter past the numbering", patched(counterAt, &big, 4)},
      {"negative counter", patched(counterAt, &negative, 4)},
      {"NaN exposure", patched(exposureAt, &nan, 4)},
      {"infinite exposure", patched(exposureAt, &inf, 4)},
  };
  const Bytes whole = Golden();
  for (size_t n = 0; n < whole.size(); ++n)
    cases.emplace_back("first " + std::to_string(n) + " bytes", Bytes(whole.begin(), whole.begin() + long(n)));
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    ArchiveReader r(bytes);
    CaptureOptions o;
    o.path = "kept";
    EXPECT_FALSE(o.Read(r));
    EXPECT_EQ(o.path, "kept");
    EXPECT_EQ(o.target, kCaptureToFieldGroup);
    EXPECT_EQ(o.fileCounter, 0);
  }
}

// ---- automatic names ------------------------------------------------------------------

TEST(CaptureFileNames, BrowseAndNumbering) {
  struct Case {
    const char* what;
    int autoIncrement;
    int32_t counter;                 // before NextFileName (-1: Browse instead)
    std::vector<std::string> files;  // already in the folder
    std::string path;                // afterwards, relative to the folder
    int32_t counterAfter;
  };
  const Case cases[] = {
      {"browse with auto increment", 1, -1, {}, "Shot-000000.tif", 1000000},
      {"browse without", 0, -1, {}, "Shot.tif", 999999},
      {"next", 1, 1000000, {}, "Shot-000001.tif", 1000001},
      {"last number", 1, 1999998, {}, "Shot-999999.tif", 1999999},
      {"wrap", 1, 1999999, {}, "Shot-000000.tif", 1000000},
      {"wrap passes over existing files", 1, 1999999, {"Shot-000000.tif", "Shot-000001.tif"}, "Shot-000002.tif",
       1000002},
      {"existing files passed over", 1, 1000004, {"Shot-000005.tif"}, "Shot-000006.tif", 1000006},
      {"a counter outside the numbering starts it", 1, 7, {}, "Shot-000000.tif", 1000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string folder = dir.path().string() + "/";
    for (const auto& f : c.files) dir.Write(f, "x");
    CaptureControl control(dir.path() / "Control-Acquisition", folder);
    control.EditOptions().autoIncrement = c.autoIncrement;
    if (c.counter < 0) {
      control.Browse(folder + "Shot.tif");
    } else {
      control.EditOptions().folder = folder;
      control.EditOptions().title = "Shot";
      control.EditOptions().extension = "tif";
      control.EditOptions().fileCounter = c.counter;
      EXPECT_TRUE(control.NextFileName());
    }
    EXPECT_EQ(control.Options().path, folder + c.path);
    EXPECT_EQ(control.Options().fileCounter, c.counterAfter);
    // What the panel shows is what the next start reads.
    if (c.autoIncrement) {
      CaptureOptions saved;
      ArchiveReader r = ArchiveReader::FromFile(dir.path() / "Control-Acquisition");
      ASSERT_TRUE(saved.Read(r));
      EXPECT_EQ(saved.path, folder + c.path);
      EXPECT_EQ(saved.fileCounter, c.counterAfter);
    }
  }
}

// ---- the capture command on simulated cameras -------------------------------------------

class RecordingHost : public ICaptureHost {
 public:
  std::string VerifyFileName(const std::string& path) override {
    verified.push_back(path);
    return answer;
  }
  void OpenCapturedImage(std::unique_ptr<CPlanarImage> image, const std::string& title) override {
    opened.push_back(std::move(image));
    titles.push_back(title);
  }
  void ReportCaptureFailure(const std::string& message) override { failures.push_back(message); }

  std::string answer;
  std::vector<std::string> verified;
  std::vector<std::unique_ptr<CPlanarImage>> opened;
  std::vector<std::string> titles;
  std::vector<std::string> failures;
};

// The Field Group as the list window keeps it: a store.
class StoreFieldGroup : public IFieldGroup {
 public:
  StoreFieldGroup() { store.Allocate(8, 64); }
  bool AppendImage(const CPlanarImage& image) override { return store.Append(image) >= 0; }
  bool AppendImageQuietly(const CPlanarImage& image, std::string*) override {
    return AppendImage(image);
  }
  int ImageCount() const override { return store.GetCount(); }
  CFieldGroupStore store;
};

// A data folder with Settings/ and Buffer/, and the system calibration of the captures.
struct CaptureFolders {
  CaptureFolders() {
    std::filesystem::create_directories(m_dir.path() / "Settings");
    std::filesystem::create_directories(m_dir.path() / "Buffer");
    m_calibration.pixelSizeX = 0.5;
    m_calibration.pixelSizeY = 0.25;
    m_calibration.magnification = 40.0;
  }
  CaptureControl Control() const {
    return CaptureControl(m_dir.path() / "Settings" / CaptureControl::kSettingsName,
                          (m_dir.path() / "Buffer").string() + "/");
  }
  testing::TempDir m_dir;
  PresetCalibration m_calibration;
};

// The routing, naming and failure cases on the scripted driver, whose frames come at once
// however busy the machine is; the simulated cameras below show the families.
class CaptureOnFake : public testing::FakeCameraTest, public CaptureFolders {
 protected:
  std::unique_ptr<CEzUsbCamera> Open(int family) {
    EXPECT_EQ(family, kFamilyWelk);
    auto camera = OpenCollectingErrors(testing::Family::Welk, [](uint8_t* bits, int w, int h, int) {
      for (int64_t i = 0; i < int64_t(w) * h * 3; ++i) bits[i] = static_cast<uint8_t>(i % 199);
    });
    return camera;
  }
};

class CaptureCommand : public testing::LinkedDrivers, public CaptureFolders {
 protected:
  std::unique_ptr<CEzUsbCamera> Open(int family) {
    auto camera = CreateCamera(family, 0, LinkedCameraDrivers());
    if (!camera) return nullptr;
    camera->SetSettleTimes(std::chrono::milliseconds(0));
    // A capture without a frame names the failed step in the test's output.
    camera->SetErrorHandler([](const CameraErrorEvent& e) { ADD_FAILURE() << "camera error: " << e.operation; });
    return camera;
  }
};

TEST_F(CaptureOnFake, GoesToFileFieldGroupOrBothWithThePixelSizeOfItsFactor) {
  struct Case {
    const char* what;
    int32_t target;
    int fullField;
    int binning;
    int averaging;
    int factor;
    bool file, group;
  };
  const Case cases[] = {
      {"file, full field", kCaptureToFile, 1, 1, 1, 1, true, false},
      {"field group, binned by 2, two frames averaged", kCaptureToFieldGroup, 1, 2, 2, 2, false, true},
      {"both, half-size video frame", kCaptureToBoth, 0, 1, 1, 2, true, true},
  };
  auto camera = Open(kFamilyWelk);
  ASSERT_TRUE(camera);
  int64_t fullWidth = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureControl control = Control();
    control.ResetForCamera(camera.get());
    control.EditOptions().target = c.target;
    control.EditOptions().autoIncrement = 1;
    control.SetFullField(c.fullField);
    control.SetAveraging(c.averaging / 2, c.binning - 1);
    EXPECT_EQ(camera->GetAveraging(), c.averaging);
    EXPECT_EQ(camera->GetBinning(), c.binning);
    const std::string before = control.Options().path;
    RecordingHost host;
    StoreFieldGroup group;
    const CaptureOutcome out = control.Capture(host, &group, m_calibration, 0);
    ASSERT_TRUE(out.captured);
    EXPECT_TRUE(host.failures.empty());
    EXPECT_EQ(out.factor, c.factor);
    EXPECT_EQ(!out.savedPath.empty(), c.file);
    EXPECT_EQ(group.ImageCount(), c.group ? 1 : 0);
    CPlanarImage image;
    if (c.file) {
      EXPECT_EQ(out.savedPath, before);
      // The reader refuses pictures under 64 pixels a side, as the scripted video frames are.
      if (c.fullField) {
        EXPECT_EQ(image.LoadWithFreeImage(out.savedPath), 1);
      }
      EXPECT_TRUE(std::filesystem::exists(out.savedPath));
      EXPECT_NE(control.Options().path, before);  // moved on
      std::filesystem::remove(out.savedPath);
    }
    if (c.group) {
      image = *group.store.GetImage(0);
      double px = 0, py = 0, mag = 0;
      image.GetCalibration(&px, &py, &mag);
      EXPECT_EQ(px, 0.5 * c.factor);
      EXPECT_EQ(py, 0.25 * c.factor);
      EXPECT_EQ(mag, 40.0);
    }
    if (c.fullField && c.binning == 1) fullWidth = image.GetWidth();
    if (c.binning == 2) {
      ASSERT_NE(fullWidth, 0);
      EXPECT_EQ(image.GetWidth(), fullWidth / 2 / 8 * 8);
    }
  }
}

TEST_F(CaptureOnFake, AFailedSaveKeepsTheNumberAndTellsTheUser) {
  auto camera = Open(kFamilyWelk);
  ASSERT_TRUE(camera);
  CaptureControl control = Control();
  control.ResetForCamera(camera.get());
  // A folder that cannot be made: its name is taken by a file (as for any user).
  const auto notAFolder = m_dir.Write("notafolder", "x");
  control.SetFullField(0);  // a video frame is enough here
  control.EditOptions().autoIncrement = 1;
  control.EditOptions().target = kCaptureToBoth;
  control.Browse((notAFolder / "Shot.bmp").string());
  ASSERT_EQ(control.Options().path, (notAFolder / "Shot-000000.bmp").string());
  RecordingHost host;
  StoreFieldGroup group;
  const CaptureOutcome out = control.Capture(host, &group, m_calibration, 0);
  EXPECT_TRUE(out.captured);
  EXPECT_TRUE(out.savedPath.empty());
  ASSERT_EQ(host.failures.size(), 1u);
  EXPECT_NE(host.failures[0].find("Shot-000000.bmp"), std::string::npos) << host.failures[0];
  EXPECT_EQ(control.Options().fileCounter, kFirstFileCounter);
  EXPECT_EQ(control.Options().path, (notAFolder / "Shot-000000.bmp").string());
  EXPECT_EQ(group.ImageCount(), 1);  // the image itself is not lost
}

TEST_F(CaptureOnFake, VerifyDialogAndPreviewWindow) {
  auto camera = Open(kFamilyWelk);
  ASSERT_TRUE(camera);
  CaptureControl control = Control();
  control.ResetForCamera(camera.get());
  control.SetFullField(0);
  control.EditOptions().target = kCaptureToFile;
  control.EditOptions().verifyFileName = 1;
  control.EditOptions().previewCaptured = 1;
  const std::string panelPath = control.Options().path;
  RecordingHost host;
  host.answer = (m_dir.path() / "chosen.png").string();
  CaptureOutcome out = control.Capture(host, nullptr, m_calibration, 1700000000);
  ASSERT_EQ(host.verified, std::vector<std::string>{panelPath});
  EXPECT_EQ(out.savedPath, host.answer);
  EXPECT_TRUE(std::filesystem::exists(host.answer));
  ASSERT_EQ(host.titles, std::vector<std::string>{"Captured-1700000000"});
  EXPECT_FALSE(host.opened[0]->IsEmpty());
  // Cancelled: saved under the panel's path.
  host.answer.clear();
  out = control.Capture(host, nullptr, m_calibration, 0);
  EXPECT_EQ(out.savedPath, panelPath);
  EXPECT_TRUE(std::filesystem::exists(panelPath));
}

TEST_F(CaptureCommand, QuorAlwaysCapturesFullField) {
  {
    // A file from a Welk session with full field off.
    auto welk = Open(kFamilyWelk);
    ASSERT_TRUE(welk);
    CaptureControl control = Control();
    control.ResetForCamera(welk.get());
    EXPECT_TRUE(control.FullFieldCheckEnabled());
    control.SetFullField(0);
    EXPECT_FALSE(control.FullFieldControlsEnabled());
  }
  auto quor = Open(kFamilyQuor);
  ASSERT_TRUE(quor);
  CaptureControl control = Control();
  control.ResetForCamera(quor.get());
  EXPECT_EQ(control.Options().fullField, 1);
  EXPECT_FALSE(control.FullFieldCheckEnabled());
  control.SetFullField(0);
  EXPECT_EQ(control.Options().fullField, 1);
  float min = 0, value = 0, max = 0;
  quor->GetStillExposure(&min, &value, &max);
  EXPECT_EQ(control.Options().maximumExposure, max);
  RecordingHost host;
  StoreFieldGroup group;
  const CaptureOutcome out = control.Capture(host, &group, m_calibration, 0);
  ASSERT_TRUE(out.captured);
  EXPECT_EQ(out.factor, quor->GetBinning());
  EXPECT_EQ(group.ImageCount(), 1);
}

// Live video's automatic exposure moves the sensor's exposure without the camera's cached
// value; a full-field capture, with or without an extended exposure of its own, hands the
// preview and the next capture back the exposure and gain the sensor ran with.
TEST_F(CaptureCommand, AFullFieldCaptureLeavesTheSensorsExposureAndGainAsItFoundThem) {
  struct Case {
    int family;
    int extended;
  };
  for (const Case& c :
       {Case{kFamilyWelk, 0}, Case{kFamilyWelk, 1}, Case{kFamilyTarn, 0}, Case{kFamilyTarn, 1}}) {
    SCOPED_TRACE(::testing::Message() << "family " << c.family << ", extended " << c.extended);
    auto camera = Open(c.family);
    ASSERT_TRUE(camera);
    const DriverTable& driver = c.family == kFamilyWelk ? LinkedWelkDriver() : LinkedTarnDriver();
    float cached = 0, min = 0, max = 0;
    ASSERT_EQ(camera->GetExposure(&cached, &min, &max), 1);
    // As the preview's automatic exposure does: straight to the driver.
    const float moved =
        cached < (min + max) / 2 ? cached + (max - cached) / 3 : cached - (cached - min) / 3;
    ASSERT_EQ(driver.SetExposureTime(&moved), CAM_OK);
    float found = 0, gainFound = 0;
    ASSERT_EQ(driver.GetExposureTime(&found, nullptr, nullptr), CAM_OK);
    ASSERT_EQ(driver.GetGlobalGain(&gainFound, nullptr, nullptr), CAM_OK);
    ASSERT_NE(found, cached);
    CaptureControl control = Control();
    control.ResetForCamera(camera.get());
    control.SetFullField(1);
    control.EditOptions().extendedEnable = c.extended;
    control.EditOptions().extendedExposure = 2 * max;  // beyond the video limit
    RecordingHost host;
    StoreFieldGroup group;
    ASSERT_TRUE(control.Capture(host, &group, m_calibration, 0).captured);
    float after = 0, gainAfter = 0;
    ASSERT_EQ(driver.GetExposureTime(&after, nullptr, nullptr), CAM_OK);
    ASSERT_EQ(driver.GetGlobalGain(&gainAfter, nullptr, nullptr), CAM_OK);
    EXPECT_EQ(after, found);
    EXPECT_EQ(gainAfter, gainFound);
    // A second capture, as a time lapse's next tick, finds it there too.
    ASSERT_TRUE(control.Capture(host, &group, m_calibration, 0).captured);
    ASSERT_EQ(driver.GetExposureTime(&after, nullptr, nullptr), CAM_OK);
    EXPECT_EQ(after, found);
  }
}

// Another program moves the sensor's gain without the camera's cached value (the capture
// filter's camera control or a data source, through the driver); a Quor capture with an
// extended exposure and reset gain gives the sensor back the gain it had, whether live
// video runs or not.
TEST_F(CaptureCommand, AQuorExtendedCaptureGivesTheSensorBackItsOwnGain) {
  const DriverTable& driver = LinkedQuorDriver();
  struct Case {
    bool live;
    float moved;  // differs from the gain the camera opens with, which the driver keeps
  };
  for (const Case& c : {Case{false, 2.095f}, Case{true, 2.492f}}) {
    SCOPED_TRACE(c.live ? "live video" : "no live video");
    testing::TestView view;  // outlives the camera and so its preview thread
    auto camera = Open(kFamilyQuor);
    ASSERT_TRUE(camera);
    float cached = 0;
    ASSERT_EQ(camera->GetGain(&cached), 1);
    float moved = c.moved;
    ASSERT_EQ(driver.SetGlobalGain(&moved), CAM_OK);
    float found = 0;
    ASSERT_EQ(driver.GetGlobalGain(&found, nullptr, nullptr), CAM_OK);
    ASSERT_NE(found, cached);
    ASSERT_NE(found, 1.0f);  // the gain the capture sets
    if (c.live) {
      camera->StartPreviewFit(&view);
      ASSERT_TRUE(view.WaitFrames(1));
    }
    CaptureControl control = Control();
    control.ResetForCamera(camera.get());
    control.EditOptions().extendedEnable = 1;
    control.EditOptions().extendedExposure = 10.0f;  // short: the still stays quick
    control.EditOptions().resetGain = 1;
    RecordingHost host;
    StoreFieldGroup group;
    ASSERT_TRUE(control.Capture(host, &group, m_calibration, 0).captured);
    float after = 0;
    ASSERT_EQ(driver.GetGlobalGain(&after, nullptr, nullptr), CAM_OK);
    EXPECT_EQ(after, found);
    float shown = 0;
    ASSERT_EQ(camera->GetGain(&shown), 1);
    EXPECT_EQ(shown, found);  // and the panels show the sensor's gain
    camera->StopPreview();
  }
}

TEST_F(CaptureCommand, WithoutACameraNothingHappens) {
  CaptureControl control = Control();
  control.ResetForCamera(nullptr);
  EXPECT_FALSE(control.Enabled());
  EXPECT_EQ(control.Options().path, "");
  EXPECT_EQ(control.Options().target, kCaptureToFieldGroup);
  EXPECT_EQ(control.Options().fullField, 1);
  RecordingHost host;
  StoreFieldGroup group;
  EXPECT_FALSE(control.Capture(host, &group, m_calibration, 0).captured);
  EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "Settings" / CaptureControl::kSettingsName));
}

TEST(CaptureExtendedExposure, TypedNonNumbersKeepTheLastValue) {
  testing::TempDir dir;
  CaptureControl control(dir.path() / "Control-Acquisition", dir.path().string() + "/");
  ASSERT_TRUE(control.SetExtendedExposure(120.5));
  for (double typed : {std::nan(""), std::numeric_limits<double>::infinity(), -1.0, 1e300}) {
    SCOPED_TRACE(typed);
    EXPECT_FALSE(control.SetExtendedExposure(typed));
    EXPECT_EQ(control.Options().extendedExposure, 120.5f);
  }
}

TEST_F(CaptureCommand, AutoProposesTheExposureAtGainOne) {
  auto camera = Open(kFamilyWelk);
  ASSERT_TRUE(camera);
  camera->SetMainsFrequency(0);
  float exposure = 25.0f, gain = 2.0f;
  camera->SetExposure(&exposure);
  camera->SetGain(&gain);
  ASSERT_TRUE(camera->GetExposure(&exposure));
  ASSERT_TRUE(camera->GetGain(&gain));
  // The sensor keeps the exposure it can make, close to what was asked.
  ASSERT_NEAR(exposure, 25.0f, 0.1f);
  ASSERT_EQ(gain, 2.0f);
  CaptureControl control = Control();
  control.ResetForCamera(camera.get());
  ASSERT_TRUE(control.AutoExtended());
  EXPECT_NEAR(control.Options().extendedExposure, 50.0f, 0.5f);
}

}  // namespace
}  // namespace tesk
