#include "platform/atomic_file.h"
#include "platform/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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

}  // namespace
}  // namespace tesk
