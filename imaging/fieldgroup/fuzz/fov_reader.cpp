// ".fov" files from outside, read into a store that already holds some images: the reader
// must refuse anything malformed without reading past the data or beyond the free bytes,
// and what it accepts must land in the store byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "imaging/fieldgroup/fov_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tesk::CFieldGroupStore* store = [] {
    auto* s = new tesk::CFieldGroupStore;
    s->Allocate(8, 1);
    return s;
  }();
  store->Clear();
  // The first byte's low bits fill some of the slots first (0 to 8 of them), so that reads
  // into a part-full and a full store are explored too; the rest is the file.
  if (size == 0) return 0;
  const int before = data[0] % 9;
  static const tesk::CPlanarImage small(4, 4, 1);
  for (int i = 0; i < before; ++i) store->Append(small);
  tesk::FovMemorySource source(std::span<const uint8_t>(data + 1, size - 1));
  const tesk::FovReadResult r = tesk::ReadFov(*store, source);
  if (store->GetCount() != before + r.imagesRead) __builtin_trap();
  if (store->GetFreeBytes() < 0) __builtin_trap();
  if (r.status == tesk::FovReadStatus::kRead) {
    // Everything the file announced came in, byte for byte after the images already held.
    const size_t n = static_cast<size_t>(r.imagesRead);
    const uint8_t* file = data + 1;
    store->Read([&](const tesk::CFieldGroupStore::View& v) {
      const auto headers = v.GetHeaderTable().subspan(size_t(before) * 48);
      const auto pixels = v.GetPixelArea().subspan(size_t(before) * 16);
      if (headers.size() != n * 48 || 4 + headers.size() + pixels.size() > size - 1 ||
          std::memcmp(headers.data(), file + 4, headers.size()) != 0 ||
          std::memcmp(pixels.data(), file + 4 + headers.size(), pixels.size()) != 0) {
        __builtin_trap();
      }
    });
  }
  for (int i = 0; i < store->GetCount(); ++i) {
    if (!store->GetImage(i)) __builtin_trap();
  }
  return 0;
}
