// Opening a camera-sized picture through the decoder helper against decoding it in this
// process with the same reader: the price of keeping hostile files out of the program.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "imaging/decoder_process.h"
#include "platform/testing/bench_pairs.h"
#include "platform/testing/temp_dir.h"

namespace {

using tesk::bench::RegisterPair;

// A picture with the detail and noise of a micrograph, so the PNG does not shrink to nothing.
cv::Mat Micrograph(int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  cv::randn(m, cv::Scalar(120, 110, 100), cv::Scalar(30, 30, 30));
  return m;
}

void RegisterFormat(const tesk::testing::TempDir& dir, const std::string& ext) {
  const std::string path = (dir.path() / ("micrograph." + ext)).string();
  cv::imwrite(path, Micrograph(2592, 1944));
  RegisterPair(
      "Open2592x1944/" + ext,
      [path](benchmark::State& st) {
        for (auto _ : st) {
          tesk::DecodedImage img;
          if (tesk::DecodeInHelper(path, &img) != tesk::DecodeOutcome::Ok) {
            st.SkipWithError("the helper refused the file");
            break;
          }
          benchmark::DoNotOptimize(img.pixels.data());
        }
      },
      [path](benchmark::State& st) {
        for (auto _ : st) {
          tesk::DecodedImage img;
          if (!tesk::DecodeCommonFile(path, &img)) {
            st.SkipWithError("the file could not be read");
            break;
          }
          benchmark::DoNotOptimize(img.pixels.data());
        }
      });
}

const bool registered = [] {
  static tesk::testing::TempDir dir;
  RegisterFormat(dir, "png");
  RegisterFormat(dir, "tif");
  return true;
}();

}  // namespace
