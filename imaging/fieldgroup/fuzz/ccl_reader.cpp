// ".CCL" curve files from outside: whatever the four values, the handles stay on the
// picture and the curve's table is built without leaving it.
#include <cstddef>
#include <cstdint>

#include "imaging/fieldgroup/channel_combine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tesk::CombineCurve curve;
  tesk::ReadCclBytes(data, size, curve);
  for (int h : {curve.x1, curve.y1, curve.x2, curve.y2}) {
    if (h < 0 || h > tesk::CombineCurve::kMax) __builtin_trap();
  }
  if (curve.x1 + tesk::CombineCurve::kMinGap > curve.x2) __builtin_trap();
  const auto table = curve.Table();
  if (table[255] != 255) __builtin_trap();
  // The raw values, unchecked, through the table as well.
  if (size >= 16) {
    float v[4];
    __builtin_memcpy(v, data, 16);
    tesk::CurveTable(v[0], v[1], v[2], v[3]);
  }
  return 0;
}
