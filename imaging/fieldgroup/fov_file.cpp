/*
 * Reads and writes the ".fov" form of a CFieldGroupStore. ReadFov takes the count, header table
 * and pixel bytes from a FovSource, either a span in memory or the regular-file source below. It
 * holds the store's writer lock throughout, plans what fits against a store that cannot change,
 * and only then copies pixels into the free area and headers into the table before raising count.
 * FovBytes and WriteFovFile go the other way inside store.Read; WriteFovFile goes through an
 * AtomicFile that is committed only after every write succeeds.
 */
#include "imaging/fieldgroup/fov_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/archive.h"
#include "platform/atomic_file.h"

namespace tesk {

bool FovMemorySource::Read(void* dst, size_t n) {
  // Asking for more than remains fails without moving the position. Zero bytes skip memcpy, which
  // needs valid pointers even for a count of 0, and an empty span's data() may be null.
  if (n > Remaining()) return false;
  if (n) std::memcpy(dst, m_bytes.data() + m_pos, n);
  m_pos += n;
  return true;
}

bool FovMemorySource::Skip(uint64_t n) {
  if (n > Remaining()) return false;
  m_pos += static_cast<size_t>(n);
  return true;
}

namespace {

class FovFileSource : public FovSource {
 public:
  explicit FovFileSource(const std::filesystem::path& path) {
    // Non-blocking for the open alone, so that a named pipe cannot hang the program.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
      m_error = std::strerror(errno);
      return;
    }
    struct stat st {};
    // Only regular files pass, because the fstat size becomes the end that Remaining counts to.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      m_error = "not a regular file";
      ::close(m_fd);
      m_fd = -1;
      return;
    }
    // The size is fixed at open: a file that grows is read only up to this size, and one that
    // shrinks makes Read fail. Blocking mode is then restored for the reads.
    m_size = static_cast<uint64_t>(st.st_size);
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
  }
  ~FovFileSource() override {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool ok() const { return m_fd >= 0; }
  const std::string& error() const { return m_error; }
  uint64_t Remaining() const override { return m_size - m_pos; }
  bool Read(void* dst, size_t n) override {
    if (n > Remaining()) return false;
    auto* p = static_cast<uint8_t*>(dst);
    while (n > 0) {
      const ssize_t r = ::read(m_fd, p, n);
      // An interrupted read is retried; 0 bytes before n are read means the file is now shorter
      // than at open.
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        m_error = r < 0 ? std::strerror(errno) : "the file became shorter while it was read";
        return false;
      }
      p += r;
      n -= static_cast<size_t>(r);
      m_pos += static_cast<uint64_t>(r);
    }
    return true;
  }
  bool Skip(uint64_t n) override {
    if (n > Remaining()) return false;
    // Seeks to an absolute offset computed from m_pos, so the file position and m_pos stay in
    // step.
    if (::lseek(m_fd, static_cast<off_t>(m_pos + n), SEEK_SET) < 0) return false;
    m_pos += n;
    return true;
  }

 private:
  int m_fd = -1;
  uint64_t m_size = 0;
  uint64_t m_pos = 0;
  std::string m_error;
};

// Keeps firstIndex and imagesInFile as filled so far and reports that no image was appended.
FovReadResult Fail(FovReadResult r, FovReadStatus status, std::string why) {
  r.status = status;
  r.imagesRead = 0;
  r.error = std::move(why);
  return r;
}

}  // namespace

FovReadResult ReadFov(CFieldGroupStore& store, FovSource& source) {
  FovReadResult result;
  // The lock spans planning and copying, so the count, capacity and used bytes the plan relies on
  // still hold when pixels and headers are written.
  WriterLock lock(store.m_mutex);
  result.firstIndex = store.count;
  int32_t n = 0;
  if (!store.block) return Fail(result, FovReadStatus::kUnreadable, "the Field Group has no memory");
  // A source shorter than 4 bytes is damaged; a count of 0 or less is kEmpty with no error.
  if (!source.Read(&n, sizeof n)) return Fail(result, FovReadStatus::kDamaged, "the file is empty");
  result.imagesInFile = n;
  if (n < 1) {
    result.status = FovReadStatus::kEmpty;
    return result;
  }
  constexpr uint64_t kHeader = CFieldGroupStore::kHeaderBytes;
  // n is at least 1 here and the product is 64-bit, so the whole table must be present, even for
  // headers that will be skipped.
  if (uint64_t(n) * kHeader > source.Remaining()) {
    return Fail(result, FovReadStatus::kDamaged, "the file ends inside its header table");
  }
  // Only the headers of images that can get a slot are read.
  const int slots = std::min(n, store.capacity - store.count);
  std::vector<FIELDIMAGEHEADER> headers(static_cast<size_t>(slots));
  if (!source.Read(headers.data(), headers.size() * kHeader) ||
      !source.Skip(uint64_t(n - slots) * kHeader)) {
    return Fail(result, FovReadStatus::kUnreadable, "the header table cannot be read");
  }

  // Plan everything before the store changes: which images fit, and that the file holds
  // their bytes.
  const int64_t freeBytes = store.blockBytes - store.UsedLocked();
  int64_t total = 0;
  int take = 0;
  bool fits = true;
  result.status = FovReadStatus::kRead;
  // Every header read is checked, even past the first that does not fit, and any BlockSize below 0
  // fails the whole file. Once one image does not fit, later ones are not taken even if smaller,
  // because the blocks are read as one run.
  for (size_t j = 0; j < headers.size(); ++j) {
    const int64_t size = CFieldGroupStore::BlockSize(headers[j]);
    if (size < 0) {
      return Fail(result, FovReadStatus::kDamaged,
                  "image " + std::to_string(j + 1) + " has an impossible size or layout");
    }
    if (fits && size > freeBytes - total) {
      fits = false;
      result.status = FovReadStatus::kStoreFull;
      result.fullCode = CFieldGroupStore::kFullByMemory;
    }
    if (fits) {
      total += size;
      ++take;
    }
  }
  // The count decides the status only when memory did not stop the plan first.
  if (take == slots && slots < n) {
    result.status = FovReadStatus::kStoreFull;
    result.fullCode = CFieldGroupStore::kFullByCount;
  }
  // Only the taken images' pixels must be present; bytes after them are never read.
  if (uint64_t(total) > source.Remaining()) {
    return Fail(result, FovReadStatus::kDamaged, "the file ends before the pixels it announces");
  }

  // Pixels go straight after the used bytes. count is raised last, so a failed read leaves count
  // and the header table unchanged.
  uint8_t* dst = store.block + store.UsedLocked();
  if (total > 0 && !source.Read(dst, static_cast<size_t>(total))) {
    return Fail(result, FovReadStatus::kUnreadable, "the pixels cannot be read");
  }
  // Headers go in as the file has them, the reserved word included.
  if (take > 0) {
    std::memcpy(store.Header(store.count), headers.data(), static_cast<size_t>(take) * kHeader);
  }
  store.count += take;
  result.imagesRead = take;
  return result;
}

FovReadResult ReadFovFile(CFieldGroupStore& store, const std::filesystem::path& path) {
  FovFileSource source(path);
  if (!source.ok()) {
    FovReadResult r;
    r.firstIndex = store.GetCount();
    return Fail(r, FovReadStatus::kUnreadable, source.error());
  }
  FovReadResult r = ReadFov(store, source);
  // Detail from the file source, such as errno text or a shortened file, is appended only for
  // kUnreadable.
  if (r.status == FovReadStatus::kUnreadable && !source.error().empty()) {
    r.error += ": " + source.error();
  }
  return r;
}

std::vector<uint8_t> FovBytes(const CFieldGroupStore& store) {
  return store.Read([](const CFieldGroupStore::View& v) {
    ArchiveWriter w;
    // An empty store gives no bytes at all, not a count of 0.
    if (v.GetCount() == 0) return w.Take();
    w.WriteInt32(v.GetCount());
    const auto headers = v.GetHeaderTable();
    const auto pixels = v.GetPixelArea();
    w.WriteBytes(headers.data(), headers.size());
    w.WriteBytes(pixels.data(), pixels.size());
    return w.Take();
  });
}

bool WriteFovFile(const CFieldGroupStore& store, const std::filesystem::path& path,
                  std::string* error) {
  std::string why;
  const bool ok = store.Read([&](const CFieldGroupStore::View& v) {
    if (v.GetCount() == 0) {
      why = "the Field Group is empty";
      return false;
    }
    // The count and header table through the archive; the pixel area, which may be a
    // gigabyte, straight from the block.
    ArchiveWriter head;
    head.WriteInt32(v.GetCount());
    const auto headers = v.GetHeaderTable();
    head.WriteBytes(headers.data(), headers.size());
    const auto pixels = v.GetPixelArea();
    AtomicFile file(path);
    // The calls short-circuit, so Commit runs only after both writes succeed; any failure takes
    // its reason from the file.
    if (file.Open() && file.Write(head.bytes().data(), head.bytes().size()) &&
        file.Write(pixels.data(), pixels.size()) && file.Commit()) {
      return true;
    }
    why = file.error();
    return false;
  });
  // error may be null; the result is returned either way.
  if (!ok && error) *error = why;
  return ok;
}

}  // namespace tesk
