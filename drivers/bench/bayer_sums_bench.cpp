// The sums of the four Bayer positions over a whole frame (auto exposure and white
// balance read them every frame), against OpenCV summing the same positions: each parity
// of rows viewed as two-channel pixels (even column, odd column), one thread.
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "drivers/common/histogram.h"
#include "platform/testing/bench_pairs.h"

namespace {

using tesk::bench::RegisterPair;
using namespace tesk::darv;

template <typename Sample>
std::vector<Sample> Frame(int w, int h, int top) {
  std::mt19937 rng(9);
  std::vector<Sample> f(static_cast<size_t>(w) * h);
  for (auto& v : f) v = static_cast<Sample>(rng() % (top + 1));
  return f;
}

template <typename Sample>
void Register(const char* name, int w, int h, int top) {
  RegisterPair(
      name,
      [=](benchmark::State& st) {
        const std::vector<Sample> f = Frame<Sample>(w, h, top);
        const RawFrame frame = sizeof(Sample) == 1
                                   ? RawFrame::Bytes(reinterpret_cast<const uint8_t*>(f.data()), w, h)
                                   : RawFrame::Samples(reinterpret_cast<const uint16_t*>(f.data()), w, h);
        const tesk::RECT all{0, 0, w, h};
        for (auto _ : st) {
          const BayerSums s = SumBayerPositions(frame, all);
          benchmark::DoNotOptimize(s.sum[1][1]);
        }
      },
      [=](benchmark::State& st) {
        cv::setNumThreads(1);
        std::vector<Sample> f = Frame<Sample>(w, h, top);
        const int type = sizeof(Sample) == 1 ? CV_8UC2 : CV_16UC2;
        const size_t rowBytes = static_cast<size_t>(w) * sizeof(Sample);
        const cv::Mat even(h / 2, w / 2, type, f.data(), 2 * rowBytes);
        const cv::Mat odd(h / 2, w / 2, type, reinterpret_cast<uint8_t*>(f.data()) + rowBytes, 2 * rowBytes);
        for (auto _ : st) {
          const cv::Scalar a = cv::sum(even), b = cv::sum(odd);
          benchmark::DoNotOptimize(a[0] + a[1] + b[0] + b[1]);
        }
      });
}

const bool kRegistered = [] {
  Register<uint8_t>("BayerSums/8-bit/2592x1944", 2592, 1944, 255);
  Register<uint16_t>("BayerSums/12-bit/2592x1920", 2592, 1920, 4095);
  return true;
}();

}  // namespace
