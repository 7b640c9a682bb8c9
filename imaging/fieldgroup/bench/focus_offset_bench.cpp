// The shift measurement between two images of a focus stack (1280 x 960, colour, +-16
// pixels, 64-pixel block, margin 32) against the same job done with library calls: the
// texture energy of the whole planes, the box sum, the peak, then a template match over the
// search area.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "imaging/processing/alignment_kernels.h"
#include "imaging/processing/tests/test_images.h"
#include "platform/testing/bench_pairs.h"

namespace {

using tesk::bench::RegisterPair;

constexpr int kW = 1280, kH = 960, kMax = 16, kBlock = 64, kMargin = 32;

struct Pair {
  std::vector<cv::Mat> image, other;
  Pair() {
    for (int c = 0; c < 3; ++c) {
      const cv::Mat scene = tesk::testing::TexturedBytes(kW + 40, kH + 40, uint64_t(20 + c));
      image.push_back(scene(cv::Rect(20, 20, kW, kH)).clone());
      other.push_back(scene(cv::Rect(25, 17, kW, kH)).clone());
    }
  }
};

void Ours(benchmark::State& state) {
  const Pair p;
  for (auto _ : state) {
    const cv::Point d = tesk::proc::FindOffset(p.image, p.other, kMax, kMax, kBlock, kMargin);
    benchmark::DoNotOptimize(d);
  }
}

void Library(benchmark::State& state) {
  const Pair p;
  cv::Mat image, other;
  cv::merge(p.image, image);
  cv::merge(p.other, other);
  for (auto _ : state) {
    cv::Mat energy = cv::Mat::zeros(kH, kW, CV_32F), f, gx, gy;
    for (const cv::Mat& plane : p.other) {
      plane.convertTo(f, CV_32F, 1.0 / 255);
      cv::Sobel(f, gx, CV_32F, 1, 0, 3);
      cv::Sobel(f, gy, CV_32F, 0, 1, 3);
      energy += gx.mul(gx) + gy.mul(gy);
    }
    cv::boxFilter(energy, energy, CV_32F, cv::Size(kBlock - 1, kBlock - 1));
    const int keep = kMax + kBlock / 2 + kMargin;
    cv::Point peak;
    cv::minMaxLoc(energy(cv::Rect(keep, keep, kW - 2 * keep, kH - 2 * keep)), nullptr, nullptr,
                  nullptr, &peak);
    const cv::Point at = peak + cv::Point(keep - kBlock / 2, keep - kBlock / 2);
    cv::Mat result;
    cv::matchTemplate(image(cv::Rect(at.x - kMax, at.y - kMax, kBlock + 2 * kMax, kBlock + 2 * kMax)),
                      other(cv::Rect(at.x, at.y, kBlock, kBlock)), result, cv::TM_SQDIFF);
    cv::Point best;
    cv::minMaxLoc(result, nullptr, nullptr, &best);
    benchmark::DoNotOptimize(best);
  }
}

const bool registered = [] {
  RegisterPair("focus_offset_search_1280x960", Ours, Library);
  return true;
}();

}  // namespace
