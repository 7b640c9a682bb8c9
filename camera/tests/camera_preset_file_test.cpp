// Preset files: the list's layout byte for byte, damaged files, positions per camera model,
// atomic saving, and a flat-field model carried by a preset on a simulated camera.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camera/camera_preset.h"
#include "camera/ez_usb_camera.h"
#include "camera/tests/support/linked_driver_fixture.h"
#include "platform/archive.h"
#include "platform/testing/temp_dir.h"

namespace tesk {
namespace {

using Bytes = std::vector<uint8_t>;

// Needs the view's own length, since kGolden holds zero bytes that a C-string length would stop
// at.
Bytes FromLiteral(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes FileBytes(const std::filesystem::path& p) {
  // Binary mode, so that no byte of the file is translated on the way in.
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// One entry "Lo" for model "2B3": the default record with a three-byte model.
const std::string_view kGolden(
    "\x01\x00\x00\x00"                  // count 1
    "\x02Lo" "\x03" "2B3" "\x03" "2B3"  // name, model text, record's model text
    "\x00\x00\x1c\x42" "\xcd\xcc\xcc\x3f" "\x00\x00\x80\x3f" "\x00\x00\x00\x3f"  // 39, 1.6, 1, 0.5
    "\x00\x00\x00\x00" "\x00\x00\x00\x00"                                        // hue, contrast
    "\x00\x00\x00\x40" "\x00\x00\x00\x40" "\x00\x00\x00\x40" "\x00\x00\x00\x00"  // r g b, kelvin
    "\x01\x00\x00\x00" "\x01\x00\x00\x00" "\x00\x00\x00\x00" "\x00\x00\x00\x00"  // avg bin rot mX
    "\x00\x00\x00\x00" "\x00\x00\x00\x00" "\x01\x00\x00\x00" "\x00\x00\x00\x00"  // mY offs cae ffc
    "\x00\x00\x00\x00\x00\x00\xf0\x3f" "\x00\x00\x00\x00\x00\x00\xf0\x3f"        // pixel size 1, 1
    "\x00\x00\x00\x00\x00\x00\x59\x40"                                           // magnification 100
    "\x02um" "\x03um2" "\x00\x00\x00\x00\x00\x00\xf0\x3f"                        // units, 1 um
    "\x32\x00\x00\x00" "\x03\x00\x00\x00" "\x07\x08\x09",                        // 50 Hz, model
    137);

// Builds the list that kGolden encodes: one entry named "Lo" for model "2B3", whose preset is
// default except for its model text and its three-byte flat-field model, so the defaults fill
// every other field of the literal.
CCameraPresetList GoldenList() {
  CCameraPresetList list;
  CCameraPreset p;
  p.modelText = "2B3";
  p.flatFieldModel = {7, 8, 9};
  list.Add("Lo", "2B3", p);
  return list;
}

// Checks both directions: writing must give exactly kGolden, and reading kGolden must give the
// entry back and use up every byte, so no trailing field is skipped.
TEST(PresetList, WritesAndReadsTheLayoutByteForByte) {
  ArchiveWriter w;
  GoldenList().Write(w);
  EXPECT_EQ(w.bytes(), FromLiteral(kGolden));

  ArchiveReader r(FromLiteral(kGolden));
  CCameraPresetList list;
  ASSERT_EQ(list.Read(r), 1);
  ASSERT_EQ(list.Count(), 1);
  const auto& e = list.Entries()[0];
  EXPECT_EQ(e.name, "Lo");
  EXPECT_EQ(e.modelText, "2B3");
  EXPECT_EQ(e.preset.exposure, 39.0f);
  EXPECT_EQ(e.preset.magnification, 100.0);
  EXPECT_EQ(e.preset.squareUnit, "um2");
  EXPECT_EQ(e.preset.flatFieldModel, (Bytes{7, 8, 9}));
  EXPECT_EQ(r.remaining(), 0u);
}

// Cuts the golden bytes at every length from 0 to 136, so each prefix stops inside some field;
// every one must make Read return 0.
TEST(PresetList, EveryTruncationIsRefusedAndEmptiesTheList) {
  const Bytes whole = FromLiteral(kGolden);
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    // Starting from a filled list shows that a failed read also drops the entries the list already
    // had, not just the partial new one.
    CCameraPresetList list = GoldenList();
    ArchiveReader r(Bytes(whole.begin(), whole.begin() + long(n)));
    EXPECT_EQ(list.Read(r), 0);
    EXPECT_EQ(list.Count(), 0);
  }
}

TEST(PresetList, CountsAndModelSizesBeyondTheBytesAreRefusedBeforeAllocation) {
  // Overwrites one four-byte field of the golden bytes in place with memcpy.
  auto patched = [](size_t at, int32_t v) {
    Bytes b = FromLiteral(kGolden);
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  // The model size is the four bytes just before the three model bytes that end the literal: 137 -
  // 3 - 4 = 130.
  const size_t modelSizeAt = kGolden.size() - 3 - 4;
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"negative count", patched(0, -1)},
      {"count of two, bytes for one", patched(0, 2)},
      {"count of 2^31 - 1", patched(0, 0x7fffffff)},
      {"negative model size", patched(modelSizeAt, -3)},
      {"model size past the end", patched(modelSizeAt, 4)},
      {"model size over the cap", patched(modelSizeAt, int32_t(kMaxFlatFieldModelBytes + 1))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveReader r(c.bytes);
    CCameraPresetList list;
    EXPECT_EQ(list.Read(r), 0);
    EXPECT_EQ(list.Count(), 0);
    // The reader itself must be marked failed, so the refusal comes from a bounds check on the
    // bytes and not from a later step.
    EXPECT_FALSE(r.ok());
  }
}

// A preset with no flat-field model writes a size of zero and nothing after it, and reading stops
// right after that field, so the four marker bytes stay for the next record.
TEST(PresetList, RecordWithoutModelEndsAtTheSizeField) {
  CCameraPreset p;
  ArchiveWriter w;
  p.Write(w);
  w.WriteInt32(0x5a5a5a5a);  // whatever follows belongs to the next record
  ArchiveReader r(w.Take());
  CCameraPreset read;
  // Filling the target first shows that Read clears a model the preset already held.
  read.flatFieldModel = {1};
  ASSERT_EQ(read.Read(r), 1);
  EXPECT_TRUE(read.flatFieldModel.empty());
  EXPECT_EQ(r.remaining(), 4u);
}

// Positions count only the entries whose model text matches: in "first A", "only B", "second A",
// "any", position 1 for "2B3" is list index 2, and the kAnyCamera entry is not counted.
TEST(PresetList, PositionsCountOnlyTheCamerasModel) {
  CCameraPresetList list;
  CCameraPreset a1, b, a2;
  a1.exposure = 10.0f;
  b.exposure = 20.0f;
  a2.exposure = 30.0f;
  list.Add("first A", "2B3", a1);
  list.Add("only B", "2A1", b);
  list.Add("second A", "2B3", a2);
  list.Add("any", CCameraPreset::kAnyCamera, CCameraPreset{});

  EXPECT_EQ(list.CountForCamera("2B3"), 2);
  std::string name;
  ASSERT_TRUE(list.GetNameForCamera(1, "2B3", name));
  EXPECT_EQ(name, "second A");
  CCameraPreset got;
  ASSERT_TRUE(list.GetForCamera(1, "2B3", got));
  EXPECT_EQ(got.exposure, 30.0f);
  // Position 2 is past both "2B3" entries and -1 is negative; both fail instead of reaching some
  // other entry.
  EXPECT_FALSE(list.GetForCamera(2, "2B3", got));
  EXPECT_FALSE(list.GetForCamera(-1, "2B3", got));

  // Update at position 1 replaces the third entry and keeps its name.
  CCameraPreset snapshot;
  snapshot.exposure = 99.0f;
  ASSERT_TRUE(list.Replace(1, "2B3", snapshot));
  EXPECT_EQ(list.Entries()[2].name, "second A");
  EXPECT_EQ(list.Entries()[2].preset.exposure, 99.0f);
  EXPECT_EQ(list.Entries()[0].preset.exposure, 10.0f);

  // Remove at position 1 takes the third entry; later entries move up.
  list.Remove(1, "2B3");
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Entries()[0].name, "first A");
  EXPECT_EQ(list.Entries()[1].name, "only B");
  EXPECT_EQ(list.Entries()[2].name, "any");
  // Position 5 is past the one "2B3" entry left, and "2C2" has no entries, so neither Remove
  // changes the list.
  list.Remove(5, "2B3");
  list.Remove(0, "2C2");
  EXPECT_EQ(list.Count(), 3);
}

// Saving returns 1 when written; saving an empty list returns 0 and leaves the earlier file's
// bytes as they were.
TEST(PresetList, SavingReplacesTheFileAndAnEmptyListLeavesIt) {
  testing::TempDir dir;
  const auto file = dir.path() / "Settings" / CCameraPresetList::kFileName;
  std::filesystem::create_directories(file.parent_path());
  std::string error;
  ASSERT_EQ(GoldenList().Save(file, &error), 1) << error;
  EXPECT_EQ(FileBytes(file), FromLiteral(kGolden));

  EXPECT_EQ(CCameraPresetList{}.Save(file, &error), 0);
  EXPECT_EQ(FileBytes(file), FromLiteral(kGolden));

  CCameraPresetList loaded;
  ASSERT_EQ(loaded.Load(file), 1);
  EXPECT_EQ(loaded.Count(), 1);
  CCameraPresetList kept = GoldenList();
  // Unlike a failed Read, a failed Load of a missing path keeps the list's current entry.
  EXPECT_EQ(kept.Load(dir.path() / "missing"), 0);
  EXPECT_EQ(kept.Count(), 1);
  // No leftovers of the atomic write beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

// Two failing targets: a path under a regular file and a path that is a non-empty folder. Each
// must report 0 or false with a message and leave what was there unchanged.
TEST(PresetList, AFailedSaveIsReportedAndKeepsTheOldFile) {
  testing::TempDir dir;
  // A target whose folder cannot exist, and a target that is a folder: no user can write
  // either, root included.
  const auto notAFolder = dir.Write("notafolder", "x");
  std::string error;
  EXPECT_EQ(GoldenList().Save(notAFolder / "Defined.Preset", &error), 0);
  EXPECT_FALSE(error.empty());
  const auto folder = dir.path() / "Default-00000000";
  std::filesystem::create_directories(folder / "inside");
  std::string error2;
  // Writing onto the folder must fail without removing the folder or its content.
  EXPECT_FALSE(WritePresetFile(folder, CCameraPreset{}, &error2));
  EXPECT_FALSE(error2.empty());
  EXPECT_TRUE(std::filesystem::is_directory(folder / "inside"));
  EXPECT_EQ(FileBytes(notAFolder), FromLiteral("x"));
}

using testing::LinkedDrivers;

// A model made by the driver goes into a preset, through the file, and back into the
// driver of a newly opened camera.
TEST_F(LinkedDrivers, FlatFieldModelSurvivesAPresetFile) {
  testing::TempDir dir;
  const auto file = dir.path() / CCameraPresetList::kFileName;
  PresetCalibration calibration;
  calibration.pixelSizeX = 0.5;
  calibration.linearUnit = "mm";
  std::string model;
  Bytes made;
  {
    // This first camera lives only in this block, so it is destroyed before the second camera of
    // the same family is opened further down.
    auto camera = CreateCamera(kFamilyWelk, 0, LinkedCameraDrivers());
    ASSERT_TRUE(camera);
    camera->SetSettleTimes(std::chrono::milliseconds(0));
    // Builds a model in the driver and switches correction on; the check that follows confirms
    // both.
    camera->CreateFlatField(1);
    ASSERT_EQ(camera->GetFlatField(), 1);
    made = camera->GetFlatFieldModel();
    ASSERT_FALSE(made.empty());
    model = camera->GetModelText();
    CCameraPresetList list;
    // FromCamera takes the camera's settings together with the calibration, including the model
    // bytes that are compared at the end.
    list.Add("with model", model, CCameraPreset::FromCamera(*camera, calibration));
    std::string error;
    ASSERT_EQ(list.Save(file, &error), 1) << error;
  }
  CCameraPresetList list;
  ASSERT_EQ(list.Load(file), 1);
  CCameraPreset preset;
  // Position 0 among the entries for this camera's model text.
  ASSERT_TRUE(list.GetForCamera(0, model, preset));
  EXPECT_EQ(preset.pixelSizeX, 0.5);
  EXPECT_EQ(preset.linearUnit, "mm");
  auto camera = CreateCamera(kFamilyWelk, 0, LinkedCameraDrivers());
  ASSERT_TRUE(camera);
  // The new camera starts with no model, so a match after ApplyPresetLocked can only come from the
  // preset.
  ASSERT_TRUE(camera->GetFlatFieldModel().empty());
  camera->ApplyPresetLocked(preset);
  EXPECT_EQ(camera->GetFlatFieldModel(), made);
  // The preset also brings back the switched-on state of the correction, not only the model bytes.
  EXPECT_EQ(camera->GetFlatField(), 1);
}

}  // namespace
}  // namespace tesk
