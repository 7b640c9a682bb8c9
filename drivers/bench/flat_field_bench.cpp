// Flat-field creation on full sensor frames, and the per-pixel correction, against OpenCV
// applying a float gain map to the same frame.
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "drivers/common/flat_field.h"
#include "drivers/common/module_core.h"
#include "platform/testing/bench_pairs.h"

namespace {

using tesk::bench::RegisterPair;
using namespace tesk::darv;

template <typename Sample>
std::vector<Sample> Field(int w, int h, double centre) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> noise(-centre / 100, centre / 100);
  const double cx = w / 2.0, cy = h / 2.0;
  std::vector<Sample> f(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (cx * cx + cy * cy);
      f[static_cast<size_t>(y) * w + x] = static_cast<Sample>(centre * (1.0 - 0.3 * r2) + noise(rng));
    }
  return f;
}

// One float pass of OpenCV over the frame: samples times a float gain map, back to samples.
template <typename Sample>
auto OpenCvGainPass(int w, int h, double centre) {
  return [=](benchmark::State& st) {
    std::vector<Sample> f = Field<Sample>(w, h, centre);
    const int type = sizeof(Sample) == 1 ? CV_8UC1 : CV_16UC1;
    const cv::Mat frame(h, w, type, f.data());
    cv::Mat gains(h, w, CV_32F, cv::Scalar(1.25)), work, out;
    for (auto _ : st) {
      frame.convertTo(work, CV_32F);
      cv::multiply(work, gains, work);
      work.convertTo(out, type);
      benchmark::DoNotOptimize(out.data);
    }
  };
}

template <typename Sample>
void RegisterCreate(const char* name, int w, int h, double centre) {
  RegisterPair(
      name,
      [=](benchmark::State& st) {
        const std::vector<Sample> f = Field<Sample>(w, h, centre);
        const RawFrame frame = sizeof(Sample) == 1
                                   ? RawFrame::Bytes(reinterpret_cast<const uint8_t*>(f.data()), w, h)
                                   : RawFrame::Samples(reinterpret_cast<const uint16_t*>(f.data()), w, h);
        FlatFieldModel model;
        FlatFieldGainMap map;
        for (auto _ : st) {
          if (FitFlatField(frame, &model, &map) != CAM_OK) st.SkipWithError("fit failed");
          benchmark::DoNotOptimize(map.gains.data());
        }
      },
      OpenCvGainPass<Sample>(w, h, centre));
}

void RegisterApply(int w, int h) {
  RegisterPair(
      "ApplyGainMap/8-bit/2048x1536",
      [=](benchmark::State& st) {
        std::vector<uint8_t> f = Field<uint8_t>(w, h, 200.0);
        FlatFieldModel model;
        FlatFieldGainMap map;
        if (FitFlatField(RawFrame::Bytes(f.data(), w, h), &model, &map) != CAM_OK) st.SkipWithError("fit failed");
        const AlignedArray<int32_t> clamp = MakeSaturatingTable(65536);
        const std::vector<int> rows = PairedSensorAxis(0, 1, h), columns = PairedSensorAxis(0, 1, w);
        std::vector<uint8_t> work(f.size());
        for (auto _ : st) {
          work = f;
          ApplyGainMap(work.data(), rows, columns, map, clamp.get());
          benchmark::DoNotOptimize(work.data());
        }
      },
      OpenCvGainPass<uint8_t>(w, h, 200.0));
}

const bool registered = [] {
  RegisterCreate<uint8_t>("FitFlatField/8-bit/2048x1536", 2048, 1536, 200.0);
  RegisterCreate<uint16_t>("FitFlatField/12-bit/2592x1944", 2592, 1944, 3200.0);
  RegisterApply(2048, 1536);
  return true;
}();

}  // namespace
