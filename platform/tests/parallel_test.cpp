// CoreCount: the cores the process may use, from its CPU affinity and its cgroup's quota.
#include "platform/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "platform/testing/temp_dir.h"

namespace tesk {
namespace {

TEST(CoreCount, FollowsTheAffinityOfTheCallingThread) {
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  int first = 0;
  while (!CPU_ISSET(first, &mine)) ++first;
  int seen = 0;
  // A thread of its own, so that the test's own affinity stays as it was.
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) seen = CoreCountWithin("/nonexistent");
  }).join();
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(CoreCountWithin("/nonexistent"), CPU_COUNT(&mine));
}

TEST(CoreCount, ACgroupQuotaCapsTheCount) {
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  const int affinity = CPU_COUNT(&mine);
  struct Case {
    const char* name;
    const char* file;
    const char* text;
    const char* period;  // v1 only
    int cores;           // 0: the affinity's count
  };
  const Case cases[] = {
      {"v2, one and a half cores round up", "cpu.max", "150000 100000\n", nullptr, 2},
      {"v2, one core", "cpu.max", "100000 100000\n", nullptr, 1},
      {"v2, no limit", "cpu.max", "max 100000\n", nullptr, 0},
      {"v1, one core", "cpu/cpu.cfs_quota_us", "50000\n", "100000\n", 1},
      {"v1, no limit", "cpu/cpu.cfs_quota_us", "-1\n", "100000\n", 0},
      {"v2, more than the affinity allows", "cpu.max", "100000000 100000\n", nullptr, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testing::TempDir dir;
    dir.Write(k.file, k.text);
    if (k.period) dir.Write("cpu/cpu.cfs_period_us", k.period);
    EXPECT_EQ(CoreCountWithin(dir.path().string()),
              k.cores ? std::min(k.cores, affinity) : affinity);
  }
}

}  // namespace
}  // namespace tesk
