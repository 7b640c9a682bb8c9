#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tesk {

AtomicFile::AtomicFile(std::filesystem::path target) : m_target(std::move(target)) {}

AtomicFile::~AtomicFile() {
  if (!m_committed) Discard();
}

void AtomicFile::Discard() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (!m_tempPath.empty()) {
    ::unlink(m_tempPath.c_str());
    m_tempPath.clear();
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
  std::string templ = m_target.string() + ".XXXXXX";
  m_fd = ::mkostemp(templ.data(), O_CLOEXEC);
  if (m_fd < 0) return Fail("cannot create a temporary file for", errno);
  m_tempPath = templ;
  // Keep the permissions of the file being replaced; new files get the usual 0666 & ~umask.
  struct stat st {};
  mode_t mode;
  if (::stat(m_target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(m_fd, mode);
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
  if (::close(m_fd) != 0) {
    m_fd = -1;
    return Fail("cannot close", errno);
  }
  m_fd = -1;
  if (::rename(m_tempPath.c_str(), m_target.c_str()) != 0) return Fail("cannot replace", errno);
  m_tempPath.clear();
  m_committed = true;
  // Make the rename itself durable; a failure here no longer endangers either file.
  const auto folder = m_target.has_parent_path() ? m_target.parent_path() : std::filesystem::path(".");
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
