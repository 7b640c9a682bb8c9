// The preset record reader over arbitrary bytes: it reads or stops, never past the bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera/camera_preset.h"
#include "platform/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tesk::ArchiveReader ar(std::vector<uint8_t>(data, data + size));
  tesk::CCameraPreset preset;
  if (preset.Read(ar) && preset.flatFieldModel.size() > tesk::kMaxFlatFieldModelBytes) __builtin_trap();
  return 0;
}
