#pragma once
// Byte HSV conversions of whole planes and palettes. They evaluate the conversion formula
// exactly in integers: a value that the formula makes a whole number never drops by one
// through floating-point rounding, and no pixel pays for a division in floating point.
#include <cstdint>

#include "platform/win_types.h"

namespace tesk {

// The 256 entries of a palette (B, G, R, reserved) <-> byte HSV quads (V, S, H, 0).
void PaletteToHsv(const RGBQUAD* palette, uint8_t* hsvQuads, int count = 256);
void HsvToPalette(const uint8_t* hsvQuads, RGBQUAD* palette, int count = 256);

// Whole planes: n pixels of R, G, B planes into H, S, V planes and back.
void RgbPlanesToHsv(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* h, uint8_t* s,
                    uint8_t* v, int64_t n);
void HsvPlanesToRgb(const uint8_t* h, const uint8_t* s, const uint8_t* v, uint8_t* r, uint8_t* g,
                    uint8_t* b, int64_t n);

}  // namespace tesk
