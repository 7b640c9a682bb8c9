/*
 * Builds a multi-focus composite from a series of top-down bitmaps using integer arithmetic only.
 * Init copies the first image and sizes the maps, then lets Merge record that image's windowed
 * Sobel energy as the best so far. Each AddImage can first measure the new image's shift against
 * the previous one: AlignAtEnergyPeak picks the most textured block and MatchBlockSsd matches it.
 * The negated shift is added to accumulatedX/Y, and Merge then copies every pixel whose energy
 * beats the stored best by a threshold. Both energy passes run through ForEachWindowSumRow.
 * GetResult copies the composite out.
 */
#include "imaging/fieldgroup/focus_draft.h"

#include <algorithm>
#include <cstring>

#include "imaging/fieldgroup/pyramid_fusion.h"
#include "platform/parallel.h"

namespace tesk::draft {

int64_t RowStride(int width, int bitsPerPixel) {
  // Example: width 130 at 24 bits is 390 bytes, rounded up to 392; at 8 bits, 130 becomes 132.
  return (int64_t(width) * (bitsPerPixel / 8) + 3) / 4 * 4;
}

namespace {

// Per pixel of row y, columns [x0, x1), the sum over its N bytes of Gx^2 + Gy^2 with the 3 x 3
// Sobel derivatives; 0 on the image's outermost rows and columns.
template <int N>
void EnergyRow(const Rows& im, int y, int x0, int x1, int32_t* out) {
  // Zeroing first makes border rows, and columns outside [1, width - 1), read as zero energy, so
  // callers may ask for columns reaching the image's edge; out is indexed x - x0.
  std::fill(out, out + (x1 - x0), 0);
  if (y < 1 || y >= im.height - 1) return;
  const uint8_t* up = im.bits + (y - 1) * im.stride;
  const uint8_t* mid = im.bits + y * im.stride;
  const uint8_t* down = im.bits + (y + 1) * im.stride;
  const int from = std::max(x0, 1), to = std::min(x1, im.width - 1);
  for (int x = from; x < to; ++x) {
    int32_t sum = 0;
    for (int c = 0; c < N; ++c) {
      // l, m and r are the offsets of channel c in the left, middle and right pixels, so each
      // channel of a 24-bit pixel gets its own derivatives and the channels' energies add.
      const int l = (x - 1) * N + c, m = x * N + c, r = (x + 1) * N + c;
      const int gx = (up[r] + 2 * mid[r] + down[r]) - (up[l] + 2 * mid[l] + down[l]);
      const int gy = (down[l] + 2 * down[m] + down[r]) - (up[l] + 2 * up[m] + up[r]);
      sum += gx * gx + gy * gy;
    }
    out[x - x0] = sum;
  }
}

// Any bytesPerPixel other than 3 is read as one grey byte; Init lets only 1 or 3 through.
void EnergyRowOf(const Rows& im, int y, int x0, int x1, int32_t* out) {
  if (im.bytesPerPixel == 3) EnergyRow<3>(im, y, x0, x1, out);
  else EnergyRow<1>(im, y, x0, x1, out);
}

// For every row y of the rectangle, in `threads` bands of rows: sums[x - r.left], the sum of
// gradient energy over the (2a+1) x (2b+1) window around each pixel x of the row (windows
// inside the image), given to row(band, y, sums) in row order within the band. Each band
// keeps the energy of one window's height of rows and their column sums, and moves them
// down a row at a time. Sum must hold a window's sum; the sums are exact, in any order.
template <typename Sum, typename RowFn>
void ForEachWindowSumRow(const Rows& im, const Rect& r, int a, int b, int threads,
                         std::vector<BandScratch<Sum>>& scratch, RowFn row) {
  if (r.left >= r.right || r.top >= r.bottom) return;
  // wide covers columns r.left - a to r.right + a, the horizontal reach of every window; high is
  // the window's height in rows.
  const int cols = r.right - r.left, wide = cols + 2 * a, high = 2 * b + 1;
  scratch.resize(size_t(tesk::BandCount(r.bottom - r.top, threads)));
  // Each band builds its first window from its own rows, not from a neighbour's sums, so the
  // result does not depend on how the rows are split.
  tesk::ForEachNumberedBand(r.bottom - r.top, threads, [&](int band, int b0, int b1) {
    BandScratch<Sum>& s = scratch[size_t(band)];
    s.energy.resize(size_t(wide) * high);
    // columns must start at zero because the first window's rows are added into it; energy and
    // sums are always written before they are read.
    s.columns.assign(size_t(wide), 0);
    s.sums.resize(size_t(cols));
    Sum* columns = s.columns.data();
    const int y0 = r.top + b0;
    // Row y's energy lives in slot (y - (y0 - b)) % high.
    auto slot = [&](int y) { return s.energy.data() + size_t((y - y0 + b) % high) * wide; };
    auto add = [&](const int32_t* e) {
      for (int i = 0; i < wide; ++i) columns[i] += Sum(e[i]);
    };
    for (int y = y0 - b; y <= y0 + b; ++y) {
      EnergyRowOf(im, y, r.left - a, r.right + a, slot(y));
      add(slot(y));
    }
    for (int y = y0; y < r.top + b1; ++y) {
      // From the second row on, the window slides down one row. Row y + b shares its slot with the
      // leaving row y - b - 1 because they differ by high, so that row is subtracted before the
      // new row is made in place.
      if (y > y0) {
        int32_t* e = slot(y + b);  // the slot of row y - b - 1, which leaves the window
        for (int i = 0; i < wide; ++i) columns[i] -= Sum(e[i]);
        EnergyRowOf(im, y + b, r.left - a, r.right + a, e);
        add(e);
      }
      Sum run = 0;
      // sums[i] covers columns[i .. i + 2a], pixels x - a to x + a for x = r.left + i; e.g. with a
      // = 1, sums[1] = sums[0] + columns[3] - columns[0].
      for (int i = 0; i < 2 * a + 1; ++i) run += columns[i];
      Sum* sums = s.sums.data();
      sums[0] = run;
      for (int i = 1; i < cols; ++i) {
        run += columns[i + 2 * a] - columns[i - 1];
        sums[i] = run;
      }
      row(band, y, static_cast<const Sum*>(sums));
    }
  });
}

}  // namespace

// Every shift in the range is scored over the whole block, (2 range.cx + 1)(2 range.cy + 1)
// scores. Bounds are not checked here, so the caller must keep the block and every shifted
// reference block inside the images.
Extent MatchBlockSsd(const Rows& ref, const Rows& im, Extent range, Extent half, int cx, int cy,
                     int penalty) {
  const int n = im.bytesPerPixel;
  const int rowBytes = (2 * half.cx + 1) * n;
  // Example: half 8 x 8 at 3 bytes per pixel is 17 rows of 51 bytes, 867 bytes; penalty 2 gives a
  // term of 3468.
  const int64_t term = int64_t(penalty) * penalty * rowBytes * (2 * half.cy + 1);
  auto ssd = [&](int dx, int dy) {
    int64_t sum = 0;
    for (int y = cy - half.cy; y <= cy + half.cy; ++y) {
      const uint8_t* a = im.Pixel(cx - half.cx, y);
      const uint8_t* b = ref.Pixel(cx - half.cx - dx, y - dy);
      for (int i = 0; i < rowBytes; ++i) {
        const int d = int(a[i]) - int(b[i]);
        sum += d * d;
      }
    }
    return sum;
  };
  int64_t best = ssd(0, 0);
  Extent at{0, 0};
  for (int dy = -range.cy; dy <= range.cy; ++dy)
    for (int dx = -range.cx; dx <= range.cx; ++dx) {
      const int64_t s = ssd(dx, dy);
      // A shift wins only if its score plus term is strictly below the best so far. So (0, 0)
      // holds unless beaten by term, each later winner must beat the previous one by term, and
      // ties keep the earlier shift in dy-then-dx order.
      if (s + term < best) {
        best = s;
        at = {dx, dy};
      }
    }
  return at;
}

Extent AlignAtEnergyPeak(const Rows& ref, const Rows& im, Extent range, Extent margin, Extent half,
                         int penalty, int threads, std::vector<BandScratch<int64_t>>* scratch) {
  // keep is how far block centres stay from each edge. It is half + range + margin, which keeps
  // every shifted reference block inside the image, raised to half + margin + 1 when range + half
  // is below 2; e.g. range 4, margin 2, half 8 gives 14.
  auto keep = [](int r, int m, int h) { return r + h < 2 ? h + m + 1 : h + r + m; };
  const int kx = keep(range.cx, margin.cx, half.cx), ky = keep(range.cy, margin.cy, half.cy);
  const Rect r{kx, ky, im.width - kx, im.height - ky};
  if (r.left >= r.right || r.top >= r.bottom) return {0, 0};
  // The first largest sum of each band, then of the bands in order.
  struct Peak {
    int64_t value = 0;
    int x = 0, y = 0;
    bool any = false;
  };
  std::vector<BandScratch<int64_t>> own;
  std::vector<BandScratch<int64_t>>& bands = scratch ? *scratch : own;
  std::vector<Peak> peaks(size_t(tesk::BandCount(r.bottom - r.top, threads)));
  ForEachWindowSumRow<int64_t>(im, r, half.cx, half.cy, threads, bands,
                               [&](int band, int y, const int64_t* sums) {
                                 Peak& p = peaks[size_t(band)];
                                 for (int x = r.left; x < r.right; ++x)
                                   if (!p.any || sums[x - r.left] > p.value)
                                     p = {sums[x - r.left], x, y, true};
                               });
  Peak at;
  for (const Peak& p : peaks)
    if (p.any && (!at.any || p.value > at.value)) at = p;
  return MatchBlockSsd(ref, im, range, half, at.x, at.y, penalty);
}

}  // namespace tesk::draft

using tesk::draft::Extent;
using tesk::draft::Rect;

// width is zeroed first and set only after every buffer is filled, so a rejected input, or a throw
// while assigning, leaves IsInitialised false. The bitmap must be top-down (negative biHeight),
// and its area is checked in 64 bits.
int CFocusDraftComposer::Init(const tesk::BITMAPINFOHEADER* h, const uint8_t* bits, int r) {
  width = 0;
  if (!h || !bits || h->biHeight >= 0 || h->biWidth < 128 || -int64_t(h->biHeight) < 128 ||
      h->biCompression != tesk::BI_RGB || (h->biBitCount != 8 && h->biBitCount != 24) || r <= 0 ||
      r > 9 || int64_t(h->biWidth) * -int64_t(h->biHeight) > tesk::kMaxImagePixels)
    return kNotInitialised;
  const int w = h->biWidth, ht = -h->biHeight;
  bytesPerPixel = h->biBitCount / 8;
  stride = tesk::draft::RowStride(w, h->biBitCount);
  height = ht;
  radius = r;
  current.assign(bits, bits + stride * ht);
  composite = current;
  // Every pixel starts with index 0, the first image's index, until a later image wins it.
  indexMap.assign(int64_t(w) * ht, 0);
  best.assign(int64_t(w) * ht, 0);
  accumulatedX = accumulatedY = 0;
  threads = tesk::CoreCount();
  width = w;
  // With first set, Merge only stores the first image's window energies in best; composite already
  // equals current and both shifts are 0.
  Merge(0, 0, true);
  return 0;
}

void CFocusDraftComposer::Merge(int index, int penalty, bool first) {
  // Composite pixels at least radius + 1 inside the image whose source pixel is too.
  const int lo = radius + 1, hiX = width - radius - 2, hiY = height - radius - 2;
  const Rect source{std::max(lo, lo - accumulatedX), std::max(lo, lo - accumulatedY),
                    std::min(hiX, hiX - accumulatedX) + 1, std::min(hiY, hiY - accumulatedY) + 1};
  // Example: radius 4, 3 bytes per pixel and penalty 2 give 81 x 3 x 4 x 32 = 31104; with penalty
  // 0, any larger energy wins.
  const int64_t threshold =
      int64_t(2 * radius + 1) * (2 * radius + 1) * bytesPerPixel * penalty * penalty * 32;
  const int n = bytesPerPixel;
  tesk::draft::ForEachWindowSumRow<uint32_t>(
      RowsOf(current), source, radius, radius, threads, bands,
      [&](int, int sy, const uint32_t* energy) {
        // Source pixel (sx, sy) meets composite pixel (sx + accumulatedX, y).
        const int y = sy + accumulatedY;
        const int64_t row = int64_t(y) * width + accumulatedX;
        if (first) {
          std::copy(energy, energy + (source.right - source.left),
                    best.begin() + row + source.left);
          return;
        }
        // Distinct source rows land on distinct composite rows, so bands write disjoint rows of
        // composite, best and indexMap.
        uint8_t* to = composite.data() + y * stride;
        const uint8_t* from = current.data() + sy * stride;
        for (int sx = source.left; sx < source.right; ++sx) {
          const uint32_t e = energy[sx - source.left];
          const size_t at = size_t(row + sx);
          // best is widened to int64 in the difference, so a lower energy gives a negative value
          // instead of wrapping.
          if (int64_t(e) - best[at] > threshold) {
            std::memcpy(to + int64_t(sx + accumulatedX) * n, from + int64_t(sx) * n, size_t(n));
            best[at] = e;
            indexMap[at] = index;
          }
        }
      });
}

// Checks only that the header matches the first image's layout; codes -1 to -6 follow the order of
// the checks, so the first mismatch decides the code.
int CFocusDraftComposer::CheckHeader(const tesk::BITMAPINFOHEADER* h, const void* bits) const {
  if (!h || h->biHeight >= 0) return -1;
  if (h->biCompression != tesk::BI_RGB) return -2;
  if (h->biBitCount != bytesPerPixel * 8) return -3;
  if (h->biWidth != width) return -4;
  if (-int64_t(h->biHeight) != height) return -5;
  if (!bits) return -6;
  return 0;
}

// The alignment arguments are checked only when range is given, before the header (codes -11 to
// -16). Range must be nonzero on at least one axis. -16 rejects images too small for a block once
// max(range + margin, 1) is removed from each side: width 128, range 10, margin 5, half 50 leaves
// 98 < 101.
int CFocusDraftComposer::AddImage(const tesk::BITMAPINFOHEADER* h, const uint8_t* bits, int index,
                                  Extent* range, const Extent* margin, const Extent* half,
                                  int penalty, int* elapsedMs) {
  if (!IsInitialised()) return kNotInitialised;
  if (range) {
    if (!margin) return -11;
    if (!half) return -12;
    if (range->cx < 0 || range->cy < 0 || (range->cx == 0 && range->cy == 0)) return -13;
    if (margin->cx < 0 || margin->cy < 0) return -14;
    if (half->cx <= 0 || half->cy <= 0) return -15;
    if (width - 2 * int64_t(std::max(range->cx + margin->cx, 1)) < 2 * int64_t(half->cx) + 1 ||
        height - 2 * int64_t(std::max(range->cy + margin->cy, 1)) < 2 * int64_t(half->cy) + 1)
      return -16;
  }
  if (const int code = CheckHeader(h, bits)) return code;
  // elapsedMs covers the copy, the alignment and the merge, not the checks.
  const int64_t start = tesk::NowMs();
  incoming.assign(bits, bits + stride * height);
  if (range) {
    // The previous image is the reference and the incoming one is aligned to it; range is
    // overwritten with the measured shift.
    const Extent d = tesk::draft::AlignAtEnergyPeak(RowsOf(current), RowsOf(incoming), *range,
                                                    *margin, *half, penalty, threads, &alignBands);
    *range = d;
    // Example: after a shift of (2, -1) from the first image, the accumulated shift is (-2, 1), so
    // source pixel (10, 10) lands on composite pixel (8, 11).
    accumulatedX -= d.cx;
    accumulatedY -= d.cy;
  }
  // current now holds the new image and incoming the previous one, whose buffer the next AddImage
  // reuses.
  current.swap(incoming);
  Merge(index, penalty, false);
  if (elapsedMs) *elapsedMs = tesk::ElapsedMs(start, tesk::NowMs());
  return 0;
}

int CFocusDraftComposer::GetResult(const tesk::BITMAPINFOHEADER* h, uint8_t* bits) const {
  if (!IsInitialised()) return kNotInitialised;
  if (const int code = CheckHeader(h, bits)) return code;
  // Copies stride x height bytes, the whole composite, into a buffer that CheckHeader has matched
  // to that layout.
  std::memcpy(bits, composite.data(), composite.size());
  return 0;
}
