// Opening common files as File > Open does: what the program holds while a picture comes
// in, a cancel on the way, a budget shared by the pictures being opened, and files that
// end early or claim more than an image may have.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "file_helpers.h"
#include "imaging/decoder_process.h"
#include "imaging/image_file.h"
#include "largest_allocation.h"

namespace tesk {
namespace {

// A picture with detail all over, so that a cut-off file loses real rows.
cv::Mat Picture(int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
  return m;
}

uint64_t Planes(int w, int h) { return uint64_t(w) * h * 5; }
uint64_t Kept(int w, int h) { return KeptBytes(DecodeMode::Engine, w, h, 3); }

// The program's peak while it opens a colour picture stays within twice the image's
// planes: while the picture comes in, the helper's output (mapped, not on the heap) and
// the most the heap held; once the output is let go, what the opened image holds.
TEST(Opening, TheProgramHoldsAtMostTwiceThePlanesWhileAPictureComesIn) {
  testfiles::ScratchDir dir("peak");
  const int w = 1024, h = 768;
  const std::string path = dir.File("p.png");
  ASSERT_TRUE(cv::imwrite(path, Picture(w, h)));
  const uint64_t output = uint64_t(w) * h * 3;

  testalloc::ResetPeakHeld();
  size_t before = testalloc::HeldBytes();
  CPlanarImage image;
  std::string error;
  ASSERT_EQ(image.LoadWithFreeImage(path, &error), 1) << error;
  const uint64_t decoding = testalloc::PeakHeld() - before;
  EXPECT_LE(decoding + output, 2 * Planes(w, h)) << "heap " << decoding << " bytes";

  std::string title, doc;
  testalloc::ResetPeakHeld();
  before = testalloc::HeldBytes();
  auto history = OpenImageHistory(&title, 2, path, &doc, &error);
  ASSERT_TRUE(history) << error;
  EXPECT_LE(testalloc::PeakHeld() - before, 2 * Planes(w, h));
}

std::atomic<DecodeCancel*> g_cancelAtLargeAllocation{nullptr};
std::atomic<int> g_largeAfterCancel{0};

void CancelAtFirstLargeAllocation(size_t) {
  if (DecodeCancel* cancel = g_cancelAtLargeAllocation.exchange(nullptr)) cancel->Cancel();
  else ++g_largeAfterCancel;
}

// The user's Cancel arrives as the program takes the decoded picture: nothing more is
// allocated for it, and what was is given back before the open returns.
TEST(Opening, ACancelWhileThePictureComesInAllocatesNothingMoreAndGivesItAllBack) {
  testfiles::ScratchDir dir("cancel");
  const int w = 1024, h = 768;
  const std::string path = dir.File("c.png");
  ASSERT_TRUE(cv::imwrite(path, Picture(w, h)));
  DecodeCancel cancel;
  DecodeRequest request;
  request.cancel = &cancel;
  std::string title, doc, error;
  const size_t before = testalloc::HeldBytes();
  g_largeAfterCancel = 0;
  g_cancelAtLargeAllocation = &cancel;
  // A picture's worth of bytes in one block is the program taking the picture.
  testalloc::OnLargeAllocation(size_t(w) * h, &CancelAtFirstLargeAllocation);
  auto history = OpenImageHistory(&title, 2, path, &doc, &error, &request);
  testalloc::OnLargeAllocation(0, nullptr);
  EXPECT_TRUE(cancel.Cancelled());
  EXPECT_FALSE(history);
  EXPECT_EQ(error, "");
  EXPECT_EQ(g_largeAfterCancel, 0);
  EXPECT_LT(testalloc::HeldBytes(), before + (1u << 20));
}

// The user's Cancel arrives while the picture moves into the planes: the copy stops at the
// next band instead of running to the end, and everything is given back before the open
// returns.
TEST(Opening, ACancelWhileThePlanesFillStopsAtTheNextBand) {
  testfiles::ScratchDir dir("cancel_fill");
  const int w = 1024, h = 1024;  // 3 MB of output: several bands
  const std::string path = dir.File("f.png");
  ASSERT_TRUE(cv::imwrite(path, Picture(w, h)));
  DecodeCancel cancel;
  DecodeRequest request;
  request.cancel = &cancel;
  std::vector<int32_t> bands;
  request.progress = [&](int32_t done, int32_t rows) {
    EXPECT_EQ(rows, h);
    bands.push_back(done);
    if (bands.size() == 1) cancel.Cancel();
  };
  std::string title, doc, error;
  const size_t before = testalloc::HeldBytes();
  auto history = OpenImageHistory(&title, 2, path, &doc, &error, &request);
  EXPECT_FALSE(history);
  EXPECT_EQ(error, "");
  ASSERT_EQ(bands.size(), 1u) << "bands copied after the cancel";
  EXPECT_LT(bands[0], h);
  EXPECT_LT(testalloc::HeldBytes(), before + (1u << 20));

  // Without a cancel every band goes in, and the image is the picture.
  bands.clear();
  request.cancel = nullptr;
  request.progress = [&](int32_t done, int32_t) { bands.push_back(done); };
  history = OpenImageHistory(&title, 2, path, &doc, &error, &request);
  ASSERT_TRUE(history) << error;
  ASSERT_GT(bands.size(), 1u);
  EXPECT_EQ(bands.back(), h);
  const cv::Mat picture = cv::imread(path);
  const CPlanarImage* image = history->GetCurrentImage();
  for (int y : {0, h / 2, h - 1}) {
    const cv::Vec3b bgr = picture.at<cv::Vec3b>(y, w - 1);
    const size_t at = size_t(y) * w + (w - 1);
    EXPECT_EQ(image->GetPlane(0)[at], bgr[2]) << "row " << y;
    EXPECT_EQ(image->GetPlane(2)[at], bgr[0]) << "row " << y;
  }
}

// What the budget claims for a picture is what opening it and showing it takes: the
// resident peak of a process that does only that (as the program does: the decoder
// helper's output, the planes, the first picture on screen) grows by no more than the
// claim, as the heap makes bytes resident here (a sanitizer's shadow adds an eighth), with
// a sixteenth of it and a few pages besides for what the allocator rounds up.
TEST(Opening, TheResidentPeakOfOpeningAPictureStaysWithinItsClaim) {
  testfiles::ScratchDir dir("resident");
  const std::string small = dir.File("small.png");
  ASSERT_TRUE(cv::imwrite(small, Picture(64, 64)));
  const int w = 2048, h = 2048;
  for (const int type : {CV_8UC3, CV_8UC1}) {
    const int channels = CV_MAT_CN(type);
    SCOPED_TRACE(channels == 3 ? "colour" : "grey");
    const std::string path = dir.File(std::to_string(channels) + ".png");
    {
      // Content does not change what is held; a plain picture is quick to write.
      cv::Mat m(h, w, type, cv::Scalar::all(40));
      m.row(0).setTo(cv::Scalar::all(200));
      ASSERT_TRUE(cv::imwrite(path, m));
    }
    const std::string command =
        std::string(TESK_IMAGING_OPEN_PEAK) + " '" + small + "' '" + path + "'";
    FILE* probe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(probe);
    unsigned long long growth = 0, claim = 0;
    double perByte = 0;
    const int read = std::fscanf(probe, "%llu %llu %lf", &growth, &claim, &perByte);
    ASSERT_EQ(::pclose(probe), 0);
    ASSERT_EQ(read, 3);
    EXPECT_EQ(claim, KeptBytes(DecodeMode::Engine, w, h, channels));
    // The planes alone are resident: the measure sees what the open holds.
    EXPECT_GE(growth, uint64_t(w) * h * (channels + 2));
    EXPECT_LE(double(growth), double(claim) * (std::max(1.0, perByte) + 1.0 / 16) + double(4 << 20))
        << growth / (1 << 20) << " MB resident against a claim of " << claim / (1 << 20) << " MB ("
        << perByte << " resident bytes a heap byte)";
  }
}

// Pictures opened together share one budget: what the others hold counts, and a claim
// that would pass the sum is refused with what holds the rest.
TEST(Opening, PicturesBeingOpenedShareTheBudget) {
  testfiles::ScratchDir dir("budget");
  const std::string path = dir.File("b.png");
  ASSERT_TRUE(cv::imwrite(path, Picture(512, 512)));  // 2 MB: planes and picture on screen
  struct Case {
    uint64_t othersHold, openImages, budget;
    bool opens;
    const char* says;
  };
  const Case cases[] = {
      {0, 0, 2 << 20, true, ""},
      {3 << 20, 0, 4 << 20, false, "hold 3 MB of the 4 MB allowed for images"},
      {0, 3 << 20, 4 << 20, false, "hold 3 MB of the 4 MB allowed for images"},
      {2 << 20, 0, 4 << 20, true, ""},
      {0, 0, 1 << 20, false, "more than the 1 MB allowed for one image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.othersHold << " held, " << c.openImages << " open, budget " << c.budget);
    ImageMemoryLedger ledger;
    MemoryReservation other(&ledger), mine(&ledger);
    ASSERT_TRUE(other.Resize(c.othersHold, 0));
    DecodeRequest request;
    request.memoryBudgetBytes = c.budget;
    request.openImageBytes = c.openImages;
    request.reservation = &mine;
    DecodedImage img;
    std::string error;
    const DecodeOutcome outcome = DecodeInHelper(path, &img, &error, request);
    EXPECT_EQ(outcome == DecodeOutcome::Ok, c.opens) << error;
    if (c.opens) {
      EXPECT_EQ(mine.Bytes(), Kept(512, 512));
      EXPECT_EQ(ledger.Held(), c.othersHold + Kept(512, 512));
    } else {
      EXPECT_EQ(outcome, DecodeOutcome::TooLarge);
      EXPECT_NE(error.find("the image is too large: 512 x 512 pixels"), std::string::npos) << error;
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
      EXPECT_EQ(ledger.Held(), c.othersHold);
    }
  }
}

// A BMP header of the given sides and nothing after it.
std::vector<uint8_t> BmpHeader(int32_t w, int32_t h) {
  std::vector<uint8_t> b(54, 0);
  const auto put = [&b](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, 54, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, uint32_t(w), 4);
  put(22, uint32_t(h), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  return b;
}

// A file whose picture passes the engine's caps says that the image is too large and how
// large, before anything of its size is allocated.
TEST(Opening, APicturePastTheCapsIsTooLargeAndSaysHowLarge) {
  testfiles::ScratchDir dir("caps");
  struct Case {
    int32_t w, h;
  };
  for (const Case& c : {Case{32768, 32768}, Case{70000, 64}, Case{64, 70000}}) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
    const std::string path = dir.File("big.bmp");
    testfiles::WriteFile(path, BmpHeader(c.w, c.h));
    std::string title, doc, error;
    EXPECT_FALSE(OpenImageHistory(&title, 2, path, &doc, &error));
    EXPECT_EQ(error.rfind(kImageTooLarge, 0), 0u) << error;
    EXPECT_NE(error.find(std::to_string(c.w) + " x " + std::to_string(c.h) + " pixels"),
              std::string::npos)
        << error;
  }
}

// Files cut short, by format: those whose reader still gives a picture open and say that
// the file ends early; those that cannot be read at all say why.
TEST(Opening, AFileThatEndsEarlySaysSo) {
  testfiles::ScratchDir dir("cut");
  const cv::Mat picture = Picture(640, 480);
  struct Case {
    const char* name;
    double kept;  // the share of the file left
    bool opens;
  };
  const Case cases[] = {
      {"j.jpg", 0.25, true}, {"b.bmp", 0.5, true},  {"p.ppm", 0.5, true},
      {"t.tga", 0.5, true},  {"n.png", 0.5, false}, {"f.tif", 0.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = dir.File(std::string("whole_") + c.name);
    if (std::strcmp(c.name, "t.tga") == 0) {
      // The vision library writes no Targa: the engine's own writer does.
      CImageFileIO io;
      int w = 640, h = 480, ch = 3;
      const uint8_t* px = picture.data;
      ASSERT_TRUE(io.SetImage(&w, &h, &ch, &px));
      ASSERT_TRUE(io.Save(whole));
    } else {
      ASSERT_TRUE(cv::imwrite(whole, picture));
    }
    std::string title, doc, error;
    bool truncated = true;
    ASSERT_TRUE(OpenImageHistory(&title, 2, whole, &doc, &error, nullptr, &truncated)) << error;
    EXPECT_FALSE(truncated);

    std::vector<uint8_t> bytes = testfiles::ReadFile(whole);
    bytes.resize(size_t(double(bytes.size()) * c.kept));
    const std::string cut = dir.File(c.name);
    testfiles::WriteFile(cut, bytes);
    truncated = false;
    auto opened = OpenImageHistory(&title, 2, cut, &doc, &error, nullptr, &truncated);
    EXPECT_EQ(opened != nullptr, c.opens) << error;
    if (c.opens) {
      EXPECT_TRUE(truncated);
      EXPECT_EQ(opened->GetCurrentImage()->GetWidth(), 640);
    } else {
      EXPECT_EQ(error, std::string(kCannotReadFile) + kFileEndsEarly);
    }
  }
}

// An uncompressed colour-mapped Targa of 64 x 64: 256 palette entries of 24 bits, then one
// index byte a pixel.
constexpr size_t kTargaPixelsAt = 18 + 256 * 3;
std::vector<uint8_t> ColourMappedTarga() {
  std::vector<uint8_t> b(18, 0);
  b[1] = 1;   // a palette
  b[2] = 1;   // colour-mapped, uncompressed
  b[6] = 1;   // 256 entries
  b[7] = 24;  // bits an entry
  b[12] = 64;
  b[14] = 64;
  b[16] = 8;  // bits a pixel
  for (int i = 0; i < 256; ++i)
    for (int v : {i, 255 - i, i / 2}) b.push_back(static_cast<uint8_t>(v));
  for (int i = 0; i < 64 * 64; ++i) b.push_back(static_cast<uint8_t>(i * 7));
  return b;
}

// A colour-mapped Targa cut before its palette or its first row ends has nothing to show
// and is refused as a file that ends early, however large a picture it claims; cut inside
// its pixels, it opens and says it ends early, as a true-colour one does.
TEST(Opening, AColourMappedTargaCutShortIsRefusedOrSaysItEndsEarly) {
  testfiles::ScratchDir dir("cut_tga");
  const std::vector<uint8_t> whole = ColourMappedTarga();
  struct Case {
    const char* what;
    size_t kept;  // bytes of the file left
    bool opens;
  };
  const Case cases[] = {
      {"inside the palette", 18 + 100, false},
      {"at the end of the palette", kTargaPixelsAt, false},
      {"inside the first row", kTargaPixelsAt + 32, false},
      {"after the first row", kTargaPixelsAt + 64, true},
      {"inside the pixels", kTargaPixelsAt + 64 * 32 + 5, true},
      {"whole", whole.size(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("c.tga");
    testfiles::WriteFile(path, std::vector<uint8_t>(whole.begin(), whole.begin() + c.kept));
    std::string title, doc, error;
    bool truncated = false;
    auto opened = OpenImageHistory(&title, 2, path, &doc, &error, nullptr, &truncated);
    EXPECT_EQ(opened != nullptr, c.opens) << error;
    if (!c.opens) {
      EXPECT_EQ(error, std::string(kCannotReadFile) + kFileEndsEarly);
    } else if (opened) {
      EXPECT_EQ(truncated, c.kept < whole.size());
      EXPECT_EQ(opened->GetCurrentImage()->GetWidth(), 64);
      EXPECT_EQ(opened->GetCurrentImage()->GetHeight(), 64);
    }
  }
}

}  // namespace
}  // namespace tesk
