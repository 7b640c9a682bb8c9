#pragma once
// What the decoder helper writes to its output (a memory file on descriptor 3), and its
// exit statuses.
#include <cstdint>

namespace tesk {

inline constexpr char kDecoderMagic[4] = {'T', 'K', 'D', 'I'};

struct DecoderHeader {
  char magic[4];
  int32_t width;
  int32_t height;
  int32_t channels;
  // Micrometres per pixel as the file states them; 0 when it states none.
  double pixelSizeX;
  double pixelSizeY;
};
static_assert(sizeof(DecoderHeader) == 32);

inline constexpr int kDecoderOutputFd = 3;
// Written to standard output once a path read from standard input is complete.
inline constexpr char kDecoderTookFile = 'A';
inline constexpr int kDecoderRefused = 2;
inline constexpr int kDecoderUsage = 3;

}  // namespace tesk
