#pragma once
// The pixel size of a TIFF file, kept as its resolution in pixels per centimetre so that
// other programs read the calibration in micrometres. Only the first image's directory is
// looked at; every offset is checked against the bytes there are.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tesk {

struct PixelSize {
  double x = 0;  // micrometres per pixel
  double y = 0;
};

// Reads n bytes at offset into dst; false past the end or on a read error.
using ByteReader = std::function<bool(uint64_t offset, size_t n, uint8_t* dst)>;

// The pixel size a TIFF states through its resolution, only when the resolution unit is
// the centimetre (what we write; inch figures are printing densities, not a calibration).
// nullopt when the file states none, a zero or an unreadable one.
std::optional<PixelSize> ReadTiffPixelSize(const ByteReader& read);
std::optional<PixelSize> ReadTiffPixelSizeFromFile(const char* path);

// Rewrites the resolution a TIFF encoder already put in the first directory as the given
// pixel size in pixels per centimetre. False (and nothing changed) when the file has no
// such fields or the size cannot be stated (not finite, not above zero, or too small).
bool SetTiffPixelSize(std::vector<uint8_t>& tiff, PixelSize size);

}  // namespace tesk
