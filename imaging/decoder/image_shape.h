#pragma once
// The image sizes the engine holds. The decoder helper checks a file against them before it
// decodes, and the engine's image type enforces them.
#include <cstdint>

namespace tesk {

// Largest width or height the engine accepts from a file, and the largest pixel count, so
// that every byte count of an image, its planes and its 24-bit picture fits in 32 bits.
inline constexpr int32_t kMaxImageSide = 65535;
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 28;

// True when (width, height, channels) describe an image the engine can hold.
inline bool IsValidImageShape(int64_t width, int64_t height, int64_t channels) {
  return (channels == 1 || channels == 3) && width >= 1 && height >= 1 &&
         width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels;
}

}  // namespace tesk
