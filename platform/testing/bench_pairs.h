#pragma once
// Benchmarks come in pairs: "<case>/ours" and "<case>/ref", measured in the same run. The
// shared main prints, after the usual table, the ratio ours / ref of every pair.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

namespace tesk::bench {

// Both sides, for settings beyond the real time.
struct Pair {
  benchmark::internal::Benchmark* ours;
  benchmark::internal::Benchmark* ref;
};

template <typename Ours, typename Ref>
Pair RegisterPair(const std::string& name, Ours ours, Ref ref) {
  return {benchmark::RegisterBenchmark((name + "/ours").c_str(), std::move(ours))->UseRealTime(),
          benchmark::RegisterBenchmark((name + "/ref").c_str(), std::move(ref))->UseRealTime()};
}

}  // namespace tesk::bench
