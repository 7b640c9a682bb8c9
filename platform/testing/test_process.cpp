// Linked into every test program: each test process gets private runtime and data
// folders, so that tests running side by side never meet in a camera lock or a settings
// file, and nothing lands in the user's own folders. Processes a test starts inherit the
// folders, so tests across processes still meet where they mean to.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tesk {
namespace {

class PrivateFolders {
 public:
  PrivateFolders() : m_owner(::getpid()) {
    if (std::getenv("TESK_RUNTIME_DIR") && std::getenv("TESK_DATA_DIR")) return;  // inherited
    std::string templ = (std::filesystem::temp_directory_path() / "tesk-proc-XXXXXX").string();
    if (!::mkdtemp(templ.data())) return;
    m_root = templ;
    ::setenv("TESK_RUNTIME_DIR", (m_root / "run").c_str(), 0);
    ::setenv("TESK_DATA_DIR", (m_root / "data").c_str(), 0);
  }
  ~PrivateFolders() {
    if (m_root.empty() || ::getpid() != m_owner) return;  // a forked child leaves them be
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }

 private:
  pid_t m_owner;
  std::filesystem::path m_root;
};

const PrivateFolders g_folders;

}  // namespace
}  // namespace tesk
