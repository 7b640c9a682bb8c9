// The pyramid composer on a synthetic focus stack (six 1280 x 960 images of a sharp textured
// scene, each blurred by its distance from the focus plane) against enfuse with its focus
// stacking settings on the same images as files. Each side reports the PSNR of its result
// against the sharp scene as the counter psnr_dB. Needs enfuse on the PATH.
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "imaging/fieldgroup/pyramid_fusion.h"
#include "platform/testing/bench_pairs.h"

namespace tesk {

namespace {

using tesk::bench::RegisterPair;

constexpr int kW = 1280, kH = 960, kImages = 6;

std::unique_ptr<CPlanarImage> FromPlanes(const std::vector<cv::Mat>& planes) {
  auto img = std::make_unique<CPlanarImage>(kW, kH, 3);
  for (int c = 0; c < 3; ++c) {
    cv::Mat dst(kH, kW, CV_8U, img->GetPlane(c));
    planes[size_t(c)].copyTo(dst);
  }
  return img;
}

double Psnr(const CPlanarImage& image, const std::vector<cv::Mat>& sharp) {
  double sq = 0;
  for (int c = 0; c < 3; ++c) {
    const cv::Mat p(kH, kW, CV_8U, const_cast<uint8_t*>(image.GetPlane(c)));
    const double n = cv::norm(p, sharp[size_t(c)], cv::NORM_L2);
    sq += n * n;
  }
  const double mse = sq / (3.0 * kW * kH);
  return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// The sharp scene, the stack and the stack's files in a private folder.
struct Stack {
  std::vector<cv::Mat> sharp;
  std::vector<std::unique_ptr<CPlanarImage>> images;
  std::string dir;

  Stack() {
    cv::RNG rng(7);
    for (int c = 0; c < 3; ++c) {
      cv::Mat fine(kH, kW, CV_32F), coarse(kH / 16, kW / 16, CV_32F);
      rng.fill(fine, cv::RNG::UNIFORM, 0.0, 1.0);
      rng.fill(coarse, cv::RNG::UNIFORM, 0.0, 1.0);
      cv::GaussianBlur(fine, fine, cv::Size(0, 0), 1.2);
      cv::resize(coarse, coarse, fine.size(), 0, 0, cv::INTER_CUBIC);
      cv::Mat scene = 0.6 * fine + 0.4 * coarse, bytes;
      cv::normalize(scene, scene, 10, 245, cv::NORM_MINMAX);
      scene.convertTo(bytes, CV_8U);
      sharp.push_back(bytes);
    }
    // Depth rises across the field; image k is in focus at depth k / 5.
    constexpr int kLevels = 9;  // blur sigma 0, 0.5 .. 4
    std::vector<std::vector<cv::Mat>> blurred(kLevels);
    for (int l = 0; l < kLevels; ++l)
      for (int c = 0; c < 3; ++c) {
        cv::Mat b = sharp[size_t(c)].clone();
        if (l) cv::GaussianBlur(sharp[size_t(c)], b, cv::Size(0, 0), 0.5 * l);
        blurred[size_t(l)].push_back(b);
      }
    char templ[] = "/tmp/tesk_focus_bench_XXXXXX";
    dir = mkdtemp(templ) ? templ : "";
    for (int k = 0; k < kImages; ++k) {
      std::vector<cv::Mat> planes(3);
      for (int c = 0; c < 3; ++c) planes[size_t(c)].create(kH, kW, CV_8U);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const double depth = 0.5 * (double(x) / kW + double(y) / kH);
          const int l = std::min(kLevels - 1, int(std::lround(8.0 * std::fabs(depth - k / 5.0))));
          for (int c = 0; c < 3; ++c)
            planes[size_t(c)].at<uint8_t>(y, x) = blurred[size_t(l)][size_t(c)].at<uint8_t>(y, x);
        }
      images.push_back(FromPlanes(planes));
      if (!dir.empty()) images.back()->SaveWithFreeImage(File(k));
    }
  }
  ~Stack() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::string File(int k) const { return dir + "/" + std::to_string(k) + ".tif"; }
};

const Stack& TheStack() {
  static const Stack stack;
  return stack;
}

void Pyramid(benchmark::State& state) {
  const Stack& s = TheStack();
  std::unique_ptr<CPlanarImage> result;
  for (auto _ : state) {
    CPyramidFusion fusion;
    fusion.Init(*s.images[0], 0, 0, 4, 64, 32);
    for (int k = 1; k < kImages; ++k) fusion.AddImage(*s.images[size_t(k)], nullptr, nullptr, nullptr);
    result = fusion.GetResult();
  }
  state.counters["psnr_dB"] = result ? Psnr(*result, s.sharp) : 0.0;
}

void Enfuse(benchmark::State& state) {
  const Stack& s = TheStack();
  if (s.dir.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  // Only our own temporary paths go into the command.
  std::string command =
      "enfuse --exposure-weight=0 --saturation-weight=0 --contrast-weight=1 --hard-mask -o '" +
      s.dir + "/out.tif'";
  for (int k = 0; k < kImages; ++k) command += " '" + s.File(k) + "'";
  command += " > /dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("enfuse failed");
      return;
    }
  }
  CPlanarImage out;
  state.counters["psnr_dB"] =
      out.LoadWithFreeImage(s.dir + "/out.tif") && out.GetWidth() == kW ? Psnr(out, s.sharp) : 0.0;
}

const bool registered = [] {
  RegisterPair("focus_stack_6x1280x960", Pyramid, Enfuse);
  return true;
}();

}  // namespace

}  // namespace tesk
