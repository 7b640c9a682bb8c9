// Pixel-wise results of the Field Group against the OpenCV calls doing the same job on the
// same planes, result allocation included on both sides.
#include <opencv2/core.hpp>

#include "imaging/fieldgroup/field_group_store.h"
#include "platform/testing/bench_pairs.h"

namespace tesk {

namespace {

using tesk::bench::RegisterPair;

// Every benchmark image is 1280 x 960 with three planes, as the pair names state.
constexpr int kW = 1280, kH = 960;

struct Group {
  CFieldGroupStore store;
  std::vector<std::vector<cv::Mat>> planes;  // [image][channel], views of the images below
  std::vector<CPlanarImage> images;
  explicit Group(int count) {
    // By the sizing the runner uses, 64 is in megabytes. Nine images of 1280 * 960 * 3 = 3,686,400
    // bytes need about 33 MB.
    store.Allocate(count, 64);
    for (int j = 0; j < count; ++j) {
      CPlanarImage img(kW, kH, 3);
      // The planes are filled as one row of bytes, which assumes they lie back to back in the
      // image's buffer.
      cv::Mat all(1, kW * kH * 3, CV_8UC1, img.GetData());
      cv::randu(all, 0, 256);
      store.Append(img);
      images.push_back(std::move(img));
    }
    // The views are taken only after the images vector has stopped growing.
    for (auto& img : images) {
      std::vector<cv::Mat> ch;
      for (int c = 0; c < 3; ++c) ch.emplace_back(kH, kW, CV_8UC1, img.GetPlane(c));
      planes.push_back(ch);
    }
  }
};

template <typename Ours, typename Ref>
void Pair(const std::string& name, int count, Ours ours, Ref ref) {
  RegisterPair(
      name + "/" + std::to_string(count) + "x1280x960x3",
      [=](benchmark::State& st) {
        // The group is built outside the timed loop, and each side of the pair builds its own.
        Group g(count);
        for (auto _ : st) benchmark::DoNotOptimize(ours(g.store));
      },
      [=](benchmark::State& st) {
        Group g(count);
        for (auto _ : st) {
          // The outputs are allocated on every iteration, so the reference pays for result
          // allocation as the store's calls do.
          std::vector<cv::Mat> out(3);
          for (int c = 0; c < 3; ++c) ref(g.planes, c, out[size_t(c)]);
          benchmark::DoNotOptimize(out[2].data);
        }
      });
}

const bool registered = [] {
  for (int count : {2, 9}) {
    Pair("Maximum", count, [](const CFieldGroupStore& s) { return s.Maximum(); },
         [](const auto& planes, int c, cv::Mat& out) {
           out = planes[0][size_t(c)].clone();
           for (size_t j = 1; j < planes.size(); ++j) cv::max(out, planes[j][size_t(c)], out);
         });
    Pair("Minimum", count, [](const CFieldGroupStore& s) { return s.Minimum(); },
         [](const auto& planes, int c, cv::Mat& out) {
           out = planes[0][size_t(c)].clone();
           for (size_t j = 1; j < planes.size(); ++j) cv::min(out, planes[j][size_t(c)], out);
         });
  }
  Pair("Average", 2, [](const CFieldGroupStore& s) { return s.Average(); },
       [](const auto& planes, int c, cv::Mat& out) {
         // Two images are averaged with equal 0.5 weights.
         cv::addWeighted(planes[0][size_t(c)], 0.5, planes[1][size_t(c)], 0.5, 0.0, out);
       });
  Pair("Average", 9, [](const CFieldGroupStore& s) { return s.Average(); },
       [](const auto& planes, int c, cv::Mat& out) {
         cv::Mat acc;
         // The sum is accumulated in 16 bits: nine planes sum to at most 9 * 255 = 2295. Scaling
         // by 1/9 then brings 2295 back to 255.
         planes[0][size_t(c)].convertTo(acc, CV_16U);
         for (size_t j = 1; j < planes.size(); ++j) {
           cv::add(acc, planes[j][size_t(c)], acc, cv::noArray(), CV_16U);
         }
         acc.convertTo(out, CV_8U, 1.0 / double(planes.size()));
       });
  // Registration runs during static initialization, before the benchmarks start.
  return true;
}();

}  // namespace

}  // namespace tesk
