#pragma once
// The draft multi-focus composer: integer arithmetic on raw top-down bitmaps (8-bit grey or
// 24-bit B, G, R, rows padded to 4 bytes). Each pixel of the composite comes from the image
// whose smoothed gradient energy there was the largest so far, by a margin; each new image
// can be aligned to the one before by matching the block around its most textured point.
//
// Threading: thread-bound; one worker owns an object. Its passes go in bands of rows over the
// process's cores, each band making the energy of its rows as it goes; every value is an
// exact integer sum, so the result is the same on any number of threads. Its buffers are
// kept from image to image.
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
// What one band of rows keeps while window sums of gradient energy are made: the energy of
// the rows one window high, their sums down the columns and one row of window sums.
template <typename Sum>
struct BandScratch {
  std::vector<int32_t> energy;
  std::vector<Sum> columns, sums;
};
// The shift (dx, dy), |dx| <= rx, |dy| <= ry, for which the block around centre in the new
// image best matches the reference at (x - dx, y - dy) by the sum of squared differences; a
// shift other than (0, 0) must win by p^2 times the block's byte count.
Extent MatchBlockSsd(const Rows& reference, const Rows& image, Extent range, Extent half,
                     int centreX, int centreY, int penalty);
// The most textured block of the new image (keeping range, half block and margin from the
// edges; the first largest sum of gradient energy over a block in row order) matched against
// the reference. The energy goes in `threads` bands of rows, with their buffers in scratch
// when given.
Extent AlignAtEnergyPeak(const Rows& reference, const Rows& image, Extent range, Extent margin,
                         Extent half, int penalty, int threads = 1,
                         std::vector<BandScratch<int64_t>>* scratch = nullptr);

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
  // The current image's smoothed energy, row by row as it is made: taken as the best energy
  // (first), or compared with it, the composite pixel taken where it wins.
  void Merge(int index, int penalty, bool first);

  int width = 0, height = 0, bytesPerPixel = 0, radius = 0;
  int64_t stride = 0;
  std::vector<uint8_t> current, composite;
  std::vector<int32_t> indexMap;
  // Window sums of at most 19 x 19 pixels of at most 3 x 1,300,500 (the largest 3 x 3 Sobel
  // energy of a byte) fit 32 bits.
  std::vector<uint32_t> best;
  int accumulatedX = 0, accumulatedY = 0;
  int threads = 1;
  std::vector<uint8_t> incoming;  // the next image's bytes, then the previous one's
  std::vector<tesk::draft::BandScratch<uint32_t>> bands;
  std::vector<tesk::draft::BandScratch<int64_t>> alignBands;
};
