// The 12-bit Quor pipeline (unpacking, demosaic or video arrangement, contrast,
// saturation, tone to 8 bits) on full and video frames, against OpenCV's 16-bit Bayer
// conversion followed by a conversion to 8 bits on the same samples, one thread each. A
// video field of 2592 x 640 becomes a 1296 x 960 image on both sides: the reference
// resizes its demosaiced field to that size.
#include <mutex>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "drivers/common/pipeline12.h"
#include "platform/testing/bench_pairs.h"

namespace {

using tesk::bench::RegisterPair;
using namespace tesk::darv;

// A packed frame of smooth colour with noise, as the camera sends it; `rough`: noise over
// the whole range instead (no two neighbours alike, the lookups' worst case).
std::vector<uint8_t> PackedFrame(int w, int h, bool rough = false) {
  std::mt19937 rng(3);
  std::vector<uint8_t> packed(static_cast<size_t>(w) * h * 3 / 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 2) {
      int p0 = (1000 + 2 * x + y + static_cast<int>(rng() % 64)) & 0xFFF;
      int p1 = (2000 + x - y + static_cast<int>(rng() % 64)) & 0xFFF;
      if (rough) {
        p0 = static_cast<int>(rng() & 0xFFF);
        p1 = static_cast<int>(rng() & 0xFFF);
      }
      uint8_t* b = &packed[(static_cast<size_t>(y) * w + x) * 3 / 2];
      b[0] = static_cast<uint8_t>(p0 >> 4);
      b[1] = static_cast<uint8_t>((p0 & 0x0F) | ((p1 & 0x0F) << 4));
      b[2] = static_cast<uint8_t>(p1 >> 4);
    }
  return packed;
}

auto Ours(int w, int h, Arrangement arrangement, bool shaped, bool rough = false) {
  return [=](benchmark::State& st) {
    const std::vector<uint8_t> packed = PackedFrame(w, h, rough);
    std::vector<uint16_t> samples(static_cast<size_t>(w) * h);
    const ImageSize size = ArrangedSize(arrangement, w, h);
    std::vector<uint8_t> bgr(static_cast<size_t>(size.width) * size.height * 3);
    Processing12 processing;
    processing.Open();
    tesk::Mutex lock;
    if (shaped) {
      processing.SetContrast(0.3f, lock);
      processing.SetSaturation(0.7f, lock);
    }
    const Pipeline12Settings settings = processing.SettingsLocked();
    for (auto _ : st) {
      UnpackTwelveBit(packed.data(), samples.size(), samples.data());
      RunPipeline12(samples.data(), w, h, arrangement, settings, bgr.data());
      benchmark::DoNotOptimize(bgr.data());
    }
  };
}

// `outWidth` x `outHeight`: the image size to deliver (0: the field's own).
auto OpenCv(int w, int h, int outWidth = 0, int outHeight = 0, bool rough = false) {
  return [=](benchmark::State& st) {
    cv::setNumThreads(1);
    const std::vector<uint8_t> packed = PackedFrame(w, h, rough);
    cv::Mat raw(h, w, CV_16UC1);
    UnpackTwelveBit(packed.data(), static_cast<size_t>(w) * h, raw.ptr<uint16_t>());
    cv::Mat colour, sized, out;
    for (auto _ : st) {
      cv::cvtColor(raw, colour, cv::COLOR_BayerBG2BGR);
      if (outWidth) {
        // Converted first: OpenCV resizes 8-bit images faster than 16-bit ones.
        colour.convertTo(sized, CV_8U, 255.0 / 4095.0);
        cv::resize(sized, out, cv::Size(outWidth, outHeight), 0, 0, cv::INTER_LINEAR);
      } else {
        colour.convertTo(out, CV_8U, 255.0 / 4095.0);
      }
      benchmark::DoNotOptimize(out.data);
    }
  };
}

const bool kRegistered = [] {
  RegisterPair("QuorPipeline/full_2592x1920", Ours(2592, 1920, Arrangement::Mosaic, false),
               OpenCv(2592, 1920));
  RegisterPair("QuorPipeline/full_2592x1920_contrast_saturation",
               Ours(2592, 1920, Arrangement::Mosaic, true), OpenCv(2592, 1920));
  RegisterPair("QuorPipeline/full_2592x1920_contrast_saturation_rough",
               Ours(2592, 1920, Arrangement::Mosaic, true, true), OpenCv(2592, 1920, 0, 0, true));
  RegisterPair("QuorPipeline/video_2592x640_to_1296x960", Ours(2592, 640, Arrangement::Video, false),
               OpenCv(2592, 640, 1296, 960));
  return true;
}();

}  // namespace
