// Pixel functions of the camera frame: exposure quantising, binning, cropping, overlay,
// centre cross, focus value and brightness.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "camera/camera_frame.h"

namespace tesk {
namespace {

// One table row: an exposure in milliseconds, the mains frequency in Hz, the exposure ceiling and
// the quantised exposure expected back.
struct QuantiseCase {
  float exposure;
  int mains;
  float max;
  float expected;
};

// At 50 Hz a half period is 10 ms and at 60 Hz 8.333 ms, so 37 ms becomes 3.7 steps rounded to 4
// (40 ms) or 4.44 steps rounded to 4 (33.33 ms). If the rounded value exceeds max, one step comes
// off: 996 rounds to 1000, which is above 995, so 990. Likewise 100 ms at 60 Hz is 12 steps, above
// 99, so 11 steps. A 0.5 ms exposure is 0.05 steps and rounds to 0.
TEST(QuantiseExposure, WholeHalfPeriodsOfTheMains) {
  const QuantiseCase cases[] = {
      {37.0f, 50, 1000.0f, 40.0f},
      {37.0f, 60, 1000.0f, 4 * 8.333333f},
      {37.0f, 0, 1000.0f, 37.0f},
      {37.0f, 55, 1000.0f, 37.0f},   // any other value leaves it
      {45.0f, 50, 1000.0f, 50.0f},   // a half step rounds up
      {44.9f, 50, 1000.0f, 40.0f},
      {996.0f, 50, 995.0f, 990.0f},  // above max: one step less
      {100.0f, 60, 99.0f, 12 * 8.333333f - 8.333333f},
      {0.5f, 50, 1000.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.exposure << " ms at " << c.mains << " Hz");
    // EXPECT_FLOAT_EQ allows only a few units in the last place, so the 60 Hz rows write their
    // step as 8.333333f times a whole count to land on the same float the function produces.
    EXPECT_FLOAT_EQ(QuantiseExposure(c.exposure, c.mains, c.max), c.expected);
  }
}

// One row: the measured mean m, the target mean, the current exposure v with its limits, the mains
// frequency, whether a new exposure is expected and that exposure.
struct StepCase {
  double m;
  int target;
  float v, min, max;
  int mains;
  bool changes;
  float expected;
};

// The full correction scales v by target / m, and the step moves 60% of the way there. For m
// 144.5, 20 * 155 / 144.5 = 21.45, and 20 + 0.6 * 1.45 = 20.87. For m 77.5 the ratio is 2, so 20 +
// 0.6 * 20 = 32. For m 250 and v 1 it is 1 + 0.6 * (0.62 - 1) = 0.772. A correction happens only
// when target minus m is more than 10 in size, so 10 and -10 leave the exposure alone.
TEST(ContinuousExposureStep, SixtyPercentTowardsTheTargetThenQuantised) {
  const StepCase cases[] = {
      {144.5, 155, 20.0f, 0.1f, 1000.0f, 50, true, 20.0f},    // 10.5 corrects (20.87 -> 20)
      {145.0, 155, 20.0f, 0.1f, 1000.0f, 50, false, 0.0f},    // exactly 10 does not
      {165.0, 155, 20.0f, 0.1f, 1000.0f, 50, false, 0.0f},
      {77.5, 155, 20.0f, 0.1f, 1000.0f, 50, true, 30.0f},     // e = 32, posted as 30
      {77.5, 155, 20.0f, 0.1f, 1000.0f, 0, true, 32.0f},
      {77.5, 155, 20.0f, 0.1f, 1000.0f, 60, true, 4 * 8.333333f},
      {10.0, 155, 100.0f, 0.1f, 300.0f, 50, true, 300.0f},    // clamped to max first
      {250.0, 155, 1.0f, 0.5f, 1000.0f, 0, true, 0.772f},
      {250.0, 155, 1.0f, 0.9f, 1000.0f, 0, true, 0.9f},       // clamped to min
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "m " << c.m << " v " << c.v << " mains " << c.mains);
    // The -1 sentinel is compared only when a change is expected, because a refused step need not
    // write to next.
    float next = -1.0f;
    EXPECT_EQ(ContinuousExposureStep(c.m, c.target, c.v, c.min, c.max, c.mains, &next), c.changes);
    if (c.changes) {
      EXPECT_NEAR(next, c.expected, 1e-4);
    }
  }
}

// With 257 frames every byte 255 gives 255 * 257 = 65535, the largest total the 16-bit sums can
// hold. The expected value is integer division, so for two frames 77 and 200 give 277 / 2 = 138.
TEST(FrameSum, AveragesTruncateForEveryCount) {
  for (int frames : {1, 2, 3, 4, 5, 8, 257}) {
    SCOPED_TRACE(frames);
    const std::vector<uint8_t> first = {0, 1, 255, 128, 77};
    std::vector<uint16_t> sums(first.size());
    // The first frame sets the sums rather than adding to them, which is why the expectation
    // counts first once and next frames - 1 times.
    StartFrameSum(sums.data(), first.data(), first.size());
    std::vector<uint8_t> next = {1, 0, 255, 127, 200};
    for (int i = 1; i < frames; ++i) AddToFrameSum(sums.data(), next.data(), next.size());
    std::vector<uint8_t> out(first.size());
    DivideFrameSum(out.data(), sums.data(), out.size(), frames);
    for (size_t k = 0; k < out.size(); ++k)
      EXPECT_EQ(out[k], (first[k] + (frames - 1) * next[k]) / frames) << k;
  }
}

// A 24- or 8-bit camera frame of random bytes, rows padded as device-independent rows.
std::unique_ptr<CCameraFrame> RandomFrame(int width, int height, int bits, unsigned seed) {
  // Each row's byte count is padded out to a whole row stride, so a 99-pixel 8-bit row carries
  // spare bytes that the pixel loops must step over.
  const int64_t stride = DibRowStride(width, bits);
  // An 8-bit frame needs the larger offset to leave room for its palette between the headers and
  // the pixels.
  const uint32_t offset = bits == 8 ? CCameraFrame::kPalettedPixelOffset : CCameraFrame::kPixelOffset;
  auto frame = std::make_unique<CCameraFrame>(offset + size_t(stride) * height);
  // The file header's size field covers the whole buffer, headers included, just as a frame read
  // from a camera would.
  frame->WriteFileHeader(static_cast<uint32_t>(frame->Size()), offset);
  BITMAPINFOHEADER info;
  info.biWidth = width;
  info.biHeight = height;
  info.biBitCount = static_cast<uint16_t>(bits);
  frame->SetInfoHeader(info);
  frame->SetRowStride(stride);
  std::mt19937 rng(seed);
  // Filling starts after the headers, so they survive, while the pixel bytes and row padding
  // become seeded and repeatable random bytes.
  for (size_t i = offset; i < frame->Size(); ++i) frame->Data()[i] = static_cast<uint8_t>(rng());
  return frame;
}

// Output sizes are the source sizes divided by the factor and then cut down to a multiple of
// eight. For example 2048 / 3 = 682 becomes 680, 750 / 2 = 375 becomes 368, and 12 / 4 = 3 becomes
// 0, which still yields a frame with no rows. Widths that are multiples of eight give 24-bit rows
// with no padding, so the size is exactly w * h * 3 plus the 54 header bytes.
TEST(BinFrame, SizesRoundDownToMultiplesOfEight) {
  struct Case {
    int width, height, a, w, h;
  };
  const Case cases[] = {{2048, 1536, 3, 680, 512}, {1000, 750, 2, 496, 368}, {64, 48, 4, 16, 8},
                        {60, 12, 4, 8, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " by " << c.a);
    auto frame = RandomFrame(c.width, c.height, 24, 1);
    auto binned = BinFrame(*frame, c.a);
    ASSERT_TRUE(binned);
    EXPECT_EQ(binned->Width(), c.w);
    EXPECT_EQ(binned->InfoHeader().biHeight, c.h);
    EXPECT_EQ(binned->Size(), size_t(c.w) * c.h * 3 + 54);
    // The header fields are copied into locals so that EXPECT_EQ, which takes its arguments by
    // reference, binds to plain variables rather than to header members.
    const BITMAPFILEHEADER file = binned->FileHeader();
    const uint32_t fileSize = file.bfSize;
    const uint16_t fileType = file.bfType;
    EXPECT_EQ(fileSize, binned->Size());
    EXPECT_EQ(fileType, 0x4D42);
    EXPECT_EQ(binned->PixelOffset(), 54u);
    EXPECT_EQ(binned->InfoHeader().biBitCount, 24);
    EXPECT_EQ(binned->InfoHeader().biPlanes, 1);
  }
}

// Every output byte is checked against a sum over its a-by-a block, one channel at a time. The
// seed changes with each depth and factor pair.
TEST(BinFrame, EachByteIsTheTruncatedMeanOfItsBlock) {
  for (int bits : {24, 8}) {
    for (int a : {2, 3, 4}) {
      SCOPED_TRACE(testing::Message() << bits << " bits by " << a);
      // 8-bit rows of 99 bytes are padded: the source stride is honoured.
      auto frame = RandomFrame(99, 70, bits, unsigned(a * bits));
      auto binned = BinFrame(*frame, a);
      ASSERT_TRUE(binned);
      // b is bytes per pixel, 3 or 1, and it serves as both the pixel step and the number of
      // channels.
      const int b = bits / 8, w = binned->Width(), h = binned->Height();
      ASSERT_GT(w, 0);
      ASSERT_GT(h, 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int k = 0; k < b; ++k) {
            int sum = 0;
            for (int dy = 0; dy < a; ++dy)
              for (int dx = 0; dx < a; ++dx)
                sum += frame->Pixels()[(y * a + dy) * frame->RowStride() + (x * a + dx) * b + k];
            // Division truncates: a 3-by-3 block summing to 1000 must give 111, not 111.1 rounded.
            ASSERT_EQ(binned->Pixels()[y * binned->RowStride() + x * b + k], sum / (a * a))
                << x << "," << y << "," << k;
          }
      // An 8-bit result carries 256 four-byte palette entries after the 54 header bytes, giving
      // 1078. Entry i holds i in its first and third bytes and 0 in its fourth.
      if (bits == 8) {
        EXPECT_EQ(binned->PixelOffset(), 1078u);
        const uint8_t* palette = binned->Data() + 54;
        for (int i : {0, 17, 255}) {
          EXPECT_EQ(palette[4 * i], i);
          EXPECT_EQ(palette[4 * i + 2], i);
          EXPECT_EQ(palette[4 * i + 3], 0);
        }
      }
    }
  }
}

// For whole-number factors OpenCV's area resampling also averages each block, but it rounds where
// BinFrame truncates, so the two may differ by one at most.
TEST(BinFrame, AgreesWithAreaResamplingWithinOne) {
  for (int a : {2, 4}) {
    auto frame = RandomFrame(256, 192, 24, 7);
    auto binned = BinFrame(*frame, a);
    ASSERT_TRUE(binned);
    // The frame's pixels are wrapped without a copy, and the frame's stride is passed so that
    // OpenCV skips the row padding.
    const cv::Mat source(192, 256, CV_8UC3, frame->Pixels(), size_t(frame->RowStride()));
    cv::Mat area;
    cv::resize(source, area, cv::Size(256 / a, 192 / a), 0, 0, cv::INTER_AREA);
    const cv::Mat ours(binned->Height(), binned->Width(), CV_8UC3, binned->Pixels(),
                       size_t(binned->RowStride()));
    cv::Mat diff;
    // OpenCV's result is cropped to the binned size, since rounding down to multiples of eight can
    // make the binned frame smaller.
    cv::absdiff(ours, area(cv::Rect(0, 0, ours.cols, ours.rows)), diff);
    double worst = 0;
    // minMaxLoc works on one channel, so the three channels are reshaped into a single plane
    // first.
    cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
    EXPECT_LE(worst, 1.0) << "factor " << a;
  }
}

// BinFrame must refuse, with no result, a factor of 1, a bit depth other than 24 or 8, and a
// header claiming 65 rows when the buffer holds only 64.
TEST(BinFrame, RefusesOtherDepthsAndFactors) {
  auto frame = RandomFrame(64, 64, 24, 3);
  EXPECT_FALSE(BinFrame(*frame, 1));
  auto grey16 = RandomFrame(64, 64, 24, 3);
  BITMAPINFOHEADER info = grey16->InfoHeader();
  info.biBitCount = 16;
  grey16->SetInfoHeader(info);
  EXPECT_FALSE(BinFrame(*grey16, 2));
  // A header that claims more rows than the block holds.
  info.biBitCount = 24;
  info.biHeight = 65;
  grey16->SetInfoHeader(info);
  EXPECT_FALSE(BinFrame(*grey16, 2));
}

// Each pixel's first byte encodes 10 * memory row + column. The region is given top-down on a
// bottom-up frame, and the copy keeps memory order in a packed destination.
TEST(CopyFrameRect, RowsCountedFromTheTopOfABottomUpFrame) {
  const int width = 8, height = 6;
  std::vector<uint8_t> source(width * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) source[(y * width + x) * 3] = static_cast<uint8_t>(10 * y + x);
  struct Case {
    RECT region;
    int firstMemoryRow, rows, left, columns;
  };
  // Top rows 1 and 2 are memory rows 4 and 3, so the copy starts at memory row 3. The second
  // region is clipped to columns 0 to 2 and top rows 0 to 1, which are memory rows 5 and 4.
  const Case cases[] = {
      {{2, 1, 5, 3}, 3, 2, 2, 3},    // top rows 1..2 are memory rows 4..3
      {{-3, -2, 3, 2}, 4, 2, 0, 3},  // clipped to the frame
      {{0, 0, 8, 6}, 0, 6, 0, 8},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> dest(width * height * 3, 0xEE);
    CopyFrameRect(c.region.left, c.region.top, c.region.right, c.region.bottom, dest.data(), width,
                  height, source.data());
    for (int r = 0; r < c.rows; ++r)
      for (int x = 0; x < c.columns; ++x)
        EXPECT_EQ(dest[(r * c.columns + x) * 3], 10 * (c.firstMemoryRow + r) + c.left + x);
    // The first byte after the copied block must still hold the 0xEE fill.
    if (c.rows * c.columns < width * height) {
      EXPECT_EQ(dest[c.rows * c.columns * 3], 0xEE);  // nothing beyond
    }
  }
  std::vector<uint8_t> untouched(16, 0xEE);
  // A region that starts at column 9, past the 8-pixel width, copies nothing at all.
  CopyFrameRect(9, 0, 12, 2, untouched.data(), width, height, source.data());
  EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xEE));
}

// The 3-by-2 overlay is stored bottom-up like the frame, so its top row is at index 1. The third
// byte of each pixel is the red one and the first is the blue one.
TEST(StampOverlayBitmap, PositionsAndTransparentWhite) {
  const int fw = 12, fh = 8;  // 36-byte rows: already a multiple of 4
  OverlayBitmap overlay{3, 2, std::vector<uint8_t>(3 * 2 * 3, 0)};
  // Overlay top row (stored last): red, white, red; bottom row: blue x3.
  for (int x = 0; x < 3; ++x) {
    uint8_t* top = overlay.pixels.data() + (1 * 3 + x) * 3;
    top[2] = 200;
    if (x == 1) top[0] = top[1] = top[2] = 255;
    overlay.pixels[x * 3] = 100;
  }
  struct Case {
    int position, ox, oy;
  };
  // Positions 0 to 4 are top-left, top-right, centre, bottom-left and bottom-right. For example,
  // the centre is ((12 - 3) / 2, (8 - 2) / 2) = (4, 3), and the right edge is 12 - 3 = 9.
  const Case cases[] = {{0, 0, 0}, {1, 9, 0}, {2, 4, 3}, {3, 0, 6}, {4, 9, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    std::vector<uint8_t> frame(fw * fh * 3, 7);
    StampOverlayBitmap(fw, fh, 0, 0, fw, fh, frame.data(), overlay, c.position);
    // This converts a top-down (x, y) into the bottom-up memory row fh - 1 - y.
    auto at = [&](int x, int y) { return frame.data() + ((fh - 1 - y) * fw + x) * 3; };
    EXPECT_EQ(at(c.ox, c.oy)[2], 200);
    EXPECT_EQ(at(c.ox + 1, c.oy)[2], 7);  // white stays transparent
    EXPECT_EQ(at(c.ox + 2, c.oy + 1)[0], 100);
    int changed = 0;
    // Of the six overlay pixels only five change the frame, because the white one is skipped.
    for (size_t i = 0; i < frame.size(); i += 3) changed += frame[i] != 7 || frame[i + 2] != 7;
    EXPECT_EQ(changed, 5);
  }
  std::vector<uint8_t> frame(fw * fh * 3, 7);
  // Position 5 is outside the five placements and stamps nothing.
  StampOverlayBitmap(fw, fh, 0, 0, fw, fh, frame.data(), overlay, 5);
  // This region starts at column 6, which leaves out the top-left corner where position 0 would
  // stamp.
  StampOverlayBitmap(fw, fh, 6, 0, 6, fh, frame.data(), overlay, 0);  // region misses it
  EXPECT_EQ(frame, std::vector<uint8_t>(fw * fh * 3, 7));
}

// On 64 by 48 each bar is 32 by 2, or 64 pixels, and the two overlap in a 2-by-2 square, giving
// 124 black pixels. Width 28 is narrower than the 32-pixel bar, and a 66-pixel row is 198 bytes,
// which is not a multiple of four.
TEST(DrawCentreCross, TwoBarsThirtyTwoLongTwoThick) {
  const uint8_t black[3] = {0, 0, 0};
  struct Case {
    int width, height, blackPixels;
  };
  const Case cases[] = {{64, 48, 32 * 2 + 32 * 2 - 4}, {66, 48, 0}, {28, 48, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    BITMAPINFOHEADER header;
    header.biWidth = c.width;
    header.biHeight = c.height;
    header.biBitCount = 24;
    std::vector<uint8_t> pixels(c.width * c.height * 3, 255);
    DrawCentreCross(header, pixels.data(), 32, 3, black);
    int count = 0;
    // Only the first byte of each pixel is counted as a black marker.
    for (size_t i = 0; i < pixels.size(); i += 3) count += pixels[i] == 0;
    EXPECT_EQ(count, c.blackPixels);
    if (c.blackPixels) {
      // The centre is (32, 24), so the horizontal bar begins at column 32 - 16 = 16 on row 24 and
      // the vertical bar at row 24 - 16 = 8 in column 31.
      EXPECT_EQ(pixels[(24 * c.width + 16) * 3], 0);  // horizontal bar starts at cx - 16
      EXPECT_EQ(pixels[(24 * c.width + 15) * 3], 255);
      EXPECT_EQ(pixels[(8 * c.width + 31) * 3], 0);   // vertical bar starts at cy - 16
      EXPECT_EQ(pixels[(7 * c.width + 31) * 3], 255);
    }
  }
}

// The focus value from OpenCV's Sobel derivatives at the same sample points.
int ReferenceFocus(const cv::Mat& image) {
  // Each channel is handled as its own plane. Gradients come from 3-by-3 Sobel kernels and are
  // sampled on a grid of every fourth pixel that starts at 4 and stays off the last row and
  // column.
  std::vector<cv::Mat> planes;
  cv::split(image, planes);
  const int w = image.cols, h = image.rows, b = image.channels();
  double energy = 0, sum = 0;
  for (const cv::Mat& plane : planes) {
    cv::Mat gx, gy;
    cv::Sobel(plane, gx, CV_32F, 1, 0, 3);
    cv::Sobel(plane, gy, CV_32F, 0, 1, 3);
    for (int y = 4; y < h - 1; y += 4)
      for (int x = 4; x < w - 1; x += 4) {
        energy += double(gx.at<float>(y, x)) * gx.at<float>(y, x) +
                  double(gy.at<float>(y, x)) * gy.at<float>(y, x);
        sum += plane.at<uint8_t>(y, x);
      }
  }
  // The same n divides both the summed intensities and the summed squared gradients.
  const double n = double(w / 4 - 2) * (h / 4 - 2) * b;
  const double mean = sum / n;
  // Frames whose mean is below 50 score 0. Otherwise the RMS gradient is scaled by 300 / mean; for
  // example, a gradient of 200 at mean 110 gives 545.
  return mean < 50 ? 0 : int(std::sqrt(energy / n) * 300 / mean);
}

TEST(ComputeFocusValue, MatchesSobelAtEveryFourthPixel) {
  struct Case {
    int width, height, channels, low;
  };
  // 49 rows: a sample on row 48 would sit on the last row and read past the frame.
  const Case cases[] = {{64, 48, 3, 60}, {65, 49, 3, 80}, {40, 33, 1, 70}, {64, 48, 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels << " low " << c.low);
    // Values are uniform in [low, low + 120). The low-0 case averages about 60, so it still clears
    // the threshold of 50 and must give a non-zero score.
    cv::Mat image(c.height, c.width, CV_8UC(c.channels));
    cv::randu(image, cv::Scalar::all(c.low), cv::Scalar::all(c.low + 120));
    const int expected = ReferenceFocus(image);
    if (c.low == 0) {
      EXPECT_GT(expected, 0);
    }
    // The Mat's step is passed as the row stride, so any row padding OpenCV adds is honoured.
    EXPECT_EQ(ComputeFocusValue(image.data, c.width, c.height, c.channels, int64_t(image.step)),
              expected);
  }
}

TEST(ComputeFocusValue, DarkOrTooSmallFramesGiveZero) {
  cv::Mat dark(48, 64, CV_8UC3);
  cv::randu(dark, cv::Scalar::all(0), cv::Scalar::all(70));  // well below 50 even over N
  EXPECT_EQ(ComputeFocusValue(dark.data, 64, 48, 3, int64_t(dark.step)), 0);
  // Each of these sizes, down to 0 by 0, must give 0. The buffer is kept at least one pixel so
  // that data() has storage to point at.
  for (auto [w, h] : {std::pair{8, 8}, std::pair{4, 100}, std::pair{100, 11}, std::pair{0, 0}}) {
    std::vector<uint8_t> bright(size_t(std::max(w, 1)) * std::max(h, 1) * 3, 200);
    EXPECT_EQ(ComputeFocusValue(bright.data(), w, h, 3, int64_t(w) * 3), 0) << w << "x" << h;
  }
}

TEST(MeasureBrightestChannelMean, LargestOfTheThreeMeans) {
  BITMAPINFOHEADER header;
  // A negative height marks top-down rows, two of them here.
  header.biWidth = 6;  // 18-byte rows padded to 20
  header.biHeight = -2;
  header.biBitCount = 24;
  std::vector<uint8_t> pixels(40, 0xFF);  // padding bytes must not count
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) {
      uint8_t* p = pixels.data() + y * 20 + x * 3;
      p[0] = 10;
      p[1] = static_cast<uint8_t>(20 + y * 10);
      p[2] = 30;
    }
  // The channel means are blue 10, green (20 + 30) / 2 = 25 and red 30, so the answer is 30. The
  // 0xFF padding would raise a mean if it were counted.
  EXPECT_DOUBLE_EQ(MeasureBrightestChannelMean(header, pixels.data()), 30.0);
  // pixels[2] is the red byte of the first pixel: 30 becomes 90, raising the red sum by 60 over 12
  // pixels, so the mean is 30 + 5 = 35.
  pixels[2] = 90;  // one red of twelve up by 60
  EXPECT_DOUBLE_EQ(MeasureBrightestChannelMean(header, pixels.data()), 35.0);
  header.biBitCount = 8;
  EXPECT_DOUBLE_EQ(MeasureBrightestChannelMean(header, pixels.data()), 255.0);
}

}  // namespace
}  // namespace tesk
