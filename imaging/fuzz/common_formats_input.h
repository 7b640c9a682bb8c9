#pragma once
// A fuzz input for File > Open of a common format: the first byte picks the file name's
// extension (the format is taken from the content and, failing that, from the name), the
// rest is the file. The regression tests read the same inputs.
#include <cstddef>
#include <cstdint>
#include <string>

namespace commonfuzz {

inline constexpr const char* kExtensions[] = {
    "bmp", "ico", "jpg", "jng", "koa", "lbm", "mng", "pbm", "pcd", "pcx", "pgm", "png",
    "ppm", "ras", "tga", "tif", "wbmp", "psd", "cut", "xbm", "xpm", "iff"};
inline constexpr size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

inline std::string ExtensionOf(const uint8_t* data, size_t size) {
  return size == 0 ? std::string("bmp") : std::string(kExtensions[data[0] % kExtensionCount]);
}

}  // namespace commonfuzz
