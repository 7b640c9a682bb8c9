#pragma once
// A 24-bit B, G, R picture (top row first) that an engine object draws into; the view
// wraps its client area in one.
#include <cstdint>

namespace tesk {

struct DrawSurface {
  uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  int64_t stride = 0;  // bytes per row
};

}  // namespace tesk
