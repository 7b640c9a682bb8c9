// The engine's own loops against the OpenCV function doing the same job, in one run.
#include <random>

#include <opencv2/imgproc.hpp>

#include "imaging/image_matrix.h"
#include "platform/testing/bench_pairs.h"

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

// The flat-field background: half-width r + r / 2, sigma r.
void RegisterGaussian(int r, int w, int h) {
  const int half = r + r / 2;
  const std::string name = "GaussianBackground/r" + std::to_string(r) + "/" + std::to_string(w) +
                           "x" + std::to_string(h);
  RegisterPair(
      name,
      [=](benchmark::State& st) {
        auto f = RandomPlane(w, h);
        for (auto _ : st) benchmark::DoNotOptimize(f->GaussianBackground(half, half, r, r));
      },
      [=](benchmark::State& st) {
        auto f = RandomPlane(w, h);
        cv::Mat out;
        for (auto _ : st) {
          cv::GaussianBlur(f->Mat(), out, cv::Size(2 * half + 1, 2 * half + 1), r, r,
                           cv::BORDER_REFLECT);
          benchmark::DoNotOptimize(out.data);
        }
      });
}

void RegisterBox(int r) {
  const int w = 1280, h = 960;
  RegisterPair(
      "BoxBlur/r" + std::to_string(r) + "/1280x960",
      [=](benchmark::State& st) {
        auto f = RandomPlane(w, h);
        for (auto _ : st) benchmark::DoNotOptimize(f->BoxBlur(r, r));
      },
      [=](benchmark::State& st) {
        auto f = RandomPlane(w, h);
        cv::Mat out;
        for (auto _ : st) {
          cv::blur(f->Mat(), out, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1),
                   cv::BORDER_REFLECT);
          benchmark::DoNotOptimize(out.data);
        }
      });
}

const bool registered = [] {
  RegisterConversions();
  RegisterGaussian(46, 1280, 960);
  RegisterGaussian(384, 1600, 1200);
  RegisterBox(2);
  RegisterBox(25);
  return true;
}();

}  // namespace
