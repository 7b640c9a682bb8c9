/*
 * Keeps a group of images in one anonymous memory mapping: 48-byte header slots for the full
 * capacity, then the images' pixel blocks packed in index order, each block's offset found by
 * summing BlockSize over the headers before it. Every public operation holds the shared mutex for
 * its whole run, shared for reads and exclusive for changes; the Locked helpers and View accessors
 * run only under it. Append copies an image to the end of the used bytes, while Remove and
 * SwapWithNext shift blocks and header slots in place. Maximum, Minimum and Average pass each
 * colour plane of the group through PixelwiseLocked, the average by exact integer division.
 */
#include "imaging/fieldgroup/field_group_store.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <mutex>
#include <optional>
#include <type_traits>

#include <opencv2/core.hpp>

namespace tesk {

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

// The plane flags must be exactly 0 or 1 because BlockSize adds them as plane counts.
bool IsFlag(int32_t v) { return v == 0 || v == 1; }

}  // namespace

int64_t CFieldGroupStore::BlockSize(const FIELDIMAGEHEADER& h) {
  if (!IsValidImageShape(h.width, h.height, h.channels) || !IsFlag(h.hasLabelPlane) ||
      !IsFlag(h.hasGraphicsPlane)) {
    return -1;
  }
  // Planes times pixels in 64 bits: 640 x 480 with 3 channels and a label plane gives 307200 x 4 =
  // 1228800 bytes.
  return int64_t{h.width} * h.height * (h.channels + h.hasLabelPlane + h.hasGraphicsPlane);
}

CFieldGroupStore::~CFieldGroupStore() {
  // Unmaps with the same length Allocate mapped; a store never allocated holds no mapping.
  if (block) ::munmap(block, static_cast<size_t>(blockBytes));
}

bool CFieldGroupStore::Allocate(int imageCount, int megabytes) {
  WriterLock lock(m_mutex);
  // A mapped block is never replaced, so a second Allocate fails and leaves the store as it was.
  if (block || imageCount < 1 || imageCount > kMaxImageCount || megabytes < 0 ||
      megabytes > kMaxMegabytes) {
    return false;
  }
  // The header slots come on top of the megabytes: 100 images and 64 MiB give 4800 + 67108864 =
  // 67113664 bytes.
  const int64_t bytes = int64_t{imageCount} * kHeaderBytes + int64_t{megabytes} * kMiB;
  // A private anonymous mapping: zero-filled and committed page by page as images arrive,
  // so a large Field Group costs nothing until it is used.
  void* p = ::mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // Nothing is set on failure, so IsAllocated stays false.
  if (p == MAP_FAILED) return false;
  block = static_cast<uint8_t*>(p);
  blockBytes = bytes;
  capacity = imageCount;
  count = 0;
  return true;
}

bool CFieldGroupStore::IsAllocated() const {
  ReaderLock lock(m_mutex);
  return block != nullptr;
}

void CFieldGroupStore::Clear() {
  WriterLock lock(m_mutex);
  // Headers and pixels are not cleared; the next Append writes over them from the pixel area's
  // start.
  count = 0;
}

int CFieldGroupStore::GetCount() const {
  ReaderLock lock(m_mutex);
  return count;
}

int CFieldGroupStore::GetCapacity() const {
  ReaderLock lock(m_mutex);
  return capacity;
}

int64_t CFieldGroupStore::GetBlockBytes() const {
  ReaderLock lock(m_mutex);
  return blockBytes;
}

int64_t CFieldGroupStore::GetUsedBytes() const {
  ReaderLock lock(m_mutex);
  return UsedLocked();
}

int64_t CFieldGroupStore::GetFreeBytes() const {
  ReaderLock lock(m_mutex);
  // Used already counts every header slot of the capacity, so this is the room left for pixel
  // blocks.
  return blockBytes - UsedLocked();
}

FIELDIMAGEHEADER* CFieldGroupStore::Header(int i) const {
  // No range check: callers bound i by count, or take capacity - 1 for the scratch slot.
  return reinterpret_cast<FIELDIMAGEHEADER*>(block + int64_t{i} * kHeaderBytes);
}

// The pixel area starts after all capacity slots, not count slots, so it never moves as images
// arrive.
uint8_t* CFieldGroupStore::PixelArea() const { return block + int64_t{capacity} * kHeaderBytes; }

int64_t CFieldGroupStore::OffsetOf(int i) const {
  // Summed from the headers on every call: nothing to keep in step when images move.
  int64_t offset = 0;
  // Image 0 lies at offset 0; i = count gives the end of the used pixel bytes.
  for (int j = 0; j < i; ++j) offset += BlockSize(*Header(j));
  return offset;
}

int64_t CFieldGroupStore::UsedLocked() const {
  // Bytes in use from the block's start: the whole header table plus the blocks of count images.
  return int64_t{capacity} * kHeaderBytes + OffsetOf(count);
}

int CFieldGroupStore::Append(const CPlanarImage& image) {
  if (image.IsEmpty()) return kNotAnImage;
  // The caller's image is scanned before the lock: readers wait only for the copy.
  FIELDIMAGEHEADER h{};
  h.width = image.GetWidth();
  h.height = image.GetHeight();
  h.channels = image.GetChannels();
  h.hasLabelPlane = image.HasLabels();
  h.hasGraphicsPlane = image.HasGraphics();
  h.reserved = 0;
  image.GetCalibration(&h.pixelSizeX, &h.pixelSizeY, &h.magnification);
  // A shape or channel count the engine cannot hold makes BlockSize -1, reported as kNotAnImage.
  const int64_t need = BlockSize(h);
  if (need < 0) return kNotAnImage;

  WriterLock lock(m_mutex);
  // Count is checked first, so a store full both ways reports kFullByCount.
  if (count >= capacity) return kFullByCount;
  const int64_t used = UsedLocked();
  if (need > blockBytes - used) return kFullByMemory;
  // Equals PixelArea() + OffsetOf(count): the first byte after the last image's block.
  uint8_t* dst = block + used;
  const size_t plane = image.GetPlaneSize();
  // Colour planes are read from GetData as one run, then label and graphics in the order
  // BlockSize, OffsetOf and CopyOutLocked assume.
  std::memcpy(dst, image.GetData(), plane * static_cast<size_t>(h.channels));
  dst += plane * static_cast<size_t>(h.channels);
  if (h.hasLabelPlane) {
    std::memcpy(dst, image.GetLabelPlane(), plane);
    dst += plane;
  }
  if (h.hasGraphicsPlane) std::memcpy(dst, image.GetGraphicsPlane(), plane);
  std::memcpy(Header(count), &h, sizeof h);
  // The index of the new image is the count before the increment.
  return count++;
}

std::unique_ptr<CPlanarImage> CFieldGroupStore::CopyOutLocked(int i) const {
  if (i < 0 || i >= count) return nullptr;
  const FIELDIMAGEHEADER& h = *Header(i);
  // Only the extra planes the header flags are copied back; the colour planes always are.
  auto img = std::make_unique<CPlanarImage>(h.width, h.height, h.channels, nullptr, h.pixelSizeX,
                                            h.pixelSizeY, h.magnification);
  const size_t plane = img->GetPlaneSize();
  const uint8_t* src = PixelArea() + OffsetOf(i);
  std::memcpy(img->GetData(), src, plane * static_cast<size_t>(h.channels));
  src += plane * static_cast<size_t>(h.channels);
  if (h.hasLabelPlane) {
    std::memcpy(img->GetLabelPlane(), src, plane);
    src += plane;
  }
  if (h.hasGraphicsPlane) std::memcpy(img->GetGraphicsPlane(), src, plane);
  return img;
}

std::unique_ptr<CPlanarImage> CFieldGroupStore::GetImage(int i) const {
  ReaderLock lock(m_mutex);
  return CopyOutLocked(i);
}

int CFieldGroupStore::GetImageInfo(int i, int* width, int* height, int* channels) const {
  ReaderLock lock(m_mutex);
  // Success returns count itself, so a caller also learns how many images are held.
  if (i < 0 || i >= count) return 0;
  const FIELDIMAGEHEADER& h = *Header(i);
  if (width) *width = h.width;
  if (height) *height = h.height;
  if (channels) *channels = h.channels;
  return count;
}

bool CFieldGroupStore::CopyPlane(int i, int p, uint8_t* out, size_t outBytes) const {
  // Through Read, so View::GetPlane checks i and p; since p must be below channels, label and
  // graphics planes cannot be copied here.
  return Read([&](const View& v) {
    const uint8_t* src = v.GetPlane(i, p);
    if (!src || !out) return false;
    const FIELDIMAGEHEADER& h = *v.GetHeader(i);
    const size_t n = static_cast<size_t>(h.width) * static_cast<size_t>(h.height);
    // A larger buffer is accepted; only its first width x height bytes are written.
    if (outBytes < n) return false;
    std::memcpy(out, src, n);
    return true;
  });
}

namespace {

// Copies the planes both sides have, in the given direction.
void TransferPlanes(uint8_t* stored, const FIELDIMAGEHEADER& h, CPlanarImage& image, bool toStore,
                    bool extraPlanes) {
  // The caller has matched width and height, so the image's plane size equals the stored one.
  const size_t plane = image.GetPlaneSize();
  auto move = [&](uint8_t* s, uint8_t* img) {
    if (toStore) {
      std::memcpy(s, img, plane);
    } else {
      std::memcpy(img, s, plane);
    }
  };
  for (int c = 0; c < h.channels; ++c) move(stored + plane * c, image.GetPlane(c));
  // TransferColorPlanes stops here and leaves the stored label and graphics planes as they are.
  if (!extraPlanes) return;
  uint8_t* next = stored + plane * static_cast<size_t>(h.channels);
  if (h.hasLabelPlane) {
    move(next, image.GetLabelPlane());
    next += plane;
  }
  if (h.hasGraphicsPlane) move(next, image.GetGraphicsPlane());
}

}  // namespace

bool CFieldGroupStore::TransferImage(int i, CPlanarImage& image, int direction) {
  WriterLock lock(m_mutex);
  if (i < 0 || i >= count || image.IsEmpty()) return false;
  FIELDIMAGEHEADER& h = *Header(i);
  if (image.GetWidth() != h.width || image.GetHeight() != h.height ||
      image.GetChannels() != h.channels) {
    return false;
  }
  // Zero and negative directions both copy into the store.
  const bool toStore = direction <= 0;
  if (toStore) {
    // The calibration goes straight into the header slot; the plane flags stay as they were.
    image.GetCalibration(&h.pixelSizeX, &h.pixelSizeY, &h.magnification);
  } else {
    image.SetCalibration(&h.pixelSizeX, &h.pixelSizeY, &h.magnification);
  }
  TransferPlanes(PixelArea() + OffsetOf(i), h, image, toStore, true);
  return true;
}

bool CFieldGroupStore::TransferColorPlanes(int i, CPlanarImage& image, int direction) {
  WriterLock lock(m_mutex);
  if (i < 0 || i >= count || image.IsEmpty()) return false;
  const FIELDIMAGEHEADER& h = *Header(i);
  if (image.GetWidth() != h.width || image.GetHeight() != h.height ||
      image.GetChannels() != h.channels) {
    return false;
  }
  TransferPlanes(PixelArea() + OffsetOf(i), h, image, direction <= 0, false);
  return true;
}

bool CFieldGroupStore::Remove(int i) {
  WriterLock lock(m_mutex);
  if (i < 0 || i >= count) return false;
  // Removing the last image moves nothing, only the count drops.
  if (i < count - 1) {
    uint8_t* at = PixelArea() + OffsetOf(i);
    const int64_t size = BlockSize(*Header(i));
    // Bytes of images i+1..count-1; with count 4 and i 1, blocks 2 and 3 slide down over block 1
    // and two header slots move.
    const int64_t after = OffsetOf(count) - OffsetOf(i + 1);
    std::memmove(at, at + size, static_cast<size_t>(after));
    std::memmove(Header(i), Header(i + 1), static_cast<size_t>(count - 1 - i) * kHeaderBytes);
  }
  --count;
  return true;
}

bool CFieldGroupStore::SwapWithNext(int i) {
  WriterLock lock(m_mutex);
  // The last header slot is the scratch space, so a store full by count cannot swap.
  if (count >= capacity || count < 2 || i < 0 || i > count - 2) return false;
  const int64_t sizeA = BlockSize(*Header(i));
  const int64_t sizeB = BlockSize(*Header(i + 1));
  const int64_t used = UsedLocked();
  const int64_t free = blockBytes - used;
  // At least one of the two blocks must fit into the free area to be parked there.
  if (sizeA > free && sizeB > free) return false;

  uint8_t* a = PixelArea() + OffsetOf(i);
  uint8_t* parking = block + used;
  // A 300-byte A with a 500-byte B and 400 bytes free: A is parked, B moves down 300 bytes to a
  // (memmove, the ranges overlap), A is copied back at a + 500.
  if (sizeA <= free) {
    std::memcpy(parking, a, static_cast<size_t>(sizeA));
    std::memmove(a, a + sizeA, static_cast<size_t>(sizeB));
    std::memcpy(a + sizeB, parking, static_cast<size_t>(sizeA));
  } else {
    // Only B fits: it is parked, A moves up by B's size and B is copied in at a.
    std::memcpy(parking, a + sizeA, static_cast<size_t>(sizeB));
    std::memmove(a + sizeB, a, static_cast<size_t>(sizeA));
    std::memcpy(a, parking, static_cast<size_t>(sizeB));
  }
  // The last slot is unused because count is below capacity, checked above.
  FIELDIMAGEHEADER* scratch = Header(capacity - 1);
  std::memcpy(scratch, Header(i), kHeaderBytes);
  std::memcpy(Header(i), Header(i + 1), kHeaderBytes);
  std::memcpy(Header(i + 1), scratch, kHeaderBytes);
  return true;
}

bool CFieldGroupStore::SameShapeLocked(int width, int height, int channels,
                                       bool checkChannels) const {
  // With checkChannels false only width and height are compared; an empty store passes, so callers
  // check count.
  for (int j = 0; j < count; ++j) {
    const FIELDIMAGEHEADER& h = *Header(j);
    if (h.width != width || h.height != height || (checkChannels && h.channels != channels)) {
      return false;
    }
  }
  return true;
}

bool CFieldGroupStore::AllSameSize() const { return GetCommonSize(nullptr, nullptr, nullptr); }

bool CFieldGroupStore::GetCommonSize(int* width, int* height, int* channels) const {
  ReaderLock lock(m_mutex);
  // One image is not a common size: at least two are needed.
  if (count < 2) return false;
  const FIELDIMAGEHEADER& h = *Header(0);
  if (!SameShapeLocked(h.width, h.height, h.channels, true)) return false;
  if (width) *width = h.width;
  if (height) *height = h.height;
  if (channels) *channels = h.channels;
  return true;
}

bool CFieldGroupStore::MatchesAll(const CPlanarImage& image) const {
  ReaderLock lock(m_mutex);
  return count > 0 &&
         SameShapeLocked(image.GetWidth(), image.GetHeight(), image.GetChannels(), true);
}

bool CFieldGroupStore::MatchesAllSize(const CPlanarImage& image) const {
  ReaderLock lock(m_mutex);
  return count > 0 && SameShapeLocked(image.GetWidth(), image.GetHeight(), 0, false);
}

void CFieldGroupStore::SetCalibrationAll(double pixelSizeX, double pixelSizeY,
                                         double magnification) {
  WriterLock lock(m_mutex);
  for (int j = 0; j < count; ++j) {
    FIELDIMAGEHEADER* h = Header(j);
    h->pixelSizeX = pixelSizeX;
    h->pixelSizeY = pixelSizeY;
    h->magnification = magnification;
  }
}

template <typename Combine>
std::unique_ptr<CPlanarImage> CFieldGroupStore::PixelwiseLocked(Combine combine) const {
  // Fewer than two images give null, so every combine receives at least two blocks, as Extreme and
  // MeanOfPlanes need.
  if (count < 2) return nullptr;
  const FIELDIMAGEHEADER& first = *Header(0);
  if (!SameShapeLocked(first.width, first.height, first.channels, true)) return nullptr;
  // Image 0's calibration and extra planes; its colour planes are written by combine.
  auto result = std::make_unique<CPlanarImage>(first.width, first.height, first.channels, nullptr,
                                               first.pixelSizeX, first.pixelSizeY,
                                               first.magnification);
  const size_t plane = result->GetPlaneSize();
  // Image 0's block starts the pixel area, and its extra planes follow its colour planes.
  const uint8_t* extra = PixelArea() + plane * static_cast<size_t>(first.channels);
  if (first.hasLabelPlane) {
    std::memcpy(result->GetLabelPlane(), extra, plane);
    extra += plane;
  }
  if (first.hasGraphicsPlane) std::memcpy(result->GetGraphicsPlane(), extra, plane);
  // Image j's colour planes: its block starts there, planes back to back.
  std::vector<const uint8_t*> blocks(static_cast<size_t>(count));
  int64_t offset = 0;
  for (int j = 0; j < count; ++j) {
    blocks[static_cast<size_t>(j)] = PixelArea() + offset;
    offset += BlockSize(*Header(j));
  }
  for (int c = 0; c < first.channels; ++c) {
    // Colour plane c lies at the same offset in every block because the images share image 0's
    // shape and the extra planes come after the colour planes.
    combine(result->GetPlane(c), blocks, plane * static_cast<size_t>(c), plane);
  }
  return result;
}

namespace {

cv::Mat PlaneMat(const uint8_t* p, size_t n) {
  // Wraps the bytes as a one-row Mat without copying; the sources are only read.
  return cv::Mat(1, static_cast<int>(n), CV_8UC1, const_cast<uint8_t*>(p));
}

// A multiplier m < 2^16 and shift with floor(s * m / 2^(16 + shift)) = floor(s / n) for every
// sum s of n bytes, checked over all of them; none for counts where no such pair exists.
struct MeanMagic {
  uint32_t m = 0;
  int shift = 0;
};
// m is ceil(2^(16+shift) / n) tried shift by shift; for n = 2, shift 0 gives m = 32768, and sum x
// 32768 >> 16 equals sum / 2 for every sum up to 510.
std::optional<MeanMagic> FindMeanMagic(uint32_t n) {
  const uint32_t maxSum = 255 * n;
  // Sums must fit 16 bits for the SIMD multiply, so 258 or more images get no multiplier.
  if (maxSum > 0xFFFF) return std::nullopt;
  for (int shift = 0; shift < 16; ++shift) {
    const uint64_t m = ((uint64_t{1} << (16 + shift)) + n - 1) / n;
    if (m > 0xFFFF) break;
    bool exact = true;
    // Exhaustive over every sum 0..255n that n bytes can reach.
    for (uint32_t sum = 0; sum <= maxSum && exact; ++sum) {
      exact = ((sum * m) >> (16 + shift)) == sum / n;
    }
    if (exact) return MeanMagic{static_cast<uint32_t>(m), shift};
  }
  return std::nullopt;
}

// d = floor((acc + s) / n) through the checked multiplier: a 16-bit multiply-high and a shift.
void DivideSums(const uint16_t* acc, const uint8_t* s, uint8_t* d, size_t len, MeanMagic magic) {
  const uint16_t m = static_cast<uint16_t>(magic.m);
  size_t k = 0;
#if defined(__SSE2__)
  // mulhi_epu16 keeps the high 16 bits of each 16 x 16 product, that is (sum x m) >> 16, and the
  // extra shift follows.
  const __m128i mv = _mm_set1_epi16(static_cast<short>(m));
  const __m128i shift = _mm_cvtsi32_si128(magic.shift);
  const __m128i zero = _mm_setzero_si128();
  // Sixteen pixels per step: the bytes are widened into two halves of eight 16-bit lanes and added
  // to their sums.
  for (; k + 16 <= len; k += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
    __m128i lo = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + k)),
                               _mm_unpacklo_epi8(bytes, zero));
    __m128i hi = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + k + 8)),
                               _mm_unpackhi_epi8(bytes, zero));
    lo = _mm_srl_epi16(_mm_mulhi_epu16(lo, mv), shift);
    hi = _mm_srl_epi16(_mm_mulhi_epu16(hi, mv), shift);
    // Quotients are at most 255, so the saturating pack keeps them unchanged.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), _mm_packus_epi16(lo, hi));
  }
#endif
  // The tail of each chunk, and the whole chunk when SSE2 is absent.
  for (; k < len; ++k) {
    const uint32_t sum = uint32_t{acc[k]} + s[k];
    // Two shifts equal one shift by 16 + shift.
    d[k] = static_cast<uint8_t>(((sum * m) >> 16) >> magic.shift);
  }
}

// floor(sum / n) per pixel, exactly. Sums are kept per chunk in 16 bits while 255 n fits, and
// the last image's bytes are added in the pass that divides. The division is a multiply-high
// where a checked multiplier exists; otherwise (sum + 0.5) / n in float (16-bit sums) or
// double (32-bit sums): that quotient lies at least 0.5 / n from the next integer, far more
// than the rounding error on values below 256.
template <typename Sum, typename Real>
void MeanOfPlanes(uint8_t* dst, const std::vector<const uint8_t*>& blocks, size_t offset,
                  size_t n, std::optional<MeanMagic> magic) {
  constexpr size_t kChunk = 4096;
  // Sums for one chunk only, 8 or 16 KiB on the stack, while each image's slice of the plane is
  // read once per chunk.
  Sum acc[kChunk];
  const Real inv = Real(1) / static_cast<Real>(blocks.size());
  // The last image is left out of the summing loop; its bytes are added in the dividing pass.
  const size_t last = blocks.size() - 1;
  for (size_t start = 0; start < n; start += kChunk) {
    const size_t len = std::min(kChunk, n - start);
    const uint8_t* first = blocks[0] + offset + start;
    for (size_t k = 0; k < len; ++k) acc[k] = first[k];
    for (size_t j = 1; j < last; ++j) {
      const uint8_t* __restrict s = blocks[j] + offset + start;
      // 16-bit sums are chosen only for up to 257 images, so 255 x 257 = 65535 cannot wrap.
      for (size_t k = 0; k < len; ++k) acc[k] = static_cast<Sum>(acc[k] + s[k]);
    }
    const uint8_t* __restrict s = blocks[last] + offset + start;
    uint8_t* __restrict d = dst + start;
    // The multiplier path exists only for 16-bit sums; Average passes none for 32-bit ones.
    if constexpr (std::is_same_v<Sum, uint16_t>) {
      if (magic) {
        DivideSums(acc, s, d, len, *magic);
        continue;
      }
    }
    for (size_t k = 0; k < len; ++k) {
      const Real sum = static_cast<Real>(acc[k] + s[k]);
      // With 3 images and a sum of 5: 5.5 x (1/3) is about 1.83, truncated to 1 = floor(5/3); a
      // sum of 6 gives about 2.17, so 2.
      d[k] = static_cast<uint8_t>(static_cast<int32_t>((sum + Real(0.5)) * inv));
    }
  }
}

// dst = op(plane of image 0, plane of image 1), then op(dst, plane of image j) for the rest.
template <typename Op>
auto Extreme(Op op) {
  return [op](uint8_t* dst, const std::vector<const uint8_t*>& blocks, size_t offset, size_t n) {
    cv::Mat d = PlaneMat(dst, n);
    // d wraps dst with the result's size and type, so max and min write into dst in place; later
    // passes take d as input and output pixel by pixel.
    op(PlaneMat(blocks[0] + offset, n), PlaneMat(blocks[1] + offset, n), d);
    for (size_t j = 2; j < blocks.size(); ++j) op(d, PlaneMat(blocks[j] + offset, n), d);
  };
}

}  // namespace

std::unique_ptr<CPlanarImage> CFieldGroupStore::Maximum() const {
  ReaderLock lock(m_mutex);
  return PixelwiseLocked(Extreme([](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { cv::max(a, b, d); }));
}

std::unique_ptr<CPlanarImage> CFieldGroupStore::Minimum() const {
  ReaderLock lock(m_mutex);
  return PixelwiseLocked(Extreme([](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { cv::min(a, b, d); }));
}

std::unique_ptr<CPlanarImage> CFieldGroupStore::Average() const {
  ReaderLock lock(m_mutex);
  // Read under the same lock PixelwiseLocked works under, so the count and the blocks agree.
  const auto images = static_cast<uint32_t>(count);
  // A multiplier is sought only for 2..257 images; other counts use the floating-point division.
  const auto magic = images >= 2 && images <= 257 ? FindMeanMagic(images) : std::nullopt;
  return PixelwiseLocked([&](uint8_t* dst, const auto& blocks, size_t offset, size_t n) {
    if (images <= 257) {
      MeanOfPlanes<uint16_t, float>(dst, blocks, offset, n, magic);
    } else {
      MeanOfPlanes<uint32_t, double>(dst, blocks, offset, n, std::nullopt);
    }
  });
}

std::unique_ptr<CPlanarImage> CFieldGroupStore::CombineLastThree() const {
  ReaderLock lock(m_mutex);
  // Only the last three images' width and height are compared; their channels are not, and only
  // plane 0 of each is taken.
  if (count < 3) return nullptr;
  const FIELDIMAGEHEADER& last = *Header(count - 1);
  for (int j = count - 3; j < count - 1; ++j) {
    if (Header(j)->width != last.width || Header(j)->height != last.height) return nullptr;
  }
  auto result = std::make_unique<CPlanarImage>(last.width, last.height, 3, nullptr,
                                               last.pixelSizeX, last.pixelSizeY,
                                               last.magnification);
  const size_t plane = result->GetPlaneSize();
  for (int c = 0; c < 3; ++c) {
    // The block start is plane 0 of that image: c = 0 takes the third-last image, c = 2 the last.
    std::memcpy(result->GetPlane(c), PixelArea() + OffsetOf(count - 3 + c), plane);
  }
  return result;
}

const FIELDIMAGEHEADER* CFieldGroupStore::View::GetHeader(int i) const {
  if (i < 0 || i >= m_store.count) return nullptr;
  return m_store.Header(i);
}

const uint8_t* CFieldGroupStore::View::GetPlane(int i, int p) const {
  const FIELDIMAGEHEADER* h = GetHeader(i);
  if (!h || p < 0 || p >= h->channels) return nullptr;
  // Colour plane p lies p x width x height bytes after its block's start.
  return m_store.PixelArea() + m_store.OffsetOf(i) +
         static_cast<int64_t>(h->width) * h->height * p;
}

std::span<const uint8_t> CFieldGroupStore::View::GetHeaderTable() const {
  if (!m_store.block) return {};
  // Only the occupied slots, count x 48 bytes, not the whole table of the capacity.
  return {m_store.block, static_cast<size_t>(m_store.count) * kHeaderBytes};
}

std::span<const uint8_t> CFieldGroupStore::View::GetPixelArea() const {
  if (!m_store.block) return {};
  // Up to the end of the last image's block; the free area after it is left out.
  return {m_store.PixelArea(), static_cast<size_t>(m_store.OffsetOf(m_store.count))};
}

std::span<const uint8_t> CFieldGroupStore::View::GetBlock() const {
  if (!m_store.block) return {};
  // Includes the unused header slots and the free area.
  return {m_store.block, static_cast<size_t>(m_store.blockBytes)};
}

}  // namespace tesk
