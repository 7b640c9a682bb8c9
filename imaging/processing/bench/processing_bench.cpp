// Ratios of the processing kernels against the library functions doing the same job.
#include <memory>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "imaging/hsv_planes.h"
#include "imaging/image_matrix.h"
#include "imaging/processing/alignment_kernels.h"
#include "imaging/processing/enhance_kernels.h"
#include "imaging/processing/histogram_image.h"
#include "platform/testing/bench_pairs.h"

namespace tesk {

namespace {

using tesk::bench::RegisterPair;

// Fills every channel of an h x w matrix with uniform bytes from 0 to 255. The fixed seed gives
// each run, and each kernel and its reference, the same data.
cv::Mat Noise(int w, int h, int type, uint64_t seed) {
  cv::Mat m(h, w, type);
  cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

// Each iteration takes three separate 1280 x 960 byte planes through the kernel conversion to HSV
// and back; n is the pixel count of one plane, 1228800.
void HsvRoundTrip(benchmark::State& state) {
  const int w = 1280, h = 960;
  std::vector<cv::Mat> rgb = {Noise(w, h, CV_8U, 1), Noise(w, h, CV_8U, 2), Noise(w, h, CV_8U, 3)};
  std::vector<cv::Mat> hsv(3, cv::Mat()), back(3, cv::Mat());
  // The output planes are allocated once, outside the timed loop, so the loop measures only the
  // conversions.
  for (int i = 0; i < 3; ++i) hsv[i].create(h, w, CV_8U), back[i].create(h, w, CV_8U);
  const int64_t n = int64_t(w) * h;
  for (auto _ : state) {
    tesk::RgbPlanesToHsv(rgb[0].data, rgb[1].data, rgb[2].data, hsv[2].data, hsv[1].data,
                         hsv[0].data, n);
    tesk::HsvPlanesToRgb(hsv[2].data, hsv[1].data, hsv[0].data, back[0].data, back[1].data,
                         back[2].data, n);
    benchmark::DoNotOptimize(back[0].data);
  }
}

// The reference does the same round trip on one interleaved three-channel matrix with the
// library's full-range conversions, whose hue spans 0..255.
void HsvRoundTripReference(benchmark::State& state) {
  cv::Mat rgb = Noise(1280, 960, CV_8UC3, 1), hsv, back;
  for (auto _ : state) {
    cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV_FULL);
    cv::cvtColor(hsv, back, cv::COLOR_HSV2RGB_FULL);
    benchmark::DoNotOptimize(back.data);
  }
}

// Noise scaled to floats in 0..1, the form the intensity kernels take.
cv::Mat UnitPlane(int w, int h) {
  cv::Mat f;
  Noise(w, h, CV_8U, 4).convertTo(f, CV_32F, 1.0 / 255);
  return f;
}

void Whiten(benchmark::State& state) {
  const cv::Mat plane = UnitPlane(640, 480);
  for (auto _ : state) {
    // The plane is cloned on every iteration because WhitenSpectrum rewrites its matrix in place.
    // Without the clone, later iterations would whiten an already whitened plane. The clone's cost
    // is timed as well.
    CImageMatrix f(plane.clone());
    tesk::proc::WhitenSpectrum(f);
    benchmark::DoNotOptimize(f.Floats());
  }
}

// The reference times only a forward and an inverse transform, without the per-coefficient pass.
void WhitenReference(benchmark::State& state) {
  const cv::Mat plane = UnitPlane(640, 480);
  for (auto _ : state) {
    cv::Mat spectrum, back;
    cv::dft(plane, spectrum, cv::DFT_COMPLEX_OUTPUT);
    cv::idft(spectrum, back, cv::DFT_REAL_OUTPUT);
    benchmark::DoNotOptimize(back.data);
  }
}

// Each channel crops two 640 x 480 views from one blurred 680 x 520 noise scene, at (20, 20) for a
// and (25, 17) for b. So b(p) = a(p + (5, -3)), a shift well inside the +-16 search. The blur
// makes neighbouring shifts differ gradually.
struct Pair {
  std::vector<cv::Mat> a, b;
  Pair() {
    for (int c = 0; c < 3; ++c) {
      cv::Mat scene = Noise(680, 520, CV_8U, 10 + c);
      cv::GaussianBlur(scene, scene, cv::Size(0, 0), 1.5);
      a.push_back(scene(cv::Rect(20, 20, 640, 480)).clone());
      b.push_back(scene(cv::Rect(25, 17, 640, 480)).clone());
    }
  }
};

// A 32 x 32 block of the second image searched over +-16 pixels of the first.
void OffsetScan(benchmark::State& state) {
  const Pair p;
  std::vector<cv::Mat> block;
  // The block is a view into b's planes, not a copy.
  for (const cv::Mat& plane : p.b) block.push_back(plane(cv::Rect(304, 224, 32, 32)));
  for (auto _ : state)
    benchmark::DoNotOptimize(tesk::proc::BestBlockShift(p.a, block, {304, 224}, 16, 16));
}

// The same search as a library template match.
void OffsetScanReference(benchmark::State& state) {
  const Pair p;
  cv::Mat a, b, result;
  cv::merge(p.a, a);
  cv::merge(p.b, b);
  const cv::Mat block = b(cv::Rect(304, 224, 32, 32));
  // The window is 32 + 2 * 16 = 64 pixels wide, so matchTemplate yields 33 x 33 positions, the
  // same shifts -16..16 that BestBlockShift tries. The minimum's location is relative to the
  // window and is not converted to a shift, since only the timing matters here.
  const cv::Mat window = a(cv::Rect(304 - 16, 224 - 16, 64, 64));
  for (auto _ : state) {
    cv::matchTemplate(window, block, result, cv::TM_SQDIFF);
    cv::Point at;
    cv::minMaxLoc(result, nullptr, nullptr, &at);
    benchmark::DoNotOptimize(at);
  }
}

// The Histogram pane's count of a camera-sized picture (three channels, 128 bins each)
// against the library's histogram of the same picture, one channel at a time.
void HistogramCount(benchmark::State& state) {
  // The argument is bytes per pixel, 3 or 4, as registered below.
  const int bytes = int(state.range(0));
  const cv::Mat picture = Noise(1312, 984, bytes == 3 ? CV_8UC3 : CV_8UC4, 5);
  BITMAPINFOHEADER header{};
  header.biWidth = picture.cols;
  // A negative height marks top-down rows; Compute takes its absolute value.
  header.biHeight = -picture.rows;
  header.biBitCount = uint16_t(8 * bytes);
  // A bin width of 2 gives 128 bins, matching the reference's 128 bins over 0..256.
  CHistogramImage histogram(2);
  for (auto _ : state) {
    // Passing the matrix's own step means the rows are not assumed to be padded to 4 bytes.
    // Channel 3 draws all three bars.
    histogram.Compute(&header, picture.data, int64_t(picture.step[0]), 3);
    benchmark::DoNotOptimize(histogram.GetCount(0, 0));
  }
}

void HistogramCountReference(benchmark::State& state) {
  const int bytes = int(state.range(0));
  const cv::Mat picture = Noise(1312, 984, bytes == 3 ? CV_8UC3 : CV_8UC4, 5);
  const int bins[] = {128};
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  cv::Mat counts[3];
  for (auto _ : state) {
    // One histogram per channel; the fourth byte of a 32-bit picture is skipped, as the kernel
    // skips it.
    for (int c = 0; c < 3; ++c)
      cv::calcHist(&picture, 1, &c, cv::Mat(), counts[c], 1, bins, ranges);
    benchmark::DoNotOptimize(counts[2].data);
  }
}

// Registration runs during static initialisation. The histogram pair is registered twice, with
// argument 3 under a 24bit name and 4 under a 32bit name.
const bool registered = [] {
  for (int bytes : {3, 4}) {
    const auto pair = RegisterPair("histogram_1312x984_" + std::to_string(8 * bytes) + "bit",
                                   HistogramCount, HistogramCountReference);
    pair.ours->Arg(bytes);
    pair.ref->Arg(bytes);
  }
  RegisterPair("hsv_round_trip_1280x960", HsvRoundTrip, HsvRoundTripReference);
  RegisterPair("amplitude_depletion_640x480", Whiten, WhitenReference);
  RegisterPair("offset_scan_block32_shift16", OffsetScan, OffsetScanReference);
  return true;
}();

}  // namespace

}  // namespace tesk
