// GetBitmap's processing of a full 2592 x 1944 Welk frame (copy of the newest frame, tone,
// contrast, demosaic, saturation) against OpenCV's Bayer-to-BGR conversion of the same
// frame, both on one thread.
#include <cstring>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "drivers/common/pipeline8.h"
#include "platform/testing/bench_pairs.h"

namespace {

using tesk::bench::RegisterPair;
using namespace tesk::darv;

constexpr int kWidth = 2592, kHeight = 1944;

std::vector<uint8_t> RawFrame() {
  std::mt19937 rng(11);
  std::vector<uint8_t> raw(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      raw[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>((x / 11 + y / 7) % 200 + rng() % 40);
  return raw;
}

struct Setup {
  const char* name;
  int contrast;
  int saturation;
  bool flip;
};

void Register(const Setup& setup) {
  RegisterPair(
      std::string("welk_bitmap_2592x1944/") + setup.name,
      [setup](benchmark::State& state) {
        cv::setNumThreads(1);
        const std::vector<uint8_t> newest = RawFrame();
        std::vector<uint8_t> work(newest.size()), bgr(newest.size() * 3);
        auto saturation = BuildSaturationTables(setup.saturation);
        PipelineSettings settings;
        settings.contrast = setup.contrast;
        settings.saturation = saturation.get();
        settings.flipH = settings.flipV = setup.flip;
        for (auto _ : state) {
          std::memcpy(work.data(), newest.data(), newest.size());
          RunPipeline8(work.data(), kWidth, kHeight, kWelkBayer, settings, bgr.data());
          benchmark::DoNotOptimize(bgr.data());
        }
      },
      [](benchmark::State& state) {
        cv::setNumThreads(1);
        const std::vector<uint8_t> newest = RawFrame();
        cv::Mat raw(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(newest.data())), bgr;
        for (auto _ : state) {
          cv::cvtColor(raw, bgr, cv::COLOR_BayerGB2BGR);
          benchmark::DoNotOptimize(bgr.data);
        }
      });
}

const bool kRegistered = [] {
  Register({"plain", 0, 256, false});
  Register({"contrast_saturation", 30, 400, false});
  Register({"mirrored", 0, 256, true});
  return true;
}();

}  // namespace
