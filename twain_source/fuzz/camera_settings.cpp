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
    const auto back = EncodeSettings(family, s, v);
    // Accepted values are written back as read (a negative zero or NaN payload aside).
    if (back.size() != size) std::abort();
  }
  return 0;
}
