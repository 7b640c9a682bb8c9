/*
 * Unit tests for CPointList, a list of integer point pairs with a fixed capacity and an extra
 * integer value. The tests cover the capacity limit, out-of-range indices, Clear, and the bounding
 * rectangle and centre from GetBounds, including coordinates at the ends of the 32-bit range.
 */
#include "imaging/point_list.h"

#include <gtest/gtest.h>

namespace tesk {

namespace {

TEST(PointList, HoldsAtMostItsCapacity) {
  CPointList list;
  EXPECT_EQ(list.GetCount(), 0);
  for (int i = 0; i < CPointList::kCapacity; ++i) list.Add(i, -i);
  list.Add(99999, 99999);  // the 4097th is dropped
  ASSERT_EQ(list.GetCount(), CPointList::kCapacity);
  int x = 0, y = 0;
  list.GetAt(CPointList::kCapacity - 1, &x, &y);
  EXPECT_EQ(x, CPointList::kCapacity - 1);
  EXPECT_EQ(y, -(CPointList::kCapacity - 1));
}

TEST(PointList, OutOfRangeIndicesReadZeroAndWriteNothing) {
  CPointList list;
  list.Add(4, 5);
  list.Add(6, 7);
  for (int i : {-1, 2, CPointList::kCapacity, 1 << 30}) {
    int x = 9, y = 9;
    list.GetAt(i, &x, &y);
    EXPECT_EQ(x, 0) << i;
    EXPECT_EQ(y, 0) << i;
    // SetAt returns the index it was given whether or not it stored anything.
    EXPECT_EQ(list.SetAt(i, 1, 1), i);
  }
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.SetAt(1, 10, 11), 1);
  int x = 0, y = 0;
  list.GetAt(1, &x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 11);
  // A null output pointer is allowed.
  list.GetAt(0, &x, nullptr);  // either output may be left out
  EXPECT_EQ(x, 4);
}

TEST(PointList, ClearResetsCountAndValueButKeepsCapacity) {
  CPointList list;
  list.SetValue(321);
  EXPECT_EQ(list.GetValue(), 321);
  for (int i = 0; i < CPointList::kCapacity; ++i) list.Add(i, i);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  // Clear also zeroes the value set with SetValue.
  EXPECT_EQ(list.GetValue(), 0);
  int x = 5, y = 5;
  list.GetAt(0, &x, &y);  // no longer held
  EXPECT_EQ(x, 0);
  for (int i = 0; i < CPointList::kCapacity; ++i) list.Add(1, 2);
  // After Clear the full capacity can be filled again.
  EXPECT_EQ(list.GetCount(), CPointList::kCapacity);
}

TEST(PointList, BoundsAndCentre) {
  CPointList list;
  list.Add(3, 8);
  list.Add(-4, 2);
  list.Add(10, 5);
  tesk::RECT r;
  int cx = 0, cy = 0;
  list.GetBounds(&r, &cx, &cy);
  // Right is 10 + 1 and bottom is 8 + 1.
  EXPECT_EQ(r, (tesk::RECT{-4, 2, 11, 9}));  // right and bottom one past the largest
  EXPECT_EQ(cx, 3);                          // (-4 + 10) / 2
  // Halves are truncated: (2 + 8) / 2 = 5.
  EXPECT_EQ(cy, 5);                          // (2 + 8) / 2, integer division
  list.Clear();
  list.Add(-3, -2);
  // With one point, the centre is that point and the rectangle may be skipped.
  list.GetBounds(nullptr, &cx, &cy);
  EXPECT_EQ(cx, -3);
  EXPECT_EQ(cy, -2);
  // Extreme coordinates neither overflow the centre nor the exclusive edge.
  list.Clear();
  list.Add(INT32_MAX, INT32_MIN);
  list.Add(INT32_MAX - 2, INT32_MIN + 2);
  list.GetBounds(&r, &cx, &cy);
  // The midpoint of INT32_MAX and INT32_MAX - 2 is computed without overflow.
  EXPECT_EQ(cx, INT32_MAX - 1);
  EXPECT_EQ(cy, INT32_MIN + 1);
  // The exclusive right edge stays at INT32_MAX instead of wrapping past it.
  EXPECT_EQ(r.right, INT32_MAX);
}

}  // namespace

}  // namespace tesk
