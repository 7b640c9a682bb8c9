#pragma once
// Atomic replacement of a file: the new content goes to a temporary file in the same
// folder, is flushed to disk and renamed over the target. A failure at any step leaves the
// old file as it was, removes the temporary file and is reported. The temporary file is
// anonymous until the rename where the file system allows it, and locked while its writer
// lives; opening a file removes the temporaries of writers that died in its folder.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace tesk {

class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path target);
  ~AtomicFile();  // discards the temporary file unless Commit succeeded
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool Open();
  bool Write(const void* data, size_t n);
  // Flushes, syncs and renames over the target. False when anything failed since Open.
  bool Commit();
  const std::string& error() const { return m_error; }

 private:
  bool Fail(const std::string& what, int err);
  void Discard();

  std::filesystem::path m_target;
  std::string m_tempPath;
  int m_fd = -1;
  bool m_failed = false;
  bool m_committed = false;
  std::string m_error;
};

bool AtomicWriteFile(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                     std::string* error = nullptr);

}  // namespace tesk
