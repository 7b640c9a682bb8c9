/*
 * Tests two picture helpers. CHistogramImage counts the channel values of a DIB into bins of a
 * chosen width and renders the counts as a 24-bit bar picture that is as many bins wide as it is
 * tall. CPalettePreview turns a BGR picture into a palette plus per-pixel indices, letterboxes it
 * into a client area and recolours only the palette. The histogram tests cover row padding,
 * explicit strides, refused headers, a brute-force comparison over many sizes, bar heights, colour
 * orders, and drawing with clipping. The preview tests cover exact colour reproduction, placement,
 * HSV and lookup-table recolouring, empty client areas and refused input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "imaging/processing/histogram_image.h"
#include "imaging/processing/palette_preview.h"
#include "platform/win_types.h"

namespace tesk {
namespace {

// Only width, height and bit depth are filled in, since those are the fields the tests vary.
BITMAPINFOHEADER Header(int w, int h, int bits) {
  BITMAPINFOHEADER header;
  header.biWidth = w;
  header.biHeight = h;
  header.biBitCount = uint16_t(bits);
  return header;
}

TEST(HistogramImage, CountsGreyRowsWithTheirPadding) {
  // 3 x 2 grey rows padded to 4 bytes; the padding byte 250 must not be counted.
  const uint8_t bits[] = {0, 1, 255, 250, 2, 3, 128, 250};
  // The negative height gives a 2-row top-down bitmap. With bin width 2 there are 128 bins: value
  // 128 falls in bin 64, 255 in bin 127, and 250 would fall in bin 125.
  const BITMAPINFOHEADER header = Header(3, -2, 8);
  CHistogramImage histogram(2);
  // A stride argument of 0 here means the rows are read with their 4-byte padding, as the
  // uncounted byte 250 shows.
  ASSERT_TRUE(histogram.Compute(&header, bits, 0));
  EXPECT_EQ(histogram.GetBinCount(), 128);
  EXPECT_EQ(histogram.GetPixelCount(), 6u);
  EXPECT_EQ(histogram.GetCountedChannels(), 1);
  EXPECT_EQ(histogram.GetCount(0, 0), 2u);  // 0 and 1
  EXPECT_EQ(histogram.GetCount(0, 1), 2u);  // 2 and 3
  EXPECT_EQ(histogram.GetCount(0, 64), 1u);
  EXPECT_EQ(histogram.GetCount(0, 127), 1u);  // 255
  EXPECT_EQ(histogram.GetCount(0, 125), 0u);  // 250 lies in the padding only
}

TEST(HistogramImage, ExplicitStrideAndAnyBinWidth) {
  // Rows 8 bytes apart though 6 would do; bin width 3 leaves 85 bins and 255 in the last.
  const uint8_t bits[] = {10, 20, 30, 255, 255, 255, 0, 0, /**/ 0, 0, 3, 9, 9, 9, 1, 1};
  // Each 24-bit pixel is stored blue, green, red. Block 0 counts the first byte and block 2 the
  // third.
  const BITMAPINFOHEADER header = Header(2, 2, 24);
  CHistogramImage histogram(3);
  // Bin width 3 gives 256 / 3 = 85 bins. The value 255 would be bin 85, so it is put in the last
  // bin, 84.
  ASSERT_TRUE(histogram.Compute(&header, bits, 8, 3));
  EXPECT_EQ(histogram.GetBinCount(), 85);
  EXPECT_EQ(histogram.GetCount(0, 84), 1u);  // blue 255
  EXPECT_EQ(histogram.GetCount(0, 3), 2u);   // blue 10 and 9
  EXPECT_EQ(histogram.GetCount(2, 10), 1u);  // red 30
  EXPECT_EQ(histogram.GetCount(2, 1), 1u);   // red 3
  EXPECT_EQ(histogram.GetCount(1, 0), 1u);   // green 0
  // The rendered picture's rows are padded to 4 bytes, so its image size is a multiple of 4.
  EXPECT_EQ(histogram.GetHeader().biSizeImage % 4, 0u);
}

TEST(HistogramImage, UnsupportedOrEmptyBitmapsStayEmpty) {
  const uint8_t bits[16] = {};
  // The cases are a 16-bit depth, zero width, zero height and negative width.
  const BITMAPINFOHEADER cases[] = {Header(2, 2, 16), Header(0, 2, 8), Header(2, 0, 24),
                                    Header(-2, 2, 8)};
  for (const BITMAPINFOHEADER& header : cases) {
    CHistogramImage histogram(2);
    EXPECT_FALSE(histogram.Compute(&header, bits, 0));
    EXPECT_EQ(histogram.GetPixelCount(), 0u);
    // The bin count still follows from bin width 2, and every bin must stay zero after a refused
    // Compute.
    for (int i = 0; i < histogram.GetBinCount(); ++i) EXPECT_EQ(histogram.GetCount(0, i), 0u);
  }
  CHistogramImage histogram(2);
  const BITMAPINFOHEADER header = Header(4, 1, 8);
  // A row of width 4 needs 4 bytes, so a 2-byte stride is refused.
  EXPECT_FALSE(histogram.Compute(&header, bits, 2, 0));  // a stride shorter than a row
  EXPECT_FALSE(histogram.Compute(nullptr, bits, 0));
}

TEST(HistogramImage, EveryDepthSizeAndBinWidthCountsAsAPlainDivisionWould) {
  struct Case {
    int width, height, bits, binWidth, padding;
  };
  // Odd widths leave a last pixel outside the pairs; bin widths that do not divide 256
  // leave values past the last full bin; padding bytes hold values that must not count.
  const Case cases[] = {{1, 1, 8, 2, 0},    {7, 5, 8, 3, 1},      {2, 3, 24, 2, 2},
                        {33, 17, 24, 5, 3}, {1, 4, 32, 2, 0},     {65, 9, 32, 7, 4},
                        {256, 3, 24, 1, 0}, {31, 31, 32, 256, 0}, {640, 480, 32, 2, 0},
                        {99, 2, 8, 100, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.width << "x" << c.height << " " << c.bits << " bits, bins of " << c.binWidth
                 << ", padding " << c.padding);
    // Grey images use 1 byte per pixel; 24- and 32-bit images use 3 or 4, and only the first three
    // bytes are counted.
    const int bpp = c.bits / 8;
    // The stride is 64-bit so that y * stride cannot overflow for the larger cases.
    const int64_t stride = int64_t(c.width) * bpp + c.padding;
    std::vector<uint8_t> bits(size_t(stride) * c.height);
    uint32_t seed = uint32_t(c.width * 131 + c.height * 7 + c.bits);
    for (uint8_t& b : bits) {
      // A linear congruential step; its top byte spreads well over 0..255, including into the
      // padding bytes.
      seed = seed * 1664525u + 1013904223u;
      b = uint8_t(seed >> 24);
    }
    CHistogramImage histogram(c.binWidth);
    const BITMAPINFOHEADER header = Header(c.width, -c.height, c.bits);
    ASSERT_TRUE(histogram.Compute(&header, bits.data(), stride, 3));
    const int bins = histogram.GetBinCount();
    std::vector<uint64_t> expected(size_t(3) * bins, 0);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        for (int k = 0; k < (bpp == 1 ? 1 : 3); ++k) {
          const uint8_t v = bits[size_t(y * stride + x * bpp + k)];
          // Values past the last full bin go into the last bin. For example, with width 7 there
          // are 36 bins and 255 / 7 = 36 is clamped to 35.
          ++expected[size_t(k) * bins + std::min(v / c.binWidth, bins - 1)];
        }
    // All three blocks are checked, so for grey images blocks 1 and 2 must stay entirely zero.
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < bins; ++i)
        ASSERT_EQ(histogram.GetCount(k, i), expected[size_t(k) * bins + i]) << k << " " << i;
    // The pixel count is width x height whatever the depth or channel count.
    EXPECT_EQ(histogram.GetPixelCount(), uint64_t(c.width) * c.height);
  }
}

// Height of the bar in column i of the picture whose byte k is set.
int BarHeight(const CHistogramImage& histogram, int i, int k) {
  const int bins = histogram.GetBinCount();
  // The picture is bins wide and bins tall at 24 bits, so this is the byte distance between its
  // rows.
  const int64_t stride = DibRowStride(bins, 24);
  // Buffer row 0 is the foot of the bar; the height is the run of rows in which byte k of column i
  // is 255.
  int h = 0;
  while (h < bins && histogram.GetBits()[h * stride + 3 * i + k] == 255) ++h;
  return h;
}

TEST(HistogramImage, BarsRiseFromTheBottomAndFiveHundredthsReachTheTop) {
  // 100 grey pixels: 60 at 10, 3 at 100 (3 %), 37 at 200; bin width 4 -> 64 bins.
  std::vector<uint8_t> bits(100, 200);
  std::fill(bits.begin(), bits.begin() + 60, 10);
  std::fill(bits.begin() + 60, bits.begin() + 63, 100);
  const BITMAPINFOHEADER header = Header(100, 1, 8);
  CHistogramImage histogram(4);
  ASSERT_TRUE(histogram.Compute(&header, bits.data(), 0));
  // 60 % of the pixels would give 64 x 20 x 0.6 = 768 rows, which is capped at 63.
  EXPECT_EQ(BarHeight(histogram, 10 / 4, 0), 63);   // capped at bins - 1
  EXPECT_EQ(BarHeight(histogram, 100 / 4, 1), 38);  // 64 * 20 / 100 * 3 = 38.4
  // Bin 1 holds values 4..7, and no pixel has those values.
  EXPECT_EQ(BarHeight(histogram, 1, 2), 0);
  // Row 63 is the last row of the 64-row buffer, which stays black even under capped bars.
  const uint8_t* top = histogram.GetBits() + 63 * DibRowStride(64, 24);
  for (int i = 0; i < 64 * 3; ++i) EXPECT_EQ(top[i], 0);  // the top row stays clear
}

TEST(HistogramImage, ColourBarsPaintTheirOwnByteInEitherCountOrder) {
  // One pixel: blue 0, green 128, red 255.
  const uint8_t bits[] = {0, 128, 255, 0};
  const BITMAPINFOHEADER header = Header(1, 1, 24);
  using Order = CHistogramImage::CountOrder;
  for (Order order : {Order::BlueFirst, Order::RedFirst}) {
    SCOPED_TRACE(order == Order::BlueFirst ? "blue first" : "red first");
    // The count order only moves red's block between 2 and 0; green stays in block 1.
    const int redBlock = order == Order::BlueFirst ? 2 : 0;
    CHistogramImage histogram(2);
    // With this setting all three channels are counted, but only the red bar is drawn.
    ASSERT_TRUE(histogram.Compute(&header, bits, 4, 2, order));  // red only
    EXPECT_EQ(histogram.GetCountOrder(), order);
    EXPECT_EQ(histogram.GetCount(redBlock, 127), 1u);
    EXPECT_EQ(histogram.GetCount(2 - redBlock, 0), 1u);  // blue
    EXPECT_EQ(histogram.GetCount(1, 64), 1u);
    // Bin width 2 gives 128 bins. Red 255 falls in bin 127, and one pixel out of one caps at 127
    // rows. Byte 2 of the picture is red in either count order.
    EXPECT_EQ(BarHeight(histogram, 127, 2), 127);
    EXPECT_EQ(BarHeight(histogram, 0, 0), 0);
    EXPECT_EQ(BarHeight(histogram, 64, 1), 0);
    // With 3, the green bar (bin 64) and the blue bar (bin 0) are drawn too.
    ASSERT_TRUE(histogram.Compute(&header, bits, 4, 3, order));
    EXPECT_EQ(BarHeight(histogram, 127, 2), 127);
    EXPECT_EQ(BarHeight(histogram, 64, 1), 127);
    EXPECT_EQ(BarHeight(histogram, 0, 0), 127);
    // Column 0 holds only the blue bar, so its green and red bytes stay clear.
    EXPECT_EQ(BarHeight(histogram, 0, 1), 0);
    EXPECT_EQ(BarHeight(histogram, 0, 2), 0);
  }
}

TEST(HistogramImage, DrawsUprightAndClipped) {
  const uint8_t bits[] = {0, 0, 0, 0};
  const BITMAPINFOHEADER header = Header(1, 1, 8);
  // The single pixel fills bin 0, so bin 0's bar reaches the cap of 8 - 1 = 7 rows.
  CHistogramImage histogram(32);  // 8 bins: the bar in column 0 is 7 rows high
  ASSERT_TRUE(histogram.Compute(&header, bits, 0));
  std::vector<uint8_t> pixels(10 * 10 * 3, 7);
  // A 10 x 10 surface of 3-byte pixels, 30 bytes per row, pre-filled with 7 to show what is left
  // untouched.
  DrawSurface surface{pixels.data(), 10, 10, 30};
  histogram.Draw(surface, 0, 0, true);  // centred: rows and columns 1..8
  auto at = [&](int x, int y) { return pixels[y * 30 + 3 * x]; };
  // The 8 x 8 picture sits at offset 1, so the bar covers surface rows 2..8 in column 1.
  EXPECT_EQ(at(1, 8), 255);  // the bottom of the bar
  EXPECT_EQ(at(1, 2), 255);
  EXPECT_EQ(at(1, 1), 0);  // the clear top row
  // Column 2 is bin 1, which is empty.
  EXPECT_EQ(at(2, 8), 0);
  EXPECT_EQ(at(0, 0), 7);          // outside the picture
  // Placed at (-4, 6), the picture spans columns -4..3 and rows 6..13. Surface pixel (0, 9) is
  // picture column 4, row 3, which is an empty bin.
  histogram.Draw(surface, -4, 6);  // mostly outside: clipped without harm
  EXPECT_EQ(at(0, 9), 0);
}

TEST(PalettePreview, KeepsAFewColoursExactlyAndFitsTheClientArea) {
  // 40 x 20 picture of four colours, shown in a 100 x 100 client area.
  const uint8_t colours[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {40, 80, 120}};
  std::vector<uint8_t> bgr(40 * 20 * 3);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      // 10-pixel blocks cycle through the four colours, which are given as blue, green, red
      // triples; the first, {0, 0, 255}, is red.
      const uint8_t* c = colours[(x / 10 + y / 10) % 4];
      std::copy(c, c + 3, &bgr[(y * 40 + x) * 3]);
    }
  CPalettePreview preview;
  ASSERT_TRUE(preview.Create(40, 20, bgr.data(), 100, 100));
  const RECT display = preview.GetDisplayRect();
  // 40 x 20 is scaled by 2.5 to 100 x 50 and centred vertically, which gives rows 25..74.
  EXPECT_EQ(display, (RECT{0, 25, 100, 75}));
  for (int i = 0; i < 40 * 20; ++i) {
    // With only four distinct colours, every pixel's palette entry must equal its source colour
    // exactly.
    const RGBQUAD& q = preview.GetPalette()[preview.GetIndices()[i]];
    EXPECT_EQ(q.rgbBlue, bgr[3 * i]);
    EXPECT_EQ(q.rgbGreen, bgr[3 * i + 1]);
    EXPECT_EQ(q.rgbRed, bgr[3 * i + 2]);
  }
  std::vector<uint8_t> pixels(100 * 100 * 3, 9);
  DrawSurface surface{pixels.data(), 100, 100, 300};
  preview.Draw(surface);
  EXPECT_EQ(pixels[0], 9);                         // above the picture
  EXPECT_EQ(pixels[(25 * 100 + 0) * 3 + 2], 255);  // its first pixel is red
  // Surface column 99 maps to source column 39, which lies in block 3, the colour B 40 G 80 R 120.
  EXPECT_EQ(pixels[(25 * 100 + 99) * 3 + 0], 40);  // its top-right, B 40 G 80 R 120
  // Row 75 is the rectangle's exclusive bottom, so it is not drawn.
  EXPECT_EQ(pixels[(75 * 100 + 0) * 3 + 2], 9);    // below the picture
}

TEST(PalettePreview, ShiftsAndTablesRecolourThePaletteOnly) {
  std::vector<uint8_t> bgr = {0, 0, 200, 0, 200, 0};  // red, green
  CPalettePreview preview;
  // 2 x 1 is scaled by 5 to 10 x 5. Centred in a height of 40 it starts at (40 - 5) / 2 = 17 and
  // ends at 22.
  ASSERT_TRUE(preview.Create(2, 1, bgr.data(), 10, 40));
  EXPECT_EQ(preview.GetDisplayRect(), (RECT{0, 17, 10, 22}));
  const std::vector<uint8_t> indices(preview.GetIndices(), preview.GetIndices() + 2);
  auto colourOf = [&](int pixel) { return preview.GetPalette()[preview.GetIndices()[pixel]]; };
  // A hue shift of 85 out of 256 is about a third of the circle.
  preview.ShiftHsv(85, 0, 0);  // a third of the circle: red -> green
  EXPECT_EQ(colourOf(0).rgbGreen, 200);
  EXPECT_EQ(colourOf(0).rgbRed, 0);
  EXPECT_EQ(preview.GetHueShift(), 85);
  // Red comes back at 255, not green, so each shift starts from the original palette rather than
  // the last shifted one.
  preview.ShiftHsv(0, 0, 100);  // from the kept copy, not cumulative
  EXPECT_EQ(colourOf(0).rgbRed, 255);
  EXPECT_EQ(colourOf(1).rgbGreen, 255);
  uint8_t half[256];
  for (int i = 0; i < 256; ++i) half[i] = uint8_t(i / 2);
  // Red becomes 200 / 2 = 100, not 255 / 2, so the table is also applied to the original palette.
  preview.ApplyLut(half);
  EXPECT_EQ(colourOf(0).rgbRed, 100);
  // Recolouring changes only the palette, never the per-pixel indices.
  EXPECT_TRUE(std::equal(indices.begin(), indices.end(), preview.GetIndices()));
}

TEST(PalettePreview, AClientAreaWithoutSizeShowsNothing) {
  const uint8_t px[6] = {1, 2, 3, 4, 5, 6};
  // Zero and negative client sizes are still accepted by Create, but they give an empty display
  // rectangle.
  for (auto [w, h] : {std::pair{0, 0}, {0, 50}, {50, 0}, {-4, 10}}) {
    CPalettePreview preview;
    ASSERT_TRUE(preview.Create(2, 1, px, w, h));
    const RECT r = preview.GetDisplayRect();
    EXPECT_EQ(r.Width(), 0);
    EXPECT_EQ(r.Height(), 0);
    std::vector<uint8_t> pixels(30, 9);
    DrawSurface surface{pixels.data(), 10, 1, 30};
    preview.Draw(surface);
    // All 30 bytes keep their fill value, so nothing was drawn.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 9), 30);
  }
}

TEST(PalettePreview, RefusesEmptyInput) {
  CPalettePreview preview;
  const uint8_t px[3] = {};
  // Zero width and null pixel data are both refused, and no picture is kept.
  EXPECT_FALSE(preview.Create(0, 5, px, 10, 10));
  EXPECT_FALSE(preview.Create(1, 1, nullptr, 10, 10));
  EXPECT_FALSE(preview.HasPicture());
  std::vector<uint8_t> pixels(30, 9);
  DrawSurface surface{pixels.data(), 10, 1, 30};
  preview.Draw(surface);
  EXPECT_EQ(pixels[0], 9);
}

}  // namespace
}  // namespace tesk
