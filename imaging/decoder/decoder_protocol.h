#pragma once
// What the program and the decoder helper say to each other: the request on the helper's
// standard input, the records on its standard output, the picture in a memory file on
// descriptor 3, and its exit statuses.
#include <algorithm>
#include <cstdint>

// AddressSanitizer reserves terabytes of address space for its shadow: a sanitizer build's
// helper bounds its memory through the sanitizer's allocator instead of an address-space
// limit.
#if defined(__SANITIZE_ADDRESS__)
#define TESK_DECODER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESK_DECODER_ASAN 1
#endif
#endif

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

// Standard input: this request, then the path of the file up to the end of the input.
inline constexpr char kDecoderRequestMagic[4] = {'T', 'K', 'D', 'R'};
struct DecoderRequest {
  char magic[4];
  int32_t mode;           // DecodeMode
  uint64_t memoryBudget;  // bytes the program may keep for the picture; 0: no budget
};
static_assert(sizeof(DecoderRequest) == 16);

// Standard output: one byte once the request is complete and the file taken, then a claim
// record each time the picture's shape becomes known (from its header, before any pixel is
// decoded, and once decoded): the byte, then DecoderClaim.
inline constexpr char kDecoderTookFile = 'A';
inline constexpr char kDecoderClaimed = 'S';
struct DecoderClaim {
  int64_t width;
  int64_t height;
  int32_t channels;
  int32_t cpuSeconds;  // the CPU time the helper allows itself for this picture
};
static_assert(sizeof(DecoderClaim) == 24);
// The picture written is whole as far as the file went, but the file ended before it did.
inline constexpr char kDecoderTruncated = 'T';
// The file could not be read because it ends before what its reader needs.
inline constexpr char kDecoderEndsEarly = 'E';
// Memory ran out, or was refused, while the picture was read: the helper ends with
// kDecoderNoMemory, or its allocator ends it.
inline constexpr char kDecoderOutOfMemory = 'M';

inline constexpr int kDecoderRefused = 2;
inline constexpr int kDecoderUsage = 3;
// The picture would not fit the memory budget or passes the engine's caps; the last claim
// says how large it is.
inline constexpr int kDecoderTooLarge = 4;
// The file was not read because the second reader's module (kOpenCvReaderFile) did not load.
inline constexpr int kDecoderNoReader = 5;
// Memory ran out, or was refused, while the picture was read.
inline constexpr int kDecoderNoMemory = 6;

// Pixels a file of this many bytes can hold: no decoder of ours expands a byte into more
// (deflate stops near a thousand); a header that claims more describes a picture the file
// does not have.
inline constexpr uint64_t kMaxPixelsPerFileByte = 2048;

// The CPU time one file may cost: what the pixels its header claims, as far as its bytes
// can hold them, can need (generously, for a busy machine and sanitizer builds), never
// more than the ceiling. A file of a few hundred bytes that makes a decoder loop is stopped
// after two seconds; a 100-megapixel picture gets about half a minute.
inline int DecodeCpuSeconds(uint64_t fileBytes, int64_t claimedPixels, int ceiling) {
  const uint64_t held = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(claimedPixels, 0)),
                                           fileBytes * kMaxPixelsPerFileByte);
  const uint64_t seconds = 2 + fileBytes / (8u << 20) + held / (4u << 20);
  return static_cast<int>(std::min<uint64_t>(seconds, static_cast<uint64_t>(std::max(ceiling, 1))));
}

// The wall-clock time the program waits for a helper given that CPU time.
inline int DecodeWallSeconds(int cpuSeconds, int ceiling) { return std::min(2 * cpuSeconds + 3, ceiling); }

}  // namespace tesk
