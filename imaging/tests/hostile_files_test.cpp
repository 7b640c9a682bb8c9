#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "file_helpers.h"
#include "imaging/decoder_process.h"
#include "imaging/fuzz/common_formats_input.h"
#include "imaging/image_file.h"

namespace tesk {

namespace {

namespace fs = std::filesystem;

// Files that crashed, hung or ran away with the image-file library when it ran inside the
// program. They live in the File > Open fuzz corpus as "crash-*" and "hang-*".
std::vector<fs::path> HostileFiles() {
  std::vector<fs::path> out;
  const fs::path dir = fs::path(TESK_IMAGING_SOURCE_DIR) / "fuzz" / "corpus" / "common_formats";
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("crash-", 0) == 0 || name.rfind("hang-", 0) == 0) out.push_back(e.path());
  }
  return out;
}

TEST(HostileFiles, EachIsRefusedWithAClearMessageAndTheNextFileStillOpens) {
  testfiles::ScratchDir dir("hostile");
  const auto files = HostileFiles();
  ASSERT_GE(files.size(), 4u);
  // Short limits: a looping file is refused at the CPU limit instead of after the default.
  const tesk::DecoderLimits limits{2, 60, 2048};
  for (const auto& f : files) {
    const auto input = testfiles::ReadFile(f.string());
    ASSERT_FALSE(input.empty()) << f;
    const std::string path =
        dir.File("x." + commonfuzz::ExtensionOf(input.data(), input.size()));
    testfiles::WriteFile(path, std::vector<uint8_t>(input.begin() + 1, input.end()));
    tesk::DecodedImage img;
    std::string error;
    EXPECT_NE(tesk::DecodeInHelper(path, &img, &error, limits), tesk::DecodeOutcome::Ok) << f;
    EXPECT_EQ(error.rfind(tesk::kCannotReadFile, 0), 0u) << f << ": " << error;
    EXPECT_TRUE(img.pixels.empty()) << f;
  }
  // The program goes on: a sound file opens right after.
  const std::string good = dir.File("good.png");
  ASSERT_TRUE(cv::imwrite(good, cv::Mat(72, 80, CV_8UC3, cv::Scalar(10, 20, 30))));
  std::string title, doc, error;
  auto history = OpenImageHistory(&title, 4, good, &doc, &error);
  ASSERT_TRUE(history);
  EXPECT_EQ(history->GetCurrentImage()->GetWidth(), 80);
  EXPECT_EQ(history->GetCurrentImage()->GetHeight(), 72);
  EXPECT_TRUE(error.empty());
}

TEST(HostileFiles, OpeningACrashingFileSaysSo) {
  testfiles::ScratchDir dir("hostile_open");
  for (const auto& f : HostileFiles()) {
    if (f.filename().string().rfind("crash-", 0) != 0) continue;
    const auto input = testfiles::ReadFile(f.string());
    const std::string path =
        dir.File("x." + commonfuzz::ExtensionOf(input.data(), input.size()));
    testfiles::WriteFile(path, std::vector<uint8_t>(input.begin() + 1, input.end()));
    std::string title, doc, error;
    EXPECT_FALSE(OpenImageHistory(&title, 4, path, &doc, &error)) << f;
    EXPECT_EQ(error.rfind(tesk::kCannotReadFile, 0), 0u) << f << ": " << error;
    EXPECT_TRUE(doc.empty());
  }
}

TEST(HostileFiles, NotAnImageIsRefusedWithoutBlame) {
  testfiles::ScratchDir dir("hostile_text");
  const std::string path = dir.File("notes.png");
  testfiles::WriteFile(path, {'h', 'e', 'l', 'l', 'o'});
  tesk::DecodedImage img;
  std::string error;
  EXPECT_EQ(tesk::DecodeInHelper(path, &img, &error), tesk::DecodeOutcome::Refused);
  EXPECT_EQ(error, tesk::kCannotReadFile);
}

// Formats whose reader cannot stop after the header: the size the file claims is read
// from its first bytes, and a claim over the caps is refused before anything is decoded.
TEST(HostileFiles, HugeClaimsAreRefusedFromTheHeader) {
  testfiles::ScratchDir dir("hostile_claims");
  auto bytes = [](std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int b : v) out.push_back(static_cast<uint8_t>(b));
    return out;
  };
  auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  std::vector<uint8_t> lbm = text("FORM");
  for (int b : {0, 0, 0, 40}) lbm.push_back(static_cast<uint8_t>(b));
  for (char c : std::string("ILBMBMHD")) lbm.push_back(static_cast<uint8_t>(c));
  for (int b : {0, 0, 0, 20, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 8, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0})
    lbm.push_back(static_cast<uint8_t>(b));
  std::vector<uint8_t> mng = bytes({0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 28});
  for (char c : std::string("MHDR")) mng.push_back(static_cast<uint8_t>(c));
  for (int b : {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}) mng.push_back(static_cast<uint8_t>(b));
  // A claim past the engine's caps is refused as too large, saying how large; a claim that
  // is no size at all as a file that cannot be read.
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    const char* size;  // null: no size to tell
  } cases[] = {
      {"wide.wbmp", bytes({0, 0, 0x86, 0x8D, 0x20, 0x86, 0x8D, 0x20}), "100000 x 100000"},
      {"endless.wbmp", bytes({0, 0, 0xFF, 0xFF, 0xFF}), nullptr},  // a width that never ends
      {"huge.xbm",
       text("#define a_width 100000\n#define a_height 100000\nstatic char a_bits[] = {"),
       "100000 x 100000"},
      {"huge.lbm", lbm, "65535 x 65535"},
      {"huge.mng", mng, "65536 x 65536"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File(c.name);
    testfiles::WriteFile(path, c.file);
    tesk::DecodedImage img;
    std::string error;
    const tesk::DecodeOutcome outcome = tesk::DecodeInHelper(path, &img, &error);
    EXPECT_TRUE(img.pixels.empty()) << c.name;
    if (!c.size) {
      EXPECT_EQ(outcome, tesk::DecodeOutcome::Refused) << c.name;
      EXPECT_EQ(error, tesk::kCannotReadFile) << c.name;
      continue;
    }
    EXPECT_EQ(outcome, tesk::DecodeOutcome::TooLarge) << c.name;
    EXPECT_EQ(error.rfind(tesk::kImageTooLarge, 0), 0u) << c.name << ": " << error;
    EXPECT_NE(error.find(std::string(c.size) + " pixels"), std::string::npos)
        << c.name << ": " << error;
  }
}

TEST(HostileFiles, AHangEndsAtTheWallClockLimit) {
  testfiles::ScratchDir dir("hostile_hang");
  const std::string path = dir.File("loop.xbm");
  // The reader of this format never reaches the end of a cut-off bits array.
  const std::string text = "#define a_width 64\n#define a_height 64\nstatic char a_bits[] = {\n0x";
  testfiles::WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
  tesk::DecodedImage img;
  std::string error;
  EXPECT_EQ(tesk::DecodeInHelper(path, &img, &error, tesk::DecoderLimits{600, 1, 2048}),
            tesk::DecodeOutcome::TimedOut);
  EXPECT_EQ(error.rfind(tesk::kCannotReadFile, 0), 0u) << error;
}

// The state letter of a process ('Z' once it has ended and not been waited for).
char StateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return '?';
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

TEST(HostileFiles, AHelperThatDiedWhileWaitingIsReplaced) {
  testfiles::ScratchDir dir("spare_helper");
  const std::string good = dir.File("good.png");
  ASSERT_TRUE(cv::imwrite(good, cv::Mat(64, 64, CV_8UC3, cv::Scalar(1, 2, 3))));
  tesk::DecodedImage img;
  ASSERT_EQ(tesk::DecodeInHelper(good, &img), tesk::DecodeOutcome::Ok);
  // The helper started for the next file dies before it gets one (killed, out of memory).
  const auto waiting = testfiles::ChildProcesses("tesk_image_deco");
  ASSERT_FALSE(waiting.empty());
  for (pid_t pid : waiting) {
    ::kill(pid, SIGKILL);
    while (StateOf(pid) != 'Z') std::this_thread::yield();
  }
  std::string error;
  img = {};
  EXPECT_EQ(tesk::DecodeInHelper(good, &img, &error), tesk::DecodeOutcome::Ok) << error;
  EXPECT_EQ(img.width, 64);
  EXPECT_EQ(img.pixels.size(), 64u * 64u * 3u);
  EXPECT_EQ(img.pixels[0], 1);
}

}  // namespace

}  // namespace tesk
