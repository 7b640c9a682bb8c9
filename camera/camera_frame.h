#pragma once
// The camera frame: an in-memory bitmap file (file header, information header, pixels) in
// which every capture is returned, and the pixel functions the preview and the captures
// share.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win_types.h"

namespace tesk {

class CCameraFrame {
 public:
  static constexpr uint32_t kPixelOffset = 54;
  static constexpr uint32_t kPalettedPixelOffset = 54 + 256 * 4;  // 8-bit frames

  // A zero-filled block of the given size (at least the two headers).
  explicit CCameraFrame(size_t blockSize);

  uint8_t* Data() { return m_block.data(); }
  const uint8_t* Data() const { return m_block.data(); }
  size_t Size() const { return m_block.size(); }

  BITMAPFILEHEADER FileHeader() const;
  void SetFileHeader(const BITMAPFILEHEADER& header);
  BITMAPINFOHEADER InfoHeader() const;
  void SetInfoHeader(const BITMAPINFOHEADER& header);
  // "BM", the given file size, the pixel offset.
  void WriteFileHeader(uint32_t fileSize, uint32_t pixelOffset = kPixelOffset);

  int Width() const { return InfoHeader().biWidth; }
  int Height() const;  // rows, whatever the sign in the header
  int BitCount() const { return InfoHeader().biBitCount; }
  uint32_t PixelOffset() const { return FileHeader().bfOffBits; }
  uint8_t* Pixels() { return m_block.data() + PixelOffset(); }
  const uint8_t* Pixels() const { return m_block.data() + PixelOffset(); }
  // Bytes from one row to the next. Driver frames and binned frames are device-independent
  // rows; a cropped snapshot packs its rows at width x 3 bytes.
  int64_t RowStride() const { return m_rowStride; }
  void SetRowStride(int64_t stride) { m_rowStride = stride; }
  // True when width x height rows of RowStride() bytes fit after the pixel offset.
  bool PixelsFit() const;

 private:
  std::vector<uint8_t> m_block;
  int64_t m_rowStride = 0;
};

// Frame averaging in 16-bit sums, one per byte (room for 257 frames of bytes).
void StartFrameSum(uint16_t* sums, const uint8_t* bytes, size_t count);
void AddToFrameSum(uint16_t* sums, const uint8_t* bytes, size_t count);
// bytes := sum / frames, truncated.
void DivideFrameSum(uint8_t* bytes, const uint16_t* sums, size_t count, int frames);

// Subsamples by a >= 2: sizes floor(floor(size / a) / 8) * 8, each byte the truncated mean
// of its a x a source bytes. 8- and 24-bit frames; null for any other depth or a < 2.
std::unique_ptr<CCameraFrame> BinFrame(const CCameraFrame& frame, int a);

// Copies a region given with rows counted from the top out of bottom-up rows of width x 3
// bytes into packed rows of (right - left) x 3 bytes.
void CopyFrameRect(int left, int top, int right, int bottom, uint8_t* destination, int width,
                   int height, const uint8_t* source);

// Overlay pixels are bottom-up rows of width x 3 bytes; pure white is transparent.
struct OverlayBitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// Draws the overlay at one of five positions (0 top left, 1 top right, 2 centre, 3 bottom
// left, 4 bottom right) into a bottom-up 24-bit frame, limited to the region (x, y, w, h
// counted from the top).
void StampOverlayBitmap(int frameWidth, int frameHeight, int regionX, int regionY, int regionWidth,
                        int regionHeight, uint8_t* framePixels, const OverlayBitmap& overlay,
                        int position);

// A black cross of bars length x thickness at the centre of a 24-bit frame whose width is a
// multiple of 4.
void DrawCentreCross(const BITMAPINFOHEADER& header, uint8_t* pixels, int length, int thickness,
                     const uint8_t colour[3]);

// Sharpness of a frame from Sobel gradients on every fourth pixel: 0 when it is too dark
// (mean below 50) or too small to sample.
int ComputeFocusValue(const uint8_t* pixels, int width, int height, int bytesPerPixel,
                      int64_t rowBytes);

// The largest of the B, G and R means of a 24-bit frame; 255 for any other depth.
double MeasureBrightestChannelMean(const BITMAPINFOHEADER& header, const uint8_t* pixels);

// Rounds an exposure to a whole number of half mains periods (50 or 60 Hz; anything else
// leaves it), one step less when that lands above max. Single precision, truncating.
float QuantiseExposure(float exposure, int mainsFrequency, float max);

// One continuous auto-exposure step: from the brightest channel mean m (already + 1) and
// the driver's exposure v in [min, max], the next exposure moved 60 % of the way towards
// the target, clamped and quantised. False (and nothing to do) within 10 of the target.
bool ContinuousExposureStep(double m, int target, float v, float min, float max, int mains,
                            float* next);

}  // namespace tesk
