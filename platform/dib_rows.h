#pragma once
// Turning a bitmap's rows end over end in place: the drivers write their frames top-down,
// while a bitmap with a positive height (a camera frame, a capture filter's sample) holds
// its rows bottom-up.
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tesk {

inline void ReverseRows(uint8_t* rows, size_t stride, size_t count) {
  if (count < 2) return;
  for (uint8_t *top = rows, *bottom = rows + (count - 1) * stride; top < bottom;
       top += stride, bottom -= stride)
    std::swap_ranges(top, top + stride, bottom);
}

}  // namespace tesk
