/*
 * Tests for how the data, runtime and program folders are chosen, with every environment variable
 * involved pointed into a temporary directory. The data folder comes from TESK_DATA_DIR as given,
 * else from XDG_DATA_HOME, else from HOME's .local/share, and in the last two cases "Microscopy"
 * is appended; each choice gets its Settings, Buffer and DbImgFiles subfolders. The runtime folder
 * comes from TESK_RUNTIME_DIR, else from XDG_RUNTIME_DIR plus "tesk", else from /tmp/tesk-<uid>. A
 * runtime folder owned or writable by others is refused with a reason, and a folder of ours is
 * made private at 0700.
 */
#include "platform/folders.h"
#include "platform/testing/env_guard.h"
#include "platform/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace tesk {
namespace {

class FoldersTest : public ::testing::Test {
 protected:
  testing::TempDir m_tmp;
  // Declared after m_tmp, so the temporary directory already exists when its path is taken;
  // reordering these members would read m_tmp before it is built.
  const fs::path m_dir = m_tmp.path();
  // The five variables the tests change are handed to m_env in the constructor body, after every
  // member is built and before any test runs.
  FoldersTest() {
    for (const char* name : {"TESK_DATA_DIR", "XDG_DATA_HOME", "HOME", "TESK_RUNTIME_DIR", "XDG_RUNTIME_DIR"})
      m_env.Keep(name);
  }
  testing::ScopedEnv m_env;
};

TEST_F(FoldersTest, DataFolderChoiceAndSubfolders) {
  struct Case {
    const char* data;
    const char* xdg;
    fs::path expected;
  };
  // The three cases walk down the precedence: the override wins over XDG, XDG wins over HOME, and
  // with neither set, HOME is used.
  const Case cases[] = {
      {"over", "xdg", m_dir / "over"},
      {nullptr, "xdg", m_dir / "xdg" / "Microscopy"},
      {nullptr, nullptr, m_dir / "home" / ".local" / "share" / "Microscopy"},
  };
  ::setenv("HOME", (m_dir / "home").c_str(), 1);
  for (const auto& c : cases) {
    // A variable is unset when its case has none, so a value from the previous case cannot carry
    // over.
    if (c.data) ::setenv("TESK_DATA_DIR", (m_dir / c.data).c_str(), 1);
    else ::unsetenv("TESK_DATA_DIR");
    if (c.xdg) ::setenv("XDG_DATA_HOME", (m_dir / c.xdg).c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    std::string error;
    const auto folder = DataFolder(&error);
    EXPECT_EQ(folder, c.expected);
    EXPECT_TRUE(error.empty()) << error;
    for (const char* sub : {"Settings", "Buffer", "DbImgFiles"}) {
      EXPECT_TRUE(fs::is_directory(folder / sub)) << folder / sub;
    }
  }
}

TEST_F(FoldersTest, UncreatableDataFolderIsReported) {
  // A plain file stands where a parent folder must be, so the data folder cannot be created and an
  // error must be reported.
  std::ofstream(m_dir / "file") << "x";
  ::setenv("TESK_DATA_DIR", (m_dir / "file" / "Microscopy").c_str(), 1);
  std::string error;
  DataFolder(&error);
  EXPECT_FALSE(error.empty());
}

TEST_F(FoldersTest, RuntimeFolderIsPrivate) {
  ::unsetenv("TESK_RUNTIME_DIR");
  ::setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
  const auto folder = RuntimeFolder();
  // Under XDG_RUNTIME_DIR a "tesk" subfolder is used and is created with mode 0700.
  EXPECT_EQ(folder, m_dir / "tesk");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A runtime folder another user could write to or own is refused with a reason, never
// used; a folder of ours with loose read bits is made private.
TEST_F(FoldersTest, RuntimeFolderThatIsNotOursAloneIsRefused) {
  struct Case {
    const char* what;
    void (*prepare)(const fs::path& dir);
    const char* reason;  // empty when the folder is accepted
  };
  const Case cases[] = {
      {"another user's", [](const fs::path& d) { ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0); },
       "belongs to another user"},
      {"group-writable", [](const fs::path& d) { ::chmod(d.c_str(), 0770); }, "others can write"},
      {"world-writable", [](const fs::path& d) { ::chmod(d.c_str(), 0703); }, "others can write"},
      {"a symbolic link",
       [](const fs::path& d) {
         fs::rename(d, d.string() + ".real");
         fs::create_directory_symlink(d.string() + ".real", d);
       },
       "not a folder of its own"},
      {"readable by others", [](const fs::path& d) { ::chmod(d.c_str(), 0755); }, ""},
  };
  // Giving the folder to another uid with chown needs root, so without root the whole table is
  // skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
  for (const auto& c : cases) {
    const fs::path dir = m_dir / "run";
    // Removes what the previous case left, including the ".real" folder from the symbolic-link
    // case.
    fs::remove_all(dir);
    fs::remove_all(dir.string() + ".real");
    ASSERT_TRUE(fs::create_directory(dir));
    ::chmod(dir.c_str(), 0700);
    c.prepare(dir);
    ::setenv("TESK_RUNTIME_DIR", dir.c_str(), 1);
    std::string error;
    const auto folder = RuntimeFolder(&error);
    // An empty reason marks the one accepted case; there the 0755 folder must come back tightened
    // to 0700.
    if (*c.reason) {
      EXPECT_TRUE(folder.empty()) << c.what;
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
      // The error must name the refused folder's path as well as the reason.
      EXPECT_NE(error.find(dir.string()), std::string::npos) << c.what << ": " << error;
    } else {
      EXPECT_EQ(folder, dir) << c.what << ": " << error;
      struct stat st {};
      ASSERT_EQ(::stat(dir.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
    }
  }
}

TEST_F(FoldersTest, FallbackRuntimeFolderIsCheckedToo) {
  ::unsetenv("TESK_RUNTIME_DIR");
  ::unsetenv("XDG_RUNTIME_DIR");
  std::string error;
  const auto folder = RuntimeFolder(&error);
  ASSERT_FALSE(folder.empty()) << error;
  EXPECT_EQ(folder, fs::path("/tmp/tesk-" + std::to_string(::getuid())));
  struct stat st {};
  // lstat is used rather than stat, so a symbolic link at the fallback path would fail the
  // directory check instead of passing as its target.
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ProgramFolder, IsTheFolderOfTheTestExecutable) {
  const auto folder = ProgramFolder();
  // The test binary's own name must be found in the folder that ProgramFolder returns.
  EXPECT_TRUE(fs::exists(folder / "tesk_platform_tests"));
  // Code of the program itself lies in the same module.
  EXPECT_EQ(ModuleFolderOf(reinterpret_cast<const void*>(&ProgramFolder)), folder);
}

}  // namespace
}  // namespace tesk
