#include "platform/folders.h"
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

class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : m_name(name) {
    if (const char* v = std::getenv(name)) m_old = v;
  }
  ~EnvGuard() {
    if (m_old) ::setenv(m_name, m_old->c_str(), 1);
    else ::unsetenv(m_name);
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

class FoldersTest : public ::testing::Test {
 protected:
  testing::TempDir m_tmp;
  const fs::path m_dir = m_tmp.path();
  EnvGuard m_data{"TESK_DATA_DIR"}, m_xdg{"XDG_DATA_HOME"}, m_home{"HOME"},
      m_run{"TESK_RUNTIME_DIR"}, m_xrun{"XDG_RUNTIME_DIR"};
};

TEST_F(FoldersTest, DataFolderChoiceAndSubfolders) {
  struct Case {
    const char* data;
    const char* xdg;
    fs::path expected;
  };
  const Case cases[] = {
      {"over", "xdg", m_dir / "over"},
      {nullptr, "xdg", m_dir / "xdg" / "Microscopy"},
      {nullptr, nullptr, m_dir / "home" / ".local" / "share" / "Microscopy"},
  };
  ::setenv("HOME", (m_dir / "home").c_str(), 1);
  for (const auto& c : cases) {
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
  EXPECT_EQ(folder, m_dir / "tesk");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ProgramFolder, IsTheFolderOfTheTestExecutable) {
  const auto folder = ProgramFolder();
  EXPECT_TRUE(fs::exists(folder / "tesk_platform_tests"));
  // Code of the program itself lies in the same module.
  EXPECT_EQ(ModuleFolderOf(reinterpret_cast<const void*>(&ProgramFolder)), folder);
}

}  // namespace
}  // namespace tesk
