#pragma once
// Benchmarks come in pairs: "<case>/ours" and "<case>/ref", measured in the same run. The
// shared main prints, after the usual table, the ratio ours / ref of every pair. Each run
// starts from the same heap (ResetHeap).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include <string>
#include <utility>
#include <vector>

namespace tesk::bench {

// Both sides, for settings beyond the real time.
struct Pair {
  benchmark::internal::Benchmark* ours;
  benchmark::internal::Benchmark* ref;
};

// The heap every run of a pair starts from, whatever ran before it. A run's first
// allocations would otherwise cost what the runs before left: memory they freed and the
// allocator kept is in place already, fresh memory is faulted in page by page, and glibc
// moves its thresholds (which blocks come from the heap, how much free memory it keeps) as
// blocks are freed. So the thresholds are fixed at the start (FixAllocatorThresholds:
// blocks up to 32 MB from the heap, free memory kept), and before every run the heap is
// given 256 MB of free memory already in place (ResetHeap), as a program that
// has worked on camera frames a while has it. Larger blocks are fresh memory in every run.
inline constexpr size_t kWarmHeapBlock = size_t{16} << 20;
inline constexpr int kWarmHeapBlocks = 16;  // 256 MB

inline void FixAllocatorThresholds() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

inline void ResetHeap(const benchmark::State&) {
  std::vector<void*> blocks;
  blocks.reserve(kWarmHeapBlocks);
  for (int i = 0; i < kWarmHeapBlocks; ++i) {
    void* p = std::malloc(kWarmHeapBlock);
    if (!p) break;
    std::memset(p, 0, kWarmHeapBlock);
    benchmark::DoNotOptimize(p);
    blocks.push_back(p);
  }
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
}

template <typename Ours, typename Ref>
Pair RegisterPair(const std::string& name, Ours ours, Ref ref) {
  return {benchmark::RegisterBenchmark((name + "/ours").c_str(), std::move(ours))
              ->UseRealTime()
              ->Setup(ResetHeap),
          benchmark::RegisterBenchmark((name + "/ref").c_str(), std::move(ref))
              ->UseRealTime()
              ->Setup(ResetHeap)};
}

}  // namespace tesk::bench
