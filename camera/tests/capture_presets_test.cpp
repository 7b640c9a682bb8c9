// The Capture panel's presets on a simulated camera: the combo lists the camera's own
// presets, and its positions reach the right entries of the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "camera/capture_presets.h"
#include "camera/ez_usb_camera.h"
#include "camera/tests/support/linked_driver_fixture.h"
#include "platform/testing/temp_dir.h"

namespace tesk {
namespace {

// Each test gets a Welk camera from the linked drivers and a preset file in its own temporary
// folder; model holds the camera's model text, so that presets written with it are the ones the
// panel lists for this camera.
class PanelPresets : public testing::LinkedDrivers {
 protected:
  void SetUp() override {
    LinkedDrivers::SetUp();
    camera = CreateCamera(kFamilyWelk, 0, LinkedCameraDrivers());
    ASSERT_TRUE(camera);
    camera->SetSettleTimes(std::chrono::milliseconds(0));
    model = camera->GetModelText();
    file = dir.path() / CCameraPresetList::kFileName;
  }
  // A, B, A in file order; the A presets differ in averaging and calibration.
  void WriteABA() {
    // The file order is A one, B, A two. B carries model "2A1", so the panel skips it, and panel
    // position 1 is file entry 2.
    CCameraPresetList list;
    CCameraPreset a1, b, a2;
    a1.modelText = a2.modelText = model;
    b.modelText = "2A1";
    a1.averaging = 2;
    a2.averaging = 4;
    a2.magnification = 40.0;
    list.Add("A one", model, a1);
    list.Add("B", "2A1", b);
    list.Add("A two", model, a2);
    ASSERT_EQ(list.Save(file), 1);
  }
  // The file is read fresh each time, so the checks see what was saved and not the panel's own
  // list.
  CCameraPresetList Reload() const {
    CCameraPresetList list;
    list.Load(file);
    return list;
  }

  testing::TempDir dir;
  std::unique_ptr<CEzUsbCamera> camera;
  std::string model;
  std::filesystem::path file;
};

TEST_F(PanelPresets, PositionOneIsTheThirdEntryOfTheFile) {
  WriteABA();
  CapturePresets presets(file);
  presets.ResetForCamera(camera.get());
  EXPECT_EQ(presets.Names(), (std::vector<std::string>{"A one", "A two"}));
  // A reset leaves nothing selected (-1), even when the camera has presets.
  EXPECT_EQ(presets.Selection(), -1);
  EXPECT_TRUE(presets.HasPresetsForCamera());

  // Selecting A two sets its averaging of 4 on the camera and returns its calibration, whose
  // magnification is 40.
  const auto calibration = presets.Select(1);
  ASSERT_TRUE(calibration);
  EXPECT_EQ(calibration->magnification, 40.0);
  EXPECT_EQ(camera->GetAveraging(), 4);
  // Selecting does not enable Update. Only EnableUpdateButton does, and a successful Update
  // disables it again.
  EXPECT_FALSE(presets.UpdateEnabled());
  presets.EnableUpdateButton();
  EXPECT_TRUE(presets.UpdateEnabled());

  // Update stores the camera's current averaging (8) and the calibration passed in. It rewrites
  // only file entry 2, so entry 0 keeps its averaging of 2.
  camera->SetAveraging(8);
  PresetCalibration now;
  now.pixelSizeX = 0.125;
  std::string error;
  ASSERT_TRUE(presets.Update(now, &error)) << error;
  EXPECT_FALSE(presets.UpdateEnabled());
  CCameraPresetList saved = Reload();
  ASSERT_EQ(saved.Count(), 3);
  EXPECT_EQ(saved.Entries()[2].name, "A two");
  EXPECT_EQ(saved.Entries()[2].preset.averaging, 8);
  EXPECT_EQ(saved.Entries()[2].preset.pixelSizeX, 0.125);
  EXPECT_EQ(saved.Entries()[0].preset.averaging, 2);

  // Remove deletes the selected A two from the panel and the file. The selection returns to -1,
  // and B moves up to index 1.
  ASSERT_TRUE(presets.Remove(&error)) << error;
  EXPECT_EQ(presets.Names(), std::vector<std::string>{"A one"});
  EXPECT_EQ(presets.Selection(), -1);
  saved = Reload();
  ASSERT_EQ(saved.Count(), 2);
  EXPECT_EQ(saved.Entries()[0].name, "A one");
  EXPECT_EQ(saved.Entries()[1].name, "B");
}

// When the camera has a single preset, Remove refuses, and both the panel and the file keep it.
TEST_F(PanelPresets, TheLastPresetShownStays) {
  CCameraPresetList list;
  CCameraPreset p;
  p.modelText = model;
  list.Add("only", model, p);
  ASSERT_EQ(list.Save(file), 1);
  CapturePresets presets(file);
  presets.ResetForCamera(camera.get());
  ASSERT_TRUE(presets.Select(0));
  std::string error;
  EXPECT_FALSE(presets.Remove(&error));
  EXPECT_EQ(presets.Names().size(), 1u);
  EXPECT_EQ(Reload().Count(), 1);
}

// The file holds only another model's preset, so the panel starts empty.
TEST_F(PanelPresets, AddSelectsTheNewPresetAndExportNeedsOne) {
  CCameraPresetList others;
  others.Add("B", "2A1", CCameraPreset{});
  ASSERT_EQ(others.Save(file), 1);
  CapturePresets presets(file);
  presets.ResetForCamera(camera.get());
  EXPECT_TRUE(presets.Names().empty());
  EXPECT_FALSE(presets.HasPresetsForCamera());

  // The new preset takes the camera's binning of 3 and its model text. It is appended after B, at
  // file index 1.
  camera->SetBinning(3);
  std::string error;
  ASSERT_TRUE(presets.Add("Binned", PresetCalibration{}, &error)) << error;
  EXPECT_EQ(presets.Names(), std::vector<std::string>{"Binned"});
  EXPECT_EQ(presets.Selection(), 0);
  EXPECT_TRUE(presets.HasPresetsForCamera());
  const CCameraPresetList saved = Reload();
  ASSERT_EQ(saved.Count(), 2);
  EXPECT_EQ(saved.Entries()[1].modelText, model);
  EXPECT_EQ(saved.Entries()[1].preset.binning, 3);

  // Export writes the whole list, so the other model's B goes out too: two entries.
  const auto exported = dir.path() / "Defined.Presets";
  ASSERT_TRUE(presets.Export(exported, &error)) << error;
  CCameraPresetList back;
  ASSERT_EQ(back.Load(exported), 1);
  EXPECT_EQ(back.Count(), 2);

  // A camera change reloads; without a camera nothing is listed.
  presets.ResetForCamera(nullptr);
  EXPECT_TRUE(presets.Names().empty());
  EXPECT_FALSE(presets.HasPresetsForCamera());
  EXPECT_FALSE(presets.Select(0));
}

// The preset file's folder is a regular file, so saving fails. Add returns false with an error
// message, yet the name stays in the panel.
TEST_F(PanelPresets, AFailedSaveComesBackToThePanel) {
  const auto notAFolder = dir.Write("notafolder", "x");
  CapturePresets presets(notAFolder / CCameraPresetList::kFileName);
  presets.ResetForCamera(camera.get());
  std::string error;
  EXPECT_FALSE(presets.Add("lost?", PresetCalibration{}, &error));
  EXPECT_FALSE(error.empty());
  // Still in the panel, so that Update can save it once the folder is there.
  EXPECT_EQ(presets.Names().size(), 1u);
}

}  // namespace
}  // namespace tesk
