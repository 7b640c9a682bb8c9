#pragma once
// Byte HSV of single pixels as the native files and the pixel readout use it: H, S and V
// each 0..255, H covering the colour circle; every step truncates.
#include <cstdint>

namespace tesk::pixel {

void RgbToHsv(int R, int G, int B, int* H, int* S, int* V);
void HsvToRgb(int H, int S, int V, int* R, int* G, int* B);

}  // namespace tesk::pixel
