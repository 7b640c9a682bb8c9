// The preset list reader over arbitrary bytes: it reads the whole list or empties it, and
// never makes more entries than the bytes can hold.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera/camera_preset.h"
#include "platform/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tesk::ArchiveReader ar(std::vector<uint8_t>(data, data + size));
  tesk::CCameraPresetList list;
  const int ok = list.Read(ar);
  if (!ok && list.Count() != 0) __builtin_trap();
  if (uint64_t(list.Count()) * (2 + tesk::kMinPresetRecordBytes) > size) __builtin_trap();
  return 0;
}
