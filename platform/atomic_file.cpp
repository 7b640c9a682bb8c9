#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace tesk {
namespace {

// Temporary files carry this infix and six random characters; nothing else of ours or of
// other programs uses it, so a later save may remove the ones whose writer died.
constexpr std::string_view kTempInfix = ".tesk-tmp-";
constexpr size_t kTempRandom = 6;
// A temporary named only after its writer holds its lock (the usual case) is stale as soon
// as nobody holds the lock. One created under its name first (file systems without
// anonymous files) could be caught before its lock, so it must also be this old.
constexpr std::string_view kUnlockedInfix = ".tesk-tmpu-";
constexpr time_t kSafeAgeSeconds = 3600;

std::string RandomSuffix() {
  static constexpr char kChars[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[kTempRandom];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const auto seed = static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::time(nullptr)) ^
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(&bytes));
    for (size_t i = 0; i < kTempRandom; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
  }
  std::string s;
  for (unsigned char b : bytes) s += kChars[b % (sizeof kChars - 1)];
  return s;
}

struct flock WholeFile(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_pid = 0;  // open-file-description locks
  return fl;
}

bool LockForWriting(int fd) {
  struct flock fl = WholeFile(F_WRLCK);
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// The kind of temporary a directory entry is: 0 none of ours, 1 locked before it was
// named, 2 named before it was locked.
int TemporaryKind(std::string_view name) {
  for (int kind = 1; kind <= 2; ++kind) {
    const std::string_view infix = kind == 1 ? kTempInfix : kUnlockedInfix;
    const size_t at = name.rfind(infix);
    if (at != std::string_view::npos && at > 0 && name.size() == at + infix.size() + kTempRandom) {
      return kind;
    }
  }
  return 0;
}

// Removes temporaries of ours in the folder whose writer is gone: nobody holds their lock
// (the kernel drops it when a process dies).
void RemoveStaleTemporaries(const std::filesystem::path& folder, const std::string& own) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dfd = ::dirfd(dir);
  const time_t now = std::time(nullptr);
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    const int kind = TemporaryKind(name);
    if (kind == 0 || name == own) continue;
    const int fd = ::openat(dfd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    struct flock fl = WholeFile(F_WRLCK);
    const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                       (kind == 1 || now - st.st_mtime > kSafeAgeSeconds) &&
                       ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK;
    // Still holding our descriptor, check that the name is the file we examined.
    struct stat again {};
    if (stale && ::fstatat(dfd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 &&
        again.st_ino == st.st_ino && again.st_dev == st.st_dev) {
      ::unlinkat(dfd, name.c_str(), 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : m_target(std::move(target)) {}

AtomicFile::~AtomicFile() {
  if (!m_committed) Discard();
}

void AtomicFile::Discard() {
  if (!m_tempPath.empty()) {
    ::unlink(m_tempPath.c_str());
    m_tempPath.clear();
  }
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

bool AtomicFile::Fail(const std::string& what, int err) {
  if (!m_failed) {
    m_error = what + " " + m_target.string() + ": " + std::strerror(err);
  }
  m_failed = true;
  Discard();
  return false;
}

bool AtomicFile::Open() {
  if (m_fd >= 0 || m_committed) return !m_failed;
  const auto folder = FolderOf(m_target);
  // New files are created with 0666 and the kernel applies the umask (or the folder's
  // default ACL), so the process-wide umask is never touched.
  m_fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (m_fd >= 0) {
    // Locked before it has a name: a temporary that nobody holds is stale.
    if (!LockForWriting(m_fd)) return Fail("cannot lock a temporary file for", errno);
  } else {
    // File systems without anonymous files: a named temporary, locked at once.
    for (int tries = 0; m_fd < 0 && tries < 100; ++tries) {
      std::string name =
          m_target.filename().string() + std::string(kUnlockedInfix) + RandomSuffix();
      m_tempPath = (folder / name).string();
      m_fd = ::open(m_tempPath.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (m_fd < 0 && errno != EEXIST) break;
    }
    if (m_fd < 0) {
      m_tempPath.clear();
      return Fail("cannot create a temporary file for", errno);
    }
    LockForWriting(m_fd);
  }
  // Keep the permissions of the file being replaced.
  struct stat st {};
  if (::stat(m_target.c_str(), &st) == 0) ::fchmod(m_fd, st.st_mode & 07777);
  RemoveStaleTemporaries(folder, std::filesystem::path(m_tempPath).filename().string());
  return true;
}

bool AtomicFile::Write(const void* data, size_t n) {
  if (m_failed) return false;
  if (m_fd < 0 && !Open()) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(m_fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot write", errno);
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool AtomicFile::Commit() {
  if (m_failed) return false;
  if (m_fd < 0 && !Open()) return false;
  if (::fsync(m_fd) != 0) return Fail("cannot flush", errno);
  const auto folder = FolderOf(m_target);
  if (m_tempPath.empty()) {
    // Give the anonymous file a temporary name; it stays locked until after the rename.
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    for (int tries = 0; m_tempPath.empty() && tries < 100; ++tries) {
      const std::string name =
          (folder / (m_target.filename().string() + std::string(kTempInfix) + RandomSuffix()))
              .string();
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        m_tempPath = name;
      } else if (errno != EEXIST) {
        return Fail("cannot name the temporary file for", errno);
      }
    }
    if (m_tempPath.empty()) return Fail("cannot name the temporary file for", EEXIST);
  }
  if (::rename(m_tempPath.c_str(), m_target.c_str()) != 0) return Fail("cannot replace", errno);
  m_tempPath.clear();
  m_committed = true;
  ::close(m_fd);  // the data was synced before the rename
  m_fd = -1;
  // Make the rename itself durable; a failure here no longer endangers either file.
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool AtomicWriteFile(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                     std::string* error) {
  AtomicFile f(target);
  const bool ok = f.Open() && f.Write(bytes.data(), bytes.size()) && f.Commit();
  if (!ok && error) *error = f.error();
  return ok;
}

}  // namespace tesk
