#pragma once
// The vision library's image codecs as a module of their own (libtesk_opencv_reader.so),
// loaded by the decoder only for a file the image-file library cannot read. Linked into the
// helper they would load well over a hundred libraries at every start, for every file.
#include <cstddef>
#include <cstdint>

extern "C" {

// Results of the reader and of its delivery.
enum TeskReaderResult { TESK_READER_OK = 0, TESK_READER_UNREADABLE = 1, TESK_READER_REFUSED = 2 };

// Takes a decoded picture: rows top first, `stride` bytes apart, 8 bits a sample, 1, 3 or
// 4 channels (grey; B, G, R; B, G, R, A). The pixels live only for the call.
typedef int (*TeskPictureDelivery)(void* context, int32_t width, int32_t height, int32_t channels,
                                   const uint8_t* pixels, size_t stride);

// Reads the file at path (unchanged != 0: as stored, alpha kept; else grey or colour) and
// hands the picture to deliver once, returning what deliver returned; without calling it,
// TESK_READER_UNREADABLE. Nothing is thrown out of it.
typedef int (*TeskOpenCvRead)(const char* path, int unchanged, TeskPictureDelivery deliver,
                              void* context);
}

namespace tesk {

inline constexpr const char* kOpenCvReaderFile = "libtesk_opencv_reader.so";
inline constexpr const char* kOpenCvReaderEntry = "tesk_opencv_read";

}  // namespace tesk
