#include "platform/parallel.h"

#include <algorithm>
#include <cstdint>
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

int CoreCount() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

void ForEachBand(int rows, int parts, const std::function<void(int, int)>& f) {
  // Bands below this many rows cost more in thread starts than they save.
  constexpr int kMinRows = 32;
  const int n = std::clamp(rows / kMinRows, 1, std::max(1, parts));
  ForEachParallel(n, [&](int i) {
    f(static_cast<int>(int64_t(rows) * i / n), static_cast<int>(int64_t(rows) * (i + 1) / n));
  });
}

}  // namespace tesk
