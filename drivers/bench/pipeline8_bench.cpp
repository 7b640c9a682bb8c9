// GetBitmap's processing of a full 2592 x 1944 Welk frame (copy of the newest frame, tone,
// contrast, demosaic, saturation) against OpenCV's Bayer-to-BGR conversion of the same
// frame, both on one thread. The plain names use the processor's widest loops; "@avx2" and
// "@ssse3" cap them, for the processors that stop there.
#include <cstring>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "drivers/common/pipeline8.h"
#include "platform/testing/bench_pairs.h"

namespace tesk::darv {
namespace {

using bench::RegisterPair;

// The buffers below are sized from these two values as one byte per pixel for the raw frame and
// three for the BGR output.
constexpr int kWidth = 2592, kHeight = 1944;

std::vector<uint8_t> RawFrame() {
  // The fixed seed gives every run, and both sides of a pair, the same bytes. Each pixel is a
  // diagonal ramp (x / 11 + y / 7) % 200 plus noise of 0 to 39, so it peaks at 199 + 39 = 238 and
  // never wraps a byte.
  std::mt19937 rng(11);
  std::vector<uint8_t> raw(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      raw[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>((x / 11 + y / 7) % 200 + rng() % 40);
  return raw;
}

// The settings of one benchmark pair; the saturation value is turned into tables by
// BuildSaturationTables.
struct Setup {
  const char* name;
  int contrast;
  int saturation;
  bool flip;
  // The plain registrations keep this default, so the pipeline may use the widest loops the
  // processor has.
  SimdLevel maxLevel = SimdLevel::kAvx512;
};

void Register(const Setup& setup) {
  RegisterPair(
      std::string("welk_bitmap_2592x1944/") + setup.name,
      [setup](benchmark::State& state) {
        cv::setNumThreads(1);
        // The frame is generated before the timed loop, so its cost is not measured.
        const std::vector<uint8_t> newest = RawFrame();
        std::vector<uint8_t> work(newest.size()), bgr(newest.size() * 3);
        // `settings` keeps only a pointer into these tables, so they must live until the loop
        // ends.
        auto saturation = BuildSaturationTables(setup.saturation);
        PipelineSettings settings;
        settings.contrast = setup.contrast;
        settings.saturation = saturation.get();
        settings.flipH = settings.flipV = setup.flip;
        settings.maxLevel = setup.maxLevel;
        for (auto _ : state) {
          // RunPipeline8 gets a writable pointer to `work`, so each iteration restores the same
          // input first; the copy is part of the timed cost.
          std::memcpy(work.data(), newest.data(), newest.size());
          RunPipeline8(work.data(), kWidth, kHeight, kWelkBayer, settings, bgr.data());
          benchmark::DoNotOptimize(bgr.data());
        }
      },
      [](benchmark::State& state) {
        cv::setNumThreads(1);
        const std::vector<uint8_t> newest = RawFrame();
        // The Mat wraps the vector's bytes without copying them, and cvtColor only reads them.
        // `bgr` is allocated on the first call and reused after that.
        cv::Mat raw(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(newest.data())), bgr;
        for (auto _ : state) {
          cv::cvtColor(raw, bgr, cv::COLOR_BayerGB2BGR);
          benchmark::DoNotOptimize(bgr.data);
        }
      });
}

// Runs during static initialisation, so every pair is registered before the benchmark runner
// starts.
const bool kRegistered = [] {
  Register({"plain", 0, 256, false});
  Register({"contrast_saturation", 30, 400, false});
  Register({"mirrored", 0, 256, true});
  Register({"saturation", 0, 400, false});
  // The capped variants are added only when the processor goes beyond that level; otherwise they
  // would repeat the plain ones.
  if (BestSimdLevel() > SimdLevel::kAvx2) {
    Register({"plain@avx2", 0, 256, false, SimdLevel::kAvx2});
    Register({"contrast_saturation@avx2", 30, 400, false, SimdLevel::kAvx2});
    Register({"mirrored@avx2", 0, 256, true, SimdLevel::kAvx2});
    Register({"saturation@avx2", 0, 400, false, SimdLevel::kAvx2});
  }
  if (BestSimdLevel() > SimdLevel::kSsse3)
    Register({"contrast_saturation@ssse3", 30, 400, false, SimdLevel::kSsse3});
  return true;
}();

}  // namespace
}  // namespace tesk::darv
