/*
 * Tests how CPlanarImage loads and saves common image files, and how the history's SaveAs and
 * OpenImageHistory handle them. Results are checked with OpenCV and, when the tools are installed,
 * with netpbm and ImageMagick commands run through popen. Each test works in its own scratch
 * directory from the fixture. Coded yields pictures whose bytes encode their position, so any
 * crop, row flip or channel swap shows in the comparisons. The tests cover rounding sizes down to
 * multiples of 8, the 64-pixel minimum, palette, 16-bit and float input, output formats, JPEG
 * quality, calibration stored as TIFF resolution, the decoder helper's silence, and failing saves.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "file_helpers.h"
#include "imaging/decoder_process.h"
#include "imaging/image_file.h"
#include "imaging/planar_image.h"
#include "platform/win_types.h"

namespace tesk {

namespace {

namespace fs = std::filesystem;

class CommonFormats : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return dir_.File(name); }
  // Each test gets the files it writes from this per-fixture directory.
  testfiles::ScratchDir dir_{"formats"};
};

// Output of a shell command, or nullopt-like empty with ok = false when it cannot run.
bool Shell(const std::string& cmd, std::string* out) {
  // Standard error is discarded, so the output contains only what the command writes to standard
  // output.
  FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return false;
  char buf[256];
  out->clear();
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out->append(buf, n);
  // The output is read to the end before pclose, and success means the command exited with status
  // 0.
  return ::pclose(p) == 0;
}

bool HaveTool(const char* name) {
  std::string out;
  // `command -v` prints the tool's path only if the tool exists, so empty output means it is
  // absent.
  return Shell(std::string("command -v ") + name, &out) && !out.empty();
}

// A colour picture whose every pixel tells its place: B = x, G = y, R = x + y.
cv::Mat Coded(int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y) {
    // OpenCV stores pixels as blue, green, red. The third byte is (x + 2y) & 0xFF, so rows two
    // apart never match.
    for (int x = 0; x < w; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(x, y, (x + 2 * y) & 0xFF);
  }
  return m;
}

CPlanarImage CodedImage(int w, int h) {
  const cv::Mat m = Coded(w, h);
  return CPlanarImage(w, h, 3, m.data);
}

// An 8-bit palette bitmap file written from its records.
std::vector<uint8_t> PaletteBmp(int w, int h, const std::vector<tesk::RGBQUAD>& palette,
                                uint8_t (*index)(int x, int y)) {
  // Rows are padded to 4 bytes, as the bitmap format requires.
  const int64_t stride = tesk::DibRowStride(w, 8);
  tesk::BITMAPINFOHEADER info;
  info.biWidth = w;
  info.biHeight = h;  // bottom-up
  info.biBitCount = 8;
  info.biClrUsed = static_cast<uint32_t>(palette.size());
  info.biSizeImage = static_cast<uint32_t>(stride * h);
  tesk::BITMAPFILEHEADER file;
  // Pixel data starts after the 14-byte file header, the 40-byte info header and the 4-byte
  // palette entries.
  file.bfOffBits = static_cast<uint32_t>(14 + 40 + 4 * palette.size());
  file.bfSize = file.bfOffBits + info.biSizeImage;
  std::vector<uint8_t> out(file.bfSize);
  std::memcpy(out.data(), &file, 14);
  std::memcpy(out.data() + 14, &info, 40);
  std::memcpy(out.data() + 54, palette.data(), 4 * palette.size());
  for (int row = 0; row < h; ++row) {
    // With a positive height the file is bottom-up, so file row `row` holds picture row h - 1 -
    // row.
    for (int x = 0; x < w; ++x) out[file.bfOffBits + row * stride + x] = index(x, h - 1 - row);
  }
  return out;
}

using testfiles::ReadFile;
using testfiles::WriteFile;

TEST_F(CommonFormats, SizesRoundDownKeepingLeftColumnsAndBottomRows) {
  ASSERT_TRUE(cv::imwrite(File("a.png"), Coded(100, 70)));
  CPlanarImage img;
  // 100 x 70 is rounded down to 96 x 64.
  ASSERT_EQ(img.LoadWithFreeImage(File("a.png")), 1);
  ASSERT_EQ(img.GetWidth(), 96);
  ASSERT_EQ(img.GetHeight(), 64);
  ASSERT_EQ(img.GetChannels(), 3);
  // Image row 0 is file row 6: the bottom 64 rows are kept.
  for (int y : {0, 63}) {
    for (int x : {0, 95}) {
      const size_t i = static_cast<size_t>(y) * 96 + x;
      // Plane 2 holds blue and plane 0 red, the reverse of OpenCV's byte order.
      EXPECT_EQ(img.GetPlane(2)[i], x) << x << "," << y;  // B
      EXPECT_EQ(img.GetPlane(1)[i], y + 6);
      EXPECT_EQ(img.GetPlane(0)[i], (x + 2 * (y + 6)) & 0xFF);
    }
  }
  double px, py, mag;
  img.GetCalibration(&px, &py, &mag);
  // A PNG carries no calibration, so the defaults of pixel size 1 and magnification 100 apply.
  EXPECT_EQ(px, 1.0);
  EXPECT_EQ(mag, 100.0);
}

TEST_F(CommonFormats, ImagesUnder64PixelsAfterRoundingAreRefused) {
  const struct {
    int w, h;
    bool ok;
  } cases[] = {{100, 60, false}, {60, 100, false}, {71, 71, true}, {63, 200, false}, {64, 64, true}};
  for (const auto& k : cases) {
    const std::string path = File(std::to_string(k.w) + "x" + std::to_string(k.h) + ".png");
    ASSERT_TRUE(cv::imwrite(path, Coded(k.w, k.h)));
    CPlanarImage img;
    EXPECT_EQ(img.LoadWithFreeImage(path), k.ok ? 1 : 0) << path;
    EXPECT_EQ(img.GetWidth(), k.ok ? k.w / 8 * 8 : 0) << path;
    std::string title, doc;
    // Opening through the history refuses the same files.
    EXPECT_EQ(OpenImageHistory(&title, 6, path, &doc) != nullptr, k.ok) << path;
  }
  CPlanarImage none;
  EXPECT_EQ(none.LoadWithFreeImage(File("missing.png")), 0);
  WriteFile(File("junk.png"), {1, 2, 3, 4, 5});
  EXPECT_EQ(none.LoadWithFreeImage(File("junk.png")), 0);
  // A missing or undecodable file leaves the image empty.
  EXPECT_TRUE(none.IsEmpty());
}

TEST_F(CommonFormats, PaletteFilesLoadAsTheirColours) {
  // Colour palette: index 1 is red, index 2 green.
  std::vector<tesk::RGBQUAD> colours(3);
  colours[1].rgbRed = 255;
  colours[2].rgbGreen = 200;
  WriteFile(File("pal.bmp"), PaletteBmp(64, 64, colours, [](int x, int) -> uint8_t {
              // The left half uses index 1 (red) and the right half index 2 (green).
              return x < 32 ? 1 : 2;
            }));
  CPlanarImage img;
  ASSERT_EQ(img.LoadWithFreeImage(File("pal.bmp")), 1);
  ASSERT_EQ(img.GetChannels(), 3);
  // Plane 0 is red, and pixel 40 lies in the green right half.
  EXPECT_EQ(img.GetPlane(0)[0], 255);
  EXPECT_EQ(img.GetPlane(1)[0], 0);
  EXPECT_EQ(img.GetPlane(1)[40], 200);

  // A grey palette in reverse order gives grey values, not indices.
  std::vector<tesk::RGBQUAD> grey(256);
  for (int i = 0; i < 256; ++i) {
    grey[i].rgbRed = grey[i].rgbGreen = grey[i].rgbBlue = static_cast<uint8_t>(255 - i);
  }
  WriteFile(File("grey.bmp"), PaletteBmp(64, 64, grey, [](int x, int y) -> uint8_t {
              // Index x + y at picture pixel (5, 3) is 8, which the reversed palette turns into
              // 247.
              return static_cast<uint8_t>(x + y);
            }));
  CPlanarImage g;
  ASSERT_EQ(g.LoadWithFreeImage(File("grey.bmp")), 1);
  // A palette of greys loads as one channel of grey values.
  ASSERT_EQ(g.GetChannels(), 1);
  EXPECT_EQ(g.GetPlane(0)[0], 255);
  EXPECT_EQ(g.GetPlane(0)[3 * 64 + 5], 255 - 8);
}

TEST_F(CommonFormats, SixteenBitAndFloatFilesLoad) {
  cv::Mat grey16(64, 64, CV_16UC1);
  for (int y = 0; y < 64; ++y) {
    // Values of x x 1000 rise across the row, so after scaling to 8 bits column 63 must exceed
    // column 0.
    for (int x = 0; x < 64; ++x) grey16.at<uint16_t>(y, x) = static_cast<uint16_t>(x * 1000);
  }
  ASSERT_TRUE(cv::imwrite(File("g16.png"), grey16));
  CPlanarImage g;
  ASSERT_EQ(g.LoadWithFreeImage(File("g16.png")), 1);
  EXPECT_EQ(g.GetChannels(), 1);
  EXPECT_LT(g.GetPlane(0)[0], g.GetPlane(0)[63]);

  // OpenCV's scalar order is blue 1000, green 30000, red 65535, and width 72 is already a multiple
  // of 8.
  cv::Mat colour16(64, 72, CV_16UC3, cv::Scalar(1000, 30000, 65535));
  ASSERT_TRUE(cv::imwrite(File("c16.png"), colour16));
  CPlanarImage c;
  ASSERT_EQ(c.LoadWithFreeImage(File("c16.png")), 1);
  EXPECT_EQ(c.GetChannels(), 3);
  EXPECT_EQ(c.GetPlane(0)[0], 255);  // R from 65535
  EXPECT_LT(c.GetPlane(2)[0], 10);   // B from 1000

  cv::Mat f(64, 64, CV_32FC1);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) f.at<float>(y, x) = x / 63.0f;
  }
  // The picture is exactly 64 x 64, so no rows are cropped.
  f.at<float>(63, 0) = std::numeric_limits<float>::quiet_NaN();  // bottom row: kept as row 63
  f.at<float>(63, 1) = std::numeric_limits<float>::infinity();
  ASSERT_TRUE(cv::imwrite(File("f.tif"), f));
  CPlanarImage t;
  ASSERT_EQ(t.LoadWithFreeImage(File("f.tif")), 1);
  ASSERT_EQ(t.GetChannels(), 1);
  // Values 0..1 map onto 0..255, and NaN and infinity both come out as 0.
  EXPECT_EQ(t.GetPlane(0)[5 * 64 + 63], 255);
  EXPECT_EQ(t.GetPlane(0)[5 * 64 + 0], 0);
  EXPECT_EQ(t.GetPlane(0)[63 * 64 + 0], 0);  // NaN
  EXPECT_EQ(t.GetPlane(0)[63 * 64 + 1], 0);  // infinity
}

TEST_F(CommonFormats, OurFilesDecodeInOpenCv) {
  const CPlanarImage img = CodedImage(72, 64);
  const cv::Mat want = Coded(72, 64);
  for (const char* ext : {"bmp", "png", "tif", "ppm"}) {
    const std::string path = File(std::string("out.") + ext);
    std::string error;
    ASSERT_EQ(img.SaveWithFreeImage(path, 0, &error), 1) << ext << ": " << error;
    const cv::Mat got = cv::imread(path, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(got.type(), CV_8UC3) << ext;
    // An infinity norm of 0 means every byte matches the coded picture, so there is no flip, crop
    // or channel swap.
    EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0) << ext;
  }
}

TEST_F(CommonFormats, GreyAndBilevelFilesAreGreyAndBilevel) {
  std::vector<uint8_t> grey(64 * 64);
  for (int i = 0; i < 64 * 64; ++i) grey[i] = static_cast<uint8_t>(i % 64 < 32 ? 10 : 240);
  // The odd value 123 in the first pixel shows that the grey map keeps values exactly.
  grey[0] = 123;
  const CPlanarImage img(64, 64, 1, grey.data());
  ASSERT_EQ(img.SaveWithFreeImage(File("g.pgm")), 1);
  ASSERT_EQ(img.SaveWithFreeImage(File("b.pbm")), 1);
  // The second byte of the magic number tells P5 (binary grey) from P4 (binary bitmap).
  EXPECT_EQ(ReadFile(File("g.pgm"))[1], '5');  // binary grey map
  EXPECT_EQ(ReadFile(File("b.pbm"))[1], '4');  // binary bitmap

  const cv::Mat g = cv::imread(File("g.pgm"), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(g.type(), CV_8UC1);
  EXPECT_EQ(0, std::memcmp(g.data, grey.data(), grey.size()));

  const cv::Mat b = cv::imread(File("b.pbm"), cv::IMREAD_GRAYSCALE);
  ASSERT_EQ(b.rows, 64);
  // Saved as a bitmap, the bright half (240) comes back white and the dark half (10) black.
  EXPECT_EQ(b.at<uint8_t>(5, 40), 255);  // bright half white
  EXPECT_EQ(b.at<uint8_t>(5, 10), 0);    // dark half black

  // Both come back through our own reader as grey images.
  CPlanarImage pgm, pbm;
  ASSERT_EQ(pgm.LoadWithFreeImage(File("g.pgm")), 1);
  ASSERT_EQ(pgm.GetChannels(), 1);
  EXPECT_EQ(0, std::memcmp(pgm.GetPlane(0), grey.data(), grey.size()));
  ASSERT_EQ(pbm.LoadWithFreeImage(File("b.pbm")), 1);
  ASSERT_EQ(pbm.GetChannels(), 1);
  EXPECT_EQ(pbm.GetPlane(0)[5 * 64 + 40], 255);
  EXPECT_EQ(pbm.GetPlane(0)[5 * 64 + 10], 0);

  // What follows needs netpbm; the checks above already ran.
  if (!HaveTool("pnmfile")) GTEST_SKIP() << "netpbm tools not installed";
  std::string out;
  ASSERT_TRUE(Shell("pnmfile " + File("g.pgm"), &out));
  EXPECT_NE(out.find("PGM raw, 64 by 64  maxval 255"), std::string::npos) << out;
  ASSERT_TRUE(Shell("pnmfile " + File("b.pbm"), &out));
  EXPECT_NE(out.find("PBM raw, 64 by 64"), std::string::npos) << out;
  // The plain form writes the image as text; tail skips the two header lines, tr strips the
  // separators, and head keeps the first row of 64 digits.
  ASSERT_TRUE(Shell("pamtopnm -plain < " + File("b.pbm") + " | tail -n +3 | tr -d ' \\n' | head -c 64", &out));
  EXPECT_EQ(out, std::string(32, '1') + std::string(32, '0'));  // 1 is black in a bitmap
  const CPlanarImage colour = CodedImage(64, 64);
  ASSERT_EQ(colour.SaveWithFreeImage(File("c.ppm")), 1);
  ASSERT_TRUE(Shell("pnmfile " + File("c.ppm"), &out));
  EXPECT_NE(out.find("PPM raw, 64 by 64"), std::string::npos) << out;
}

TEST_F(CommonFormats, TargaAndTiffDecodeInImageMagick) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick not installed";
  const CPlanarImage img = CodedImage(64, 72);
  const cv::Mat want = Coded(64, 72);
  for (const char* ext : {"tga", "tif", "bmp", "png"}) {
    const std::string path = File(std::string("m.") + ext);
    ASSERT_EQ(img.SaveWithFreeImage(path), 1) << ext;
    const std::string ppm = File(std::string("m_") + ext + ".ppm");
    std::string out;
    // Targa rows run bottom-up by the file's own origin flag, which the tool applies
    // only on request.
    ASSERT_TRUE(Shell("convert " + path + " -auto-orient -depth 8 ppm:" + ppm, &out)) << ext;
    const cv::Mat got = cv::imread(ppm, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(got.type(), CV_8UC3) << ext;
    EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0) << ext;
  }
}

TEST_F(CommonFormats, JpegQualityOfEachSetting) {
  if (!HaveTool("identify")) GTEST_SKIP() << "ImageMagick not installed";
  const CPlanarImage img = CodedImage(64, 64);
  // Settings 0..4 are expected to give these JPEG qualities.
  const int expected[] = {100, 75, 50, 25, 10};
  for (int q = 0; q < 5; ++q) {
    // Appended rather than "q" + std::string: GCC 12 at -O3 reports a false overlap in the
    // inlined insert at the front of a temporary.
    const std::string path = File(std::string("q").append(std::to_string(q)).append(".jpg"));
    ASSERT_EQ(img.SaveWithFreeImage(path, q), 1);
    std::string out;
    // %Q prints the quality the tool estimates from the file's quantisation tables.
    ASSERT_TRUE(Shell("identify -format %Q " + path, &out));
    EXPECT_EQ(std::stoi(out), expected[q]) << "setting " << q;
  }
  // Setting 9 is outside 0..4 and gives the same flags as setting 0.
  EXPECT_EQ(JpegSaveFlags(9), JpegSaveFlags(0));
  ASSERT_EQ(img.SaveWithFreeImage(File("plain.tif")), 1);
  std::string out;
  ASSERT_TRUE(Shell("identify -format %C " + File("plain.tif"), &out));
  EXPECT_EQ(out, "None");  // TIFF files are written uncompressed
}

TEST_F(CommonFormats, SaveAsFollowsTheTypedExtension) {
  auto image = std::make_unique<CPlanarImage>(CodedImage(64, 64));
  image->GetGraphicsPlane()[0] = 1;
  CImageHistory h(3, std::move(image));
  std::string saved = "x", error;
  ASSERT_EQ(h.SaveAs(File("typed.png"), 3, &saved, &error), 1) << error;
  // Saving to a foreign format clears the returned document path, replacing the "x" it held.
  EXPECT_EQ(saved, "");  // only native saves give back a document path
  const auto bytes = ReadFile(File("typed.png"));
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(bytes[1], 'P');
  EXPECT_EQ(bytes[2], 'N');
  // The rendered picture carries the shown graphics in overlay colour 10.
  const cv::Mat got = cv::imread(File("typed.png"), cv::IMREAD_UNCHANGED);
  const auto& c10 = DefaultOverlayPalette()[kGraphicsOverlayColor];
  // Pixel (0, 0) carries the graphics mark, so it shows the overlay colour, while its neighbour
  // keeps the coded colour.
  EXPECT_EQ(got.at<cv::Vec3b>(0, 0), cv::Vec3b(c10[0], c10[1], c10[2]));
  EXPECT_EQ(got.at<cv::Vec3b>(0, 1), Coded(64, 64).at<cv::Vec3b>(0, 1));
}

TEST_F(CommonFormats, TiffCarriesTheCalibrationInPixelsPerCentimetre) {
  CPlanarImage img = CodedImage(64, 64);
  const double psx = 0.37, psy = 2.5;
  img.SetCalibration(&psx, &psy, nullptr);
  CPlanarImage back;
  ASSERT_EQ(img.SaveWithFreeImage(File("cal.tif")), 1);
  ASSERT_EQ(back.LoadWithFreeImage(File("cal.tif")), 1);
  double x = 0, y = 0;
  back.GetCalibration(&x, &y, nullptr);
  // The tolerance is relative, one part in 10^9, so only a rounding-free round trip passes.
  EXPECT_NEAR(x, psx, psx * 1e-9);
  EXPECT_NEAR(y, psy, psy * 1e-9);

  // Other programs see the same size: 1 cm / 0.37 um and 1 cm / 2.5 um.
  if (!HaveTool("identify")) GTEST_SKIP() << "ImageMagick not installed";
  std::string res;
  ASSERT_TRUE(Shell("identify -format '%x %y %U' " + File("cal.tif"), &res));
  double rx = 0, ry = 0;
  char unit[64] = {};
  ASSERT_EQ(std::sscanf(res.c_str(), "%lf %lf %63s", &rx, &ry, unit), 3) << res;
  // 10000 micrometres per centimetre divided by 0.37 is about 27027 pixels per centimetre.
  EXPECT_NEAR(rx, 10000 / psx, 1e-3);
  EXPECT_NEAR(ry, 10000 / psy, 1e-3);
  EXPECT_STREQ(unit, "PixelsPerCentimeter");
}

TEST_F(CommonFormats, ReadingATiffPrintsNothing) {
  ASSERT_EQ(CodedImage(64, 64).SaveWithFreeImage(File("quiet.tif")), 1);
  // The decoder helper run by hand, with its output file and everything it prints caught.
  const std::string decoder = ImageDecoderPath().string();
  ASSERT_FALSE(decoder.empty());
  std::string printed;
  // The descriptor 3<> opens the output file for reading and writing as descriptor 3, and 2>&1
  // sends standard error into the captured output.
  ASSERT_TRUE(Shell("sh -c '" + decoder + " 30 4096 " + File("quiet.tif") + " 3<>" + File("quiet.out") + " 2>&1'",
                    &printed));
  EXPECT_EQ(printed, "");  // not a line per tag the TIFF library does not know
  // The output file must hold at least the 64 x 64 x 3 bytes of pixel data.
  EXPECT_GT(ReadFile(File("quiet.out")).size(), 64u * 64u * 3u);
}

TEST_F(CommonFormats, OnlyACentimetreResolutionIsACalibration) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick not installed";
  ASSERT_TRUE(cv::imwrite(File("plain.ppm"), Coded(64, 64)));
  struct Case {
    const char* options;
    double pixelSize;  // micrometres; 1 is the default calibration
  } cases[] = {
      {"-units PixelsPerCentimeter -density 2000 -endian MSB", 5.0},  // big-endian file
      {"-units PixelsPerCentimeter -density 400x800 -endian LSB", 25.0},
      {"-units PixelsPerInch -density 300", 1.0},  // a printing density
      {"-units Undefined -density 72", 1.0},
  };
  for (const Case& c : cases) {
    const std::string tif = File("outside.tif");
    std::string out;
    ASSERT_TRUE(Shell(std::string("convert ") + File("plain.ppm") + " " + c.options + " " + tif, &out))
        << c.options;
    CPlanarImage img;
    ASSERT_EQ(img.LoadWithFreeImage(tif), 1) << c.options;
    double x = 0;
    img.GetCalibration(&x, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(x, c.pixelSize) << c.options;
  }
}

TEST_F(CommonFormats, SaveAsAndOpenKeepTheCalibrationOfATiff) {
  auto image = std::make_unique<CPlanarImage>(CodedImage(64, 64));
  const double ps = 0.125, mag = 40;
  image->SetCalibration(&ps, &ps, &mag);
  CImageHistory h(3, std::move(image));
  std::string saved, error, title;
  ASSERT_EQ(h.SaveAs(File("saved.tiff"), 0, &saved, &error), 1) << error;
  // Reopening the saved TIFF through the history must give back the pixel size it was saved with.
  const auto opened = OpenImageHistory(&title, 3, File("saved.tiff"), nullptr, &error);
  ASSERT_TRUE(opened) << error;
  double x = 0, y = 0;
  opened->GetCalibration(&x, &y, nullptr);
  EXPECT_DOUBLE_EQ(x, ps);
  EXPECT_DOUBLE_EQ(y, ps);
}

TEST_F(CommonFormats, UnwritableTypeIsReportedAndKeepsTheOldFile) {
  const CPlanarImage img = CodedImage(64, 64);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  // The cases are an unknown extension, formats without a writer, and no extension at all. Each
  // must fail with a message and leave the old bytes in place.
  for (const char* name : {"x.xyz", "x.pcd", "x", "x.wbmp"}) {
    WriteFile(File(name), old);
    std::string error;
    EXPECT_EQ(img.SaveWithFreeImage(File(name), 0, &error), 0) << name;
    EXPECT_FALSE(error.empty()) << name;
    EXPECT_EQ(ReadFile(File(name)), old) << name;
  }
  // A folder in the way: the write fails and says so.
  fs::create_directories(File("dir.png"));
  std::string error;
  EXPECT_EQ(img.SaveWithFreeImage(File("dir.png"), 0, &error), 0);
  EXPECT_FALSE(error.empty());
}

TEST_F(CommonFormats, AdapterHoldsOneImage) {
  CImageFileIO io;
  int w = 0, h = 0, c = 0;
  uint8_t* p = nullptr;
  // An empty adapter has no image 0.
  EXPECT_EQ(io.GetImage(&w, &h, &c, &p, 0), 0);
  const int W = 8, H = 8, C = 1;
  std::vector<uint8_t> px(64, 9);
  const uint8_t* src = px.data();
  ASSERT_EQ(io.SetImage(&W, &H, &C, &src), 1);
  // A second SetImage is refused because the adapter holds only one image.
  EXPECT_EQ(io.SetImage(&W, &H, &C, &src), 0);
  EXPECT_EQ(io.GetImageCount(), 1);
  ASSERT_EQ(io.GetImage(&w, &h, &c, &p, 0), 1);
  EXPECT_EQ(w * h * c, 64);
  EXPECT_EQ(p[63], 9);
  // Only index 0 exists.
  EXPECT_EQ(io.GetImage(&w, &h, &c, &p, 1), 0);
  EXPECT_EQ(io.Load(File("any.png")), 0);  // already holds an image
  EXPECT_STREQ(GetSaveAsExtension(1), "tkf");
  EXPECT_STREQ(GetSaveAsExtension(10), "tga");
  // 11 lies past the last save type, so there is no extension.
  EXPECT_EQ(GetSaveAsExtension(11), nullptr);
}

}  // namespace

}  // namespace tesk
