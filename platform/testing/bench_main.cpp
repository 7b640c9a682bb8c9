// Benchmark main: runs everything, then prints for each "/ours" benchmark the ratio of its
// median time to the median of its "/ref" partner. The repetitions (5 unless the command
// line says otherwise) run in random interleaved order, so that both sides of a pair meet
// the machine in the same state; one repetition alone would let whichever ran last decide.
// Where only aggregates are reported, the reported medians are used. Each run of a pair
// starts from a reset heap under fixed allocator thresholds (bench_pairs.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/testing/bench_pairs.h"

namespace tesk {
namespace {

struct Side {
  std::vector<double> samples;  // one time per repetition
  double reportedMedian = -1.0;

  double Median() const {
    if (reportedMedian >= 0.0) return reportedMedian;
    if (samples.empty()) return -1.0;
    std::vector<double> s = samples;
    std::sort(s.begin(), s.end());
    const size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2.0;
  }
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type != Run::RT_Iteration && !median) continue;
      const std::string name = r.run_name.str();
      for (const char* tag : {"/ours", "/ref"}) {
        const auto at = name.find(tag);
        if (at == std::string::npos) continue;
        const std::string key = name.substr(0, at) + name.substr(at + std::strlen(tag));
        Side& side = (tag[1] == 'o' ? m_ours : m_ref)[key];
        if (median) side.reportedMedian = r.GetAdjustedRealTime();
        else side.samples.push_back(r.GetAdjustedRealTime());
        break;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (m_ours.empty()) return;
    std::printf("\n%-60s %10s %6s %6s %6s\n", "case", "ours/ref", "min", "max", "reps");
    for (const auto& [key, ours] : m_ours) {
      const auto it = m_ref.find(key);
      if (it == m_ref.end()) continue;
      const double o = ours.Median(), r = it->second.Median();
      if (o < 0.0 || r <= 0.0) continue;
      const size_t reps = std::min(ours.samples.size(), it->second.samples.size());
      if (!reps) {
        std::printf("%-60s %10.2f %6s %6s %6s\n", key.c_str(), o / r, "-", "-", "-");
        continue;
      }
      // The spread: repetition k of one side against repetition k of the other, which ran
      // at about the same time in the interleaved order.
      double lo = 0.0, hi = 0.0;
      for (size_t k = 0; k < reps; ++k) {
        const double q = ours.samples[k] / it->second.samples[k];
        lo = k ? std::min(lo, q) : q;
        hi = k ? std::max(hi, q) : q;
      }
      std::printf("%-60s %10.2f %6.2f %6.2f %6zu\n", key.c_str(), o / r, lo, hi, reps);
    }
  }

 private:
  std::map<std::string, Side> m_ours;
  std::map<std::string, Side> m_ref;
};

bool Given(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
  return false;
}

}  // namespace
}  // namespace tesk

int main(int argc, char** argv) {
  tesk::bench::FixAllocatorThresholds();
  std::vector<char*> args(argv, argv + argc);
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  if (!tesk::Given(argc, argv, "--benchmark_repetitions")) args.push_back(repetitions);
  if (!tesk::Given(argc, argv, "--benchmark_enable_random_interleaving")) args.push_back(interleaving);
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  tesk::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
