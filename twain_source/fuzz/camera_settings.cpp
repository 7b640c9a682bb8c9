// The settings file reader of every family over arbitrary bytes: it must refuse or accept
// without reading past the input, and what it accepts must write back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "twain_source/camera_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tesk::twain;
  for (DsFamily family : {DsFamily::Welk, DsFamily::Tarn, DsFamily::Quor}) {
    CameraSettings s = DefaultSettings(family);
    LibraryValues v;
    if (!DecodeSettings(family, std::span(data, size), &s, &v)) continue;
    // What was accepted writes back to a file of the same size that reads as the same values.
    const auto back = EncodeSettings(family, s, v);
    if (back.size() != size) std::abort();
    CameraSettings s2 = DefaultSettings(family);
    LibraryValues v2;
    if (!DecodeSettings(family, back, &s2, &v2) || !(s2 == s) || !(v2 == v)) std::abort();
  }
  return 0;
}
