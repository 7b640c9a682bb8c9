// The panorama's offset search against a library template match on the same template and
// search area: two 640 x 480 tiles side by side with the default options (32 x 32 template,
// +-16 rows, columns 320..608 of the left tile).
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/processing/alignment_kernels.h"
#include "platform/testing/bench_pairs.h"

namespace {

using tesk::bench::RegisterPair;

constexpr int kW = 640, kH = 480, kStart = 320, kDev = 16, kN = 32;

struct Tiles {
  std::vector<cv::Mat> left, right;
  Tiles() {
    for (int c = 0; c < 3; ++c) {
      cv::Mat scene(kH + 40, kW + 420, CV_8U);
      cv::randu(scene, 0, 256);
      cv::GaussianBlur(scene, scene, cv::Size(0, 0), 1.5);
      left.push_back(scene(cv::Rect(0, 20, kW, kH)).clone());
      right.push_back(scene(cv::Rect(400, 13, kW, kH)).clone());
    }
  }
};

void OffsetSearch(benchmark::State& state) {
  const Tiles t;
  for (auto _ : state) {
    tesk::proc::OffsetResult r;
    tesk::proc::FindHorizontalOffset(t.left, t.right, kStart, kDev, kN, r);
    benchmark::DoNotOptimize(r);
  }
}

// The same job with the library's template match: the template chosen alike, then every
// position of the search area compared.
void OffsetSearchReference(benchmark::State& state) {
  const Tiles t;
  cv::Mat left, right;
  cv::merge(t.left, left);
  cv::merge(t.right, right);
  cv::Mat result;
  for (auto _ : state) {
    std::vector<cv::Mat> band;
    for (const cv::Mat& p : t.right) band.push_back(p(cv::Rect(0, kDev, kN, kH - 2 * kDev)));
    const int k = tesk::proc::FindTexturedRows(band);
    const cv::Mat templ = right(cv::Rect(0, kDev + k, kN, kN));
    const cv::Mat area = left(cv::Rect(kStart, k, kW - kStart, 2 * kDev + kN));
    cv::matchTemplate(area, templ, result, cv::TM_SQDIFF);
    cv::Point at;
    cv::minMaxLoc(result, nullptr, nullptr, &at);
    benchmark::DoNotOptimize(at);
  }
}

const bool registered = [] {
  RegisterPair("panorama_offset_search_640x480", OffsetSearch, OffsetSearchReference);
  return true;
}();

}  // namespace
