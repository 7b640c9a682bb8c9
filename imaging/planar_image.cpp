/*
 * Holds an image as byte planes of width * height bytes in one block: the colour planes (one grey,
 * or R, G, B), then a label plane and a graphics plane. FillColourPlanes splits interleaved B, G,
 * R input from packed buffers and bitmaps into the planes, and ExportDib, Render and MakeThumbnail
 * interleave them back. Width, height and channels describe the current block, and GetPlane
 * returns null while there is none. Channel conversion, contour rendering and the label and
 * graphics matrices go through CImageMatrix objects built from single planes.
 */
#include "imaging/planar_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/hsv_planes.h"
#include "imaging/image_matrix.h"

namespace tesk {

namespace {

// Packed rows of grey bytes or B, G, R triples into the colour planes of img.
void DeinterleaveRow(uint8_t* const* planes, int channels, size_t offset, const uint8_t* src,
                     int width) {
  // Grey rows are copied directly; colour rows arrive as B, G, R triples and are swapped into the
  // stored R, G, B plane order.
  if (channels == 1) {
    std::memcpy(planes[0] + offset, src, static_cast<size_t>(width));
    return;
  }
  uint8_t* r = planes[0] + offset;
  uint8_t* g = planes[1] + offset;
  uint8_t* b = planes[2] + offset;
  for (int x = 0; x < width; ++x) {
    b[x] = src[3 * x];
    g[x] = src[3 * x + 1];
    r[x] = src[3 * x + 2];
  }
}

bool AnyNonZero(const uint8_t* p, size_t n) {
  if (!p) return false;
  return std::any_of(p, p + n, [](uint8_t v) { return v != 0; });
}

}  // namespace

CPlanarImage::CPlanarImage(int w, int h, int c, const uint8_t* pixels, double psx, double psy,
                           double mag)
    : pixelSizeX(psx), pixelSizeY(psy), magnification(mag) {
  // A null pixel pointer leaves the freshly allocated planes as Allocate left them, which Crop
  // relies on.
  if (!Allocate(w, h, c) || !pixels) return;
  FillColourPlanes([&](int y) { return pixels + static_cast<size_t>(y) * width * channels; });
}

template <typename RowOf>
void CPlanarImage::FillColourPlanes(RowOf row, int first, int rows) {
  // For a one-channel image all three pointers name plane 0, and DeinterleaveRow then uses only
  // the first.
  uint8_t* planes[3] = {GetPlane(0), GetPlane(std::min(1, channels - 1)),
                        GetPlane(std::min(2, channels - 1))};
  // A negative row count fills every row from first to the bottom.
  const int end = rows < 0 ? height : first + rows;
  for (int y = first; y < end; ++y) {
    DeinterleaveRow(planes, channels, static_cast<size_t>(y) * width, row(y), width);
  }
}

int CPlanarImage::SetPackedRows(int first, int rows, const uint8_t* pixels) {
  // Writing the test as rows > height - first keeps first + rows from overflowing; zero rows is
  // accepted and writes nothing.
  if (!data || !pixels || first < 0 || rows < 0 || rows > height - first) return 0;
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
  // The source holds only the given rows, so image row y is read at source row y - first.
  FillColourPlanes([&](int y) { return pixels + static_cast<size_t>(y - first) * rowBytes; }, first,
                   rows);
  return 1;
}

CPlanarImage::CPlanarImage(const CPlanarImage& other) { Assign(other); }

CPlanarImage& CPlanarImage::operator=(const CPlanarImage& other) {
  if (this != &other) Assign(other);
  return *this;
}

CPlanarImage::~CPlanarImage() = default;

void CPlanarImage::CopyFieldsFrom(const CPlanarImage& other) {
  originX = other.originX;
  originY = other.originY;
  width = other.width;
  height = other.height;
  channels = other.channels;
  pixelSizeX = other.pixelSizeX;
  pixelSizeY = other.pixelSizeY;
  magnification = other.magnification;
}

void CPlanarImage::Assign(const CPlanarImage& other) {
  if (this == &other) return;
  if (!other.data) {
    data.reset();
  } else if (!data || GetBlockSize() != other.GetBlockSize()) {
    data.reset(new uint8_t[other.GetBlockSize()]);
  }
  CopyFieldsFrom(other);
  if (other.data) std::memcpy(data.get(), other.data.get(), other.GetBlockSize());
}

int CPlanarImage::Allocate(int w, int h, int c) {
  if (!IsValidImageShape(w, h, c)) return 0;
  // c + 2 planes: the colour planes plus the label and graphics planes. A refused shape leaves the
  // old block and fields unchanged.
  const size_t bytes = static_cast<size_t>(w) * h * (c + 2);
  // A block of the same size is cleared and kept: fresh pages cost more than clearing.
  if (data && GetBlockSize() == bytes)
    std::memset(data.get(), 0, bytes);
  else
    data = std::make_unique<uint8_t[]>(bytes);
  width = w;
  height = h;
  channels = c;
  return 1;
}

int CPlanarImage::AllocateForOverwrite(int w, int h, int c) {
  if (!IsValidImageShape(w, h, c)) return 0;
  const size_t plane = static_cast<size_t>(w) * h;
  // Unlike Allocate, the colour planes are left uncleared for a caller that fills them; only the
  // label and graphics planes are zeroed.
  if (!data || GetBlockSize() != plane * (c + 2))
    data = std::make_unique_for_overwrite<uint8_t[]>(plane * (c + 2));
  width = w;
  height = h;
  channels = c;
  std::memset(GetLabelPlane(), 0, 2 * plane);  // the label and graphics planes, side by side
  return 1;
}

void CPlanarImage::Release() {
  data.reset();
  // Calibration fields are kept; only the block and the shape are dropped.
  width = height = channels = 0;
}

uint8_t* CPlanarImage::GetPlane(int i) {
  // The mutable overload forwards to the const one so the bounds check lives in one place.
  return const_cast<uint8_t*>(std::as_const(*this).GetPlane(i));
}

const uint8_t* CPlanarImage::GetPlane(int i) const {
  // Index channels is the label plane and channels + 1 the graphics plane; any other index, or no
  // block, gives null.
  if (!data || i < 0 || i > channels + 1) return nullptr;
  return data.get() + GetPlaneSize() * static_cast<size_t>(i);
}

int CPlanarImage::CreateFromDib(int w, int h, int c, int64_t rowStride, const uint8_t* bits,
                                double psx, double psy, double mag) {
  // Width and height are cut down to multiples of 8, e.g. 1023 x 767 becomes 1016 x 760; the
  // stride is checked against the cut width only.
  const int rw = w - w % 8;
  const int rh = h - h % 8;
  if (!bits || rowStride < static_cast<int64_t>(rw) * c) return 0;
  pixelSizeX = psx;
  pixelSizeY = psy;
  magnification = mag;
  if (!Allocate(rw, rh, c)) return 0;
  // Bitmap rows are stored bottom-up, so image row i is read from source row h - 1 - i of the full
  // height; source rows below h - rh are never read, dropping the bottom of the picture.
  FillColourPlanes([&](int i) { return bits + static_cast<int64_t>(h - 1 - i) * rowStride; });
  return 1;
}

int CPlanarImage::CreateFromBitmapInfo(const tesk::BITMAPINFOHEADER& header, const uint8_t* bits,
                                       double psx, double psy, double mag) {
  const int w = header.biWidth;
  // Only top-down bitmaps (negative biHeight) read as intended: h is its negation, and rows are
  // taken packed at w * c bytes with no row padding.
  const int h = -header.biHeight;
  const int c = header.biBitCount / 8;
  if (!bits) return 0;
  pixelSizeX = psx;
  pixelSizeY = psy;
  magnification = mag;
  if (!Allocate(w, h, c)) return 0;
  FillColourPlanes([&](int y) { return bits + static_cast<size_t>(y) * w * c; });
  return 1;
}

void CPlanarImage::GetCalibration(double* psx, double* psy, double* mag) const {
  if (psx) *psx = pixelSizeX;
  if (psy) *psy = pixelSizeY;
  if (mag) *mag = magnification;
}

void CPlanarImage::SetCalibration(const double* psx, const double* psy, const double* mag) {
  if (psx) pixelSizeX = *psx;
  if (psy) pixelSizeY = *psy;
  if (mag) magnification = *mag;
}

void CPlanarImage::GetPhysicalSize(double* mag, double* physicalWidth,
                                   double* physicalHeight) const {
  // Both lengths use the x pixel size.
  if (mag) *mag = magnification;
  if (physicalWidth) *physicalWidth = width * pixelSizeX;
  if (physicalHeight) *physicalHeight = height * pixelSizeX;
}

int CPlanarImage::HasLabels() const { return AnyNonZero(GetLabelPlane(), GetPlaneSize()) ? 1 : 0; }

int CPlanarImage::HasGraphics() const {
  return AnyNonZero(GetGraphicsPlane(), GetPlaneSize()) ? 1 : 0;
}

int64_t CPlanarImage::GetStoredSize() const {
  if (!data) return 0;
  // Counts only planes with content: all-zero label and graphics planes add nothing.
  return static_cast<int64_t>(GetPlaneSize()) * (channels + HasLabels() + HasGraphics());
}

int CPlanarImage::HasBlackPixel() const {
  // Without a block or channels it answers 1, as if a black pixel were present.
  if (channels < 1 || !data) return 1;
  const size_t n = GetPlaneSize();
  for (size_t i = 0; i < n; ++i) {
    bool black = true;
    // A pixel is black only when every colour plane is zero there; the first such pixel ends the
    // scan.
    for (int c = 0; c < channels && black; ++c) black = GetPlane(c)[i] == 0;
    if (black) return 1;
  }
  return 0;
}

void CPlanarImage::ProbePixel(int x, int y, int* R, int* G, int* B, int* H, int* S, int* V,
                              int* label) const {
  // Every output is zeroed first, so a point outside the image or a missing block reports zeros.
  int* outs[] = {R, G, B, H, S, V, label};
  for (int* p : outs) {
    if (p) *p = 0;
  }
  if (!data || x < 0 || y < 0 || x >= width || y >= height) return;
  const size_t i = static_cast<size_t>(y) * width + x;
  int r, g, b, h = 0, s = 0, v;
  if (channels == 1) {
    // Grey pixels report the grey value as R, G, B and V, with hue and saturation 0.
    r = g = b = v = GetPlane(0)[i];
  } else {
    r = GetPlane(0)[i];
    g = GetPlane(1)[i];
    b = GetPlane(2)[i];
    const uint8_t rgb[3] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
    uint8_t hsv[3];
    // A one-pixel call of the plane converter gives this pixel's HSV.
    tesk::RgbPlanesToHsv(&rgb[0], &rgb[1], &rgb[2], &hsv[0], &hsv[1], &hsv[2], 1);
    h = hsv[0];
    s = hsv[1];
    v = hsv[2];
  }
  if (R) *R = r;
  if (G) *G = g;
  if (B) *B = b;
  if (H) *H = h;
  if (S) *S = s;
  if (V) *V = v;
  if (label) *label = GetLabelPlane()[i];
}

std::unique_ptr<CImageMatrix> CPlanarImage::GetChannelMatrix(int i) const {
  if (!data || i < 0 || i >= channels) return nullptr;
  CImageMatrix bytes(width, height, GetPlane(i));
  return bytes.ToFloat();
}

int CPlanarImage::SetChannelFromMatrix(int i, const CImageMatrix& matrix) {
  // Only a float matrix of the image's exact size is accepted; it is converted to bytes in a
  // temporary first, so a failed conversion leaves the plane untouched.
  if (!data || i < 0 || i >= channels || !matrix.IsFloat() || matrix.GetWidth() != width ||
      matrix.GetHeight() != height) {
    return 0;
  }
  CImageMatrix bytes(width, height);
  if (!bytes.FromFloat(matrix)) return 0;
  bytes.GetDataCopy(GetPlane(i));
  return 1;
}

std::unique_ptr<CImageMatrix> CPlanarImage::GetLabelMatrix() const {
  if (!data) return nullptr;
  return std::make_unique<CImageMatrix>(width, height, GetLabelPlane());
}

std::unique_ptr<CImageMatrix> CPlanarImage::GetGraphicsMatrix() const {
  if (!data) return nullptr;
  return std::make_unique<CImageMatrix>(width, height, GetGraphicsPlane());
}

int CPlanarImage::SetGraphicsPlane(const CImageMatrix& matrix) {
  // The graphics plane takes a byte matrix, whereas channel planes take float.
  if (!data || matrix.IsFloat() || matrix.GetWidth() != width || matrix.GetHeight() != height) {
    return 0;
  }
  matrix.GetDataCopy(GetGraphicsPlane());
  return 1;
}

void CPlanarImage::ExportDib(tesk::BITMAPINFOHEADER* header, uint8_t* pixels) const {
  if (header) {
    *header = tesk::BITMAPINFOHEADER{};
    // 40 is the header structure's size; the negative height marks the exported rows as top-down,
    // the layout CreateFromBitmapInfo reads, and biSizeImage counts packed rows without padding.
    header->biSize = 40;
    header->biWidth = width;
    header->biHeight = -height;
    header->biPlanes = 1;
    header->biBitCount = static_cast<uint16_t>(channels * 8);
    header->biCompression = tesk::BI_RGB;
    header->biSizeImage = static_cast<uint32_t>(GetPlaneSize() * channels);
  }
  if (!pixels || !data) return;
  const size_t n = GetPlaneSize();
  if (channels == 1) {
    std::memcpy(pixels, GetPlane(0), n);
    return;
  }
  const uint8_t* r = GetPlane(0);
  const uint8_t* g = GetPlane(1);
  const uint8_t* b = GetPlane(2);
  for (size_t i = 0; i < n; ++i) {
    // Planes go out interleaved as B, G, R, the reverse of the stored R, G, B order.
    pixels[3 * i] = b[i];
    pixels[3 * i + 1] = g[i];
    pixels[3 * i + 2] = r[i];
  }
}

int CPlanarImage::CopyChannel(int i, const CPlanarImage& other, int j) {
  if (!data || !other.data || i < 0 || i >= channels || j < 0 || j >= other.channels ||
      width != other.width || height != other.height) {
    return 0;
  }
  // Both images must share width and height, so one plane size covers source and target.
  std::memcpy(GetPlane(i), other.GetPlane(j), GetPlaneSize());
  return 1;
}

std::unique_ptr<CPlanarImage> CPlanarImage::ExtractChannel(int i) const {
  if (!data || i < 0 || i >= channels) return nullptr;
  // The packed-pixel constructor copies the single plane directly and carries the calibration
  // over.
  auto out = std::make_unique<CPlanarImage>(width, height, 1, GetPlane(i), pixelSizeX,
                                            pixelSizeY, magnification);
  return out;
}

std::unique_ptr<CPlanarImage> CPlanarImage::Crop(int x, int y, int w, int h) const {
  // Writing the bounds as x > width - w avoids overflow in x + w. Only colour planes are copied;
  // the crop's label and graphics planes stay as allocated.
  if (!data || x < 0 || y < 0 || w < 1 || h < 1 || x > width - w || y > height - h) {
    return nullptr;
  }
  auto out = std::make_unique<CPlanarImage>(w, h, channels, nullptr, pixelSizeX, pixelSizeY,
                                            magnification);
  for (int c = 0; c < channels; ++c) {
    for (int row = 0; row < h; ++row) {
      std::memcpy(out->GetPlane(c) + static_cast<size_t>(row) * w,
                  GetPlane(c) + static_cast<size_t>(y + row) * width + x, static_cast<size_t>(w));
    }
  }
  return out;
}

std::unique_ptr<uint8_t[]> CPlanarImage::AllocRenderBuffer() const {
  // Three bytes per pixel, the B, G, R layout Render writes.
  return std::make_unique<uint8_t[]>(GetPlaneSize() * 3);
}

const OverlayPalette& DefaultOverlayPalette() {
  // As R, G, B: black, blue, green, red, cyan, magenta, yellow, then the dark ones.
  static const OverlayPalette palette = [] {
    constexpr uint8_t rgb[kOverlayColorCount][3] = {
        {0, 0, 0},     {0, 0, 255},   {0, 255, 0},   {255, 0, 0},   {0, 255, 255},
        {255, 0, 255}, {255, 255, 0}, {0, 0, 128},   {0, 128, 0},   {128, 0, 0},
        {0, 128, 128}, {128, 0, 128}, {128, 128, 0}};
    OverlayPalette p{};
    // Entries are stored as B, G, R, the byte order Render writes into the buffer.
    for (int i = 0; i < kOverlayColorCount; ++i) p[i] = {rgb[i][2], rgb[i][1], rgb[i][0]};
    return p;
  }();
  return palette;
}

void CPlanarImage::Render(uint8_t* buffer, int labelMode, int showGraphics, int* outWidth,
                          int* outHeight, const OverlayPalette& table) const {
  if (outWidth) *outWidth = width;
  if (outHeight) *outHeight = height;
  // Sizes are reported even when nothing can be drawn.
  if (!data || !buffer) return;
  const size_t n = GetPlaneSize();
  const uint8_t* r = GetPlane(0);
  // Images that are not three-channel use plane 0 for all three components.
  const uint8_t* g = GetPlane(channels == 3 ? 1 : 0);
  const uint8_t* b = GetPlane(channels == 3 ? 2 : 0);
  for (size_t i = 0; i < n; ++i) {
    buffer[3 * i] = b[i];
    buffer[3 * i + 1] = g[i];
    buffer[3 * i + 2] = r[i];
  }
  auto paint = [&](size_t i, int v) {
    // Values wrap modulo kOverlayColorCount; value 0 is never passed here, so unlabelled pixels
    // keep the image.
    const auto& c = table[v % kOverlayColorCount];
    buffer[3 * i] = c[0];
    buffer[3 * i + 1] = c[1];
    buffer[3 * i + 2] = c[2];
  };
  const uint8_t* labels = GetLabelPlane();
  // Bit 0x80 paints every labelled pixel; otherwise the mode goes to RenderContours and only its
  // non-zero output is painted.
  if (labelMode & 0x80) {
    for (size_t i = 0; i < n; ++i) {
      if (labels[i]) paint(i, labels[i]);
    }
  } else if (HasLabels()) {
    CImageMatrix contours(width, height, labels);
    contours.RenderContours(labelMode);
    const uint8_t* v = contours.Bytes();
    for (size_t i = 0; i < n; ++i) {
      if (v[i]) paint(i, v[i]);
    }
  }
  // Graphics are painted last, so they cover labels.
  if (showGraphics && HasGraphics()) {
    const uint8_t* gr = GetGraphicsPlane();
    for (size_t i = 0; i < n; ++i) {
      if (gr[i]) paint(i, kGraphicsOverlayColor);
    }
  }
}

void CPlanarImage::MakeThumbnail(int n, uint8_t* out, int bitsPerPixel) const {
  if (!out || n < 1 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return;
  const int bpp = bitsPerPixel / 8;
  const size_t rowBytes = static_cast<size_t>(n) * bpp;
  std::memset(out, 0xFF, rowBytes * n);
  if (!data) return;
  // f maps the longer side onto n, keeping the aspect ratio: 800 x 400 into n = 100 gives f = 8, a
  // 100 x 50 thumbnail placed at y0 = 25 on the white fill.
  const double f = static_cast<double>(std::max(width, height)) / n;
  const int tw = std::max(1, static_cast<int>(std::floor(width / f)));
  const int th = std::max(1, static_cast<int>(std::floor(height / f)));
  const int x0 = (n - tw) / 2;
  const int y0 = (n - th) / 2;
  const uint8_t* r = GetPlane(0);
  const uint8_t* g = GetPlane(channels == 3 ? 1 : 0);
  const uint8_t* b = GetPlane(channels == 3 ? 2 : 0);
  for (int j = 0; j < th; ++j) {
    // Nearest-pixel sampling puts the first and last image rows on the first and last thumbnail
    // rows; e.g. height 400 and th 50 make row j read 399 * j / 49.
    const int64_t row = th > 1 ? static_cast<int64_t>(height - 1) * j / (th - 1) : 0;
    uint8_t* dst = out + static_cast<size_t>(y0 + j) * rowBytes + static_cast<size_t>(x0) * bpp;
    for (int i = 0; i < tw; ++i) {
      const int64_t col = tw > 1 ? static_cast<int64_t>(width - 1) * i / (tw - 1) : 0;
      const size_t s = static_cast<size_t>(row) * width + static_cast<size_t>(col);
      // With 32 bits per pixel the fourth byte keeps the 0xFF fill.
      dst[i * bpp] = b[s];
      dst[i * bpp + 1] = g[s];
      dst[i * bpp + 2] = r[s];
    }
  }
}

int CPlanarImage::BurnIn(const BURNBITMAP& bm) {
  // The bitmap must match the image size exactly; its rows may be padded but not shorter than
  // width pixels.
  if (!data || !bm.bits || (bm.bitsPerPixel != 24 && bm.bitsPerPixel != 32) ||
      bm.width != width || bm.height != height ||
      bm.rowStride < static_cast<int64_t>(width) * (bm.bitsPerPixel / 8)) {
    return 0;
  }
  const size_t n = GetPlaneSize();
  if (channels == 1) {
    // Grey becomes colour; labels and graphics move to their new planes.
    auto block = std::make_unique<uint8_t[]>(n * 5);
    // Label and graphics planes move to 3n in the five-plane block; the new colour planes start
    // zeroed and are all overwritten below.
    std::memcpy(block.get() + 3 * n, GetLabelPlane(), 2 * n);
    data = std::move(block);
    channels = 3;
  }
  const int step = bm.bitsPerPixel / 8;
  uint8_t* r = GetPlane(0);
  uint8_t* g = GetPlane(1);
  uint8_t* b = GetPlane(2);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = bm.bits + static_cast<int64_t>(y) * bm.rowStride;
    const size_t o = static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      // Source pixels are B, G, R; a fourth byte in 32-bit input is skipped.
      b[o + x] = src[x * step];
      g[o + x] = src[x * step + 1];
      r[o + x] = src[x * step + 2];
    }
  }
  return 1;
}

void CPlanarImage::GetRegionStatistics(REGIONSTATS* stats) const {
  if (!stats) return;
  *stats = REGIONSTATS{};
  if (!data) return;
  const size_t n = GetPlaneSize();
  const uint8_t* mask = GetGraphicsPlane();
  int64_t count = 0;
  // The graphics plane serves as the mask that selects the pixels.
  for (size_t i = 0; i < n; ++i) count += mask[i] != 0;
  stats->count = static_cast<int32_t>(count);
  // Fewer than two pixels leaves the per-channel results at zero, since the sample deviation below
  // divides by count - 1.
  if (count < 2) return;
  for (int c = 0; c < 3; ++c) {
    // Grey images fill all three channel entries from plane 0.
    const uint8_t* plane = GetPlane(channels == 3 ? c : 0);
    int64_t sum = 0;
    int lo = 255, hi = 0;
    int32_t* hist = stats->histogram[c];
    for (size_t i = 0; i < n; ++i) {
      if (!mask[i]) continue;
      const int v = plane[i];
      sum += v;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      ++hist[v];
    }
    const double mean = static_cast<double>(sum) / static_cast<double>(count);
    double var = 0.0;
    // Variance is summed over the 256 histogram bins instead of a second pass over the pixels.
    for (int l = 0; l < 256; ++l) var += hist[l] * (l - mean) * (l - mean);
    stats->mean[c] = mean;
    stats->minimum[c] = lo;
    stats->maximum[c] = hi;
    stats->stdDev[c] = std::sqrt(var / static_cast<double>(count - 1));
  }
}

}  // namespace tesk
