#pragma once
// Which way round a picture of a simulated scene is, read from the scene's mark (a dark
// letter F near its top-left corner, simulator/frame_stream.h): for each of the four
// mirrors the mark's pixels are compared with the rest of its box, and the mirror under
// which the mark stands out is the picture's. For tests of every path a picture takes.
#include <algorithm>
#include <ostream>

#include "simulator/frame_stream.h"

namespace tesk::sim::testing {

struct Mirror {
  bool x = false;  // left and right exchanged
  bool y = false;  // upside down
  bool operator==(const Mirror&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Mirror& m) {
  if (!m.x && !m.y) return os << "upright";
  return os << (m.x && m.y ? "mirrored both ways" : m.x ? "mirrored left-right" : "upside down");
}

struct MarkReading {
  Mirror mirror;        // the mirror under which the mark stands out most
  double contrast = 0;  // 1 - mark / rest of its box under that mirror (the mark: about 0.75)
  double runnerUp = 0;  // the same under the next best mirror
  bool Clear() const { return contrast > 0.5 && runnerUp < 0.25; }
};
inline std::ostream& operator<<(std::ostream& os, const MarkReading& r) {
  return os << r.mirror << " (contrast " << r.contrast << ", next " << r.runnerUp << ")";
}

// brightness(x, y): any brightness of the picture's pixel at column x, row y from the top,
// for a picture of width x height pixels showing the whole scene.
template <typename Brightness>
MarkReading ReadMark(int width, int height, Brightness brightness) {
  MarkReading best;
  double contrasts[4] = {};
  for (int k = 0; k < 4; ++k) {
    const Mirror m{(k & 1) != 0, (k & 2) != 0};
    double in = 0, out = 0;
    long nIn = 0, nOut = 0;
    const int x0 = static_cast<int>(SceneMark::kLeft * width),
              x1 = static_cast<int>(SceneMark::kRight * width);
    const int y0 = static_cast<int>(SceneMark::kTop * height),
              y1 = static_cast<int>(SceneMark::kBottom * height);
    for (int sy = y0; sy < y1; ++sy)
      for (int sx = x0; sx < x1; ++sx) {
        const double b = brightness(m.x ? width - 1 - sx : sx, m.y ? height - 1 - sy : sy);
        if (SceneMark::Covers((sx + 0.5) / width, (sy + 0.5) / height)) {
          in += b;
          ++nIn;
        } else {
          out += b;
          ++nOut;
        }
      }
    const double meanIn = nIn ? in / nIn : 0, meanOut = nOut ? out / nOut : 0;
    contrasts[k] = meanOut > 0 ? 1 - meanIn / meanOut : 0;
  }
  const int winner = static_cast<int>(std::max_element(contrasts, contrasts + 4) - contrasts);
  best.mirror = Mirror{(winner & 1) != 0, (winner & 2) != 0};
  best.contrast = contrasts[winner];
  for (int k = 0; k < 4; ++k)
    if (k != winner) best.runnerUp = std::max(best.runnerUp, contrasts[k]);
  return best;
}

}  // namespace tesk::sim::testing
