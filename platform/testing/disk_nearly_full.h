#pragma once
// A disk that takes no more than a few bytes a file while it lives (a full disk, as root
// meets it too); the signal such a write raises is ignored, as a full disk raises none.
// The limit is the whole process's: only for a test whose other threads write no files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

namespace tesk::testing {

class DiskNearlyFull {
 public:
  explicit DiskNearlyFull(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_before);
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_before;
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~DiskNearlyFull() {
    ::setrlimit(RLIMIT_FSIZE, &m_before);
    std::signal(SIGXFSZ, m_handler);
  }
  DiskNearlyFull(const DiskNearlyFull&) = delete;
  DiskNearlyFull& operator=(const DiskNearlyFull&) = delete;

 private:
  rlimit m_before{};
  void (*m_handler)(int) = nullptr;
};

}  // namespace tesk::testing
