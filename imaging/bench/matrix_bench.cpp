// The engine's own loops against the OpenCV function doing the same job, in one run. The
// blurs (GaussianBackground, BoxBlur) are OpenCV's filters with a border weighting of ours:
// timed against those same filters they would measure OpenCV twice, so they have no pair.
#include <random>

#include <opencv2/core.hpp>

#include "imaging/image_matrix.h"
#include "platform/testing/bench_pairs.h"

namespace tesk {

namespace {

using tesk::bench::RegisterPair;

cv::Mat RandomBytes(int w, int h) {
  cv::Mat m(h, w, CV_8UC1);
  cv::randu(m, 0, 256);
  return m;
}

std::unique_ptr<CImageMatrix> RandomPlane(int w, int h) {
  CImageMatrix bytes(RandomBytes(w, h));
  return bytes.ToFloat();
}

void RegisterConversions() {
  const int w = 1280, h = 960;
  RegisterPair(
      "ByteToFloat/1280x960",
      [=](benchmark::State& st) {
        CImageMatrix m(RandomBytes(w, h));
        for (auto _ : st) benchmark::DoNotOptimize(m.ToFloat());
      },
      [=](benchmark::State& st) {
        const cv::Mat m = RandomBytes(w, h);
        cv::Mat out;
        for (auto _ : st) {
          m.convertTo(out, CV_32F, 1.0 / 255.0);
          benchmark::DoNotOptimize(out.data);
        }
      });
  RegisterPair(
      "FloatToByte/1280x960",
      [=](benchmark::State& st) {
        auto f = RandomPlane(w, h);
        CImageMatrix out(w, h);
        for (auto _ : st) {
          out.FromFloat(*f);
          benchmark::DoNotOptimize(out.Bytes());
        }
      },
      [=](benchmark::State& st) {
        auto f = RandomPlane(w, h);
        cv::Mat out;
        for (auto _ : st) {
          f->Mat().convertTo(out, CV_8U, 255.0);
          benchmark::DoNotOptimize(out.data);
        }
      });
}

const bool registered = [] {
  RegisterConversions();
  return true;
}();

}  // namespace

}  // namespace tesk
