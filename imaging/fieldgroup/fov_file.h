#pragma once
// The Field Group file ".fov": little-endian, no magic and no version. An int32 count, then
// count 48-byte FIELDIMAGEHEADER records, then the pixel blocks of the images in order,
// exactly as the store keeps them.
//
// Reading trusts nothing in the file: the count is capped by the store's free slots, every
// header must describe an image the engine holds (channels 1 or 3, plane flags 0 or 1, a
// valid shape), every size is computed in 64 bits and checked against the store's free
// bytes and the bytes left in the file before anything is copied. A file that is damaged
// or ends early adds nothing; a file with more images than fit is read up to the first
// image that does not fit.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "imaging/fieldgroup/field_group_store.h"

namespace tesk {

// Where ".fov" bytes come from.
class FovSource {
 public:
  virtual ~FovSource() = default;
  virtual uint64_t Remaining() const = 0;
  // Exactly n bytes, or false.
  virtual bool Read(void* dst, size_t n) = 0;
  virtual bool Skip(uint64_t n) = 0;
};

class FovMemorySource : public FovSource {
 public:
  explicit FovMemorySource(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
  uint64_t Remaining() const override { return m_bytes.size() - m_pos; }
  bool Read(void* dst, size_t n) override;
  bool Skip(uint64_t n) override;

 private:
  std::span<const uint8_t> m_bytes;
  size_t m_pos = 0;
};

enum class FovReadStatus {
  kRead,        // every image of the file was appended
  kStoreFull,   // the images up to the first that did not fit were appended
  kEmpty,       // the count was below 1: nothing to read
  kDamaged,     // a header or the length of the file is wrong: nothing appended
  kUnreadable,  // the file could not be opened or read: nothing appended
};

struct FovReadResult {
  FovReadStatus status = FovReadStatus::kUnreadable;
  int firstIndex = 0;    // index of the first appended image
  int imagesRead = 0;    // images appended
  int imagesInFile = 0;  // the file's count
  // With kStoreFull: CFieldGroupStore::kFullByCount or kFullByMemory.
  int fullCode = 0;
  std::string error;  // why, for kDamaged and kUnreadable
};

// Appends the images of a ".fov" to the store, after those it holds.
FovReadResult ReadFov(CFieldGroupStore& store, FovSource& source);
FovReadResult ReadFovFile(CFieldGroupStore& store, const std::filesystem::path& path);

// The file's bytes for the store's images; empty for an empty store.
std::vector<uint8_t> FovBytes(const CFieldGroupStore& store);
// Replaces the file atomically; false with the reason in *error when the store is empty or
// the file could not be written (the old file then stays as it was).
bool WriteFovFile(const CFieldGroupStore& store, const std::filesystem::path& path,
                  std::string* error = nullptr);

}  // namespace tesk
