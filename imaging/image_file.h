#pragma once
// Image files: the common formats through the image-file library, the native and
// "Voderadadire" histories, and the Save As types.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/image_history.h"
#include "imaging/planar_image.h"

namespace tesk {

class ArchiveReader;

// Save As types, index 1..10, and the filter text of the save dialog.
inline constexpr int kSaveAsTypeCount = 10;
inline constexpr const char* kSaveAsFilter =
    "Native (*.tkf)|*.tkf|Voderadadire (*.meg)|*.meg|Windows Bitmap (*.bmp)|*.bmp|"
    "JPEG (*.jpg)|*.jpg|TIFF (*.tif)|*.tif|Portable Bitmap (BINARY) (*.pbm)|*.pbm|"
    "Portable Graymap (BINARY) (*.pgm)|*.pgm|Portable Network Graphics (*.png)|*.png|"
    "Portable Pixelmap (BINARY) (*.ppm)|*.ppm|Targa (*.tga)|*.tga||";
// Default extension of a Save As type ("tkf" for 1 ... "tga" for 10); null outside 1..10.
const char* GetSaveAsExtension(int typeIndex);

// JPEG quality settings 0 (Best) .. 4 (Limited) as the library's save flags; others 128.
int JpegSaveFlags(int qualityIndex);

// The common-format adapter: holds at most one image, rows top first, B, G, R for colour.
class CImageFileIO {
 public:
  CImageFileIO();
  ~CImageFileIO();
  CImageFileIO(const CImageFileIO&) = delete;
  CImageFileIO& operator=(const CImageFileIO&) = delete;

  // Decodes the file in the decoder helper (under request's limits and budget when given);
  // 0 with "cannot read this file" in *error when the file is refused, crashes or hangs the
  // decoder, with "the image is too large" and its size when it would not fit the budget.
  int Load(const std::string& path, std::string* error = nullptr, const DecodeRequest* request = nullptr);
  int GetImageCount() const { return imageCount; }
  int GetImage(int* width, int* height, int* channels, uint8_t** pixels, int index);
  // Copies the caller's pixels (rows as the file will get them: bottom row first);
  // fails when an image is already held.
  int SetImage(const int* width, const int* height, const int* channels,
               const uint8_t* const* pixels);
  // The format comes from the extension; the file is replaced atomically. 0 with the
  // reason in *error when the library cannot write that format or the write failed.
  int Save(const std::string& path, int jpegQuality = 0, std::string* error = nullptr);
  // The calibration (micrometres per pixel) a loaded file stated, 0 and 0 when none; and
  // the one a TIFF file gets as its resolution when saved (none while 0).
  void GetPixelSize(double* x, double* y) const;
  void SetPixelSize(double x, double y);

 private:
  int32_t imageCount = 0;
  std::vector<int32_t> widths;
  std::vector<int32_t> heights;
  std::vector<int32_t> channelCounts;
  std::vector<uint8_t> pixels;
  double pixelSizeX = 0;
  double pixelSizeY = 0;
};

// A new history holding the native image read from the file; null when it cannot be read.
std::unique_ptr<CImageHistory> OpenTkfFile(int depth, const std::string& path);
// A new history from a loading archive; null when no image could be read.
std::unique_ptr<CImageHistory> LoadImageHistory(tesk::ArchiveReader& ar, int depth);
// File > Open: by the extension, native, "Voderadadire" or a common format. title gets the
// file name without folder and extension; documentPath gets the path of a native file
// (emptied when it cannot be opened). Images under 32 pixels wide or high from ".meg" and
// common files are refused. On null, *error (when given) says why. request (when given)
// goes to the decoder helper; a cancelled request gives null with *error empty. truncated
// (when given) tells whether the file ended before the picture did: the image opens, but
// part of it is what the reader filled in.
std::unique_ptr<CImageHistory> OpenImageHistory(std::string* title, int depth,
                                                const std::string& path, std::string* documentPath,
                                                std::string* error = nullptr,
                                                const DecodeRequest* request = nullptr,
                                                bool* truncated = nullptr);

}  // namespace tesk
