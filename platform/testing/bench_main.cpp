// Benchmark main: runs everything, then prints the ratio of each "/ours" benchmark to its
// "/ref" partner.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/testing/bench_pairs.h"

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      std::string name = r.benchmark_name();
      for (const char* tag : {"/ours", "/ref"}) {
        const auto at = name.find(tag);
        if (at == std::string::npos) continue;
        const std::string key = name.substr(0, at) + name.substr(at + std::string(tag).size());
        (tag[1] == 'o' ? m_ours : m_ref)[key] = r.GetAdjustedRealTime();
        break;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (m_ours.empty()) return;
    std::printf("\n%-60s %10s\n", "case", "ours/ref");
    for (const auto& [key, ours] : m_ours) {
      const auto it = m_ref.find(key);
      if (it == m_ref.end() || it->second <= 0) continue;
      std::printf("%-60s %10.2f\n", key.c_str(), ours / it->second);
    }
  }

 private:
  std::map<std::string, double> m_ours;
  std::map<std::string, double> m_ref;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
