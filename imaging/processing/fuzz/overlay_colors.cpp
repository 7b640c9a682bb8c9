// The "Colors" settings group from arbitrary bytes: every entry present is taken, the
// rest keep their defaults, and nothing reads past the bytes given.
#include <cstddef>
#include <cstdint>

#include "imaging/processing/overlay_colors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tesk::COverlayColorTable table;
  table.LoadOverlayColors({data, size});
  if (size >= 3 && table.GetOverlayColor(0) != tesk::RGB(data[0], data[1], data[2]))
    __builtin_trap();
  if (size < 39 && table.GetOverlayColor(12) != tesk::COverlayColorTable().GetOverlayColor(12))
    __builtin_trap();
  return 0;
}
