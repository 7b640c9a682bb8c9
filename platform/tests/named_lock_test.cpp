/*
 * Tests for NamedLock, a lock between processes that is keyed by a name and kept as a file in the
 * runtime folder, which SetUp points at a temporary directory. StartHolder forks a child that
 * takes the lock, reports over a pipe whether it got it, and then sleeps until it is killed. The
 * tests cover a timed wait that gives up, release when the holder dies or the lock is destroyed,
 * IsHeld as a probe that leaves the lock as it was, refusal of a planted link or an unsafe folder,
 * and the escaping of names.
 */
#include "platform/named_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "platform/folders.h"
#include "platform/testing/env_guard.h"
#include "platform/testing/temp_dir.h"

namespace tesk {
namespace {

using namespace std::chrono_literals;

class NamedLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs after the constructor, so m_dir is already set when it is handed to the
    // environment.
    m_env.Set("TESK_RUNTIME_DIR", m_dir);
  }
  void TearDown() override {
    // Kills a holder that a failing test left alive, so no child process outlives the test.
    if (m_holder > 0) {
      ::kill(m_holder, SIGKILL);
      ::waitpid(m_holder, nullptr, 0);
    }
  }

  // Starts a process that takes the lock and holds it until killed.
  void StartHolder(const std::string& name) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    m_holder = ::fork();
    ASSERT_GE(m_holder, 0);
    if (m_holder == 0) {
      ::close(fds[0]);
      // A timeout of 0ms makes a single attempt; the child reports 'y' or 'n' over the pipe.
      auto lock = NamedLock::Acquire(name, 0ms);
      const char c = lock ? 'y' : 'n';
      (void)!::write(fds[1], &c, 1);
      // pause keeps the child, and with it the lock, alive until SIGKILL.
      for (;;) ::pause();
    }
    ::close(fds[1]);
    char c = 0;
    // The parent blocks here until the child has tried, so each test starts with the lock already
    // held.
    ASSERT_EQ(::read(fds[0], &c, 1), 1);
    ::close(fds[0]);
    ASSERT_EQ(c, 'y');
  }

  void KillHolder() {
    ::kill(m_holder, SIGKILL);
    ::waitpid(m_holder, nullptr, 0);
    // Resetting to -1 keeps TearDown from killing and waiting on the same child a second time.
    m_holder = -1;
  }

  testing::TempDir m_tmp;
  const std::filesystem::path m_dir = m_tmp.path();
  pid_t m_holder = -1;
  testing::ScopedEnv m_env;
};

TEST_F(NamedLockTest, SecondProcessWaitsThenFails) {
  StartHolder("Welk-0001");
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  auto lock = NamedLock::Acquire("Welk-0001", 200ms, &error);
  EXPECT_EQ(lock, nullptr);
  EXPECT_FALSE(error.empty());
  // The failed Acquire must have waited at least its whole 200ms timeout before giving up.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  // Another name is free.
  EXPECT_NE(NamedLock::Acquire("Welk-0002", 0ms), nullptr);
}

TEST_F(NamedLockTest, KilledHolderFreesTheLockAtOnce) {
  StartHolder("Tarn-7");
  EXPECT_TRUE(NamedLock::IsHeld("Tarn-7"));
  KillHolder();
  // Right after the kill, with no delay, the lock shows free and can be taken.
  EXPECT_FALSE(NamedLock::IsHeld("Tarn-7"));
  EXPECT_NE(NamedLock::Acquire("Tarn-7", 0ms), nullptr);
}

TEST_F(NamedLockTest, TestingNeitherTakesNorDrops) {
  EXPECT_FALSE(NamedLock::IsHeld("Quor-1"));
  // Testing a free lock did not take it: another process can.
  StartHolder("Quor-1");
  // Testing a held lock did not drop it.
  EXPECT_TRUE(NamedLock::IsHeld("Quor-1"));
  EXPECT_TRUE(NamedLock::IsHeld("Quor-1"));
  EXPECT_EQ(NamedLock::Acquire("Quor-1", 0ms), nullptr);
}

TEST_F(NamedLockTest, ReleasedOnDestruction) {
  {
    auto lock = NamedLock::Acquire("cam", 0ms);
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(NamedLock::IsHeld("cam"));
    EXPECT_EQ(NamedLock::Acquire("cam", 0ms), nullptr);
  }
  EXPECT_FALSE(NamedLock::IsHeld("cam"));
}

TEST_F(NamedLockTest, PlantedLinkIsNeverFollowed) {
  const auto target = m_dir / "elsewhere";
  // A symbolic link sits at the lock file's name and points to a path that does not exist; neither
  // Acquire nor IsHeld may follow it and create the target.
  std::filesystem::create_symlink(target, m_dir / NamedLockFileName("cam"));
  std::string error;
  EXPECT_FALSE(NamedLock::Acquire("cam", 0ms, &error));
  EXPECT_NE(error.find("cannot open lock file"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(NamedLock::IsHeld("cam"));
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(NamedLockTest, UnsafeRuntimeFolderIsReportedNotUsed) {
  ::chmod(m_dir.c_str(), 0777);
  std::string error;
  EXPECT_FALSE(NamedLock::Acquire("cam", 0ms, &error));
  EXPECT_NE(error.find("others can write to the runtime folder"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(m_dir / NamedLockFileName("cam")));
}

TEST(NamedLockFileName, NamesCannotLeaveTheFolder) {
  EXPECT_EQ(NamedLockFileName("Welk_2b3tq-01"), "lock.Welk_2b3tq-01");
  // Each '.' and '/' is replaced by '%' and the hex code of its byte, so "../x" becomes
  // "%2E%2E%2Fx", which stays inside the folder; an empty name gives just "lock.".
  EXPECT_EQ(NamedLockFileName("../x"), "lock.%2E%2E%2Fx");
  EXPECT_EQ(NamedLockFileName(""), "lock.");
}

}  // namespace
}  // namespace tesk
