/*
 * Implements named locks across processes as open-file-description write locks on files in the
 * runtime folder. A name is escaped into a file name, Acquire retries every 10 ms until its
 * deadline, and IsHeld asks without taking the lock. The lock lasts as long as the NamedLock's
 * descriptor.
 */
#include "platform/named_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/folders.h"

namespace tesk {
namespace {

int OpenLockFile(std::string_view name, std::string* error) {
  const auto folder = RuntimeFolder(error);
  if (folder.empty()) return -1;
  const auto path = folder / NamedLockFileName(name);
  // A link planted in place of a lock file is never followed.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && error) *error = "cannot open lock file " + path.string() + ": " + std::strerror(errno);
  return fd;
}

// l_len 0 means up to the end of the file, so the lock covers the whole file however large it
// grows.
struct flock WholeFile(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  fl.l_pid = 0;  // required for open-file-description locks
  return fl;
}

}  // namespace

std::string NamedLockFileName(std::string_view name) {
  std::string out = "lock.";
  // Characters outside [A-Za-z0-9_-] become %XX, so "a.b" gives "lock.a%2Eb", and a '/' can never
  // reach the path.
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::unique_ptr<NamedLock> NamedLock::Acquire(std::string_view name,
                                              std::chrono::milliseconds timeout,
                                              std::string* error) {
  const int fd = OpenLockFile(name, error);
  if (fd < 0) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    struct flock fl = WholeFile(F_WRLCK);
    // F_OFD_SETLK does not block; OFD locks belong to the open description, so two Acquire calls
    // in one process also exclude each other.
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return std::unique_ptr<NamedLock>(new NamedLock(fd));
    // EAGAIN and EACCES mean the lock is held; EINTR just retries.
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
      if (error) *error = std::string("cannot take lock: ") + std::strerror(errno);
      break;
    }
    // The deadline is checked after an attempt, so a zero timeout still tries once.
    if (std::chrono::steady_clock::now() >= deadline) {
      if (error) *error = "lock is held by another process";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fd);
  return nullptr;
}

bool NamedLock::IsHeld(std::string_view name) {
  const int fd = OpenLockFile(name, nullptr);
  if (fd < 0) return false;
  struct flock fl = WholeFile(F_WRLCK);
  // A query through a fresh description reports locks held by other descriptions, this process's
  // included; a failed query counts as not held.
  const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

NamedLock::~NamedLock() {
  // Closing the last descriptor of the description releases the lock.
  ::close(m_fd);
}

}  // namespace tesk
