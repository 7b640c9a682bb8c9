// Flat-field creation on full sensor frames against the same fit written with OpenCV calls,
// and the per-pixel correction against OpenCV applying a float gain map to the same frame.
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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

// Least squares through the points (x_k, column k of y) for every column of y at once, all
// sharing the x: the coefficients, lowest power first, one column each.
cv::Mat FitColumns(const std::vector<double>& x, const cv::Mat& y, int degree) {
  cv::Mat v(static_cast<int>(x.size()), degree + 1, CV_64F), coefficients;
  for (int k = 0; k < v.rows; ++k)
    for (int j = 0; j <= degree; ++j) v.at<double>(k, j) = std::pow(x[size_t(k)], j);
  cv::solve(v, y, coefficients, cv::DECOMP_QR);
  return coefficients;
}

// Maxima of consecutive runs of `run` values along each row of m, n runs a row, into tops
// (runs is scratch).
void RunMaxima(const cv::Mat& m, int n, int run, cv::Mat& runs, cv::Mat& tops) {
  cv::Mat maxima;
  m.colRange(0, n * run).copyTo(runs);
  cv::reduce(runs.reshape(1, m.rows * n), maxima, 1, cv::REDUCE_MAX);
  maxima.reshape(1, m.rows).convertTo(tops, CV_64F);
}

// The fit's job in OpenCV calls: per row and column parity the maxima of 20-column runs (10
// samples), one least-squares solve for the degree-4 polynomials of all rows (they share
// their points), the polynomials at every column by one product, gains as the row's largest
// value over the value; a five-row average per row parity; the two middle columns corrected,
// their degree-3 profiles per Bayer position and the gains times the profiles' factors,
// clamped to 1..16 and stored in 8.8 fixed point.
template <typename Sample>
auto OpenCvFit(int w, int h, double centre) {
  return [=](benchmark::State& st) {
    cv::setNumThreads(1);
    std::vector<Sample> f = Field<Sample>(w, h, centre);
    const cv::Mat frame(h, w, sizeof(Sample) == 1 ? CV_8UC1 : CV_16UC1, f.data());
    constexpr int kSegment = 20;
    const int half = w / 2, middle = w / 2;
    const double maxValue = sizeof(Sample) == 1 ? 255 : 4095;
    // The powers of the column and row numbers the polynomials are evaluated at.
    std::array<cv::Mat, 2> columnPowers;
    for (int parity = 0; parity < 2; ++parity) {
      columnPowers[size_t(parity)].create(5, half, CV_64F);
      for (int i = 0; i < half; ++i)
        for (int j = 0; j < 5; ++j)
          columnPowers[size_t(parity)].at<double>(j, i) = std::pow(2.0 * i + parity, j);
    }
    cv::Mat rowPowers(h, 4, CV_64F);
    for (int y = 0; y < h; ++y)
      for (int j = 0; j < 4; ++j) rowPowers.at<double>(y, j) = std::pow(double(y), j);
    cv::Mat samples, gains(h, w, CV_32F), smoothed, map, columns, runs, tops, values, top, g;
    for (auto _ : st) {
      frame.convertTo(samples, CV_32F);
      for (int parity = 0; parity < 2; ++parity) {
        const int n = (w - 1 - parity) / kSegment;
        std::vector<double> x;
        for (int k = 0; k < n; ++k) x.push_back(kSegment * k + parity + kSegment / 2);
        cv::extractChannel(samples.reshape(2, h), columns, parity);
        RunMaxima(columns, n, kSegment / 2, runs, tops);
        const cv::Mat c = FitColumns(x, tops.t(), 4);  // 5 x h
        cv::gemm(c, columnPowers[size_t(parity)], 1.0, cv::noArray(), 0.0, values,
                 cv::GEMM_1_T);  // h x half
        cv::reduce(values, top, 1, cv::REDUCE_MAX);
        g.create(h, half, CV_32F);
        for (int y = 0; y < h; ++y) cv::divide(top.at<double>(y), values.row(y), g.row(y), CV_32F);
        cv::max(g, 1.0f, g);
        cv::Mat interleaved = gains.reshape(2, h);
        cv::insertChannel(g, interleaved, parity);
      }
      // Rows of one parity lie side by side in the rows of the paired view.
      cv::blur(gains.reshape(1, h / 2), smoothed, cv::Size(1, 5), cv::Point(-1, -1),
               cv::BORDER_REPLICATE);
      smoothed = smoothed.reshape(1, h);
      std::array<cv::Mat, 4> factors;
      for (int i = 0; i < 2; ++i) {
        cv::Mat corrected = samples.col(middle + i).mul(gains.col(middle + i));
        cv::min(corrected, maxValue, corrected);
        for (int r0 = 0; r0 < 2; ++r0) {
          cv::Mat rows;
          cv::extractChannel(corrected.reshape(2, h / 2), rows, r0);  // (h / 2) x 1
          const int n = (h - r0 - 1) / kSegment;
          std::vector<double> x;
          for (int k = 0; k < n; ++k) x.push_back(r0 + kSegment * k + kSegment / 2);
          RunMaxima(rows.reshape(1, 1), n, kSegment / 2, runs, tops);
          const cv::Mat c = FitColumns(x, tops.t(), 3);  // 4 x 1
          cv::Mat profile = rowPowers * c;               // h x 1
          cv::reduce(profile, top, 0, cv::REDUCE_MAX);
          cv::divide(top.at<double>(0), profile, profile);
          cv::max(profile, 1.0, factors[size_t(r0 + 2 * i)]);
        }
      }
      // Row y, column parity p takes the factor of profile (y & 1) + 2 p.
      cv::Mat perRow(h, 2, CV_64F);
      for (int y = 0; y < h; ++y)
        for (int p = 0; p < 2; ++p)
          perRow.at<double>(y, p) = factors[size_t((y & 1) + 2 * p)].at<double>(y);
      for (int y = 0; y < h; ++y) {
        cv::Mat pairs = smoothed.row(y).reshape(2, 1);
        cv::multiply(pairs, cv::Scalar(perRow.at<double>(y, 0), perRow.at<double>(y, 1)), pairs);
      }
      cv::min(smoothed, 16.0, smoothed);
      smoothed.convertTo(map, CV_16U, 256.0);
      benchmark::DoNotOptimize(map.data);
    }
    // How far this map lies from ours, in 8.8 units (a mean of 0 is not expected: the
    // smoothing here is a plain average, ours sees the rows above already smoothed).
    FlatFieldModel model;
    FlatFieldGainMap ours;
    const RawFrame raw = sizeof(Sample) == 1
                             ? RawFrame::Bytes(reinterpret_cast<const uint8_t*>(f.data()), w, h)
                             : RawFrame::Samples(reinterpret_cast<const uint16_t*>(f.data()), w, h);
    if (FitFlatField(raw, &model, &ours) == CAM_OK && !map.empty())
      st.counters["mean_diff_of_ours"] =
          cv::norm(map, cv::Mat(h, w, CV_16U, ours.gains.data()), cv::NORM_L1) / (double(w) * h);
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
      OpenCvFit<Sample>(w, h, centre));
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
