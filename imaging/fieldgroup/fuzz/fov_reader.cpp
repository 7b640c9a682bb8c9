// ".fov" files from outside: the reader must refuse anything malformed without reading past
// the data or beyond the store's free bytes, and what it accepts must write back as read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "imaging/fieldgroup/fov_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CFieldGroupStore* store = [] {
    auto* s = new CFieldGroupStore;
    s->Allocate(8, 1);
    return s;
  }();
  store->Clear();
  tesk::FovMemorySource source(std::span<const uint8_t>(data, size));
  const tesk::FovReadResult r = tesk::ReadFov(*store, source);
  if (store->GetCount() != r.imagesRead) __builtin_trap();
  if (store->GetFreeBytes() < 0) __builtin_trap();
  if (r.status == tesk::FovReadStatus::kRead) {
    // Everything the file announced came in: writing gives back its bytes.
    const auto bytes = tesk::FovBytes(*store);
    if (bytes.size() > size || std::memcmp(bytes.data(), data, bytes.size()) != 0) {
      __builtin_trap();
    }
  }
  for (int i = 0; i < store->GetCount(); ++i) {
    if (!store->GetImage(i)) __builtin_trap();
  }
  return 0;
}
