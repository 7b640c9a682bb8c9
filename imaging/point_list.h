#pragma once
// The points a measurement collects (image pixel coordinates) or the samples of an
// intensity profile (x the column, y the value). The two arrays are allocated once at their
// full capacity, so collecting points during mouse moves never allocates.
#include <cstdint>
#include <memory>

#include "platform/win_types.h"

namespace tesk {

class CPointList {
 public:
  static constexpr int kCapacity = 4096;

  CPointList();
  ~CPointList();
  CPointList(const CPointList&) = delete;
  CPointList& operator=(const CPointList&) = delete;

  // Count and extra value 0; the arrays keep their contents.
  void Clear();
  // Ignored when the list is full.
  void Add(int x, int y);
  int GetCount() const { return count; }
  // Point i, or (0, 0) when i is not a held point. Either output may be null.
  void GetAt(int i, int* x, int* y) const;
  // Replaces point i when it is held; returns i either way.
  int SetAt(int i, int x, int y);
  // One free integer for the view (the row of the profile it last drew).
  void SetValue(int value) { extraValue = value; }
  int GetValue() const { return extraValue; }
  // left/top = smallest x/y, right/bottom = largest + 1, centre = (min + max) / 2.
  // Callers ask with at least one point held; with none the first slot is taken as it is.
  void GetBounds(tesk::RECT* rect, int* centreX, int* centreY) const;

 private:
  std::unique_ptr<int32_t[]> xs;
  std::unique_ptr<int32_t[]> ys;
  int32_t count = 0;
  int32_t extraValue = 0;
};

}  // namespace tesk
