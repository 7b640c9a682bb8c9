#pragma once
// The one image type of the program: separate byte planes (R, G, B or grey), a label plane
// and a graphics plane of the same size, and the image's calibration. The image owns its
// pixel block and copies deeply. Editing operations read this image and write a second one
// of the same size (the undo target of CImageHistory).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/decoder/image_shape.h"
#include "platform/win_types.h"

namespace tesk {

struct DecodeRequest;

class ArchiveReader;
class ArchiveWriter;

class CImageMatrix;

// The overlay colours that paint labels (value v in colour v modulo 13) and the graphics
// plane (colour 10), each entry as its stored bytes B, G, R. The program's table is owned
// by whoever keeps the colour settings and handed to the renderer.
inline constexpr int kOverlayColorCount = 13;
inline constexpr int kGraphicsOverlayColor = 10;
using OverlayPalette = std::array<std::array<uint8_t, 3>, kOverlayColorCount>;
const OverlayPalette& DefaultOverlayPalette();

// Statistics of the pixels marked in the graphics plane. Channel 0, 1, 2 is R, G, B; a grey
// image fills all three alike.
struct REGIONSTATS {
  int32_t count = 0;
  int32_t histogram[3][256] = {};
  double mean[3] = {};
  double minimum[3] = {255.0, 255.0, 255.0};
  double maximum[3] = {};
  double stdDev[3] = {};
};

// A 24- or 32-bit picture handed to BurnIn: rows top first, B, G, R in bytes 0, 1, 2 of a
// pixel.
struct BURNBITMAP {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int64_t rowStride = 0;
  const uint8_t* bits = nullptr;
};

class CPlanarImage {
 public:
  CPlanarImage() = default;
  // Zero-filled block. With pixels, a grey image copies width * height bytes, a colour one
  // de-interleaves packed B, G, R triples.
  CPlanarImage(int width, int height, int channels, const uint8_t* pixels = nullptr,
               double pixelSizeX = 1.0, double pixelSizeY = 1.0, double magnification = 100.0);
  CPlanarImage(const CPlanarImage& other);
  CPlanarImage& operator=(const CPlanarImage& other);
  ~CPlanarImage();

  // Bottom-up bitmap rows of rowStride bytes; width and height are first rounded down to
  // multiples of 8 and image row i comes from bitmap row (height before rounding) - 1 - i.
  // 0 when the shape is not one the engine holds.
  int CreateFromDib(int width, int height, int channels, int64_t rowStride, const uint8_t* bits,
                    double pixelSizeX = 1.0, double pixelSizeY = 1.0, double magnification = 100.0);
  // Packed top-down bits: width biWidth, height -biHeight, channels biBitCount / 8.
  int CreateFromBitmapInfo(const tesk::BITMAPINFOHEADER& header, const uint8_t* bits,
                           double pixelSizeX = 1.0, double pixelSizeY = 1.0,
                           double magnification = 100.0);
  // Rows first .. first + rows - 1 of the colour planes from packed rows (grey bytes or
  // B, G, R triples, as the constructor takes them); 0 (and nothing changed) when the rows
  // are not all in the image.
  int SetPackedRows(int first, int rows, const uint8_t* pixels);
  // Makes this an exact copy of other, reusing the block when its size is equal.
  void Assign(const CPlanarImage& other);
  // Replaces the block by a zero-filled one of the given shape; calibration and origin stay.
  // 0 (and nothing changed) when the shape is not valid.
  int Allocate(int width, int height, int channels);
  // As Allocate, for a caller that writes every colour pixel itself: only the label and
  // graphics planes are cleared, the colour planes hold whatever the memory held.
  int AllocateForOverwrite(int width, int height, int channels);
  // Drops the pixel block (an empty image reads and writes nothing).
  void Release();

  // Queries.
  int GetWidth() const { return width; }
  int GetHeight() const { return height; }
  int GetChannels() const { return channels; }
  bool IsEmpty() const { return !data; }
  uint8_t* GetData() { return data.get(); }
  const uint8_t* GetData() const { return data.get(); }
  uint8_t* GetPlane(int i);  // plane i of 0..channels + 1, null outside
  const uint8_t* GetPlane(int i) const;
  uint8_t* GetLabelPlane() { return GetPlane(channels); }
  const uint8_t* GetLabelPlane() const { return GetPlane(channels); }
  uint8_t* GetGraphicsPlane() { return GetPlane(channels + 1); }
  const uint8_t* GetGraphicsPlane() const { return GetPlane(channels + 1); }
  size_t GetPlaneSize() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
  size_t GetBlockSize() const { return GetPlaneSize() * static_cast<size_t>(data ? channels + 2 : 0); }
  int IsColor() const { return channels == 3 ? 1 : 0; }

  void GetCalibration(double* pixelSizeX, double* pixelSizeY, double* magnification) const;
  void SetCalibration(const double* pixelSizeX, const double* pixelSizeY,
                      const double* magnification);
  void GetPhysicalSize(double* magnification, double* physicalWidth,
                       double* physicalHeight) const;
  int HasLabels() const;
  int HasGraphics() const;
  int64_t GetStoredSize() const;
  int HasBlackPixel() const;
  void ProbePixel(int x, int y, int* R, int* G, int* B, int* H, int* S, int* V,
                  int* label) const;

  // Conversions.
  std::unique_ptr<CImageMatrix> GetChannelMatrix(int i) const;  // float, byte / 255
  int SetChannelFromMatrix(int i, const CImageMatrix& matrix);    // <= 0 -> 0, >= 1 -> 255
  std::unique_ptr<CImageMatrix> GetLabelMatrix() const;
  std::unique_ptr<CImageMatrix> GetGraphicsMatrix() const;
  int SetGraphicsPlane(const CImageMatrix& matrix);
  void ExportDib(tesk::BITMAPINFOHEADER* header, uint8_t* pixels) const;
  int CopyChannel(int i, const CPlanarImage& other, int j);
  std::unique_ptr<CPlanarImage> ExtractChannel(int i) const;
  // The caller keeps the rectangle inside the image; null when it does not.
  std::unique_ptr<CPlanarImage> Crop(int x, int y, int w, int h) const;

  // Display.
  // A 24-bit picture buffer of width * height * 3 bytes, owned by the caller.
  std::unique_ptr<uint8_t[]> AllocRenderBuffer() const;
  // Renders into buffer (width * height B, G, R triples, top row first). Label mode bit
  // 0x80 fills labels in their colours; otherwise its low bits are the contour flags of
  // CImageMatrix::RenderContours.
  void Render(uint8_t* buffer, int labelMode, int showGraphics, int* outWidth, int* outHeight,
              const OverlayPalette& colors = DefaultOverlayPalette()) const;
  // n x n pixels of bitsPerPixel (24 or 32) / 8 bytes, white around the centred picture.
  void MakeThumbnail(int n, uint8_t* out, int bitsPerPixel) const;
  int BurnIn(const BURNBITMAP& bitmap);
  void GetRegionStatistics(REGIONSTATS* stats) const;

  // Files.
  // Storing: the native layout, 1 (0 without pixels). Loading: only into an empty image;
  // every field is checked before anything is allocated and the image stays empty on
  // failure.
  int Serialize(tesk::ArchiveWriter& ar) const;
  int Serialize(tesk::ArchiveReader& ar);
  // The "Voderadadire" layout. WriteMeg replaces the file atomically and reports failure.
  int WriteMeg(const std::string& path) const;
  std::vector<uint8_t> WriteMegBytes() const;
  int ReadMeg(const std::string& path);
  int ReadMegBytes(const uint8_t* bytes, size_t size);
  // request (when given): the decoder helper's limits, memory budget and cancel.
  int LoadWithFreeImage(const std::string& path, std::string* error = nullptr,
                        const DecodeRequest* request = nullptr);
  // The format follows the path's extension; jpegQuality is the JPEG options index 0..4.
  int SaveWithFreeImage(const std::string& path, int jpegQuality = 0,
                        std::string* error = nullptr) const;

  // Placement of the image in a panorama mosaic; 0 elsewhere.
  int32_t originX = 0;
  int32_t originY = 0;

 private:
  void CopyFieldsFrom(const CPlanarImage& other);
  int ReadMegFrom(tesk::ArchiveReader& ar);
  // Fills image rows first.. first+rows-1 of the colour planes (all of them by default) from
  // rows of grey bytes or B, G, R triples; row(i) gives the source of image row i.
  template <typename RowOf>
  void FillColourPlanes(RowOf row, int first = 0, int rows = -1);

  std::unique_ptr<uint8_t[]> data;
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  double pixelSizeX = 1.0;
  double pixelSizeY = 1.0;
  double magnification = 100.0;
};

}  // namespace tesk
