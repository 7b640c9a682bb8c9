// The settings file of each family: the defaults against golden files written from the
// format's tables, a change that lands at its offset, and files the reader refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/testing/temp_dir.h"
#include "twain_source/camera_settings.h"

namespace tesk::twain {
namespace {

// Reads a golden file byte for byte. A missing file yields an empty vector, which the size
// assertions below catch.
std::vector<uint8_t> Golden(const char* family) {
  std::ifstream in(std::string(TESK_SOURCE_DIR) + "/twain_source/tests/golden/" + family + ".ls",
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FamilyFile {
  DsFamily family;
  const char* name;
  size_t size;
  size_t exposureOffset;
};
// File size of each family and the offset of its exposure, which in all three entries is the last
// four bytes: 63 - 4 = 59, 59 - 4 = 55, 58 - 4 = 54.
const FamilyFile kFiles[] = {{DsFamily::Welk, "Welk", 63, 59},
                             {DsFamily::Tarn, "Tarn", 59, 55},
                             {DsFamily::Quor, "Quor", 58, 54}};

TEST(DsSettingsFile, DefaultsAreTheGoldenFileOfEachFamily) {
  for (const FamilyFile& f : kFiles) {
    SCOPED_TRACE(f.name);
    const std::vector<uint8_t> golden = Golden(f.name);
    ASSERT_EQ(golden.size(), f.size);
    EXPECT_EQ(SettingsFileSize(f.family), f.size);
    EXPECT_EQ(EncodeSettings(f.family, DefaultSettings(f.family), LibraryValues{}), golden);
    // Gamma and goal start off their defaults, so a decode that skipped a field would show up in
    // the comparisons below.
    CameraSettings s{};
    s.gamma = 9;
    LibraryValues v{};
    v.goal = 1;
    ASSERT_TRUE(DecodeSettings(f.family, golden, &s, &v));
    EXPECT_EQ(s, DefaultSettings(f.family));
    EXPECT_EQ(v, LibraryValues{});
  }
}

TEST(DsSettingsFile, FamilyDefaultsOfTheFlips) {
  EXPECT_EQ(DefaultSettings(DsFamily::Welk).driverHFlip, 1);
  EXPECT_EQ(DefaultSettings(DsFamily::Welk).driverVFlip, 0);
  EXPECT_EQ(DefaultSettings(DsFamily::Tarn).driverHFlip, 0);
  EXPECT_EQ(DefaultSettings(DsFamily::Tarn).driverVFlip, 1);
  EXPECT_EQ(DefaultSettings(DsFamily::Quor).driverHFlip, 1);
}

TEST(DsSettingsFile, ANewExposureIsTheLastFourBytesAndSurvivesARoundTrip) {
  tesk::testing::TempDir dir;
  for (const FamilyFile& f : kFiles) {
    SCOPED_TRACE(f.name);
    CameraSettings s = DefaultSettings(f.family);
    // Values off the defaults in both structures, so the round trip shows they are written and
    // read back rather than defaulted.
    s.redGain = 1.25f;
    s.zoomMode = 1;
    LibraryValues v;
    v.exposureMs = 42.5f;
    v.lightSource = 2;
    const auto path = dir.path() / "TWAIN_32" / TraitsOf(f.family).settingsFile;
    ASSERT_TRUE(SaveSettings(path, f.family, s, v));
    ASSERT_EQ(std::filesystem::file_size(path), f.size);
    const std::vector<uint8_t> bytes = EncodeSettings(f.family, s, v);
    float last;
    // memcpy reads the float in the host's byte order at the family's offset of the encoded bytes.
    std::memcpy(&last, bytes.data() + f.exposureOffset, 4);
    EXPECT_EQ(last, 42.5f);
    CameraSettings back = DefaultSettings(f.family);
    LibraryValues backValues;
    ASSERT_TRUE(LoadSettings(path, f.family, &back, &backValues));
    EXPECT_EQ(back, s);
    EXPECT_EQ(backValues, v);
  }
}

// Each case damages the Welk defaults at one offset; the reader refuses the file and leaves
// what it was given alone.
TEST(DsSettingsFile, DamagedFilesAreRefusedWithoutTouchingTheValues) {
  struct Damage {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  auto f32 = [](float x) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &x, 4);
    return b;
  };
  // Each patch overwrites the field at its offset with a value the reader must refuse, out of
  // range or not finite. Patches at 16 and 58 are one byte and the others four.
  const Damage cases[] = {
      {"binning 3", 0, {3, 0, 0, 0}},
      {"binning -1", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"zoom mode 2", 4, {2, 0, 0, 0}},
      {"horizontal flip 5", 8, {5, 0, 0, 0}},
      {"averaging 0", 16, {0}},
      {"global gain NaN", 17, f32(nan)},
      {"red gain negative", 21, f32(-1)},
      {"gamma infinite", 33, f32(inf)},
      {"continuous auto exposure 2", 45, {2, 0, 0, 0}},
      {"colour temperature on 7", 49, {7, 0, 0, 0}},
      {"light source 3", 58, {3}},
      {"exposure NaN", 59, f32(nan)},
  };
  const std::vector<uint8_t> golden = Golden("Welk");
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> bytes = golden;
    std::copy(d.bytes.begin(), d.bytes.end(), bytes.begin() + static_cast<ptrdiff_t>(d.offset));
    // Sentinels that a refusing reader must leave exactly as they were.
    CameraSettings s{};
    s.contrast = 0.75f;
    LibraryValues v{};
    v.exposureMs = 77;
    std::string why;
    EXPECT_FALSE(DecodeSettings(DsFamily::Welk, bytes, &s, &v, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(s.contrast, 0.75f);
    EXPECT_EQ(v.exposureMs, 77);
  }
  // Short, long and another family's file.
  CameraSettings s;
  LibraryValues v;
  // Files of 62 and 64 bytes against Welk's 63, then each family's file given as the other's, Welk
  // 63 bytes against Tarn 59.
  EXPECT_FALSE(DecodeSettings(DsFamily::Welk, std::span(golden).first(62), &s, &v));
  std::vector<uint8_t> longer = golden;
  longer.push_back(0);
  EXPECT_FALSE(DecodeSettings(DsFamily::Welk, longer, &s, &v));
  EXPECT_FALSE(DecodeSettings(DsFamily::Tarn, golden, &s, &v));
  EXPECT_FALSE(DecodeSettings(DsFamily::Welk, Golden("Tarn"), &s, &v));
}

TEST(DsSettingsFile, TarnAllowsNoFourTimesBinning) {
  std::vector<uint8_t> bytes = Golden("Tarn");
  // Value 2 in the first field is refused for Tarn, while 1 is accepted and read back as binning
  // 1.
  bytes[0] = 2;
  CameraSettings s;
  LibraryValues v;
  EXPECT_FALSE(DecodeSettings(DsFamily::Tarn, bytes, &s, &v));
  bytes[0] = 1;
  EXPECT_TRUE(DecodeSettings(DsFamily::Tarn, bytes, &s, &v));
  EXPECT_EQ(s.binning, 1);
}

TEST(DsSettingsFile, AMissingFileOrFolderIsReported) {
  tesk::testing::TempDir dir;
  CameraSettings s;
  LibraryValues v;
  std::string why;
  // A missing file fails the load and fills why.
  EXPECT_FALSE(LoadSettings(dir.path() / "none.ls", DsFamily::Welk, &s, &v, &why));
  EXPECT_FALSE(why.empty());
  // A folder where the file should go cannot be replaced.
  std::filesystem::create_directories(dir.path() / "TWAIN_32" / "Welk.ls");
  EXPECT_FALSE(SaveSettings(dir.path() / "TWAIN_32" / "Welk.ls", DsFamily::Welk, s, v, &why));
}

}  // namespace
}  // namespace tesk::twain
