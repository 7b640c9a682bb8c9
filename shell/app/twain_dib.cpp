#include "shell/app/twain_dib.h"

#include <cstring>
#include <vector>

#include "imaging/planar_image.h"
#include "platform/win_types.h"

namespace tesk {

std::unique_ptr<CPlanarImage> ReadTwainDib(const uint8_t* block, size_t length,
                                           const TwainCalibration& calibration) {
  if (!block || length < sizeof(BITMAPINFOHEADER) || length > kMaxTwainDibBytes) return nullptr;
  BITMAPINFOHEADER h;
  std::memcpy(&h, block, sizeof h);
  // The header says how long it is; a shorter one than ours cannot hold what we read.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > length) return nullptr;
  if (h.biWidth < 32 || h.biHeight < 32 || h.biCompression != BI_RGB) return nullptr;
  const int bits = h.biBitCount;
  if (bits != 8 && bits != 24 && bits != 32) return nullptr;
  const uint64_t colours = (bits == 8 && h.biClrUsed == 0) ? 256u : h.biClrUsed;
  const uint64_t width = uint64_t(h.biWidth), height = uint64_t(h.biHeight);
  const uint64_t stride = (width * uint64_t(bits) / 8 + 3) & ~uint64_t(3);
  // All in 64 bits: the offsets cannot wrap, and each part must lie inside the block.
  const uint64_t pixelsAt = uint64_t(h.biSize) + colours * sizeof(RGBQUAD);
  if (pixelsAt > length || stride * height > length - pixelsAt) return nullptr;

  const int w = int(width - width % 8), ht = int(height - height % 8);
  const int channels = bits == 8 ? 1 : 3;
  const int step = bits / 8;
  std::vector<uint8_t> packed(size_t(w) * size_t(ht) * size_t(channels));
  const uint8_t* rows = block + pixelsAt;
  // Bottom-up rows copied in reverse; the rows at the bottom of the picture beyond the
  // multiple of 8 are the first rows of the block and are left out.
  for (int y = 0; y < ht; ++y) {
    const uint8_t* src = rows + (height - 1 - uint64_t(y)) * stride;
    uint8_t* dst = packed.data() + size_t(y) * size_t(w) * size_t(channels);
    if (channels == 1) {
      std::memcpy(dst, src, size_t(w));
      continue;
    }
    for (int x = 0; x < w; ++x, src += step, dst += 3) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
  auto image = std::make_unique<CPlanarImage>(w, ht, channels, packed.data(), calibration.pixelSizeX,
                                              calibration.pixelSizeY, calibration.magnification);
  if (image->GetWidth() != w || image->GetHeight() != ht) return nullptr;
  return image;
}

}  // namespace tesk
