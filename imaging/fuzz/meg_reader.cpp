// "Voderadadire" files from outside: the reader must refuse anything malformed without
// reading past the data or allocating more than the data can fill.
#include <cstddef>
#include <cstdint>

#include "imaging/planar_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tesk::CPlanarImage img;
  if (img.ReadMegBytes(data, size) == 1) {
    const size_t n = img.GetPlaneSize();
    if (n * img.GetChannels() + 40 > size) __builtin_trap();
    // Labels read back as 0 or 1 only; the graphics plane is never stored.
    if (img.HasGraphics()) __builtin_trap();
    const uint8_t* labels = img.GetLabelPlane();
    for (size_t i = 0; i < n; ++i) {
      if (labels[i] > 1) __builtin_trap();
    }
    img.WriteMegBytes();
  }
  return 0;
}
