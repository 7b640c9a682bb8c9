// Panorama stitching: the Field Group images as overlapping tiles of one specimen, in row
// order, joined into one mosaic. Every offset is measured between neighbours only (each row's
// first tile against the one above it, every other tile against its left neighbour), the
// offsets are accumulated, and the tiles are pasted row by row into strips and the strips into
// the mosaic, cut to the region every tile covers.
#include <algorithm>
#include <new>
#include <vector>

#include "imaging/fieldgroup/field_group_store.h"
#include "imaging/processing/planar_ops.h"

namespace tesk {

namespace {

constexpr int kMinMosaicSide = 64;

int RoundDown8(int64_t v) { return v < 0 ? -1 : static_cast<int>(std::min<int64_t>(v, 1 << 30) & ~int64_t{7}); }

// A zero image of the given size with image 0's channels and calibration; null when the
// size is not one an image can have or the memory cannot be had.
std::unique_ptr<CPlanarImage> NewCanvas(const CPlanarImage& like, int width, int height,
                                        int originX, int originY) {
  if (!IsValidImageShape(width, height, like.GetChannels())) return nullptr;
  double psx, psy, mag;
  like.GetCalibration(&psx, &psy, &mag);
  try {
    auto out = std::make_unique<CPlanarImage>(width, height, like.GetChannels(), nullptr, psx,
                                              psy, mag);
    out->originX = originX;
    out->originY = originY;
    return out;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<CPlanarImage> CFieldGroupStore::Panorama(int stepPercent, int maxDeviation,
                                                         int minOverlap, int columns, int rows,
                                                         int blend) const {
  int w = 0, h = 0, channels = 0;
  if (!GetCommonSize(&w, &h, &channels)) return nullptr;
  // Images appended while this runs are not tiles of this grid.
  const int n = GetCount();
  if (maxDeviation < 0 || minOverlap < 32 || stepPercent < 20 || columns < 1 || rows < 1 ||
      int64_t(columns) * rows != n)
    return nullptr;
  const int hStep = static_cast<int>(stepPercent * w * 0.01);
  const int vStep = static_cast<int>(stepPercent * h * 0.01);
  if (!(minOverlap < w - hStep) || !(minOverlap < h - vStep) ||
      !(minOverlap < h - 2 * int64_t(maxDeviation)) ||
      !(minOverlap < w - 2 * int64_t(maxDeviation)))
    return nullptr;

  auto tile = [&](int r, int c) { return GetImage(r * columns + c); };
  // Relative offsets, then accumulated: down the first column, then along every row.
  std::vector<int64_t> x(n, 0), y(n, 0);
  for (int r = 1; r < rows; ++r) {
    auto upper = tile(r - 1, 0), lower = tile(r, 0);
    int dx = 0, top = 0;
    if (!upper || !lower ||
        !tesk::ops::FindVerticalOffset(*upper, *lower, vStep, maxDeviation, minOverlap, &dx, &top))
      return nullptr;
    x[r * columns] = dx;
    y[r * columns] = top;
  }
  for (int r = 0; r < rows; ++r) {
    for (int c = 1; c < columns; ++c) {
      auto left = tile(r, c - 1), right = tile(r, c);
      int edge = 0, dy = 0;
      if (!left || !right ||
          !tesk::ops::FindHorizontalOffset(*left, *right, hStep, maxDeviation, minOverlap, &edge,
                                           &dy))
        return nullptr;
      x[r * columns + c] = edge;
      y[r * columns + c] = dy;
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
  auto first = GetImage(0);
  if (!first) return nullptr;
  auto mosaic = NewCanvas(*first, mosaicW, mosaicH, static_cast<int>(E), static_cast<int>(G));
  if (!mosaic) return nullptr;

  int64_t stripLimit = G;
  for (int r = 0; r < rows; ++r) {
    const int64_t* rx = &x[r * columns];
    const int64_t* ry = &y[r * columns];
    const int64_t M = rx[0];
    const int64_t P = *std::max_element(ry, ry + columns);
    const int64_t lowest = *std::min_element(ry, ry + columns);
    const int stripW = RoundDown8(rx[columns - 1] + w - M), stripH = RoundDown8(lowest + h - P);
    if (stripW < kMinMosaicSide || stripH < kMinMosaicSide) return nullptr;
    auto strip = NewCanvas(*first, stripW, stripH, static_cast<int>(M), static_cast<int>(P));
    if (!strip) return nullptr;
    int64_t limit = M;
    for (int c = 0; c < columns; ++c) {
      auto t = tile(r, c);
      if (!t) return nullptr;
      t->originX = static_cast<int>(rx[c]);
      t->originY = static_cast<int>(ry[c]);
      tesk::ops::BlendHorizontal(*strip, *t, static_cast<int>(limit), blend);
      limit = rx[c] + w;
    }
    tesk::ops::BlendVertical(*mosaic, *strip, static_cast<int>(stripLimit), blend);
    stripLimit = int64_t(strip->originY) + strip->GetHeight();
  }
  return mosaic;
}

}  // namespace tesk
