#include "imaging/fieldgroup/focus_draft.h"

#include <algorithm>
#include <cstring>

#include "imaging/fieldgroup/pyramid_fusion.h"
#include "platform/parallel.h"

namespace tesk::draft {

int64_t RowStride(int width, int bitsPerPixel) {
  return (int64_t(width) * (bitsPerPixel / 8) + 3) / 4 * 4;
}

void ComputeGradientEnergy(const Rows& im, const Rect& r, std::vector<int32_t>& energy,
                           int threads) {
  const int n = im.bytesPerPixel;
  const int top = std::max(1, r.top), bottom = std::min(im.height - 1, r.bottom);
  if (top >= bottom) return;
  tesk::ForEachBand(bottom - top, threads, [&](int b0, int b1) {
    for (int y = top + b0; y < top + b1; ++y) {
      const uint8_t* up = im.bits + (y - 1) * im.stride;
      const uint8_t* mid = im.bits + y * im.stride;
      const uint8_t* down = im.bits + (y + 1) * im.stride;
      int32_t* out = energy.data() + int64_t(y) * im.width;
      for (int x = std::max(1, r.left); x < std::min(im.width - 1, r.right); ++x) {
        int32_t sum = 0;
        for (int c = 0; c < n; ++c) {
          const int l = (x - 1) * n + c, m = x * n + c, rr = (x + 1) * n + c;
          const int gx = (up[rr] + 2 * mid[rr] + down[rr]) - (up[l] + 2 * mid[l] + down[l]);
          const int gy = (down[l] + 2 * down[m] + down[rr]) - (up[l] + 2 * up[m] + up[rr]);
          sum += gx * gx + gy * gy;
        }
        out[x] = sum;
      }
    }
  });
}

void BoxSumEnergy(const std::vector<int32_t>& e, int width, int height, int a, int b, const Rect& r,
                  std::vector<int64_t>& sums, int threads, std::vector<int64_t>* rowSums) {
  const Rect k{std::max(r.left, a), std::max(r.top, b), std::min(r.right, width - a),
               std::min(r.bottom, height - b)};
  if (k.left >= k.right || k.top >= k.bottom) return;
  // Running sums along the rows, then down the columns.
  const int cols = k.right - k.left;
  std::vector<int64_t> own;
  std::vector<int64_t>& rows = rowSums ? *rowSums : own;
  rows.resize(size_t(int64_t(k.bottom - k.top + 2 * b) * cols));  // every entry is written
  tesk::ForEachBand(k.bottom - k.top + 2 * b, threads, [&](int b0, int b1) {
    for (int y = k.top - b + b0; y < k.top - b + b1; ++y) {
      const int32_t* in = e.data() + int64_t(y) * width;
      int64_t* out = rows.data() + int64_t(y - (k.top - b)) * cols;
      int64_t run = 0;
      for (int x = k.left - a; x <= k.left + a; ++x) run += in[x];
      out[0] = run;
      for (int x = k.left + 1; x < k.right; ++x) {
        run += in[x + a] - in[x - a - 1];
        out[x - k.left] = run;
      }
    }
  });
  // Down the columns, in bands of columns: each column's running sum is its own.
  tesk::ForEachBand(cols, threads, [&](int c0, int c1) {
    std::vector<int64_t> acc(size_t(c1 - c0), 0);
    for (int j = 0; j <= 2 * b; ++j)
      for (int i = c0; i < c1; ++i) acc[size_t(i - c0)] += rows[int64_t(j) * cols + i];
    for (int y = k.top; y < k.bottom; ++y) {
      if (y > k.top) {
        const int64_t* add = rows.data() + int64_t(y - k.top + 2 * b) * cols;
        const int64_t* drop = rows.data() + int64_t(y - k.top - 1) * cols;
        for (int i = c0; i < c1; ++i) acc[size_t(i - c0)] += add[i] - drop[i];
      }
      std::copy(acc.begin(), acc.end(), sums.begin() + int64_t(y) * width + k.left + c0);
    }
  });
}

void FindEnergyPeak(const std::vector<int64_t>& v, int width, const Rect& r, int* px, int* py) {
  int64_t best = 0;
  bool any = false;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const int64_t value = v[int64_t(y) * width + x];
      if (!any || value > best) {
        best = value;
        any = true;
        *px = x;
        *py = y;
      }
    }
}

Extent MatchBlockSsd(const Rows& ref, const Rows& im, Extent range, Extent half, int cx, int cy,
                     int penalty) {
  const int n = im.bytesPerPixel;
  const int rowBytes = (2 * half.cx + 1) * n;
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
      if (s + term < best) {
        best = s;
        at = {dx, dy};
      }
    }
  return at;
}

Extent AlignAtEnergyPeak(const Rows& ref, const Rows& im, Extent range, Extent margin, Extent half,
                         int penalty, int threads, Scratch* scratch) {
  auto keep = [](int r, int m, int h) { return r + h < 2 ? h + m + 1 : h + r + m; };
  const int kx = keep(range.cx, margin.cx, half.cx), ky = keep(range.cy, margin.cy, half.cy);
  const Rect r{kx, ky, im.width - kx, im.height - ky};
  if (r.left >= r.right || r.top >= r.bottom) return {0, 0};
  const int64_t pixels = int64_t(im.width) * im.height;
  Scratch own;
  Scratch& s = scratch ? *scratch : own;
  s.energy.assign(size_t(pixels), 0);
  ComputeGradientEnergy(im,
                        {r.left - half.cx, r.top - half.cy, r.right + half.cx, r.bottom + half.cy},
                        s.energy, threads);
  s.sums.assign(size_t(pixels), 0);
  BoxSumEnergy(s.energy, im.width, im.height, half.cx, half.cy, r, s.sums, threads, &s.rowSums);
  const std::vector<int64_t>& sums = s.sums;
  int x = r.left, y = r.top;
  FindEnergyPeak(sums, im.width, r, &x, &y);
  return MatchBlockSsd(ref, im, range, half, x, y, penalty);
}

}  // namespace tesk::draft

using tesk::draft::Extent;
using tesk::draft::Rect;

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
  indexMap.assign(int64_t(w) * ht, 0);
  energy.assign(int64_t(w) * ht, 0);
  smoothed.assign(int64_t(w) * ht, 0);
  accumulatedX = accumulatedY = 0;
  threads = tesk::CoreCount();
  width = w;
  SmoothedEnergy(current, smoothed);
  best = smoothed;
  return 0;
}

void CFocusDraftComposer::SmoothedEnergy(const std::vector<uint8_t>& image,
                                         std::vector<int64_t>& out) {
  // Both passes write the same rectangles every time; what lies outside them stays the zero
  // it was made with.
  tesk::draft::ComputeGradientEnergy(RowsOf(image), {1, 1, width - 1, height - 1}, energy, threads);
  tesk::draft::BoxSumEnergy(energy, width, height, radius, radius,
                            {radius, radius, width - radius, height - radius}, out, threads,
                            &rowSums);
}

int CFocusDraftComposer::CheckHeader(const tesk::BITMAPINFOHEADER* h, const void* bits) const {
  if (!h || h->biHeight >= 0) return -1;
  if (h->biCompression != tesk::BI_RGB) return -2;
  if (h->biBitCount != bytesPerPixel * 8) return -3;
  if (h->biWidth != width) return -4;
  if (-int64_t(h->biHeight) != height) return -5;
  if (!bits) return -6;
  return 0;
}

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
  const int64_t start = tesk::NowMs();
  incoming.assign(bits, bits + stride * height);
  if (range) {
    const Extent d = tesk::draft::AlignAtEnergyPeak(RowsOf(current), RowsOf(incoming), *range,
                                                    *margin, *half, penalty, threads, &scratch);
    *range = d;
    accumulatedX -= d.cx;
    accumulatedY -= d.cy;
  }
  current.swap(incoming);
  SmoothedEnergy(current, smoothed);
  const int64_t threshold =
      int64_t(2 * radius + 1) * (2 * radius + 1) * bytesPerPixel * penalty * penalty * 32;
  const int lo = radius + 1, hiX = width - radius - 2, hiY = height - radius - 2;
  // Every pixel is decided alone: rows in bands.
  tesk::ForEachBand(std::max(0, hiY - lo + 1), threads, [&](int b0, int b1) {
    for (int y = lo + b0; y < lo + b1; ++y) {
      const int sy = y - accumulatedY;
      if (sy < lo || sy > hiY) continue;
      for (int x = lo; x <= hiX; ++x) {
        const int sx = x - accumulatedX;
        if (sx < lo || sx > hiX) continue;
        const int64_t at = int64_t(y) * width + x;
        const int64_t e = smoothed[int64_t(sy) * width + sx];
        if (e - best[at] > threshold) {
          std::memcpy(composite.data() + y * stride + int64_t(x) * bytesPerPixel,
                      current.data() + sy * stride + int64_t(sx) * bytesPerPixel, bytesPerPixel);
          best[at] = e;
          indexMap[at] = index;
        }
      }
    }
  });
  if (elapsedMs) *elapsedMs = tesk::ElapsedMs(start, tesk::NowMs());
  return 0;
}

int CFocusDraftComposer::GetResult(const tesk::BITMAPINFOHEADER* h, uint8_t* bits) const {
  if (!IsInitialised()) return kNotInitialised;
  if (const int code = CheckHeader(h, bits)) return code;
  std::memcpy(bits, composite.data(), composite.size());
  return 0;
}
