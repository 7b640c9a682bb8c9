#pragma once
// The Field Group: a row of images collected from captures, TWAIN arrivals, image windows
// and files, kept in one memory block that is allocated once for a set number of images
// and megabytes. The block starts with one 48-byte header slot per image the store can
// hold; the pixel blocks of the images follow back to back in index order. The store copies
// every image it is given and hands out copies. A ".fov" file is a dump of the occupied
// part of the block (fov_file.h).
//
// Threading: thread-safe. The user-interface thread changes the store (append, remove,
// move, transfer, clear, open); workers read it (multi-focus composition) while time lapse
// or a TWAIN arrival may append. One lock guards the block, the capacity and the count:
// every read takes it shared, every change exclusive, for the whole operation. So
//   - a reader sees the store before or after each change, never during one: an image
//     appears with its header and all its pixels at once, and GetCount never counts an
//     image whose pixels are still being copied;
//   - appending never moves or renumbers the images already held, so an index a worker
//     read stays the same image while others are appended; Remove, SwapWithNext, Clear
//     and TransferImage into the store do renumber or rewrite images, and the commands that
//     call them are disabled while a worker reads (the multi-focus dialog is modal);
//   - pointers into the block exist only inside Read(), which holds the lock shared for
//     the callback; nothing may keep them after it returns, and the callback must not call
//     back into the store's changing operations.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "imaging/planar_image.h"
#include "platform/thread_annotations.h"

namespace tesk {

// One image's slot in the header table, the same bytes in memory and in ".fov" files.
#pragma pack(push, 1)
struct FIELDIMAGEHEADER {
  int32_t width;
  int32_t height;
  int32_t channels;          // 1 grey, 3 colour
  int32_t hasLabelPlane;     // 1 when the label plane is stored after the colour planes
  int32_t hasGraphicsPlane;  // 1 when the graphics plane is stored after that
  int32_t reserved;          // carried over from files, 0 from Append
  double pixelSizeX;
  double pixelSizeY;
  double magnification;
};
#pragma pack(pop)
static_assert(sizeof(FIELDIMAGEHEADER) == 48);
static_assert(offsetof(FIELDIMAGEHEADER, reserved) == 20);
static_assert(offsetof(FIELDIMAGEHEADER, pixelSizeX) == 24);
static_assert(offsetof(FIELDIMAGEHEADER, magnification) == 40);

class CFieldGroupStore;
class FovSource;
struct FovReadResult;
FovReadResult ReadFov(CFieldGroupStore& store, FovSource& source);

class CFieldGroupStore {
 public:
  static constexpr int kHeaderBytes = static_cast<int>(sizeof(FIELDIMAGEHEADER));
  // Append's failure values.
  static constexpr int kFullByCount = -1;
  static constexpr int kFullByMemory = -2;
  static constexpr int kNotAnImage = -3;  // an image without pixels
  // Largest store: the settings allow far less; this keeps every size well inside 64 bits.
  static constexpr int kMaxImageCount = 1 << 16;
  static constexpr int kMaxMegabytes = 1 << 20;

  // Bytes an image with this header takes in the pixel area, computed in 64 bits; -1 when
  // the header does not describe an image the engine can hold (channels 1 or 3, flags 0
  // or 1, a valid shape).
  static int64_t BlockSize(const FIELDIMAGEHEADER& h);

  CFieldGroupStore() = default;
  ~CFieldGroupStore();
  CFieldGroupStore(const CFieldGroupStore&) = delete;
  CFieldGroupStore& operator=(const CFieldGroupStore&) = delete;

  // capacity = imageCount, block = imageCount * 48 + megabytes MiB, count 0. A store can be
  // allocated once; false (and no block) when the memory cannot be had or the sizes are
  // outside 1..kMaxImageCount and 0..kMaxMegabytes.
  bool Allocate(int imageCount, int megabytes);
  bool IsAllocated() const;

  void Clear();
  int GetCount() const;
  int GetCapacity() const;
  int64_t GetBlockBytes() const;
  int64_t GetUsedBytes() const;
  int64_t GetFreeBytes() const;

  // Index of the copy, or kFullByCount, kFullByMemory, kNotAnImage; nothing changes on
  // failure. The label and graphics planes are stored only when they hold a non-zero byte.
  int Append(const CPlanarImage& image);
  // A copy of image i (planes not stored stay zero); null outside 0..count-1.
  std::unique_ptr<CPlanarImage> GetImage(int i) const;
  // count on success, 0 when i is outside 0..count-1 (the outputs then stay as they were).
  int GetImageInfo(int i, int* width, int* height, int* channels) const;
  // Copies colour plane p of image i into out (width * height bytes); false outside.
  bool CopyPlane(int i, int p, uint8_t* out, size_t outBytes) const;

  // The image must have image i's width, height and channels. direction <= 0: calibration,
  // colour planes and the extra planes image i has room for go from the image into the
  // store (the header's plane flags stay); direction > 0: the same from the store into the
  // image.
  bool TransferImage(int i, CPlanarImage& image, int direction);
  // The same check and direction; colour planes only.
  bool TransferColorPlanes(int i, CPlanarImage& image, int direction);

  // Later blocks and header slots move down; false outside 0..count-1.
  bool Remove(int i);
  // Exchanges images i and i+1 inside the block, with the last header slot as scratch and
  // the free area as room for one of the two blocks. False, with nothing moved, when the
  // store is full by count, i is outside 0..count-2, or neither block fits the free area.
  bool SwapWithNext(int i);

  // count >= 2 and every image has image 0's width, height and channels.
  bool AllSameSize() const;
  bool GetCommonSize(int* width, int* height, int* channels) const;
  // False on an empty store; else whether every image has the image's width, height and
  // channels (MatchesAllSize: width and height only).
  bool MatchesAll(const CPlanarImage& image) const;
  bool MatchesAllSize(const CPlanarImage& image) const;
  void SetCalibrationAll(double pixelSizeX, double pixelSizeY, double magnification);

  // Pixel-wise results over the whole group as new images; null unless AllSameSize. The
  // result starts as a copy of image 0 (its calibration and extra planes stay).
  std::unique_ptr<CPlanarImage> Maximum() const;
  std::unique_ptr<CPlanarImage> Minimum() const;
  // The mean of every pixel, truncated.
  std::unique_ptr<CPlanarImage> Average() const;
  // Red, green and blue from plane 0 of the third-last, second-last and last image, with
  // the last image's size and calibration; null with fewer than 3 images or when one of
  // the last three differs in width or height from the last.
  std::unique_ptr<CPlanarImage> CombineLastThree() const;

  // The images as the tiles of a grid of columns x rows in row order, joined into one mosaic
  // (panorama.cpp). Null when a precondition fails, the mosaic or a row strip would be
  // narrower or lower than 64 pixels, or larger than an image can be.
  std::unique_ptr<CPlanarImage> Panorama(int stepPercent, int maxDeviation, int minOverlap,
                                         int columns, int rows, int blend) const;

  // What a reader may look at while it holds the lock (see Read). A View is made only
  // inside Read, under the reader lock, which the analysis cannot follow into f: its
  // accessors are left out of it.
  class View {
   public:
    int GetCount() const TESK_NO_THREAD_SAFETY_ANALYSIS { return m_store.count; }
    int GetCapacity() const TESK_NO_THREAD_SAFETY_ANALYSIS { return m_store.capacity; }
    // Null outside 0..count-1.
    const FIELDIMAGEHEADER* GetHeader(int i) const TESK_NO_THREAD_SAFETY_ANALYSIS;
    // Colour plane p of image i inside the block; null outside.
    const uint8_t* GetPlane(int i, int p) const TESK_NO_THREAD_SAFETY_ANALYSIS;
    // What a ".fov" file holds after its count: the occupied header slots and the pixel
    // bytes in use.
    std::span<const uint8_t> GetHeaderTable() const TESK_NO_THREAD_SAFETY_ANALYSIS;
    std::span<const uint8_t> GetPixelArea() const TESK_NO_THREAD_SAFETY_ANALYSIS;
    // The whole block, for tests of its layout.
    std::span<const uint8_t> GetBlock() const TESK_NO_THREAD_SAFETY_ANALYSIS;

   private:
    friend class CFieldGroupStore;
    explicit View(const CFieldGroupStore& store) : m_store(store) {}
    const CFieldGroupStore& m_store;
  };
  // Runs f(const View&) with the lock held shared and returns its result.
  template <typename F>
  auto Read(F&& f) const TESK_EXCLUDES(m_mutex) {
    ReaderLock lock(m_mutex);
    return f(View(*this));
  }

 private:
  friend tesk::FovReadResult tesk::ReadFov(CFieldGroupStore& store, tesk::FovSource& source);

  // Helpers that expect the lock held.
  FIELDIMAGEHEADER* Header(int i) const TESK_REQUIRES_SHARED(m_mutex);
  uint8_t* PixelArea() const TESK_REQUIRES_SHARED(m_mutex);
  // Of image i's block in the pixel area; i may be count.
  int64_t OffsetOf(int i) const TESK_REQUIRES_SHARED(m_mutex);
  int64_t UsedLocked() const TESK_REQUIRES_SHARED(m_mutex);
  bool SameShapeLocked(int width, int height, int channels, bool checkChannels) const
      TESK_REQUIRES_SHARED(m_mutex);
  template <typename Combine>
  std::unique_ptr<CPlanarImage> PixelwiseLocked(Combine combine) const
      TESK_REQUIRES_SHARED(m_mutex);
  std::unique_ptr<CPlanarImage> CopyOutLocked(int i) const TESK_REQUIRES_SHARED(m_mutex);

  // Readers share it, appends and removals hold it alone.
  mutable SharedMutex m_mutex;
  // One mapping for the life of the store, made by Allocate.
  uint8_t* block TESK_GUARDED_BY(m_mutex) TESK_PT_GUARDED_BY(m_mutex) = nullptr;
  int64_t blockBytes TESK_GUARDED_BY(m_mutex) = 0;
  int32_t capacity TESK_GUARDED_BY(m_mutex) = 0;
  int32_t count TESK_GUARDED_BY(m_mutex) = 0;
};

}  // namespace tesk
