/*
 * Tests the colour operations on planar images: gamma tables, white balance at one pixel,
 * monochrome, negative and HSV shifts, plus the overlay colour table and its settings file. Colour
 * builds uniform three-plane images and PixelOf reads planes 0 to 2 at one point. Most tests copy
 * the source into a same-shaped target, call the operation with both, and check the returned 1 or
 * 0 and the target's bytes. The history overloads run on CImageHistory's current image and record
 * an undo step, even when the edit itself is refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "imaging/processing/color_kernels.h"
#include "imaging/processing/history_ops.h"
#include "imaging/processing/overlay_colors.h"
#include "imaging/processing/planar_ops.h"
#include "imaging/processing/tests/test_images.h"

namespace tesk {
namespace {

using testing::ImageFromPlanes;
using testing::PlaneMat;

// Plane i is filled with rgb[i] for i = 0 to 2; the scalar's fourth element is not used.
std::unique_ptr<CPlanarImage> Colour(int w, int h, cv::Scalar rgb) {
  return ImageFromPlanes({cv::Mat(h, w, CV_8U, cv::Scalar(rgb[0])),
                          cv::Mat(h, w, CV_8U, cv::Scalar(rgb[1])),
                          cv::Mat(h, w, CV_8U, cv::Scalar(rgb[2]))});
}

cv::Vec3b PixelOf(const CPlanarImage& image, int x, int y) {
  // Planes are row-major with a stride equal to the width, so (x, y) lies at y * width + x; the
  // arithmetic is done in size_t, not int.
  const size_t at = size_t(y) * image.GetWidth() + x;
  return {image.GetPlane(0)[at], image.GetPlane(1)[at], image.GetPlane(2)[at]};
}

TEST(GammaLut, BuildsTheTableOrRefuses) {
  uint8_t table[256];
  BuildIdentityLut(table);
  EXPECT_EQ(table[77], 77);
  // Gamma 0 and negative gammas return 0 and leave the table as it was, so the identity values are
  // still there afterwards.
  EXPECT_EQ(BuildGammaLut(table, 0), 0);
  EXPECT_EQ(table[128], 128);  // untouched
  EXPECT_EQ(BuildGammaLut(table, -5), 0);
  // Gamma 200 acts as exponent 2 on i / 255, truncated: 255 * (255 / 255)^2 = 255 and 0 stays 0,
  // so the endpoints are fixed.
  ASSERT_EQ(BuildGammaLut(table, 200), 1);
  EXPECT_EQ(table[128], 64);  // 128^2 / 255 = 64.25
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[255], 255);
  // Gamma 100 is exponent 1, which gives every entry back its own index.
  ASSERT_EQ(BuildGammaLut(table, 100), 1);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], i);
}

TEST(GammaLut, GoesThroughTheGreyPlaneOrTheValueOfColour) {
  uint8_t table[256];
  BuildGammaLut(table, 200);
  auto grey = ImageFromPlanes({cv::Mat(2, 2, CV_8U, cv::Scalar(128))});
  CPlanarImage greyOut(*grey);
  // A one-plane image maps its grey plane straight through the table; index 3 is pixel (1, 1) of
  // the 2 x 2 image.
  ASSERT_EQ(ops::ApplyGammaLut(*grey, greyOut, table), 1);
  EXPECT_EQ(greyOut.GetPlane(0)[3], 64);
  auto red = Colour(2, 2, {128, 0, 0});
  CPlanarImage redOut(*red);
  // Colour goes through its value: red 128 has V 128, which maps to 64, and hue and saturation
  // stay, so red alone drops to 64.
  ASSERT_EQ(ops::ApplyGammaLut(*red, redOut, table), 1);
  EXPECT_EQ(PixelOf(redOut, 1, 1), cv::Vec3b(64, 0, 0));
}

TEST(WhiteBalance, GainsTakeThePixelToNinetyPercentGrey) {
  auto image = Colour(3, 2, {100, 200, 50});
  CPlanarImage target(*image);
  double r = 255, g = 255, b = 255;  // white: no tint
  // With a white tint the target grey here is 180, 90 percent of 200, and each gain is 180 over
  // its channel: 180 / 100 = 1.8, 180 / 200 = 0.9, 180 / 50 = 3.6. Every pixel of the uniform
  // image then becomes 180 grey.
  ASSERT_EQ(ops::WhiteBalanceAtPixel(*image, target, 1, 1, 90, &r, &g, &b), 1);
  EXPECT_DOUBLE_EQ(r, 1.8);
  EXPECT_DOUBLE_EQ(g, 0.9);
  EXPECT_DOUBLE_EQ(b, 3.6);
  EXPECT_EQ(PixelOf(target, 0, 0), cv::Vec3b(180, 180, 180));
}

TEST(WhiteBalance, TintScalesRedAndBlueByTheirRatioToGreen) {
  auto image = Colour(2, 2, {100, 200, 50});
  CPlanarImage target(*image);
  double r = 200, g = 100, b = 50;
  // Red and blue gains are scaled by the tint's ratio to green, 200 / 100 = 2 and 50 / 100 = 0.5.
  // Green output 200 * 0.9 = 180 shows green keeps its untinted gain.
  ASSERT_EQ(ops::WhiteBalanceAtPixel(*image, target, 0, 0, 90, &r, &g, &b), 1);
  EXPECT_DOUBLE_EQ(r, 3.6);                                   // 1.8 * 2
  EXPECT_DOUBLE_EQ(b, 1.8);                                   // 3.6 * 0.5
  EXPECT_EQ(PixelOf(target, 1, 1), cv::Vec3b(255, 180, 90));  // red clamps at 255
}

TEST(WhiteBalance, RefusedCasesChangeNothing) {
  auto zeroChannel = Colour(2, 2, {100, 0, 50});
  auto normal = Colour(2, 2, {100, 200, 50});
  auto grey = ImageFromPlanes({cv::Mat(2, 2, CV_8U, cv::Scalar(9))});
  struct Case {
    const CPlanarImage* image;
    int x, y;
  } cases[] = {
      {zeroChannel.get(), 0, 0}, {normal.get(), 2, 0}, {normal.get(), 0, -1}, {grey.get(), 0, 0}};
  // The refused cases are a zero green channel, x equal to the width, a negative y, and a
  // one-plane image. Each must return 0, leave the sentinel gains at 7 and leave the target equal
  // to the source.
  for (const Case& c : cases) {
    CPlanarImage target(*c.image);
    double r = 7, g = 7, b = 7;
    EXPECT_EQ(ops::WhiteBalanceAtPixel(*c.image, target, c.x, c.y, 90, &r, &g, &b), 0);
    EXPECT_EQ(r, 7);
    EXPECT_EQ(g, 7);
    EXPECT_EQ(b, 7);
    // Only as many planes as the image has channels are compared, so the grey case checks plane 0
    // alone.
    for (int i = 0; i < c.image->GetChannels(); ++i)
      EXPECT_TRUE(testing::Equal(PlaneMat(target, i), PlaneMat(*c.image, i)));
  }
}

TEST(Monochrome, EachModeWritesItsValueIntoAllPlanes) {
  struct Case {
    cv::Scalar rgb;
    int mode;
    int expected;
  } cases[] = {{{10, 200, 40}, 0, 200},
               {{10, 200, 40}, 1, 83},
               {{10, 200, 40}, 2, 148},
               {{255, 255, 255}, 2, 255},
               {{1, 1, 1}, 2, 1}};
  // The white and the 1, 1, 1 cases show mode 2 keeps equal channels at their own value, at both
  // ends of the range.
  for (const Case& c : cases) {
    auto image = Colour(2, 1, c.rgb);
    CPlanarImage target(*image);
    ASSERT_EQ(ops::Monochrome(*image, target, c.mode), 1);
    EXPECT_EQ(PixelOf(target, 1, 0), cv::Vec3b(c.expected, c.expected, c.expected)) << c.mode;
  }
  auto grey = ImageFromPlanes({cv::Mat(2, 2, CV_8U, cv::Scalar(9))});
  CPlanarImage greyOut(*grey);
  // Monochrome needs colour, so a one-plane image is refused with 0.
  EXPECT_EQ(ops::Monochrome(*grey, greyOut, 2), 0);
}

TEST(Negative, InvertsColourPlanesOnly) {
  auto image = Colour(2, 2, {0, 100, 255});
  // The label and graphics planes are marked before the copy so the test can see that they pass
  // through unchanged.
  image->GetLabelPlane()[0] = 5;
  image->GetGraphicsPlane()[1] = 1;
  CPlanarImage target(*image);
  // Each colour byte becomes 255 minus itself: 0, 100 and 255 go to 255, 155 and 0.
  ASSERT_EQ(ops::Negative(*image, target), 1);
  EXPECT_EQ(PixelOf(target, 0, 0), cv::Vec3b(255, 155, 0));
  EXPECT_EQ(target.GetLabelPlane()[0], 5);
  EXPECT_EQ(target.GetGraphicsPlane()[1], 1);
}

TEST(AdjustHsv, GreyTakesTheIntensityOnlyAndColourShiftsThroughHsv) {
  auto grey = ImageFromPlanes({cv::Mat(1, 2, CV_8U, cv::Scalar(230))});
  CPlanarImage greyOut(*grey);
  // On grey only the first shift applies to the intensity: 230 + 50 clamps to 255, and the -99 and
  // 77 shifts have nothing to act on.
  ASSERT_EQ(ops::AdjustHsv(*grey, greyOut, 50, -99, 77), 1);
  EXPECT_EQ(greyOut.GetPlane(0)[0], 255);

  auto red = Colour(1, 1, {200, 0, 0});
  CPlanarImage out(*red);
  ASSERT_EQ(ops::AdjustHsv(*red, out, 0, 0, 85), 1);  // a third of the circle: green
  EXPECT_EQ(PixelOf(out, 0, 0), cv::Vec3b(0, 200, 0));
  // V 200 - 100 = 100 and S 255 - 255 = 0 turn red into grey 100.
  ASSERT_EQ(ops::AdjustHsv(*red, out, -100, -255, 0), 1);  // half as bright, no saturation
  EXPECT_EQ(PixelOf(out, 0, 0), cv::Vec3b(100, 100, 100));
}

TEST(AdjustHsv, RunsAsAnUndoStep) {
  // The history starts with the red image as its current one; the history overload edits it as a
  // new step, which Undo removes.
  CImageHistory history(6, Colour(2, 2, {200, 0, 0}));
  ASSERT_EQ(ops::AdjustHsv(history, 0, 0, 85), 1);
  EXPECT_EQ(PixelOf(*history.GetCurrentImage(), 0, 0), cv::Vec3b(0, 200, 0));
  history.Undo();
  EXPECT_EQ(PixelOf(*history.GetCurrentImage(), 0, 0), cv::Vec3b(200, 0, 0));
}

TEST(OverlayColors, IndicesWrapBothWays) {
  COverlayColorTable table;
  // The table has 13 entries and indices wrap modulo 13 in both directions: 13 gives entry 0 and
  // -1 gives entry 12.
  EXPECT_EQ(table.GetOverlayColor(13), table.GetOverlayColor(0));
  EXPECT_EQ(table.GetOverlayColor(-1), table.GetOverlayColor(12));
  EXPECT_EQ(table.GetOverlayColor(3), RGB(255, 0, 0));
  table.SetOverlayColor(-3, RGB(1, 2, 3));  // entry 10, the graphics colour
  // The byte view is in blue, green, red order, the reverse of RGB's arguments.
  const uint8_t* bgr = table.GetOverlayColorBytes(kGraphicsOverlayColor);
  EXPECT_EQ(bgr[0], 3);
  EXPECT_EQ(bgr[2], 1);
  // GetPalette is indexed by entry, then by component in R, G, B order, so [10][1] is green.
  EXPECT_EQ(table.GetPalette()[10][1], 2);
}

std::filesystem::path TempFile(const std::string& name) {
  // The process id in the name keeps test processes that run at the same time from sharing one
  // file.
  return std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()));
}

TEST(OverlayColors, SettingsGroupIsThirteenRgbTriples) {
  const auto path = TempFile("Colors");
  COverlayColorTable table;
  table.SetOverlayColor(0, RGB(10, 20, 30));
  // The flag selects the direction: false writes the table to the file and true reads it back.
  ASSERT_TRUE(table.SerializeOverlayColors(path, false));
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 13 entries of three bytes each give 39 bytes, with no header.
  ASSERT_EQ(bytes.size(), 39u);
  EXPECT_EQ(bytes.substr(0, 6), std::string("\x0a\x14\x1e\x00\x00\xff", 6));  // entry 0, then blue

  COverlayColorTable loaded;
  ASSERT_TRUE(loaded.SerializeOverlayColors(path, true));
  EXPECT_EQ(loaded.GetPalette(), table.GetPalette());
  std::filesystem::remove(path);
}

TEST(OverlayColors, ShortOrMissingFileKeepsWhatItLacks) {
  const auto path = TempFile("ColorsShort");
  std::ofstream(path, std::ios::binary).write("\x01\x02\x03\x04\x05", 5);  // one entry and a bit
  COverlayColorTable table;
  // A 5-byte file still loads: entry 0 is read in full, and the partial second entry and every
  // later one keep their defaults.
  ASSERT_TRUE(table.SerializeOverlayColors(path, true));
  EXPECT_EQ(table.GetOverlayColor(0), RGB(1, 2, 3));
  EXPECT_EQ(table.GetOverlayColor(1), RGB(0, 0, 255));
  std::filesystem::remove(path);
  // Once the file is gone, the read returns false and leaves the values loaded earlier.
  EXPECT_FALSE(table.SerializeOverlayColors(path, true));
  EXPECT_EQ(table.GetOverlayColor(0), RGB(1, 2, 3));
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

// The history overload records the step before the operation runs, so the refused Monochrome on
// grey still moves the index to 1 and enables Undo, while the image is unchanged.
TEST(HistoryOps, ARefusedEditStillLeavesAnUndoStep) {
  auto grey = testing::ImageFromPlanes({testing::RandomBytes(4, 3, 9)});
  const CPlanarImage copy(*grey);
  CImageHistory history(6, std::move(grey));
  EXPECT_EQ(ops::Monochrome(history, 2), 0);  // colour only
  EXPECT_EQ(history.GetCurrentIndex(), 1);
  EXPECT_TRUE(history.CanUndo());
  EXPECT_TRUE(
      testing::Equal(testing::PlaneMat(*history.GetCurrentImage(), 0), testing::PlaneMat(copy, 0)));
}

}  // namespace
}  // namespace tesk
