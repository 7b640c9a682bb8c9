/*
 * Implements a list of integer points held in two parallel arrays, each sized once in the
 * constructor. Add, GetAt and SetAt touch only the slots below count. GetBounds scans those slots
 * with 64-bit values.
 */
#include "imaging/point_list.h"

#include <algorithm>

namespace tesk {

CPointList::CPointList()
    : xs(std::make_unique<int32_t[]>(kCapacity)), ys(std::make_unique<int32_t[]>(kCapacity)) {}

CPointList::~CPointList() = default;

void CPointList::Clear() {
  count = 0;
  extraValue = 0;
}

void CPointList::Add(int x, int y) {
  if (count >= kCapacity) return;
  xs[count] = x;
  ys[count] = y;
  ++count;
}

void CPointList::GetAt(int i, int* x, int* y) const {
  const bool held = i >= 0 && i < count;
  if (x) *x = held ? xs[i] : 0;
  if (y) *y = held ? ys[i] : 0;
}

int CPointList::SetAt(int i, int x, int y) {
  if (i >= 0 && i < count) {
    xs[i] = x;
    ys[i] = y;
  }
  return i;
}

void CPointList::GetBounds(tesk::RECT* rect, int* centreX, int* centreY) const {
  // Seeded from slot 0 even when count is 0. The 64-bit values let maxX + 1 at INT32_MAX reach the
  // clamp below instead of wrapping.
  int64_t minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
  for (int i = 1; i < count; ++i) {
    minX = std::min<int64_t>(minX, xs[i]);
    maxX = std::max<int64_t>(maxX, xs[i]);
    minY = std::min<int64_t>(minY, ys[i]);
    maxY = std::max<int64_t>(maxY, ys[i]);
  }
  if (rect) {
    // A point at the largest int32 has no exclusive edge; it stays at the edge itself.
    rect->left = static_cast<int32_t>(minX);
    rect->top = static_cast<int32_t>(minY);
    rect->right = static_cast<int32_t>(std::min<int64_t>(maxX + 1, INT32_MAX));
    rect->bottom = static_cast<int32_t>(std::min<int64_t>(maxY + 1, INT32_MAX));
  }
  // Truncates toward zero: min 3 and max 8 give centre 5.
  if (centreX) *centreX = static_cast<int>((minX + maxX) / 2);
  if (centreY) *centreY = static_cast<int>((minY + maxY) / 2);
}

}  // namespace tesk
