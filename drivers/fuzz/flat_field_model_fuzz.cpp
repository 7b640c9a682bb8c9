// Flat-field model blocks as callers hand them back: the first two bytes give the sensor
// rows the library expects (up to 1023), the rest is the block. A block that is read must
// rebuild a gain map without fault and write back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "drivers/common/flat_field.h"
#include "platform/endian.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tesk::darv;
  if (size < 2) return 0;
  const int rows = tesk::LoadLE16(data) & 0x3FF;
  const uint8_t* block = data + 2;
  const int64_t bytes = static_cast<int64_t>(size) - 2;
  FlatFieldModel model;
  if (FlatFieldModel::Read(block, bytes, rows, &model) != CAM_OK) {
    if (model.Rows() != 0) __builtin_trap();  // a refused block leaves the model alone
    return 0;
  }
  std::vector<uint8_t> again(static_cast<size_t>(bytes));
  model.WriteTo(again.data());
  if (std::memcmp(again.data(), block, again.size()) != 0) __builtin_trap();
  FlatFieldGainMap map;
  if (BuildFlatFieldGains(model, 64, &map) == CAM_OK) {
    if (map.width != 64 || map.height != rows || map.gains.size() != static_cast<size_t>(64) * rows)
      __builtin_trap();
    for (uint16_t g : map.gains)
      if (g < 256 || g > 4096) __builtin_trap();
  }
  return 0;
}
