#pragma once
// Images that a TWAIN source hands the program as a packed device-independent bitmap: the
// header, its colour table and bottom-up rows in one memory block.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tesk {

class CPlanarImage;

// The largest block taken; anything longer is refused before it is looked at.
inline constexpr size_t kMaxTwainDibBytes = size_t(1) << 30;

struct TwainCalibration {
  double pixelSizeX = 1.0;
  double pixelSizeY = 1.0;
  double magnification = 100.0;
};

// The picture of the block as an image: width and height at least 32 (so a top-down
// bitmap, whose height is negative, is refused), uncompressed, 8, 24 or 32 bits per pixel,
// cut down to multiples of 8. 8-bit pixels are grey levels (the colour table is skipped,
// not applied); 32-bit pixels give their first three bytes. Null for anything else, and
// whenever the header, the colour table it announces or the rows do not fit the block.
std::unique_ptr<CPlanarImage> ReadTwainDib(const uint8_t* block, size_t length,
                                           const TwainCalibration& calibration);

}  // namespace tesk
