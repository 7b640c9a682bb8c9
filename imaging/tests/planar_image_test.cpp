/*
 * Unit tests for CPlanarImage, which keeps an image as separate planes: one or three colour
 * planes, plus a label plane and a graphics plane. Most tests build an image from interleaved BGR
 * bytes or from the Grey helper. They then edit planes through GetPlane, GetLabelPlane or
 * GetGraphicsPlane, and check a conversion, query or rendering against hand-computed bytes.
 * Covered areas are DIB import and export, deep copies, thumbnails, region statistics, burn-in,
 * overlay rendering, pixel probing, channel and matrix transfers, and the shapes the constructor
 * refuses.
 */
#include "imaging/planar_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "imaging/image_matrix.h"

namespace tesk {

namespace {

// Builds a one-channel w × h image with every sample set to v, passing a temporary vector as the
// pixel source.
CPlanarImage Grey(int w, int h, uint8_t v) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h, v);
  return CPlanarImage(w, h, 1, px.data());
}

TEST(PlanarImage, ColourFromBgrTriplesAndBack) {
  const uint8_t bgr[] = {10, 20, 30, 1, 2, 3};
  CPlanarImage img(2, 1, 3, bgr, 2.0, 3.0, 40.0);
  // The input is BGR, so plane 0 holds red: the first pixel (B 10, G 20, R 30) gives planes 30,
  // 20, 10.
  EXPECT_EQ(img.GetPlane(0)[0], 30);  // R
  EXPECT_EQ(img.GetPlane(1)[0], 20);
  EXPECT_EQ(img.GetPlane(2)[0], 10);
  EXPECT_FALSE(img.HasLabels());
  EXPECT_FALSE(img.HasGraphics());

  tesk::BITMAPINFOHEADER hdr;
  uint8_t out[6] = {};
  // Export goes back to interleaved BGR, so the bytes must equal the original input.
  img.ExportDib(&hdr, out);
  EXPECT_EQ(0, std::memcmp(out, bgr, 6));
  EXPECT_EQ(hdr.biWidth, 2);
  // A height of -1 marks one row stored top-down.
  EXPECT_EQ(hdr.biHeight, -1);
  EXPECT_EQ(hdr.biBitCount, 24);
  // 6 bytes is the 2 pixels × 3 bytes of the single row.
  EXPECT_EQ(hdr.biSizeImage, 6u);

  CPlanarImage back;
  // Re-importing the exported header and bits must give the same planar block as the original
  // image.
  ASSERT_TRUE(back.CreateFromBitmapInfo(hdr, out));
  EXPECT_EQ(0, std::memcmp(back.GetData(), img.GetData(), 6));
}

TEST(PlanarImage, CreateFromDibRoundsDownAndFlipsRows) {
  const int w = 1283, h = 967;
  const int64_t stride = tesk::DibRowStride(w, 8);
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * h);
  for (int row = 0; row < h; ++row) {
    // row * 7 + x wraps modulo 256, so neighbouring rows and columns hold different bytes and a
    // wrong row mapping would show.
    for (int x = 0; x < w; ++x) bits[row * stride + x] = static_cast<uint8_t>(row * 7 + x);
  }
  CPlanarImage img;
  ASSERT_TRUE(img.CreateFromDib(w, h, 1, stride, bits.data()));
  // The 1283 × 967 bitmap is trimmed to 1280 × 960.
  ASSERT_EQ(img.GetWidth(), 1280);
  ASSERT_EQ(img.GetHeight(), 960);
  // Image row 0 is the last bitmap row; row i is bitmap row 966 - i.
  for (int i : {0, 1, 959}) {
    for (int x : {0, 5, 1279}) {
      // Rows are counted from bitmap row 966, so bitmap rows 0 to 6 are the ones the trim leaves
      // out.
      EXPECT_EQ(img.GetPlane(0)[i * 1280 + x], bits[(966 - i) * stride + x]) << i << "," << x;
    }
  }
}

TEST(PlanarImage, CopyAndAssignAreDeep) {
  CPlanarImage a = Grey(8, 8, 5);
  // Marks a graphics pixel so the copy can be checked for the extra planes too, not only colour.
  a.GetGraphicsPlane()[3] = 1;
  CPlanarImage b(a);
  b.GetPlane(0)[0] = 99;
  EXPECT_EQ(a.GetPlane(0)[0], 5);
  EXPECT_EQ(b.GetGraphicsPlane()[3], 1);

  const uint8_t* block = b.GetData();
  CPlanarImage c = Grey(8, 8, 7);
  b.Assign(c);  // same size: block reused
  // Assign between equal shapes keeps the destination's existing block address.
  EXPECT_EQ(b.GetData(), block);
  EXPECT_EQ(b.GetPlane(0)[0], 7);
  // The graphics mark in b is overwritten by c's zero graphics plane, so Assign copies every
  // plane.
  EXPECT_EQ(b.GetGraphicsPlane()[3], 0);

  CPlanarImage d(4, 2, 3);
  b.Assign(d);
  EXPECT_EQ(b.GetWidth(), 4);
  EXPECT_EQ(b.GetChannels(), 3);
  // 4 × 2 pixels × 5 planes: three colour planes plus two more per pixel, so the block grows when
  // the shape changes.
  EXPECT_EQ(b.GetBlockSize(), 4u * 2u * 5u);
}

TEST(PlanarImage, ThumbnailIsCentredOnWhite) {
  std::vector<uint8_t> bgr(256 * 64 * 3);
  // Byte 2 of each BGR triple is red, so the source is a 256 × 64 image of pure red 200.
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(i % 3 == 2 ? 200 : 0);
  CPlanarImage img(256, 64, 3, bgr.data());
  std::vector<uint8_t> out(128 * 128 * 3);
  img.MakeThumbnail(128, out.data(), 24);
  auto px = [&](int x, int y) { return &out[(y * 128 + x) * 3]; };
  // Halving to fit 128 wide gives a 128 × 32 picture centred at rows 48 to 79; rows outside that
  // band stay white.
  for (int y : {0, 47, 80, 127}) EXPECT_EQ(px(64, y)[0], 0xFF) << y;
  for (int y : {48, 79}) {
    EXPECT_EQ(px(0, y)[0], 0);    // B
    EXPECT_EQ(px(127, y)[2], 200);  // R
  }

  std::vector<uint8_t> out32(128 * 128 * 4);
  img.MakeThumbnail(128, out32.data(), 32);
  EXPECT_EQ(out32[(50 * 128 + 3) * 4 + 2], 200);
  // In 32-bit output the fourth byte of each pixel is 0xFF.
  EXPECT_EQ(out32[(50 * 128 + 3) * 4 + 3], 0xFF);
}

TEST(PlanarImage, RegionStatistics) {
  CPlanarImage img = Grey(4, 4, 0);
  img.GetPlane(0)[1] = 10;
  img.GetPlane(0)[6] = 20;
  img.GetGraphicsPlane()[1] = 1;
  REGIONSTATS s;
  img.GetRegionStatistics(&s);
  // With a single marked pixel the test expects a count of 1 but no mean or histogram entry.
  EXPECT_EQ(s.count, 1);
  EXPECT_EQ(s.mean[0], 0.0);
  EXPECT_EQ(s.histogram[0][10], 0);

  img.GetGraphicsPlane()[6] = 255;
  img.GetRegionStatistics(&s);
  EXPECT_EQ(s.count, 2);
  for (int c = 0; c < 3; ++c) {
    // Pixels 1 and 6 (values 10 and 20) are marked: mean 15, and stdDev sqrt((25 + 25) / (2 - 1))
    // = 7.0711. Every one of the three channel slots reports the same figures for a grey image.
    EXPECT_DOUBLE_EQ(s.mean[c], 15.0);
    EXPECT_NEAR(s.stdDev[c], 7.0711, 1e-4);
    EXPECT_EQ(s.minimum[c], 10.0);
    EXPECT_EQ(s.maximum[c], 20.0);
    EXPECT_EQ(s.histogram[c][20], 1);
  }
}

TEST(PlanarImage, PhysicalSizeUsesXPixelSize) {
  CPlanarImage img(100, 50, 1, nullptr, 2.0, 3.0, 20.0);
  double mag, w, h;
  img.GetPhysicalSize(&mag, &w, &h);
  EXPECT_EQ(mag, 20.0);
  // 100 px × x pixel size 2.0 = 200.
  EXPECT_EQ(w, 200.0);
  // 50 px × 2.0 = 100, not 50 × 3.0, so height also uses the x pixel size.
  EXPECT_EQ(h, 100.0);
}

TEST(PlanarImage, BurnIn32BitTurnsGreyIntoColourKeepingExtraPlanes) {
  CPlanarImage img = Grey(3, 2, 9);
  img.GetLabelPlane()[1] = 4;
  img.GetGraphicsPlane()[5] = 1;
  // Rows are 16 bytes apart: 12 bytes of pixels plus 4 bytes of padding.
  std::vector<uint8_t> bits(3 * 2 * 4 + 8);  // stride 16
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = &bits[y * 16 + x * 4];
      p[0] = static_cast<uint8_t>(x);          // B
      p[1] = static_cast<uint8_t>(10 + y);     // G
      p[2] = static_cast<uint8_t>(100 + x + y);  // R
    }
  }
  BURNBITMAP bm{3, 2, 32, 16, bits.data()};
  ASSERT_TRUE(img.BurnIn(bm));
  EXPECT_EQ(img.GetChannels(), 3);
  EXPECT_EQ(img.GetLabelPlane()[1], 4);
  EXPECT_EQ(img.GetGraphicsPlane()[5], 1);
  // Pixel 5 is x 2, y 1, so R = 100 + 2 + 1, G = 10 + 1 and B = 2.
  EXPECT_EQ(img.GetPlane(0)[5], 100 + 2 + 1);
  EXPECT_EQ(img.GetPlane(1)[5], 11);
  EXPECT_EQ(img.GetPlane(2)[5], 2);

  BURNBITMAP wrong{3, 3, 32, 16, bits.data()};
  // A bitmap whose height differs from the image is rejected.
  EXPECT_FALSE(img.BurnIn(wrong));
  BURNBITMAP depth{3, 2, 16, 16, bits.data()};
  // So is a bit depth other than 32.
  EXPECT_FALSE(img.BurnIn(depth));
}

TEST(PlanarImage, RenderPaintsLabelsAndGraphics) {
  const uint8_t bgr[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  CPlanarImage img(3, 1, 3, bgr);
  img.GetLabelPlane()[0] = 14;  // colour 14 mod 13 = 1: blue
  img.GetGraphicsPlane()[2] = 1;
  uint8_t out[9];
  int w = 0, h = 0;
  img.Render(out, 128, 1, &w, &h);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 1);
  // The label pixel becomes pure blue in BGR order, the unmarked pixel keeps 4,5,6 and the
  // graphics pixel becomes 128,128,0.
  const uint8_t expect[] = {255, 0, 0, 4, 5, 6, 128, 128, 0};
  EXPECT_EQ(0, std::memcmp(out, expect, 9));
  img.Render(out, 128, 0, &w, &h);
  // With the third argument 0 the graphics pixel keeps its original blue byte 7.
  EXPECT_EQ(out[6], 7);
}

TEST(PlanarImage, RenderContourModeOutlinesLabels) {
  CPlanarImage img = Grey(20, 20, 50);
  for (int y = 5; y < 15; ++y) {
    for (int x = 5; x < 15; ++x) img.GetLabelPlane()[y * 20 + x] = 1;
  }
  std::vector<uint8_t> out(20 * 20 * 3);
  img.Render(out.data(), 4, 0, nullptr, nullptr);  // outline only, value 3 = red
  const auto& red = DefaultOverlayPalette()[3];
  EXPECT_EQ(out[(5 * 20 + 5) * 3 + 2], red[2]);
  EXPECT_EQ(out[(5 * 20 + 5) * 3 + 0], red[0]);
  // The label square runs from 5 to 14 on both axes, so (5,5) is on its outline and (10,10) is
  // inside it.
  EXPECT_EQ(out[(10 * 20 + 10) * 3], 50);  // inside untouched
  EXPECT_EQ(out[(0 * 20 + 0) * 3], 50);
}

TEST(PlanarImage, ProbePixel) {
  const uint8_t bgr[] = {0, 0, 255, 128, 128, 128};
  CPlanarImage img(2, 1, 3, bgr);
  img.GetLabelPlane()[1] = 7;
  int r, g, b, h, s, v, l;
  img.ProbePixel(0, 0, &r, &g, &b, &h, &s, &v, &l);
  // Pure red (BGR 0,0,255) reads as hue 0, saturation 255, value 255, label 0.
  EXPECT_EQ((std::vector<int>{r, g, b, h, s, v, l}), (std::vector<int>{255, 0, 0, 0, 255, 255, 0}));
  img.ProbePixel(1, 0, &r, &g, &b, &h, &s, &v, &l);
  EXPECT_EQ((std::vector<int>{r, g, b, h, s, v, l}),
            (std::vector<int>{128, 128, 128, 0, 0, 128, 7}));
  img.ProbePixel(2, 0, &r, &g, &b, &h, &s, &v, &l);
  // x = 2 lies outside the 2-pixel-wide image, and every output is 0.
  EXPECT_EQ((std::vector<int>{r, g, b, h, s, v, l}), (std::vector<int>(7, 0)));
}

TEST(PlanarImage, QueriesOnPlanes) {
  const uint8_t bgr[] = {1, 1, 1, 0, 0, 0};
  CPlanarImage img(2, 1, 3, bgr);
  // Pixel 1 is 0 in all three channels, so a black pixel is found.
  EXPECT_EQ(img.HasBlackPixel(), 1);
  EXPECT_EQ(img.GetStoredSize(), 2 * 3);
  img.GetGraphicsPlane()[0] = 1;
  // Stored size counts 3 colour planes, then one more plane once the graphics plane holds a mark.
  EXPECT_EQ(img.GetStoredSize(), 2 * 4);
  img.GetLabelPlane()[1] = 2;
  // A label mark adds the fifth plane.
  EXPECT_EQ(img.GetStoredSize(), 2 * 5);
  img.GetPlane(2)[1] = 1;
  // Once pixel 1 has a non-zero blue sample no pixel is black.
  EXPECT_EQ(img.HasBlackPixel(), 0);
  // A default-constructed image also reports 1.
  EXPECT_EQ(CPlanarImage().HasBlackPixel(), 1);
}

TEST(PlanarImage, ChannelsCropAndMatrices) {
  std::vector<uint8_t> bgr(4 * 3 * 3);
  std::iota(bgr.begin(), bgr.end(), 0);
  CPlanarImage img(4, 3, 3, bgr.data(), 2.5, 2.5, 10);
  img.GetGraphicsPlane()[0] = 1;

  auto red = img.ExtractChannel(0);
  ASSERT_TRUE(red);
  EXPECT_EQ(red->GetChannels(), 1);
  // Plane 0 is red, byte 2 of each BGR triple.
  EXPECT_EQ(red->GetPlane(0)[5], bgr[5 * 3 + 2]);
  EXPECT_FALSE(img.ExtractChannel(3));

  auto crop = img.Crop(1, 1, 2, 2);
  ASSERT_TRUE(crop);
  // Crop origin (1,1) is index 5 in the 4-wide source; crop index 3 (1,1) maps to source (2,2),
  // index 10.
  EXPECT_EQ(crop->GetPlane(1)[0], img.GetPlane(1)[5]);
  EXPECT_EQ(crop->GetPlane(1)[3], img.GetPlane(1)[10]);
  // The graphics mark at (0,0) lies outside the crop.
  EXPECT_FALSE(crop->HasGraphics());
  // 3 + 2 exceeds width 4, so the crop is refused.
  EXPECT_FALSE(img.Crop(3, 0, 2, 1));

  CPlanarImage grey(4, 3, 1);
  EXPECT_TRUE(grey.CopyChannel(0, img, 2));
  EXPECT_EQ(grey.GetPlane(0)[7], img.GetPlane(2)[7]);
  // Channel 1 does not exist in a one-channel destination.
  EXPECT_FALSE(grey.CopyChannel(1, img, 0));
  // A source of a different size is refused.
  EXPECT_FALSE(grey.CopyChannel(0, CPlanarImage(5, 3, 1), 0));

  auto f = img.GetChannelMatrix(1);
  ASSERT_TRUE(f && f->IsFloat());
  f->Floats()[0] = 0.5f;
  f->Floats()[1] = 1.5f;
  f->Floats()[2] = -1.0f;
  ASSERT_TRUE(img.SetChannelFromMatrix(1, *f));
  // Floats scale by 255 and truncate (0.5 → 127); 1.5 and -1.0 clamp to 255 and 0.
  EXPECT_EQ(img.GetPlane(1)[0], 127);
  EXPECT_EQ(img.GetPlane(1)[1], 255);
  EXPECT_EQ(img.GetPlane(1)[2], 0);
  EXPECT_EQ(img.GetPlane(1)[3], bgr[3 * 3 + 1]);  // the rest survives the round trip

  auto g = img.GetGraphicsMatrix();
  g->Bytes()[4] = 9;
  ASSERT_TRUE(img.SetGraphicsPlane(*g));
  EXPECT_EQ(img.GetGraphicsPlane()[4], 9);
  // A 3 × 3 matrix does not match the 4 × 3 image.
  EXPECT_FALSE(img.SetGraphicsPlane(CImageMatrix(3, 3)));
}

TEST(PlanarImage, RefusesShapesItCannotHold) {
  struct Case {
    int w, h, c;
  } cases[] = {{0, 4, 1}, {4, 0, 3}, {4, 4, 2}, {4, 4, 0}, {-1, 4, 1}, {70000, 1, 1},
               {40000, 40000, 1}};
  for (const auto& k : cases) {
    CPlanarImage img(k.w, k.h, k.c);
    EXPECT_TRUE(img.IsEmpty()) << k.w << "x" << k.h << "x" << k.c;
  }
}

}  // namespace

}  // namespace tesk
