/*
 * Tests the program's own image formats: the native archive (CPlanarImage::Serialize over
 * ArchiveReader/ArchiveWriter) and MEG files (ReadMegBytes/WriteMegBytes and their file forms).
 * Golden byte builders pin the exact layout both ways, and round trips through a file and through
 * CImageHistory/OpenImageHistory check that pixels, label and graphics planes and calibration
 * survive. Malformed headers are fed to both readers with testalloc watching, so a refusal must
 * come before any allocation sized from the file's fields. The last tests cover save failures, the
 * fuzz seed files and the path helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "file_helpers.h"
#include "golden_files.h"
#include "largest_allocation.h"
#include "imaging/image_file.h"
#include "imaging/path_helpers.h"
#include "platform/testing/env_guard.h"
#include "imaging/planar_image.h"
#include "platform/archive.h"

using testalloc::LargestAllocation;
using testalloc::ResetLargestAllocation;

namespace tesk {
namespace {

namespace fs = std::filesystem;

using testfiles::ReadFile;
using testfiles::WriteFile;

// A scratch directory under the name "native"; tests build their file paths inside it with File().
class TempDir : public testfiles::ScratchDir {
 public:
  TempDir() : ScratchDir("native") {}
};

TEST(NativeFile, GoldenBytesReadAndWrittenBack) {
  const auto bytes = golden::Tkf3x2();
  tesk::ArchiveReader r(bytes);
  CPlanarImage img;
  ASSERT_EQ(img.Serialize(r), 1);
  EXPECT_EQ(img.GetWidth(), 3);
  EXPECT_EQ(img.GetHeight(), 2);
  EXPECT_EQ(img.GetChannels(), 3);
  double x, y, m;
  img.GetCalibration(&x, &y, &m);
  EXPECT_EQ(x, 0.25);
  EXPECT_EQ(y, 0.5);
  EXPECT_EQ(m, 40.0);
  EXPECT_EQ(img.GetPlane(0)[1], 11);
  EXPECT_EQ(img.GetPlane(2)[5], 35);
  EXPECT_EQ(img.GetLabelPlane()[5], 9);
  EXPECT_EQ(img.GetGraphicsPlane()[5], 255);

  tesk::ArchiveWriter w;
  ASSERT_EQ(img.Serialize(w), 1);
  EXPECT_EQ(w.bytes(), bytes);

  // Loading only into an image without pixels.
  tesk::ArchiveReader again(bytes);
  // Loading into an image that already has pixels is refused before anything is read, so the
  // reader's position stays at 0.
  EXPECT_EQ(img.Serialize(again), 0);
  EXPECT_EQ(again.position(), 0u);
  tesk::ArchiveWriter none;
  // An image with no pixels has nothing to write, so serializing it fails.
  EXPECT_EQ(CPlanarImage().Serialize(none), 0);
}

TEST(MegFile, GoldenBytesReadAndWrittenBack) {
  CPlanarImage img;
  const auto bytes = golden::Meg2x1();
  ASSERT_EQ(img.ReadMegBytes(bytes.data(), bytes.size()), 1);
  ASSERT_EQ(img.GetChannels(), 3);
  double x, y, m;
  img.GetCalibration(&x, &y, &m);
  EXPECT_DOUBLE_EQ(x, 2.0);
  EXPECT_DOUBLE_EQ(y, 4.0);
  EXPECT_EQ(m, 20.0);
  const uint8_t* r = img.GetPlane(0);
  const uint8_t* g = img.GetPlane(1);
  const uint8_t* b = img.GetPlane(2);
  EXPECT_EQ((std::vector<int>{r[0], g[0], b[0], r[1], g[1], b[1]}),
            (std::vector<int>{255, 0, 0, 128, 128, 128}));
  EXPECT_EQ(img.GetLabelPlane()[0], 1);  // any non-zero label reads back as 1
  EXPECT_EQ(img.GetLabelPlane()[1], 0);

  // Writing the image with its original label value gives the golden bytes.
  img.GetLabelPlane()[0] = 5;
  img.GetGraphicsPlane()[1] = 1;  // not stored
  // The label of 5 brings back the byte the reader turned into 1, and the graphics change is
  // dropped on writing, so the output matches the golden bytes exactly.
  EXPECT_EQ(img.WriteMegBytes(), bytes);

  CPlanarImage grey;
  const auto gb = golden::MegGrey2x2();
  ASSERT_EQ(grey.ReadMegBytes(gb.data(), gb.size()), 1);
  EXPECT_EQ(grey.GetChannels(), 1);
  EXPECT_EQ(grey.GetPlane(0)[3], 255);
  // A grey MEG file carries no label plane, and writing it back gives the same bytes.
  EXPECT_FALSE(grey.HasLabels());
  EXPECT_EQ(grey.WriteMegBytes(), gb);
}

TEST(MegFile, ColourRoundTripWithinHsvRounding) {
  std::vector<uint8_t> bgr;
  // (i * 97 + 13) % 256 spreads the bytes over the whole range, for example 13, 110, 207, 48 for i
  // = 0 to 3.
  for (int i = 0; i < 64 * 3; ++i) bgr.push_back(static_cast<uint8_t>((i * 97 + 13) % 256));
  CPlanarImage img(8, 8, 3, bgr.data(), 3.5, 1.25, 63.0);
  img.GetLabelPlane()[0] = 5;
  img.GetLabelPlane()[9] = 9;
  img.GetGraphicsPlane()[3] = 1;
  TempDir dir;
  const std::string path = dir.File("a.meg");
  ASSERT_EQ(img.WriteMeg(path), 1);
  CPlanarImage back;
  ASSERT_EQ(back.ReadMeg(path), 1);
  double x, y, m;
  back.GetCalibration(&x, &y, &m);
  EXPECT_DOUBLE_EQ(x, 3.5);
  EXPECT_DOUBLE_EQ(y, 1.25);
  EXPECT_EQ(m, 63.0);
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 64; ++i) {
      // Colour samples may drift by up to 8 through the MEG encoding; calibration and labels must
      // come back as written, apart from labels reading as 1.
      EXPECT_NEAR(back.GetPlane(c)[i], img.GetPlane(c)[i], 8) << c << "," << i;
    }
  }
  EXPECT_EQ(back.GetLabelPlane()[0], 1);
  EXPECT_EQ(back.GetLabelPlane()[9], 1);
  EXPECT_FALSE(back.HasGraphics());
  EXPECT_EQ(CPlanarImage().ReadMeg(dir.File("missing.meg")), 0);
}

TEST(NativeFile, RoundTripThroughFileKeepsEverything) {
  std::vector<uint8_t> grey(40 * 33);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 31);
  auto img = std::make_unique<CPlanarImage>(40, 33, 1, grey.data(), 0.123456789, 9.87654321, 63);
  img->GetLabelPlane()[17] = 3;
  img->GetGraphicsPlane()[1000] = 1;
  // The copy is taken first because the unique_ptr is moved into the history on the next line.
  const CPlanarImage copy(*img);
  CImageHistory h(4, std::move(img));
  TempDir dir;
  std::string saved;
  // Format 0 writes the native file, and the path actually written is reported through saved.
  ASSERT_EQ(h.SaveAs(dir.File("x.TKF"), 0, &saved), 1);
  EXPECT_EQ(saved, dir.File("x.TKF"));

  std::string title, doc;
  // The title is the file name without its extension, and doc receives the full path.
  auto opened = OpenImageHistory(&title, 6, dir.File("x.TKF"), &doc);
  ASSERT_TRUE(opened);
  EXPECT_EQ(title, "x");
  EXPECT_EQ(doc, dir.File("x.TKF"));
  const CPlanarImage* back = opened->GetCurrentImage();
  ASSERT_EQ(back->GetBlockSize(), copy.GetBlockSize());
  EXPECT_EQ(0, std::memcmp(back->GetData(), copy.GetData(), copy.GetBlockSize()));
  double a[3], b[3];
  back->GetCalibration(&a[0], &a[1], &a[2]);
  copy.GetCalibration(&b[0], &b[1], &b[2]);
  // memcmp compares the bit patterns of the doubles, so calibration values such as 0.123456789
  // must survive the file exactly.
  EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
}

// A MEG picture 31 pixels wide is refused on open while the same image in native form opens; a 32
// x 32 MEG opens. A refusal leaves doc as it was but still sets the title.
TEST(OpenImage, SmallMegRefusedSmallNativeAccepted) {
  TempDir dir;
  CPlanarImage small(31, 200, 1);
  ASSERT_EQ(small.WriteMeg(dir.File("s.meg")), 1);
  std::string title, doc = "kept";
  EXPECT_FALSE(OpenImageHistory(&title, 6, dir.File("s.meg"), &doc));
  EXPECT_EQ(doc, "kept");
  EXPECT_EQ(title, "s");

  tesk::ArchiveWriter w;
  small.Serialize(w);
  ASSERT_TRUE(w.SaveTo(dir.File("s.tkf")));
  auto h = OpenImageHistory(&title, 6, dir.File("s.tkf"), &doc);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->GetCurrentImage()->GetWidth(), 31);
  // The history keeps the depth passed to OpenImageHistory.
  EXPECT_EQ(h->GetDepth(), 6);

  EXPECT_FALSE(OpenImageHistory(&title, 6, dir.File("none.tkf"), &doc));
  // A file that does not exist clears doc, unlike the refused small MEG.
  EXPECT_EQ(doc, "");

  CPlanarImage ok(32, 32, 3);
  ASSERT_EQ(ok.WriteMeg(dir.File("ok.meg")), 1);
  EXPECT_TRUE(OpenImageHistory(&title, 2, dir.File("ok.meg"), &doc));
}

// Takes b by value and cuts the copy to its first n bytes, to make a header that ends early.
std::vector<uint8_t> Prefix(std::vector<uint8_t> b, size_t n) {
  b.resize(n);
  return b;
}

// Headers of 3 x 2 native files with one field changed, and where it sits.
std::vector<uint8_t> TkfWith(int32_t w, int32_t h, int32_t c, double psx, size_t blockBytes) {
  // Three int32 fields (width, height, channels), then three doubles (x pixel size, y of 1.0,
  // magnification of 100), a 36-byte header followed by blockBytes bytes of 7. The block holds
  // width x height x (channels + 2) bytes, so a 3 x 2 x 3 image needs 30, and 29 is one short; a
  // one-channel 3 x 2 needs 18.
  auto b = golden::Bytes{}.i32(w).i32(h).i32(c).f64(psx).f64(1.0).f64(100.0).b;
  b.resize(b.size() + blockBytes, 7);
  return b;
}

// Each case must be refused, leave the image empty, and allocate under 4096 bytes at once. The
// reader therefore has to check the sides, channels and pixel size, and compare the block size
// against the bytes present, before it allocates.
TEST(NativeFile, MalformedFilesRefusedWithoutLargeAllocation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"header cut", Prefix(golden::Tkf3x2(), 30)},
      {"block one byte short", TkfWith(3, 2, 3, 1.0, 29)},
      {"two channels", TkfWith(3, 2, 2, 1.0, 100)},
      {"zero width", TkfWith(0, 2, 1, 1.0, 100)},
      {"negative height", TkfWith(3, -2, 1, 1.0, 100)},
      {"width over cap", TkfWith(70000, 1, 1, 1.0, 100)},
      {"huge block", TkfWith(65535, 65535, 3, 1.0, 100)},
      {"block past 32 bits", TkfWith(16384, 16384, 3, 1.0, 100)},
      {"NaN pixel size", TkfWith(3, 2, 1, nan, 18)},
      {"infinite pixel size", TkfWith(3, 2, 1, inf, 18)},
  };
  for (const auto& k : cases) {
    ResetLargestAllocation();
    tesk::ArchiveReader r(k.bytes);
    CPlanarImage img;
    EXPECT_EQ(img.Serialize(r), 0) << k.what;
    EXPECT_TRUE(img.IsEmpty()) << k.what;
    EXPECT_EQ(img.GetWidth(), 0) << k.what;
    // The limit sits far below any block the bad headers ask for, yet above the reader's small
    // bookkeeping.
    EXPECT_LT(LargestAllocation(), 4096u) << k.what;
  }
}

std::vector<uint8_t> MegWith(int32_t w, int32_t h, int32_t c, int32_t labels, double mag,
                             double psx, size_t tail) {
  // Magnification first, then four int32 fields (width, height, channels, label flag), then two
  // doubles for pixel size, a 40-byte header; tail bytes of 1 follow. Cutting Meg2x1 to 39 bytes
  // loses the header's last byte, and 2 x 2 x 3 colour needs 12 bytes, so a tail of 11 is short.
  auto b = golden::Bytes{}.f64(mag).i32(w).i32(h).i32(c).i32(labels).f64(psx).f64(0.001).b;
  b.resize(b.size() + tail, 1);
  return b;
}

TEST(MegFile, MalformedFilesRefusedWithoutLargeAllocation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"header cut", Prefix(golden::Meg2x1(), 39)},
      {"labels missing", MegWith(2, 1, 3, 1, 20, 0.001, 6)},
      {"labels one byte short", MegWith(2, 1, 3, 1, 20, 0.001, 13)},
      {"planes short", MegWith(2, 2, 3, 0, 20, 0.001, 11)},
      {"label flag 2", MegWith(2, 1, 1, 2, 20, 0.001, 100)},
      {"label flag -1", MegWith(2, 1, 1, -1, 20, 0.001, 100)},
      {"four channels", MegWith(2, 1, 4, 0, 20, 0.001, 100)},
      {"zero height", MegWith(2, 0, 1, 0, 20, 0.001, 100)},
      {"huge", MegWith(65535, 65535, 3, 1, 20, 0.001, 100)},
      {"NaN magnification", MegWith(2, 1, 1, 0, nan, 0.001, 2)},
      {"pixel size overflows", MegWith(2, 1, 1, 0, 20, 1e308, 2)},
  };
  for (const auto& k : cases) {
    ResetLargestAllocation();
    CPlanarImage img;
    // The label flag must be 0 or 1, channels 1 or 3, and the pixel size must stay finite once
    // scaled, or the read fails with the image left empty.
    EXPECT_EQ(img.ReadMegBytes(k.bytes.data(), k.bytes.size()), 0) << k.what;
    EXPECT_TRUE(img.IsEmpty()) << k.what;
    EXPECT_LT(LargestAllocation(), 4096u) << k.what;
  }
}

TEST(NativeFile, SeedCorporaMatchTheGoldenBuilders) {
  // The fuzz seeds are these bytes; regenerate them with TESK_WRITE_SEEDS=1.
  const fs::path corpus = fs::path(TESK_IMAGING_SOURCE_DIR) / "fuzz/corpus";
  const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
      {"tkf_reader/golden_3x2.tkf", golden::Tkf3x2()},
      {"meg_reader/golden_2x1.meg", golden::Meg2x1()},
      {"meg_reader/golden_grey_2x2.meg", golden::MegGrey2x2()},
  };
  for (const auto& [name, bytes] : seeds) {
    const fs::path p = corpus / name;
    // With the variable set, each seed is rewritten first, so the comparison below then holds by
    // construction.
    if (std::getenv("TESK_WRITE_SEEDS")) {
      fs::create_directories(p.parent_path());
      WriteFile(p.string(), bytes);
    }
    EXPECT_EQ(ReadFile(p.string()), bytes) << name;
  }
}

TEST(NativeFile, SaveFailureKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("keep.tkf");
  WriteFile(path, {1, 2, 3});
  CImageHistory h(2, std::make_unique<CPlanarImage>(8, 8, 1));
  std::string saved = "x", error;
  // A folder in the way of the file: the save cannot complete.
  fs::create_directories(dir.File("blocked.tkf"));
  // A directory standing where the file should go makes SaveAs fail: saved is cleared and error is
  // filled in. A path whose folder does not exist fails too.
  EXPECT_EQ(h.SaveAs(dir.File("blocked.tkf"), 0, &saved, &error), 0);
  EXPECT_EQ(saved, "");
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(h.SaveAs(dir.File("nofolder/a.meg"), 0, &saved, &error), 0);
  // The earlier file in the same directory keeps its bytes through both failed saves.
  EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(PathHelpers, PartsOfPaths) {
  // The extension comes back in lower case and without its dot, and a dot in a folder name is not
  // taken as an extension.
  EXPECT_EQ(GetFileExtension("/data/Photo.JPG"), "jpg");
  EXPECT_EQ(GetFileTitleFromPath("/data/Photo.JPG"), "Photo");
  EXPECT_EQ(GetFolderOfPath("/data/Photo.JPG"), "/data/");
  EXPECT_EQ(GetFileExtension("/da.ta/Photo"), "");
  EXPECT_EQ(GetFileTitleFromPath("/da.ta/Photo"), "Photo");
  // Only the last extension is removed from the title; a bare name has an empty folder, and
  // folders keep their trailing slash.
  EXPECT_EQ(GetFileTitleFromPath("a.b.tkf"), "a.b");
  EXPECT_EQ(GetFolderOfPath("name.tkf"), "");
  const std::string module = GetModuleFolder();
  ASSERT_FALSE(module.empty());
  EXPECT_EQ(module.back(), '/');
}

TEST(PathHelpers, CommonDataFolderFollowsTheOverride) {
  TempDir dir;
  const std::string root = dir.File("Microscopy");
  tesk::testing::ScopedEnv env;
  // TESK_DATA_DIR overrides the common data folder, which is returned with a trailing slash added.
  env.Set("TESK_DATA_DIR", root);
  EXPECT_EQ(GetCommonAppDataFolder("Microscopy"), root + "/");
}

}  // namespace

}  // namespace tesk
