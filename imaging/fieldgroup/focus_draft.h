#pragma once
// The draft multi-focus composer: integer arithmetic on raw top-down bitmaps (8-bit grey or
// 24-bit B, G, R, rows padded to 4 bytes). Each pixel of the composite comes from the image
// whose smoothed gradient energy there was the largest so far, by a margin; each new image
// can be aligned to the one before by matching the block around its most textured point.
//
// Threading: thread-bound; one worker owns an object. Its passes go in bands of rows (or
// columns) over the process's cores; every value is computed alone, in integers, so the
// result is the same on any number of threads. Its buffers are kept from image to image.
#include <cstdint>
#include <vector>

#include "platform/win_types.h"

namespace tesk::draft {

struct Extent {
  int32_t cx = 0;
  int32_t cy = 0;
};
// left, top, right, bottom; right and bottom exclusive.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// A bitmap's rows as the primitives see them.
struct Rows {
  const uint8_t* bits = nullptr;
  int64_t stride = 0;
  int bytesPerPixel = 0;
  int width = 0;
  int height = 0;
  const uint8_t* Pixel(int x, int y) const { return bits + y * stride + int64_t(x) * bytesPerPixel; }
};

// Row bytes of a bitmap rounded up to a multiple of 4.
int64_t RowStride(int width, int bitsPerPixel);
// Per pixel of the rectangle (which keeps one pixel from every edge), the sum over its bytes
// of Gx^2 + Gy^2 with the 3 x 3 Sobel derivatives; energy has one entry per image pixel.
// Rows go in `threads` bands.
void ComputeGradientEnergy(const Rows& image, const Rect& r, std::vector<int32_t>& energy,
                           int threads = 1);
// The sum of energy over the (2a+1) x (2b+1) window around each pixel of the rectangle
// (whose windows lie inside the image), by running sums. The sums take 64 bits: a window of
// 65 x 65 colour pixels exceeds 32. The row sums go into rowSums (kept by the caller for
// the next call, or made here when null); rows, then columns, go in `threads` bands.
void BoxSumEnergy(const std::vector<int32_t>& energy, int width, int height, int a, int b,
                  const Rect& r, std::vector<int64_t>& sums, int threads = 1,
                  std::vector<int64_t>* rowSums = nullptr);
// The position of the largest value in the rectangle, the first strict maximum in row order.
void FindEnergyPeak(const std::vector<int64_t>& values, int width, const Rect& r, int* x, int* y);
// The shift (dx, dy), |dx| <= rx, |dy| <= ry, for which the block around centre in the new
// image best matches the reference at (x - dx, y - dy) by the sum of squared differences; a
// shift other than (0, 0) must win by p^2 times the block's byte count.
Extent MatchBlockSsd(const Rows& reference, const Rows& image, Extent range, Extent half,
                     int centreX, int centreY, int penalty);
// Buffers the alignment keeps between images.
struct Scratch {
  std::vector<int32_t> energy;
  std::vector<int64_t> sums, rowSums;
};
// The most textured block of the new image (keeping range, half block and margin from the
// edges) matched against the reference; energies in `threads` bands, in scratch when given.
Extent AlignAtEnergyPeak(const Rows& reference, const Rows& image, Extent range, Extent margin,
                         Extent half, int penalty, int threads = 1, Scratch* scratch = nullptr);

}  // namespace tesk::draft

class CFocusDraftComposer {
 public:
  static constexpr int kNotInitialised = -111;

  // Leaves the composer empty (later calls fail with kNotInitialised) unless the bitmap is
  // top-down, at least 128 x 128, uncompressed 8 or 24 bits and 0 < radius <= 9.
  int Init(const tesk::BITMAPINFOHEADER* header, const uint8_t* bits, int radius);
  // 0, or the code of the first check that fails (see the .cpp). With range given, the shift
  // of the new image against the previous one is measured and returned in range.
  int AddImage(const tesk::BITMAPINFOHEADER* header, const uint8_t* bits, int index,
               tesk::draft::Extent* range, const tesk::draft::Extent* margin,
               const tesk::draft::Extent* halfBlock, int penalty, int* elapsedMs);
  // Copies the composite into bits (the stride of the header's width).
  int GetResult(const tesk::BITMAPINFOHEADER* header, uint8_t* bits) const;
  bool IsInitialised() const { return width > 0; }

 private:
  int CheckHeader(const tesk::BITMAPINFOHEADER* header, const void* bits) const;
  tesk::draft::Rows RowsOf(const std::vector<uint8_t>& b) const {
    return {b.data(), stride, bytesPerPixel, width, height};
  }
  void SmoothedEnergy(const std::vector<uint8_t>& image, std::vector<int64_t>& out);

  int width = 0, height = 0, bytesPerPixel = 0, radius = 0;
  int64_t stride = 0;
  std::vector<uint8_t> current, composite;
  std::vector<int32_t> indexMap, energy;
  std::vector<int64_t> smoothed, best;
  int accumulatedX = 0, accumulatedY = 0;
  int threads = 1;
  std::vector<uint8_t> incoming;  // the next image's bytes, then the previous one's
  std::vector<int64_t> rowSums;
  tesk::draft::Scratch scratch;
};
