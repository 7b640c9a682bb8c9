// Linked into every test program: each test process gets private runtime and data
// folders, so that tests running side by side never meet in a camera lock or a settings
// file, and nothing lands in the user's own folders. Each test of the process starts with
// an empty data and configuration folder of its own, so that a program's tests pass whole
// in one process as they do one by one. Processes a test starts inherit the folders, so
// tests across processes still meet where they mean to. Every test must leave the
// environment as it found it (platform/testing/env_guard.h), or it fails.
#include "platform/testing/test_process.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/testing/env_guard.h"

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
  // Empty where the folders were inherited.
  const std::filesystem::path& Root() const { return m_root; }

 private:
  pid_t m_owner;
  std::filesystem::path m_root;
};

const PrivateFolders g_folders;

// Data and configuration folders of each test's own, removed after it: what a test writes
// there (the profile, the settings groups, the language chosen, a started program's own
// profile) would otherwise be what the next test of the process starts with. The runtime
// folder stays the process's: the kernel drops its locks with their holders.
class FreshFolders : public ::testing::EmptyTestEventListener {
 public:
  explicit FreshFolders(std::filesystem::path root) : m_root(std::move(root)) {}
  void OnTestStart(const ::testing::TestInfo&) override {
    m_test = m_root / ("test-" + std::to_string(++m_started));
    m_env.emplace();
    m_env->Set("TESK_DATA_DIR", (m_test / "data").string());
    m_env->Set("XDG_CONFIG_HOME", (m_test / "config").string());
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    m_env.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_test, ec);
  }

 private:
  std::filesystem::path m_root;
  std::filesystem::path m_test;
  std::optional<testing::ScopedEnv> m_env;
  int m_started = 0;
};

std::map<std::string, std::string> Environment() {
  std::map<std::string, std::string> variables;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const size_t equals = entry.find('=');
    variables[entry.substr(0, equals)] = equals == std::string::npos ? "" : entry.substr(equals + 1);
  }
  return variables;
}

// A variable a test leaves set (or unset) changes what the tests after it in the same
// process see: such a test fails, naming the variables.
class EnvironmentCheck : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { m_before = Environment(); }
  // End events reach the listeners last appended first: the failure is the test's own and
  // printed with it.
  void OnTestEnd(const ::testing::TestInfo&) override {
    const auto after = Environment();
    std::string changed;
    for (const auto& [name, value] : after) {
      const auto it = m_before.find(name);
      if (it == m_before.end() || it->second != value) changed += " " + name;
    }
    for (const auto& [name, value] : m_before)
      if (!after.count(name)) changed += " " + name;
    if (!changed.empty()) ADD_FAILURE() << "the test left the environment changed:" << changed;
  }

 private:
  std::map<std::string, std::string> m_before;
};

const bool g_listening = [] {
  auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
  // Before the check: its folders are set when the check takes the environment, and put
  // back after it has compared.
  if (!g_folders.Root().empty()) listeners.Append(new FreshFolders(g_folders.Root()));
  listeners.Append(new EnvironmentCheck);
  return true;
}();

}  // namespace

namespace testing {

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& variables) {
  ProcessResult result;
  if (argv.empty()) return result;
  // Everything the child needs is made before the fork: after it, in a process that may
  // have other threads, only exec is safe.
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& v : variables) replaced = replaced || v.first == name;
    if (!replaced) environment.push_back(entry);
  }
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::dup2(pipeFds[1], 2);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) result.output.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(pipeFds[0]);
  if (pid < 0) return result;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exited = WIFEXITED(status);
  result.status = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

}  // namespace testing
}  // namespace tesk
