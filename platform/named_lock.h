#pragma once
// A lock named by a text, exclusive across processes, that the kernel releases when its
// holder dies: an open-file-description lock on one file per name in the runtime folder.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace tesk {

class NamedLock {
 public:
  // Takes the lock, waiting up to timeout; null when it stays taken or cannot be made
  // (the reason in *error).
  static std::unique_ptr<NamedLock> Acquire(std::string_view name,
                                            std::chrono::milliseconds timeout,
                                            std::string* error = nullptr);
  // True when another holder has it. Neither takes nor drops the lock.
  static bool IsHeld(std::string_view name);

  ~NamedLock();  // releases
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

 private:
  explicit NamedLock(int fd) : m_fd(fd) {}
  int m_fd;
};

// The lock file of a name: characters other than letters, digits, '-' and '_' are
// escaped so that no name can point outside the runtime folder.
std::string NamedLockFileName(std::string_view name);

}  // namespace tesk
