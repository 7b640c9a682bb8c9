// The overlay's BMP reading over arbitrary bytes: the headers are checked before any
// decoding, and what comes out has the sizes the headers claimed.
#include <cstddef>
#include <cstdint>

#include "camera/bitmap_overlay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto shape = tesk::CheckBmpHeaders(data, size);
  const auto pictures = tesk::MakeOverlayPictures(data, size);
  if (pictures) {
    if (!shape || shape->width * shape->height > tesk::kMaxOverlayPixels) __builtin_trap();
    if (pictures->full->pixels.size() != size_t(pictures->full->width) * pictures->full->height * 3) __builtin_trap();
  }
  return 0;
}
