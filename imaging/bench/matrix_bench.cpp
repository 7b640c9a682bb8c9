// The engine's own loops against the OpenCV function doing the same job, in one run. BoxBlur
// is OpenCV's filter with a border weighting of ours: timed against that same filter it
// would measure OpenCV twice, so it has no pair. GaussianBackground with a large window goes
// through transforms; its reference is the tap-by-tap filter of the same taps.
#include <cmath>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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

// The background filter tap by tap: zeros outside, then each output divided by the weight
// of its window that lies inside.
cv::Mat DirectBackground(const cv::Mat& f, int h, double s) {
  std::vector<double> k(2 * h + 1);
  double sum = 0;
  for (int j = 0; j <= 2 * h; ++j) sum += k[j] = std::exp(-double(j - h) * (j - h) / (2 * s * s));
  const cv::Mat taps = cv::Mat(k, true) / sum;
  const cv::Mat one = cv::Mat::ones(1, 1, CV_32F);
  cv::Mat t32, out, wx, wy;
  taps.convertTo(t32, CV_32F);
  cv::sepFilter2D(f, out, CV_32F, t32, t32, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
  cv::sepFilter2D(cv::Mat::ones(1, f.cols, CV_32F), wx, CV_32F, t32, one, cv::Point(-1, -1), 0,
                  cv::BORDER_CONSTANT);
  cv::sepFilter2D(cv::Mat::ones(f.rows, 1, CV_32F), wy, CV_32F, one, t32, cv::Point(-1, -1), 0,
                  cv::BORDER_CONSTANT);
  return out / (wy * wx);
}

void RegisterBackground() {
  const int w = 1600, h = 1200;
  // Half-width r + r / 2 and sigma r: the flat-field radii 32 and 256 (its largest), and 384.
  for (int r : {32, 256, 384}) {
    const int half = r + r / 2;
    RegisterPair(
        "GaussianBackground/1600x1200/r" + std::to_string(r),
        [=](benchmark::State& st) {
          auto f = RandomPlane(w, h);
          for (auto _ : st) benchmark::DoNotOptimize(f->GaussianBackground(half, half, r, r));
        },
        [=](benchmark::State& st) {
          auto f = RandomPlane(w, h);
          for (auto _ : st) benchmark::DoNotOptimize(DirectBackground(f->Mat(), half, r).data);
        });
  }
}

const bool registered = [] {
  RegisterConversions();
  RegisterBackground();
  return true;
}();

}  // namespace

}  // namespace tesk
