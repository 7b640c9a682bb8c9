// Panorama stitching: the Field Group images as overlapping tiles of one specimen, in row
// order, joined into one mosaic. Every offset is measured between neighbours only (each row's
// first tile against the one above it, every other tile against its left neighbour), the
// offsets are accumulated, and the tiles are pasted row by row into strips and the strips into
// the mosaic, cut to the region every tile covers.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/fieldgroup/field_group_store.h"
#include "imaging/processing/alignment_kernels.h"

namespace tesk {

namespace {

constexpr int kMinMosaicSide = 64;

int RoundDown8(int64_t v) { return v < 0 ? -1 : static_cast<int>(std::min<int64_t>(v, 1 << 30) & ~int64_t{7}); }

// An image of the given size, channels and calibration whose colour planes the stitch
// writes (the label and graphics planes are zero); null when the size is not one an image can
// have or the memory cannot be had.
std::unique_ptr<CPlanarImage> NewCanvas(int channels, const FIELDIMAGEHEADER& calibration,
                                        int width, int height, int originX, int originY) {
  if (!IsValidImageShape(width, height, channels)) return nullptr;
  try {
    auto out = std::make_unique<CPlanarImage>();
    const double psx = calibration.pixelSizeX, psy = calibration.pixelSizeY,
                 mag = calibration.magnification;
    out->SetCalibration(&psx, &psy, &mag);
    if (!out->AllocateForOverwrite(width, height, channels)) return nullptr;
    out->originX = originX;
    out->originY = originY;
    return out;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Calls f(u, v) for each piece [u, v) of [from, to) that none of the spans covers, left to
// right; sorts the spans.
template <typename F>
void ForEachGap(std::vector<std::pair<int64_t, int64_t>>& spans, int64_t from, int64_t to, F f) {
  std::sort(spans.begin(), spans.end());
  int64_t done = from;
  for (const auto& [u, v] : spans) {
    if (done >= to) return;
    if (u > done) f(done, std::min(u, to));
    done = std::max(done, v);
  }
  if (done < to) f(done, to);
}

}  // namespace

std::unique_ptr<CPlanarImage> CFieldGroupStore::Panorama(int stepPercent, int maxDeviation,
                                                         int minOverlap, int columns, int rows,
                                                         int blend) const {
  // The tiles are read where the store keeps them, under the shared lock for the whole
  // stitch (as the pixel-wise results are made): no tile is copied out.
  return Read([&](const View& view) -> std::unique_ptr<CPlanarImage> {
    const int n = view.GetCount();
    if (n < 2) return nullptr;
    const FIELDIMAGEHEADER& h0 = *view.GetHeader(0);
    const int w = h0.width, h = h0.height, channels = h0.channels;
    for (int i = 1; i < n; ++i) {
      const FIELDIMAGEHEADER& hi = *view.GetHeader(i);
      if (hi.width != w || hi.height != h || hi.channels != channels) return nullptr;
    }
    if (maxDeviation < 0 || minOverlap < 32 || stepPercent < 20 || columns < 1 || rows < 1 ||
        int64_t(columns) * rows != n)
      return nullptr;
    const int hStep = static_cast<int>(stepPercent * w * 0.01);
    const int vStep = static_cast<int>(stepPercent * h * 0.01);
    if (!(minOverlap < w - hStep) || !(minOverlap < h - vStep) ||
        !(minOverlap < h - 2 * int64_t(maxDeviation)) ||
        !(minOverlap < w - 2 * int64_t(maxDeviation)))
      return nullptr;

    // Tile (r, c)'s colour planes inside the block.
    auto tile = [&](int r, int c) {
      std::vector<cv::Mat> planes;
      for (int p = 0; p < channels; ++p)
        planes.emplace_back(h, w, CV_8U, const_cast<uint8_t*>(view.GetPlane(r * columns + c, p)));
      return planes;
    };
    // Relative offsets, then accumulated: down the first column, then along every row.
    std::vector<int64_t> x(n, 0), y(n, 0);
    for (int r = 1; r < rows; ++r) {
      proc::OffsetResult o;
      if (!proc::FindVerticalOffset(tile(r - 1, 0), tile(r, 0), vStep, maxDeviation, minOverlap,
                                    o))
        return nullptr;
      x[r * columns] = o.b;
      y[r * columns] = o.a;
    }
    for (int r = 0; r < rows; ++r) {
      for (int c = 1; c < columns; ++c) {
        proc::OffsetResult o;
        if (!proc::FindHorizontalOffset(tile(r, c - 1), tile(r, c), hStep, maxDeviation,
                                        minOverlap, o))
          return nullptr;
        x[r * columns + c] = o.a;
        y[r * columns + c] = o.b;
      }
    }
    for (int r = 1; r < rows; ++r) {
      x[r * columns] += x[(r - 1) * columns];
      y[r * columns] += y[(r - 1) * columns];
    }
    for (int r = 0; r < rows; ++r) {
      for (int c = 1; c < columns; ++c) {
        x[r * columns + c] += x[r * columns + c - 1];
        y[r * columns + c] += y[r * columns + c - 1];
      }
    }

    // The region every tile covers.
    int64_t E = x[0], F = x[columns - 1], G = y[0], H = y[(rows - 1) * columns];
    for (int r = 0; r < rows; ++r) {
      E = std::max(E, x[r * columns]);
      F = std::min(F, x[r * columns + columns - 1]);
    }
    for (int c = 0; c < columns; ++c) {
      G = std::max(G, y[c]);
      H = std::min(H, y[(rows - 1) * columns + c]);
    }
    const int mosaicW = RoundDown8(F + w - E), mosaicH = RoundDown8(H + h - G);
    if (mosaicW < kMinMosaicSide || mosaicH < kMinMosaicSide) return nullptr;
    auto mosaic =
        NewCanvas(channels, h0, mosaicW, mosaicH, static_cast<int>(E), static_cast<int>(G));
    if (!mosaic) return nullptr;
    std::vector<cv::Mat> mosaicPlanes;
    for (int p = 0; p < channels; ++p)
      mosaicPlanes.emplace_back(mosaicH, mosaicW, CV_8U, mosaic->GetPlane(p));

    // Each row's strip: left M = the row's first x, top P = its largest y, its width and
    // height cut to multiples of 8. Every tile of the row spans the strip's height.
    struct Strip {
      int64_t M, P;
      int w, h;
    };
    std::vector<Strip> strips;
    int widest = 0, tallest = 0;
    for (int r = 0; r < rows; ++r) {
      const int64_t* rx = &x[r * columns];
      const int64_t* ry = &y[r * columns];
      const int64_t M = rx[0];
      const int64_t P = *std::max_element(ry, ry + columns);
      const int64_t lowest = *std::min_element(ry, ry + columns);
      const int stripW = RoundDown8(rx[columns - 1] + w - M);
      const int stripH = RoundDown8(lowest + h - P);
      if (stripW < kMinMosaicSide || stripH < kMinMosaicSide ||
          !IsValidImageShape(stripW, stripH, channels))
        return nullptr;
      strips.push_back({M, P, stripW, stripH});
      widest = std::max(widest, stripW);
      tallest = std::max(tallest, stripH);
    }
    if (!blend) {
      // Without the blend a later tile replaces what lies under it and a later strip what
      // lies under it, so a mosaic pixel shows the last strip over it and, in that strip, the
      // last tile over it. Neighbours in a row overlap (each edge is found inside the tile to
      // its left) and every tile spans its strip's height, so in a row of a strip tile c
      // shows from its left edge to the next tile's. Each mosaic row is written once from
      // those pieces, last strip first, and what no strip reaches is cleared: the same
      // pixels as pasting tiles into strips and strips into the mosaic, none written twice.
      std::vector<std::pair<int64_t, int64_t>> taken;  // a row's spans of the later strips
      for (int row = 0; row < mosaicH; ++row) {
        const int64_t at = G + row;
        taken.clear();
        for (int r = rows - 1; r >= 0; --r) {
          const Strip& s = strips[size_t(r)];
          const int64_t from = std::max(s.M, E), to = std::min(s.M + s.w, E + mosaicW);
          if (at < s.P || at >= s.P + s.h || from >= to) continue;
          ForEachGap(taken, from, to, [&](int64_t u, int64_t v) {
            for (int c = 0; c < columns; ++c) {
              const int i = r * columns + c;
              const int64_t shownTo = c + 1 < columns ? x[i + 1] : x[i] + w;
              const int64_t a = std::max(u, x[i]), b = std::min(v, shownTo);
              if (a >= b) continue;
              const size_t offset = size_t(at - y[i]) * size_t(w) + size_t(a - x[i]);
              for (int p = 0; p < channels; ++p)
                std::memcpy(mosaicPlanes[size_t(p)].ptr<uint8_t>(row) + (a - E),
                            view.GetPlane(i, p) + offset, size_t(b - a));
            }
          });
          taken.emplace_back(from, to);
        }
        ForEachGap(taken, E, E + mosaicW, [&](int64_t u, int64_t v) {
          for (cv::Mat& p : mosaicPlanes)
            std::memset(p.ptr<uint8_t>(row) + (u - E), 0, size_t(v - u));
        });
      }
      return mosaic;
    }

    // With the blend a tile is weighed against what the strip holds and a strip against what
    // the mosaic holds: both start from zero where nothing came yet. One strip buffer serves
    // every row, as large as the largest strip.
    for (cv::Mat& p : mosaicPlanes) p.setTo(0);
    std::vector<cv::Mat> buffers(static_cast<size_t>(channels));
    try {
      for (cv::Mat& b : buffers) b.create(tallest, widest, CV_8U);
    } catch (const cv::Exception&) {
      return nullptr;
    }

    int64_t stripLimit = G;
    for (int r = 0; r < rows; ++r) {
      const Strip& s = strips[size_t(r)];
      const int64_t* rx = &x[r * columns];
      const int64_t* ry = &y[r * columns];
      std::vector<cv::Mat> strip;
      for (const cv::Mat& b : buffers) strip.push_back(b(cv::Rect(0, 0, s.w, s.h)));
      // What the strip holds is a set of columns. A column is cleared only where the blend
      // would read it before any tile has been there, or where no tile comes: every other
      // pixel is written before it is read.
      std::vector<uint8_t> covered(size_t(s.w), 0);
      auto clearColumns = [&](int64_t from, int64_t to) {
        for (int64_t c = std::max<int64_t>(from, 0); c < std::min<int64_t>(to, s.w); ++c) {
          if (covered[size_t(c)]) continue;
          for (cv::Mat& p : strip)
            for (int row = 0; row < s.h; ++row) p.at<uint8_t>(row, int(c)) = 0;
          covered[size_t(c)] = 1;
        }
      };
      int64_t limit = s.M;
      for (int c = 0; c < columns; ++c) {
        const int64_t first = rx[c] - s.M, end = first + w;
        clearColumns(first, std::min(end, limit - s.M));
        const std::vector<cv::Mat> t = tile(r, c);
        proc::BlendPlanes(strip, {static_cast<int>(s.M), static_cast<int>(s.P)}, t,
                          {static_cast<int>(rx[c]), static_cast<int>(ry[c])},
                          static_cast<int>(limit), true, false);
        for (int64_t k = std::max<int64_t>(first, 0); k < std::min<int64_t>(end, s.w); ++k)
          covered[size_t(k)] = 1;
        limit = rx[c] + w;
      }
      clearColumns(0, s.w);
      proc::BlendPlanes(mosaicPlanes, {mosaic->originX, mosaic->originY}, strip,
                        {static_cast<int>(s.M), static_cast<int>(s.P)},
                        static_cast<int>(stripLimit), true, true);
      stripLimit = s.P + s.h;
    }
    return mosaic;
  });
}

}  // namespace tesk
