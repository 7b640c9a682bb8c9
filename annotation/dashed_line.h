#pragma once
// Dash patterns of the annotation line styles and the line drawer that walks them step by step,
// so a dashed outline looks the same at every pen width and across joined segments.
#include <array>
#include <cstdint>

#include "platform/win_types.h"

class QPainter;

namespace tesk {

constexpr int kMaxDashElements = 8;
using DashPattern = std::array<int32_t, kMaxDashElements>;

// Fills pattern with alternating on and off lengths for lineStyle; returns the element count
// (0: solid). unit is normally the line width + 3.
int MakeDashPattern(DashPattern& pattern, bool roundEnds, int32_t unit, int32_t lineStyle);

class CDashedLine {
 public:
  explicit CDashedLine(QPainter& dc) : m_dc(dc) {}
  void SetPattern(const DashPattern& pattern, int count);
  void MoveTo(int32_t x, int32_t y);
  void LineTo(int32_t x, int32_t y);
  // Four separate sides of the normalised rectangle, each extended by overhang at both ends.
  void Rectangle(const RECT& r, int32_t overhang);

 private:
  QPainter& m_dc;
  DashPattern m_pattern{};
  int m_count = 0;
  int m_index = 0;
  int64_t m_left = 0;   // steps left in the current element
  POINT m_pos;          // where the walk stands
  POINT m_penPos;       // the start of the piece being drawn
};

}  // namespace tesk
