// Exclusive use across processes: a helper process holds a camera through the shared
// library while this process lists and tries to open it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "drivers/tests/darv_test_support.h"

namespace tesk::darv::testing {
namespace {

constexpr const char* kCameras = "tarn:2a1tq,welk:2b3tq,quor:2c2tq";

// The helper with the camera list and the runtime folder of this test.
class Holder {
 public:
  Holder(const char* family, const std::string& runtimeDir) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(toChild[0], 0);
      ::dup2(fromChild[1], 1);
      ::close(toChild[1]);
      ::close(fromChild[0]);
      ::setenv("TESK_CAMERAS", kCameras, 1);
      ::setenv("TESK_RUNTIME_DIR", runtimeDir.c_str(), 1);
      ::execl(DARV_HOLD_CAMERA, DARV_HOLD_CAMERA, family, "1", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_stdin = toChild[1];
    m_stdout = ::fdopen(fromChild[0], "r");
  }
  ~Holder() {
    if (m_stdin >= 0) ::close(m_stdin);
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_stdout) std::fclose(m_stdout);
  }
  // The helper's result of Initialize, as it printed it.
  std::string Result() {
    char line[32] = {};
    if (!m_stdout || !std::fgets(line, sizeof line, m_stdout)) return "no answer";
    return std::string(line, 8);
  }
  void Kill() {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  // Closes the helper's stdin: it closes the camera and ends; its exit status.
  int Release() {
    ::close(m_stdin);
    m_stdin = -1;
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t m_pid = -1;
  int m_stdin = -1;
  FILE* m_stdout = nullptr;
};

class DarvTwoProcesses : public ::testing::TestWithParam<sim::Family> {
 protected:
  const FamilyApi& Api() { return FamilyOf(GetParam()); }
  static const char* Word(sim::Family f) { return sim::FamilyName(f); }
  PrivateRuntimeFolder m_runtime;
};

double MillisecondsOf(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

TEST_P(DarvTwoProcesses, SecondProcessIsBusyUntilTheHolderDies) {
  Rig rig(Api(), kCameras);
  Holder holder(Word(GetParam()), m_runtime.Path());
  ASSERT_EQ(holder.Result(), "00000000");

  int count = 4;
  std::vector<Listed> listed;
  ASSERT_EQ(Api().enumList(&count, 4, &listed), CAM_OK);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].inUse, 1);

  CAM_RESULT r = CAM_OK;
  const double waited = MillisecondsOf([&] { r = Api().initialize(1); });
  EXPECT_EQ(r, CAM_E_BUSY);
  EXPECT_GE(waited, 950.0);  // the second's wait for the lock, not an endless one
  EXPECT_LT(waited, 30000.0);
  EXPECT_FALSE(Api().core.open);

  // The kernel drops the lock of a killed holder: the camera opens (a lock still held would
  // give CAM_E_BUSY after the wait).
  holder.Kill();
  EXPECT_EQ(Api().initialize(1), CAM_OK);
  ASSERT_EQ(Api().enumList(&count, 4, &listed), CAM_OK);
  EXPECT_EQ(listed[0].inUse, 1);
  EXPECT_EQ(Api().uninitialize(), CAM_OK);
  ASSERT_EQ(Api().enumList(&count, 4, &listed), CAM_OK);
  EXPECT_EQ(listed[0].inUse, 0);
}

TEST_P(DarvTwoProcesses, HolderThatClosesReleasesTheCamera) {
  Rig rig(Api(), kCameras);
  ASSERT_EQ(Api().initialize(1), CAM_OK);
  {
    // This process holds it: the helper is refused after its wait.
    Holder holder(Word(GetParam()), m_runtime.Path());
    char expected[16];
    std::snprintf(expected, sizeof expected, "%08X", static_cast<unsigned>(CAM_E_BUSY));
    EXPECT_EQ(holder.Result(), expected);
    EXPECT_EQ(holder.Release(), 0);
  }
  ASSERT_EQ(Api().uninitialize(), CAM_OK);
  Holder holder(Word(GetParam()), m_runtime.Path());
  EXPECT_EQ(holder.Result(), "00000000");
  EXPECT_EQ(holder.Release(), 0);
  int count = 4;
  std::vector<Listed> listed;
  ASSERT_EQ(Api().enumList(&count, 4, &listed), CAM_OK);
  EXPECT_EQ(listed[0].inUse, 0);
}

INSTANTIATE_TEST_SUITE_P(Families, DarvTwoProcesses,
                         ::testing::Values(sim::Family::Tarn, sim::Family::Welk, sim::Family::Quor),
                         [](const ::testing::TestParamInfo<sim::Family>& info) {
                           return std::string(sim::FamilyName(info.param));
                         });

}  // namespace
}  // namespace tesk::darv::testing
