// The capability containers an application hands to MSG_SET: the first byte picks the
// container kind, the rest is the block. Whatever the bytes, the reader must stay inside
// them, and what it accepts must go through the capability store of an open source.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "twain_source/cap_container.h"
#include "twain_source/ds_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tesk::twain;
  if (size < 3) return 0;
  const uint16_t kinds[] = {TWON_ARRAY, TWON_ENUMERATION, TWON_ONEVALUE, TWON_RANGE, 0};
  const uint16_t conType = kinds[data[0] % 5];
  const uint16_t cap = CSettings::SupportedOrder()[data[1] % CSettings::SupportedOrder().size()];
  // An exact copy, so that reading one byte past the block is caught.
  const std::vector<uint8_t> block(data + 2, data + size);
  const size_t need = RequiredBlockSize(conType, block.data(), block.size());
  Container c;
  if (!ReadContainer(conType, block.data(), block.size(), &c, nullptr)) return 0;
  if (need == 0 || need > block.size()) __builtin_trap();  // accepted a block it could not hold
  CSettings settings;
  settings.Set(cap, c);
  // Whatever was stored must still answer as containers the application can read.
  for (uint16_t id : CSettings::SupportedOrder()) {
    for (const Container& answer : {settings.Get(id), settings.GetCurrent(id), settings.GetDefault(id)}) {
      std::vector<uint8_t> out(answer.BlockSize());
      answer.WriteBlock(out.data());
      Container back;
      if (!ReadContainer(answer.conType, out.data(), out.size(), &back, nullptr)) __builtin_trap();
    }
  }
  return 0;
}
