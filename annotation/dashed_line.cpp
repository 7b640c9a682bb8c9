/*
 * Turns a line style into dash lengths and draws lines by stepping pixel by pixel along their
 * major axis. The dash phase carries over from one LineTo to the next, and only MoveTo or
 * SetPattern restarts it at the first element. Each finished "on" piece is drawn as one DeviceDraw
 * line. Rectangle draws its four sides as separate walks.
 */
#include "annotation/dashed_line.h"

#include <QPainter>

#include "annotation/device_draw.h"
#include <algorithm>
#include <cstdlib>

namespace tesk {

int MakeDashPattern(DashPattern& p, bool roundEnds, int32_t unit, int32_t lineStyle) {
  const int32_t u = std::max<int32_t>(unit, 1);
  // With square ends and unit 5, style 3 gives {15, 5, 5, 5}, that is dash, gap, dot, gap. With
  // round ends the dash is 10, the gap 10 and the dot 1. Styles 6 and up double the gap.
  const int32_t dash = roundEnds ? 2 * u : 3 * u;
  const int32_t dot = roundEnds ? 1 : u;
  const int32_t gap0 = roundEnds ? 2 * u : u;
  const int32_t gap = lineStyle >= 6 ? 2 * gap0 : gap0;
  auto set = [&](std::initializer_list<int32_t> v) {
    std::copy(v.begin(), v.end(), p.begin());
    return static_cast<int>(v.size());
  };
  switch (lineStyle) {
    case 0: return 0;
    case 1: return set({dash, gap});
    case 2: return set({dot, gap});
    case 3: return set({dash, gap, dot, gap});
    case 4: return set({dash, gap, dot, gap, dot, gap});
    case 5: return set({dash, gap, dot, gap, dot, gap, dot, gap});
    case 6: return set({dash, gap});
    case 7: return set({dot, gap});
    case 8: return set({dash, gap, dot, gap});
    case 9: return set({dash, gap, dot, gap, dot, gap});
    default:
      // A negative style is solid. A style above 9 takes the four-dot pattern with the doubled
      // gap.
      if (lineStyle < 0) return 0;
      return set({dash, gap, dot, gap, dot, gap, dot, gap});
  }
}

void CDashedLine::SetPattern(const DashPattern& pattern, int count) {
  m_pattern = pattern;
  // The clamp keeps every pattern index used by the walk inside the array.
  m_count = std::clamp(count, 0, kMaxDashElements);
  m_index = 0;
  m_left = m_count ? m_pattern[0] : 0;
}

void CDashedLine::MoveTo(int32_t x, int32_t y) {
  m_index = 0;
  m_left = m_count ? m_pattern[0] : 0;
  m_pos = m_penPos = POINT{x, y};
}

void CDashedLine::LineTo(int32_t x, int32_t y) {
  // With no pattern the line is solid: it is drawn at once, and the start of the next piece moves
  // with it.
  if (m_count == 0) {
    DeviceDraw(m_dc).Line(m_pos, POINT{x, y});
    m_pos = m_penPos = POINT{x, y};
    return;
  }
  const int64_t dx = int64_t(x) - m_pos.x, dy = int64_t(y) - m_pos.y;
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const int64_t major = xMajor ? std::llabs(dx) : std::llabs(dy);
  const int64_t minor = xMajor ? std::llabs(dy) : std::llabs(dx);
  const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  // This is a Bresenham walk: err starts at major, each step takes away minor, and reaching zero
  // moves the minor axis. From (0,0) to (4,2) the steps go through (1,0), (2,1), (3,1) and (4,2).
  int64_t err = major;
  int64_t cx = m_pos.x, cy = m_pos.y;
  for (int64_t i = 0; i < major; ++i) {
    if (xMajor) cx += sx; else cy += sy;
    err -= minor;
    if (err <= 0) {
      if (xMajor) cy += sy; else cx += sx;
      err += major;
    }
    // Moving to an odd index means an even ("on") element has just ended, so its piece is drawn.
    // Moving to an even index ends a gap, so the piece start only moves.
    if (--m_left <= 0) {
      m_index = (m_index + 1) % m_count;
      m_left = m_pattern[m_index];
      if (m_index % 2 == 1)  // an on element ended
        DeviceDraw(m_dc).Line(m_penPos, POINT{int32_t(cx), int32_t(cy)});
      m_penPos = POINT{int32_t(cx), int32_t(cy)};
    }
  }
  // An "on" element that is still running is drawn up to the end point and restarted there. The
  // next LineTo then carries on the same dash without a break.
  if (m_index % 2 == 0 && !(m_penPos == POINT{x, y})) DeviceDraw(m_dc).Line(m_penPos, POINT{x, y});
  if (m_index % 2 == 0) m_penPos = POINT{x, y};
  m_pos = POINT{x, y};
}

void CDashedLine::Rectangle(const RECT& r, int32_t a) {
  const int32_t l = std::min(r.left, r.right), rt = std::max(r.left, r.right);
  const int32_t t = std::min(r.top, r.bottom), b = std::max(r.top, r.bottom);
  MoveTo(l - a, t);
  LineTo(rt + a, t);
  MoveTo(rt, t - a);
  LineTo(rt, b + a);
  MoveTo(rt + a, b);
  LineTo(l - a, b);
  MoveTo(l, b + a);
  LineTo(l, t - a);
}

}  // namespace tesk
