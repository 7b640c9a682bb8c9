#include "platform/atomic_file.h"
#include "platform/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <csignal>
#include <random>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace tesk {
namespace {

class AtomicFileTest : public ::testing::Test {
 protected:

  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void WriteText(const fs::path& p, const std::string& s) {
    std::ofstream(p, std::ios::binary) << s;
  }
  size_t FilesInDir() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()));
  }

  testing::TempDir m_tmp;
  const fs::path m_dir = m_tmp.path();
};

TEST_F(AtomicFileTest, ReplacesContentAndKeepsPermissions) {
  const auto target = m_dir / "System";
  WriteText(target, "old content that is longer");
  ::chmod(target.c_str(), 0640);
  const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
  std::string error;
  ASSERT_TRUE(AtomicWriteFile(target, bytes, &error)) << error;
  EXPECT_EQ(Read(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(FilesInDir(), 1u);
}

// A write that fails part-way (the file-size limit stops it, as a full disk would) keeps
// the old file whole and leaves no temporary file behind.
TEST_F(AtomicFileTest, FailedWriteKeepsOldFile) {
  const auto target = m_dir / "Preset";
  WriteText(target, "previous");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const std::vector<uint8_t> big(1 << 20, 0xAB);
    std::string error;
    const bool ok = AtomicWriteFile(target, big, &error);
    ::_exit(ok ? 1 : (error.empty() ? 2 : 0));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure must be reported with a reason";
  EXPECT_EQ(Read(target), "previous");
  EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(AtomicFileTest, UnwritableLocationsAreReported) {
  WriteText(m_dir / "plainfile", "x");
  const fs::path targets[] = {m_dir / "missing" / "file", m_dir / "plainfile" / "file"};
  for (const auto& t : targets) {
    std::string error;
    const std::vector<uint8_t> bytes = {1};
    EXPECT_FALSE(AtomicWriteFile(t, bytes, &error)) << t;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(Read(m_dir / "plainfile"), "x");
}

TEST_F(AtomicFileTest, AbandonedWriteLeavesNothing) {
  const auto target = m_dir / "Grid";
  WriteText(target, "kept");
  {
    AtomicFile f(target);
    ASSERT_TRUE(f.Open());
    ASSERT_TRUE(f.Write("partial", 7));
  }  // no Commit
  EXPECT_EQ(Read(target), "kept");
  EXPECT_EQ(FilesInDir(), 1u);
}

// A payload whose every byte is a function of its length and seed, so a torn file shows.
std::string Payload(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
  s.replace(0, 8, std::to_string(10000000 + seed));
  return s;
}

bool IsWholePayload(const std::string& s, size_t n) {
  if (s.size() != n) return false;
  const unsigned seed = static_cast<unsigned>(std::stoul(s.substr(0, 8))) - 10000000;
  return s == Payload(n, seed);
}

// Saves killed at random points never tear the target, and the next save leaves no
// temporary file of theirs behind.
TEST_F(AtomicFileTest, KilledSavesLeaveTheTargetWholeAndNoTemporaryAfterTheNextSave) {
  const auto target = m_dir / "Capture.tkf";
  constexpr size_t kSize = 256 * 1024;
  WriteText(target, Payload(kSize, 0));
  std::mt19937 rng(12345);
  for (int round = 0; round < 100; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      for (unsigned seed = 1;; ++seed) {
        const std::string p = Payload(kSize, seed);
        AtomicWriteFile(target, std::span(reinterpret_cast<const uint8_t*>(p.data()), p.size()));
        if (seed == 1) (void)!::write(fds[1], "s", 1);
      }
    }
    ::close(fds[1]);
    char c = 0;
    ASSERT_EQ(::read(fds[0], &c, 1), 1);  // one save done; the next ones are under way
    ::close(fds[0]);
    // Where the kill lands is random by design; nothing below depends on it.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(IsWholePayload(Read(target), kSize)) << "round " << round;
  }
  const std::string last = Payload(kSize, 424242);
  ASSERT_TRUE(AtomicWriteFile(target, std::span(reinterpret_cast<const uint8_t*>(last.data()),
                                                last.size())));
  EXPECT_EQ(Read(target), last);
  EXPECT_EQ(FilesInDir(), 1u);
}

// Which leftovers a save removes: only temporaries of ours whose writer is gone.
TEST_F(AtomicFileTest, StaleTemporariesOfOursAreRemovedOthersKept) {
  struct Case {
    const char* name;
    bool locked;    // a live writer holds it
    bool old;       // older than the safe age
    bool removed;
  };
  const Case cases[] = {
      {"Lang.tesk-tmp-abc123", false, false, true},    // its writer died
      {"Lang.tesk-tmp-def456", true, false, false},    // its writer is still saving
      {"Other.tesk-tmpu-ghi789", false, false, false}, // may not be locked yet
      {"Other.tesk-tmpu-jkl012", false, true, true},
      {"Other.tesk-tmpu-mno345", true, true, false},
      {"notes.tesk-tmp-toolong1", false, true, false}, // not our pattern
      {"System.Ab12Cd", false, true, false},           // somebody else's
  };
  std::vector<int> holders;
  for (const auto& c : cases) {
    WriteText(m_dir / c.name, "left over");
    if (c.old) {
      const struct timespec times[2] = {{std::time(nullptr) - 7200, 0},
                                        {std::time(nullptr) - 7200, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (m_dir / c.name).c_str(), times, 0), 0);
    }
    if (c.locked) {
      const int fd = ::open((m_dir / c.name).c_str(), O_RDWR | O_CLOEXEC);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
      holders.push_back(fd);
    }
  }
  const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
  ASSERT_TRUE(AtomicWriteFile(m_dir / "Lang", bytes));
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(m_dir / c.name), c.removed) << c.name;
  for (int fd : holders) ::close(fd);
}

// The umask is read by the kernel when the file is made; no moment of the save shows
// another thread a changed umask.
TEST_F(AtomicFileTest, NewFilesFollowTheUmaskWithoutChangingIt) {
  const mode_t old = ::umask(027);
  std::atomic<bool> done{false};
  std::atomic<int> changed{0};
  std::thread watcher([&] {
    while (!done) {
      std::ifstream status("/proc/self/status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0 && line.find("0027") == std::string::npos) ++changed;
      }
    }
  });
  const std::vector<uint8_t> bytes = {'x'};
  for (int i = 0; i < 200; ++i) {
    const auto target = m_dir / ("new" + std::to_string(i));
    ASSERT_TRUE(AtomicWriteFile(target, bytes));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 0777, 0640u);
  }
  done = true;
  watcher.join();
  ::umask(old);
  EXPECT_EQ(changed, 0);
}

}  // namespace
}  // namespace tesk
