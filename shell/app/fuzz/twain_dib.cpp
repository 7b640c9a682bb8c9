// The TWAIN image reader over arbitrary blocks: it must refuse or read, never run past the
// block.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/planar_image.h"
#include "shell/app/twain_dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the given length, so that any read past it is caught.
  std::vector<uint8_t> block(data, data + size);
  auto image = tesk::ReadTwainDib(block.data(), block.size(), tesk::TwainCalibration{});
  if (image && (image->GetWidth() % 8 != 0 || image->GetHeight() % 8 != 0)) __builtin_trap();
  return 0;
}
