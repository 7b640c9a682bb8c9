// The decoder helper's limits as a user meets them: what a file can hold bounds what the
// helper may spend on it, a picture too large for memory is refused saying how large, a
// file that is no regular file never reaches a decoder, a helper that stops answering is
// ended, and BMP files of every header version open.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "file_helpers.h"
#include "imaging/decoder/decoder_protocol.h"
#include "imaging/decoder/opencv_reader.h"
#include "imaging/decoder_process.h"
#include "imaging/fuzz/common_formats_input.h"
#include "imaging/image_file.h"

namespace tesk {
namespace {

namespace fs = std::filesystem;

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 2; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// A 24-bit uncompressed BMP whose information header has `headerBytes` bytes (40: the
// third version, 108: the fourth, 124: the fifth, which most programs write today). Row y
// (top first) is B = y, G = 100, R = 200 - y.
std::vector<uint8_t> Bmp24(int w, int h, uint32_t headerBytes) {
  const uint32_t rowBytes = (3 * w + 3) / 4 * 4;
  const uint32_t pixelsAt = 14 + headerBytes;
  std::vector<uint8_t> v = {'B', 'M'};
  Put32(v, pixelsAt + rowBytes * h);
  Put32(v, 0);
  Put32(v, pixelsAt);
  Put32(v, headerBytes);
  Put32(v, w);
  Put32(v, h);
  Put16(v, 1);
  Put16(v, 24);
  Put32(v, 0);  // no compression
  Put32(v, rowBytes * h);
  Put32(v, 2835);
  Put32(v, 2835);
  Put32(v, 0);
  Put32(v, 0);
  if (headerBytes >= 108) {
    for (int i = 0; i < 4; ++i) Put32(v, 0);  // colour masks (unused without bit fields)
    Put32(v, 0x73524742);                     // colour space "sRGB"
    for (int i = 0; i < 9 + 3; ++i) Put32(v, 0);  // end points and gamma
  }
  if (headerBytes >= 124) {
    Put32(v, 4);  // rendering intent: perceptual
    for (int i = 0; i < 3; ++i) Put32(v, 0);  // no profile; reserved
  }
  EXPECT_EQ(v.size(), pixelsAt);
  for (int row = h - 1; row >= 0; --row) {  // bottom row first
    for (int x = 0; x < w; ++x) {
      v.push_back(static_cast<uint8_t>(row));
      v.push_back(100);
      v.push_back(static_cast<uint8_t>(200 - row));
    }
    v.resize(v.size() + rowBytes - 3 * w, 0);
  }
  return v;
}

TEST(Bmp, EveryHeaderVersionOpens) {
  testfiles::ScratchDir dir("bmp_versions");
  for (uint32_t header : {40u, 108u, 124u}) {
    SCOPED_TRACE(header);
    // Appended, not inserted in front: GCC 12 misreads the inlined insert (-Wrestrict).
    const std::string path = dir.File(std::to_string(header) + "-byte-header.bmp");
    testfiles::WriteFile(path, Bmp24(72, 64, header));
    DecodedImage img;
    std::string error;
    ASSERT_EQ(DecodeInHelper(path, &img, &error), DecodeOutcome::Ok) << error;
    ASSERT_EQ(img.width, 72);
    ASSERT_EQ(img.height, 64);
    ASSERT_EQ(img.channels, 3);
    const uint8_t* top = img.pixels.data();
    const uint8_t* bottom = img.pixels.data() + 63 * 72 * 3;
    EXPECT_EQ(std::vector<int>(top, top + 3), (std::vector<int>{0, 100, 200}));
    EXPECT_EQ(std::vector<int>(bottom, bottom + 3), (std::vector<int>{63, 100, 137}));
  }
}

// The second reader is a module the helper loads only for a file the first cannot read. A
// helper with no module beside it still reads what the first reads, and refuses the rest
// saying which module is missing.
TEST(Bmp, WithoutTheSecondReaderOnlyItsFilesAreRefusedNamingIt) {
  testfiles::ScratchDir dir("no_reader");
  const std::string helper = dir.File(ImageDecoderPath().filename().string());
  ASSERT_TRUE(fs::copy_file(ImageDecoderPath(), helper));
  const std::string png = dir.File("plain.png");
  ASSERT_TRUE(cv::imwrite(png, cv::Mat(64, 72, CV_8UC3, cv::Scalar(1, 2, 3))));
  const std::string bmp = dir.File("v5.bmp");
  testfiles::WriteFile(bmp, Bmp24(72, 64, 124));
  DecodeRequest request;
  request.helper = helper;
  DecodedImage img;
  std::string error;
  ASSERT_EQ(DecodeInHelper(png, &img, &error, request), DecodeOutcome::Ok) << error;
  EXPECT_EQ(img.width, 72);
  EXPECT_EQ(DecodeInHelper(bmp, &img, &error, request), DecodeOutcome::Refused);
  EXPECT_EQ(error, std::string(kCannotReadFile) + " (" + kOpenCvReaderFile + " is missing)");
}

double ChildCpuSeconds() {
  struct rusage ru {};
  ::getrusage(RUSAGE_CHILDREN, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Files of a few hundred bytes that make the image-file library loop: each may cost the
// helper only what so small a file can need, not the limit of the largest picture. One of
// them loops for a while and ends: on a fast enough machine it is read within its budget,
// so what every file must show is the cost and, when refused, the refusal's text.
TEST(DecoderBudget, SmallLoopingFilesCostOnlyWhatTheirSizeAllows) {
  testfiles::ScratchDir dir("budget");
  std::vector<std::string> paths;
  const fs::path corpus = fs::path(TESK_IMAGING_SOURCE_DIR) / "fuzz" / "corpus" / "common_formats";
  for (const auto& e : fs::directory_iterator(corpus)) {
    if (e.path().filename().string().rfind("hang-", 0) != 0) continue;
    const auto input = testfiles::ReadFile(e.path().string());
    paths.push_back(dir.File(e.path().filename().string() + "." +
                             commonfuzz::ExtensionOf(input.data(), input.size())));
    testfiles::WriteFile(paths.back(), std::vector<uint8_t>(input.begin() + 1, input.end()));
  }
  paths.push_back(dir.File("loop.xbm"));
  const std::string text = "#define a_width 64\n#define a_height 64\nstatic char a_bits[] = {\n0x";
  testfiles::WriteFile(paths.back(), std::vector<uint8_t>(text.begin(), text.end()));
  for (const auto& path : paths) {
    const double before = ChildCpuSeconds();
    DecodedImage img;
    std::string error;
    if (DecodeInHelper(path, &img, &error) != DecodeOutcome::Ok) {
      EXPECT_EQ(error.rfind(kCannotReadFile, 0), 0u) << path << ": " << error;
    }
    // The default limit of a whole picture is 30 s; a file this small gets a few.
    EXPECT_LT(ChildCpuSeconds() - before, 8.0) << path;
  }
}

// A legitimate picture of 100 megapixels in a small compressed file: its header's claim,
// not the file's size, sets what it may take.
TEST(DecoderBudget, AHundredMegapixelTiffStillOpens) {
  testfiles::ScratchDir dir("big_tiff");
  const std::string path = dir.File("big.tif");
  {
    cv::Mat m(10240, 10240, CV_8UC1, cv::Scalar(7));
    m.row(0).setTo(200);
    ASSERT_TRUE(cv::imwrite(path, m));  // LZW: the file is a small part of the picture
  }
  ASSERT_LT(fs::file_size(path), 8u << 20);
  DecodedImage img;
  std::string error;
  ASSERT_EQ(DecodeInHelper(path, &img, &error), DecodeOutcome::Ok) << error;
  EXPECT_EQ(img.width, 10240);
  EXPECT_EQ(img.height, 10240);
  EXPECT_EQ(img.pixels.front(), 200);
  EXPECT_EQ(img.pixels.back(), 7);
}

// A grey PNG of side x side zero pixels, deflated row by row: under a megabyte for 16384.
void WriteZeroPng(const std::string& path, uint32_t side) {
  auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  auto chunk = [&](std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    be32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    be32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  be32(ihdr, side);
  be32(ihdr, side);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit grey
  chunk(out, "IHDR", ihdr);
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 9), Z_OK);
  std::vector<uint8_t> row(side + 1, 0), idat, buf(1 << 16);
  for (uint32_t y = 0; y <= side; ++y) {
    z.next_in = row.data();
    z.avail_in = y < side ? static_cast<uInt>(row.size()) : 0;
    const int flush = y < side ? Z_NO_FLUSH : Z_FINISH;
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      idat.insert(idat.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  chunk(out, "IDAT", idat);
  chunk(out, "IEND", {});
  testfiles::WriteFile(path, out);
}

TEST(DecoderBudget, ADecompressionBombIsRefusedSayingHowLarge) {
  testfiles::ScratchDir dir("bomb");
  const std::string path = dir.File("bomb.png");
  WriteZeroPng(path, 16384);
  ASSERT_LT(fs::file_size(path), 1u << 20);
  DecodeRequest request;
  request.memoryBudgetBytes = 512ull << 20;
  DecodedImage img;
  std::string error;
  EXPECT_EQ(DecodeInHelper(path, &img, &error, request), DecodeOutcome::TooLarge);
  EXPECT_TRUE(img.pixels.empty());
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  EXPECT_NE(error.find("16384 x 16384"), std::string::npos) << error;
  EXPECT_NE(error.find("512 MB"), std::string::npos) << error;
  // Within the budget the same kind of picture opens.
  const std::string small = dir.File("small.png");
  WriteZeroPng(small, 1024);
  EXPECT_EQ(DecodeInHelper(small, &img, &error, request), DecodeOutcome::Ok) << error;
}

// A helper that runs out of memory, is refused it, or is ended by the kernel for want of it
// says so as the user opens the file: the file may be sound, and closing other images may
// let it open. A file that is no picture still cannot be read (with room for the second
// reader, which the helper loads before it gives up on a file), and a helper that stops for
// another reason is still said to have stopped on the file.
TEST(DecoderBudget, AHelperOutOfMemorySaysSoAndOtherFailuresDoNot) {
  testfiles::ScratchDir dir("no_memory");
  const std::string big = dir.File("big.png");
  WriteZeroPng(big, 16384);  // 256 MiB decoded, past the helper's 128 MiB below
  const std::string small = dir.File("small.png");
  WriteZeroPng(small, 64);
  const std::string text = dir.File("notes.png");
  testfiles::WriteFile(text, {'h', 'e', 'l', 'l', 'o'});
  // Helpers that take the request and are then ended by a signal: SIGKILL is what the
  // kernel's out-of-memory killer sends.
  const auto helperEndedBy = [&](const char* signal) {
    const std::string helper = dir.File(std::string("ended_by_") + signal);
    std::ofstream(helper) << "#!/bin/sh\ncat >/dev/null\nprintf A\nkill -" << signal << " $$\n";
    EXPECT_EQ(::chmod(helper.c_str(), 0700), 0);
    return helper;
  };
  struct Case {
    const char* what;
    std::string file, helper;
    int addressSpaceMiB;
    std::string says;
  };
  const int room = DecoderLimits{}.addressSpaceMiB;
  const Case cases[] = {
      {"a picture past the helper's memory", big, "", 128,
       std::string(kNotEnoughMemory) + " (16384 x 16384 pixels)"},
      {"no picture", text, "", room, kCannotReadFile},
      {"a helper the kernel ends", small, helperEndedBy("KILL"), 128, kNotEnoughMemory},
      {"a helper that aborts", small, helperEndedBy("ABRT"), 128,
       std::string(kCannotReadFile) + " (the decoder stopped on it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodeRequest request;
    request.limits.addressSpaceMiB = c.addressSpaceMiB;
    request.memoryBudgetBytes = 0;  // the helper's limit alone decides
    request.helper = c.helper;
    std::string title, doc, error;
    EXPECT_FALSE(OpenImageHistory(&title, 2, c.file, &doc, &error, &request));
    EXPECT_EQ(error, c.says);
  }
}

// The second reader's module brings well over a hundred libraries: a helper whose memory
// cannot map them says that memory ran short, not that the module is missing (it is there,
// and more memory would let the file open).
TEST(DecoderBudget, ASecondReaderThatDoesNotFitTheHelpersMemorySaysNotEnoughMemory) {
#ifdef TESK_DECODER_ASAN
  GTEST_SKIP() << "a sanitizer build's helper has no address-space limit";
#endif
  testfiles::ScratchDir dir("reader_no_memory");
  const std::string bmp = dir.File("v5.bmp");  // only the second reader reads it
  testfiles::WriteFile(bmp, Bmp24(72, 64, 124));
  DecodeRequest request;
  request.limits.addressSpaceMiB = 64;  // the helper runs; the module's libraries do not fit
  DecodedImage img;
  std::string error;
  EXPECT_EQ(DecodeInHelper(bmp, &img, &error, request), DecodeOutcome::NoMemory);
  EXPECT_EQ(error, std::string(kNotEnoughMemory) + " (72 x 64 pixels)");
  // With room for them, the same file opens.
  EXPECT_EQ(DecodeInHelper(bmp, &img, &error), DecodeOutcome::Ok) << error;
}

// A FIFO named like a picture would block any reader that opens it: it is refused before a
// decoder sees it.
TEST(DecoderBudget, AFifoIsRefusedAtOnce) {
  testfiles::ScratchDir dir("fifo");
  const std::string path = dir.File("pipe.png");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  DecodedImage img;
  std::string error;
  EXPECT_EQ(DecodeInHelper(path, &img, &error), DecodeOutcome::Refused);
  EXPECT_EQ(error.rfind(kCannotReadFile, 0), 0u) << error;
}

// A helper that takes the file, closes its output and stays: the caller must not wait for
// it past the deadline, and the helper must not outlive the call.
TEST(DecoderBudget, AHelperThatClosesItsOutputAndLingersIsEnded) {
  testfiles::ScratchDir dir("linger");
  const std::string helper = dir.File("lingering_decoder");
  {
    std::ofstream(helper) << "#!/bin/sh\ncat >/dev/null\nprintf A\nexec >&-\nexec sleep 600\n";
  }
  ASSERT_EQ(::chmod(helper.c_str(), 0700), 0);
  const std::string path = dir.File("p.png");
  WriteZeroPng(path, 64);
  DecodeRequest request;
  request.helper = helper;
  request.limits.wallSeconds = 2;
  DecodedImage img;
  std::string error;
  EXPECT_EQ(DecodeInHelper(path, &img, &error, request), DecodeOutcome::TimedOut);
  EXPECT_EQ(error.rfind(kCannotReadFile, 0), 0u) << error;
  EXPECT_TRUE(testfiles::ChildProcesses("sleep").empty());
}

}  // namespace
}  // namespace tesk
