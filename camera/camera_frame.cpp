/*
 * Keeps a whole BMP file in one byte block and does the pixel work the cameras need on such
 * frames. CCameraFrame holds the file header, the info header and the pixels at an offset inside
 * m_block, copying the headers in and out with memcpy, and PixelsFit checks that the stated size
 * and row stride fit the block. The free functions sum and average frames in 16-bit sums, bin a
 * frame into a smaller one, copy rectangles, and stamp the overlay and the centre cross into
 * 24-bit pixels. Others measure focus and brightness for the exposure step, whose result
 * QuantiseExposure snaps to steps of the mains frequency.
 */
#include "camera/camera_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tesk {

// The block is never smaller than kPixelOffset, so the headers always fit, even for a size of 0.
CCameraFrame::CCameraFrame(size_t blockSize)
    : m_block(std::max<size_t>(blockSize, kPixelOffset), 0) {}

BITMAPFILEHEADER CCameraFrame::FileHeader() const {
  BITMAPFILEHEADER h;
  // memcpy reads the struct from raw bytes without relying on alignment.
  std::memcpy(&h, m_block.data(), sizeof h);
  return h;
}

void CCameraFrame::SetFileHeader(const BITMAPFILEHEADER& header) {
  std::memcpy(m_block.data(), &header, sizeof header);
}

BITMAPINFOHEADER CCameraFrame::InfoHeader() const {
  BITMAPINFOHEADER h;
  std::memcpy(&h, m_block.data() + sizeof(BITMAPFILEHEADER), sizeof h);
  return h;
}

void CCameraFrame::SetInfoHeader(const BITMAPINFOHEADER& header) {
  std::memcpy(m_block.data() + sizeof(BITMAPFILEHEADER), &header, sizeof header);
}

void CCameraFrame::WriteFileHeader(uint32_t fileSize, uint32_t pixelOffset) {
  // Every field except size and offset comes from a default-constructed header.
  BITMAPFILEHEADER h;
  h.bfSize = fileSize;
  h.bfOffBits = pixelOffset;
  SetFileHeader(h);
}

int CCameraFrame::Height() const {
  const int32_t h = InfoHeader().biHeight;
  // A negative, top-down height is reported as positive.
  return h < 0 ? -h : h;
}

bool CCameraFrame::PixelsFit() const {
  const BITMAPINFOHEADER info = InfoHeader();
  const int64_t width = info.biWidth;
  const int64_t height = Height();
  // Depths below 8 bits give 0 bytes per pixel and are refused.
  const int64_t bytesPerPixel = info.biBitCount / 8;
  if (width < 0 || height < 0 || bytesPerPixel <= 0) return false;
  if (width == 0 || height == 0) return true;
  if (m_rowStride < width * bytesPerPixel) return false;
  // The last row only needs its pixels, not its padding: a 10 x 2 frame at 24 bits with stride 32
  // needs offset + 32 + 30 bytes.
  const int64_t need = int64_t(PixelOffset()) + m_rowStride * (height - 1) + width * bytesPerPixel;
  return need <= int64_t(m_block.size());
}

// The sums and the bytes never overlap; saying so lets the loops run as vector code.
void StartFrameSum(uint16_t* __restrict sums, const uint8_t* __restrict bytes, size_t count) {
  // A 16-bit sum holds 257 frames of 255 without wrapping, since 257 x 255 = 65535.
  for (size_t i = 0; i < count; ++i) sums[i] = bytes[i];
}

void AddToFrameSum(uint16_t* __restrict sums, const uint8_t* __restrict bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) sums[i] = static_cast<uint16_t>(sums[i] + bytes[i]);
}

void DivideFrameSum(uint8_t* __restrict bytes, const uint16_t* __restrict sums, size_t count, int frames) {
  // Counts of 2, 4 and 8 shift; every other count divides each sum.
  if (frames == 2 || frames == 4 || frames == 8) {
    // The averaging counts the panels offer divide by a shift.
    const int shift = frames == 2 ? 1 : frames == 4 ? 2 : 3;
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(sums[i] >> shift);
    return;
  }
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(sums[i] / frames);
}

std::unique_ptr<CCameraFrame> BinFrame(const CCameraFrame& frame, int a) {
  const BITMAPINFOHEADER src = frame.InfoHeader();
  // Null for a factor below 2, a depth other than 8 or 24 bits, or pixels that do not fit the
  // block.
  if (a < 2 || (src.biBitCount != 8 && src.biBitCount != 24) || !frame.PixelsFit()) return nullptr;
  const int b = src.biBitCount / 8;
  // Each output side is rounded down to a multiple of 8: width 1000 with factor 3 gives 333, then
  // 328. The output rows are therefore unpadded multiples of 8 bytes.
  const int w = (src.biWidth / a) / 8 * 8;
  const int h = (frame.Height() / a) / 8 * 8;
  const uint32_t offset = b == 1 ? CCameraFrame::kPalettedPixelOffset : CCameraFrame::kPixelOffset;
  const int64_t outStride = int64_t(w) * b;
  const size_t size = offset + size_t(outStride) * size_t(h);
  auto out = std::make_unique<CCameraFrame>(size);
  out->WriteFileHeader(static_cast<uint32_t>(size), offset);
  BITMAPINFOHEADER info;
  info.biWidth = w;
  info.biHeight = h;
  info.biBitCount = src.biBitCount;
  out->SetInfoHeader(info);
  out->SetRowStride(outStride);
  if (b == 1) {
    // An 8-bit output gets a 256-entry grey palette between the headers and kPalettedPixelOffset.
    uint8_t* palette = out->Data() + CCameraFrame::kPixelOffset;
    for (int i = 0; i < 256; ++i) {
      palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<uint8_t>(i);
      palette[4 * i + 3] = 0;
    }
  }
  const uint8_t* in = frame.Pixels();
  const int64_t inStride = frame.RowStride();
  uint8_t* dst = out->Pixels();
  const uint32_t area = uint32_t(a) * uint32_t(a);
  // One 32-bit sum per output byte of the row; each output byte is the mean of an a x a block of
  // the same channel.
  std::vector<uint32_t> sums(static_cast<size_t>(outStride));
  for (int y = 0; y < h; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int dy = 0; dy < a; ++dy) {
      const uint8_t* row = in + (int64_t(y) * a + dy) * inStride;
      for (int x = 0; x < w; ++x)
        for (int dx = 0; dx < a; ++dx) {
          const uint8_t* px = row + (int64_t(x) * a + dx) * b;
          for (int k = 0; k < b; ++k) sums[size_t(x) * b + k] += px[k];
        }
    }
    uint8_t* outRow = dst + y * outStride;
    for (int64_t i = 0; i < outStride; ++i) outRow[i] = static_cast<uint8_t>(sums[size_t(i)] / area);
  }
  return out;
}

void CopyFrameRect(int left, int top, int right, int bottom, uint8_t* destination, int width,
                   int height, const uint8_t* source) {
  // Top and bottom are counted from the top but rows are stored bottom up: height 100, top 10,
  // bottom 30 copy stored rows 70 to 89.
  const int l = std::max(left, 0);
  const int r = std::min(right, width);
  const int t = std::max(height - bottom, 0);
  const int b = std::min(height - top, height);
  if (l >= r || t >= b) return;
  // Source rows are width * 3 bytes and destination rows (r - l) * 3 bytes, neither padded.
  const size_t rowBytes = size_t(r - l) * 3;
  for (int y = t; y < b; ++y)
    std::memcpy(destination + size_t(y - t) * rowBytes, source + (int64_t(y) * width + l) * 3,
                rowBytes);
}

void StampOverlayBitmap(int frameWidth, int frameHeight, int regionX, int regionY, int regionWidth,
                        int regionHeight, uint8_t* framePixels, const OverlayBitmap& overlay,
                        int position) {
  const int ow = overlay.width, oh = overlay.height;
  if (ow <= 0 || oh <= 0 || int64_t(overlay.pixels.size()) < int64_t(ow) * oh * 3) return;
  int ox = 0, oy = 0;
  // Positions follow BitmapOverlayValues; with frame width 640 and overlay width 104, position 1
  // puts the overlay at x 536. Any other position draws nothing.
  switch (position) {
    case 0: break;
    case 1: ox = frameWidth - ow; break;
    case 2: ox = (frameWidth - ow) / 2; oy = (frameHeight - oh) / 2; break;
    case 3: oy = frameHeight - oh; break;
    case 4: ox = frameWidth - ow; oy = frameHeight - oh; break;
    default: return;
  }
  // Drawing is limited to the region, the frame and the overlay at once.
  const int x0 = std::max({regionX, 0, ox});
  const int y0 = std::max({regionY, 0, oy});
  const int x1 = std::min({regionX + regionWidth, frameWidth, ox + ow});
  const int y1 = std::min({regionY + regionHeight, frameHeight, oy + oh});
  if (x0 >= x1 || y0 >= y1) return;
  const int64_t frameStride = DibRowStride(frameWidth, 24);
  for (int y = y0; y < y1; ++y) {
    // Both overlay and frame rows are stored bottom first, so row y counted from the top maps to
    // oh - 1 - (y - oy) in the overlay and frameHeight - 1 - y in the frame.
    const uint8_t* src = overlay.pixels.data() + int64_t(oh - 1 - (y - oy)) * ow * 3;
    uint8_t* dst = framePixels + int64_t(frameHeight - 1 - y) * frameStride;
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = src + int64_t(x - ox) * 3;
      // Pure white overlay pixels are skipped, leaving the frame visible through them.
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) continue;
      std::memcpy(dst + int64_t(x) * 3, p, 3);
    }
  }
}

void DrawCentreCross(const BITMAPINFOHEADER& header, uint8_t* pixels, int length, int thickness,
                     const uint8_t colour[3]) {
  const int width = header.biWidth;
  const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  // Rows are addressed as width * 3 bytes, which matches the padded stride only when width is a
  // multiple of 4.
  if (header.biBitCount != 24 || width % 4 != 0 || width < length || width < thickness ||
      height < length || height < thickness)
    return;
  const int cx = width / 2, cy = height / 2;
  auto fill = [&](int r0, int r1, int c0, int c1) {
    for (int r = r0; r < r1; ++r)
      for (int c = c0; c < c1; ++c) std::memcpy(pixels + (int64_t(r) * width + c) * 3, colour, 3);
  };
  // Each bar runs half its length and half its thickness either side of the centre; a thickness of
  // 3 fills rows cy - 1 and cy.
  fill(cy - thickness / 2, cy + thickness / 2, cx - length / 2, cx + length / 2);
  fill(cy - length / 2, cy + length / 2, cx - thickness / 2, cx + thickness / 2);
}

int ComputeFocusValue(const uint8_t* pixels, int width, int height, int bytesPerPixel,
                      int64_t rowBytes) {
  // The divisor comes from the quarter-size sides less two, times the channels.
  const int64_t n = (int64_t(width / 4) - 2) * (int64_t(height / 4) - 2) * bytesPerPixel;
  if (!pixels || n <= 0) return 0;
  const int64_t b = bytesPerPixel;
  double energy = 0.0, sum = 0.0;
  // Samples stay off the last row and column so that every neighbour exists.
  for (int y = 4; y <= height - 2; y += 4) {
    for (int x = 4; x <= width - 2; x += 4) {
      for (int c = 0; c < bytesPerPixel; ++c) {
        const uint8_t* o = pixels + y * rowBytes + x * b + c;
        auto P = [&](int dx, int dy) { return int(o[dx * b + dy * rowBytes]); };
        // Sobel gradients at every fourth pixel of every fourth row, per channel.
        const int gx = 2 * (P(1, 0) - P(-1, 0)) + P(1, 1) + P(1, -1) - P(-1, 1) - P(-1, -1);
        const int gy = 2 * (P(0, 1) - P(0, -1)) + P(1, 1) + P(-1, 1) - P(1, -1) - P(-1, -1);
        energy += double(gx) * gx + double(gy) * gy;
        sum += P(0, 0);
      }
    }
  }
  const double mean = sum / double(n);
  // Frames whose mean is under 50 score 0.
  if (mean < 50.0) return 0;
  // The root mean square gradient is divided by the mean, so the score does not simply rise with
  // brightness.
  return static_cast<int>(std::sqrt(energy / double(n)) * 300.0 / mean);
}

double MeasureBrightestChannelMean(const BITMAPINFOHEADER& header, const uint8_t* pixels) {
  // A depth other than 24 bits reports 255.
  if (header.biBitCount != 24) return 255.0;
  const int64_t width = header.biWidth;
  const int64_t height = header.biHeight < 0 ? -int64_t(header.biHeight) : header.biHeight;
  if (width <= 0 || height <= 0 || !pixels) return 0.0;
  const int64_t stride = DibRowStride(width, 24);
  uint64_t sums[3] = {0, 0, 0};
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + y * stride;
    for (int64_t x = 0; x < width; ++x)
      for (int k = 0; k < 3; ++k) sums[k] += row[3 * x + k];
  }
  const double count = double(width) * double(height);
  // The largest of the three channel means, rows read with the padded 24-bit stride.
  return std::max({double(sums[0]) / count, double(sums[1]) / count, double(sums[2]) / count});
}

float QuantiseExposure(float e, int mainsFrequency, float max) {
  if (mainsFrequency == 50) {
    // Rounds to the nearest multiple of 10: 37 gives 42 * 0.1 = 4.2, so 40; a result above max
    // steps down by 10.
    e = static_cast<float>(static_cast<int>((e + 5.0f) * 0.1f)) * 10.0f;
    if (e > max) e -= 10.0f;
  } else if (mainsFrequency == 60) {
    // Rounds to the nearest multiple of 8.333333: 37 gives 41.17 * 0.12 = 4.94, so 4 steps, 33.33.
    // Other frequencies leave e unchanged.
    e = static_cast<float>(static_cast<int>((e + 4.1666665f) * 0.12f)) * 8.333333f;
    if (e > max) e -= 8.333333f;
  }
  return e;
}

bool ContinuousExposureStep(double m, int target, float v, float min, float max, int mains,
                            float* next) {
  // A measured mean within 10 of the target leaves the exposure alone.
  if (std::abs(target - m) <= 10.0) return false;
  // Moves 60% of the way to the proportional estimate target * v / m: v 20, m 100, target 150
  // gives 26, which quantises at 50 to 30.
  float e = v + (float(target) * v / float(m) - v) * 0.6f;
  e = std::clamp(e, min, std::max(min, max));
  *next = QuantiseExposure(e, mains, max);
  return true;
}

}  // namespace tesk
