#include "platform/parallel.h"

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tesk {

void ForEachParallel(int n, const std::function<void(int)>& f) {
  if (n <= 1) {
    if (n == 1) f(0);
    return;
  }
  std::vector<std::thread> threads;
  for (int i = 1; i < n; ++i) threads.emplace_back(f, i);
  f(0);
  for (std::thread& t : threads) t.join();
}

namespace {

// The cores a CPU quota allows, rounded up; 0 when there is none. cgroup v2 writes
// "quota period" (or "max period") to cpu.max; v1 keeps quota and period in two files.
int CgroupCpuLimit(const std::string& root) {
  long long quota = -1, period = 0;
  {
    std::ifstream max(root + "/cpu.max");
    std::string q;
    if (max >> q >> period) quota = q == "max" ? -1 : std::atoll(q.c_str());
  }
  if (period <= 0) {
    std::ifstream q(root + "/cpu/cpu.cfs_quota_us"), p(root + "/cpu/cpu.cfs_period_us");
    if (!(q >> quota) || !(p >> period)) return 0;
  }
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<int>(std::min<long long>((quota + period - 1) / period, 1 << 16));
}

}  // namespace

int CoreCountWithin(const std::string& cgroupRoot) {
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  if (const int limit = CgroupCpuLimit(cgroupRoot); limit > 0) cores = std::min(cores, limit);
  return std::max(1, cores);
}

int CoreCount() {
  // The affinity and the quota are the process's: read once.
  static const int cores = CoreCountWithin("/sys/fs/cgroup");
  return cores;
}

int BandCount(int rows, int parts) {
  // Bands below this many rows cost more in thread starts than they save.
  constexpr int kMinRows = 32;
  return std::clamp(rows / kMinRows, 1, std::max(1, parts));
}

void ForEachNumberedBand(int rows, int parts, const std::function<void(int, int, int)>& f) {
  const int n = BandCount(rows, parts);
  ForEachParallel(n, [&](int i) {
    f(i, static_cast<int>(int64_t(rows) * i / n), static_cast<int>(int64_t(rows) * (i + 1) / n));
  });
}

void ForEachBand(int rows, int parts, const std::function<void(int, int)>& f) {
  ForEachNumberedBand(rows, parts, [&](int, int first, int end) { f(first, end); });
}

}  // namespace tesk
