// Native image files from outside: the reader must refuse anything malformed without
// reading past the data or allocating more than the data can fill.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/planar_image.h"
#include "platform/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tesk::ArchiveReader ar(std::vector<uint8_t>(data, data + size));
  tesk::CPlanarImage img;
  if (img.Serialize(ar) == 1) {
    // A loaded image must be whole: its block is exactly what the fields say.
    if (img.GetBlockSize() + 36 > size) __builtin_trap();
    tesk::ArchiveWriter w;
    img.Serialize(w);
    for (size_t i = 0; i < w.bytes().size(); ++i) {
      if (w.bytes()[i] != data[i]) __builtin_trap();
    }
  }
  return 0;
}
