// The panorama's offset search against a library template match on the same template and
// search area: two 640 x 480 tiles side by side with the default options (32 x 32 template,
// +-16 rows, columns 320..608 of the left tile). And the shift measurement between two images
// of a focus stack (1280 x 960, colour, +-16 pixels, 64-pixel block, margin 32) against the
// same job in library calls: texture energy of the whole planes, box sum, peak, template
// match over the search area.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/processing/alignment_kernels.h"
#include "imaging/processing/tests/test_images.h"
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

cv::Mat Merged(const std::vector<cv::Mat>& planes) {
  cv::Mat m;
  cv::merge(planes, m);
  return m;
}

// Where the template matches the area best (the least squared difference).
cv::Point BestMatch(const cv::Mat& area, const cv::Mat& templ, cv::Mat& result) {
  cv::matchTemplate(area, templ, result, cv::TM_SQDIFF);
  cv::Point at;
  cv::minMaxLoc(result, nullptr, nullptr, &at);
  return at;
}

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
  const cv::Mat left = Merged(t.left), right = Merged(t.right);
  cv::Mat result;
  for (auto _ : state) {
    std::vector<cv::Mat> band;
    for (const cv::Mat& p : t.right) band.push_back(p(cv::Rect(0, kDev, kN, kH - 2 * kDev)));
    const int k = tesk::proc::FindTexturedRows(band);
    const cv::Mat templ = right(cv::Rect(0, kDev + k, kN, kN));
    const cv::Mat area = left(cv::Rect(kStart, k, kW - kStart, 2 * kDev + kN));
    benchmark::DoNotOptimize(BestMatch(area, templ, result));
  }
}

constexpr int kFw = 1280, kFh = 960, kMax = 16, kBlock = 64, kMargin = 32;

struct StackPair {
  std::vector<cv::Mat> image, other;
  StackPair() {
    for (int c = 0; c < 3; ++c) {
      const cv::Mat scene = tesk::testing::TexturedBytes(kFw + 40, kFh + 40, uint64_t(20 + c));
      image.push_back(scene(cv::Rect(20, 20, kFw, kFh)).clone());
      other.push_back(scene(cv::Rect(25, 17, kFw, kFh)).clone());
    }
  }
};

void FocusOffset(benchmark::State& state) {
  const StackPair p;
  for (auto _ : state)
    benchmark::DoNotOptimize(tesk::proc::FindOffset(p.image, p.other, kMax, kMax, kBlock, kMargin));
}

void FocusOffsetReference(benchmark::State& state) {
  const StackPair p;
  const cv::Mat image = Merged(p.image), other = Merged(p.other);
  for (auto _ : state) {
    cv::Mat energy = cv::Mat::zeros(kFh, kFw, CV_32F), f, gx, gy;
    for (const cv::Mat& plane : p.other) {
      plane.convertTo(f, CV_32F, 1.0 / 255);
      cv::Sobel(f, gx, CV_32F, 1, 0, 3);
      cv::Sobel(f, gy, CV_32F, 0, 1, 3);
      energy += gx.mul(gx) + gy.mul(gy);
    }
    cv::boxFilter(energy, energy, CV_32F, cv::Size(kBlock - 1, kBlock - 1));
    const int keep = kMax + kBlock / 2 + kMargin;
    cv::Point peak;
    cv::minMaxLoc(energy(cv::Rect(keep, keep, kFw - 2 * keep, kFh - 2 * keep)), nullptr, nullptr,
                  nullptr, &peak);
    const cv::Point at = peak + cv::Point(keep - kBlock / 2, keep - kBlock / 2);
    cv::Mat result;
    benchmark::DoNotOptimize(BestMatch(
        image(cv::Rect(at.x - kMax, at.y - kMax, kBlock + 2 * kMax, kBlock + 2 * kMax)),
        other(cv::Rect(at.x, at.y, kBlock, kBlock)), result));
  }
}

const bool registered = [] {
  RegisterPair("panorama_offset_search_640x480", OffsetSearch, OffsetSearchReference);
  RegisterPair("focus_offset_search_1280x960", FocusOffset, FocusOffsetReference);
  return true;
}();

}  // namespace
