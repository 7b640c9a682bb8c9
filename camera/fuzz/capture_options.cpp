// The capture options reader over arbitrary bytes: it takes a whole sound file or changes
// nothing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera/capture_control.h"
#include "platform/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tesk::ArchiveReader ar(std::vector<uint8_t>(data, data + size));
  tesk::CaptureOptions options;
  if (options.Read(ar)) {
    if (options.target < 0 || options.target > 2 || !std::isfinite(options.extendedExposure)) __builtin_trap();
  } else if (options.target != tesk::kCaptureToFieldGroup || !options.path.empty()) {
    __builtin_trap();
  }
  return 0;
}
