/*
 * Builds planar images from OpenCV matrices for the processing tests, wraps planes back into
 * matrices without copying, and compares them.
 */
#pragma once
// Small fixtures shared by the processing tests.
#include <cstring>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "imaging/planar_image.h"

namespace tesk::testing {

inline cv::Mat RandomBytes(int w, int h, uint64_t seed, int lo = 0, int hi = 256) {
  cv::Mat m(h, w, CV_8U);
  cv::RNG rng(seed);
  // Integer values come out uniform in [lo, hi), and the fixed seed makes every run produce the
  // same pixels.
  rng.fill(m, cv::RNG::UNIFORM, lo, hi);
  return m;
}

// Smoothed noise: texture that block matching can lock onto.
inline cv::Mat TexturedBytes(int w, int h, uint64_t seed) {
  cv::Mat f(h, w, CV_32F);
  cv::RNG rng(seed);
  rng.fill(f, cv::RNG::UNIFORM, 0.0, 255.0);
  // The blur with sigma 1.5 correlates neighbouring pixels, and the normalisation stretches the
  // result back over the full 0..255 range.
  cv::GaussianBlur(f, f, cv::Size(0, 0), 1.5);
  cv::normalize(f, f, 0, 255, cv::NORM_MINMAX);
  cv::Mat b;
  f.convertTo(b, CV_8U);
  return b;
}

// A planar image whose colour planes are the given 8-bit matrices.
inline std::unique_ptr<CPlanarImage> ImageFromPlanes(const std::vector<cv::Mat>& planes) {
  // The size is taken from the first matrix, so every plane is taken to have its dimensions.
  auto image = std::make_unique<CPlanarImage>(planes[0].cols, planes[0].rows, int(planes.size()));
  for (size_t i = 0; i < planes.size(); ++i) {
    // The clone makes the data continuous, so a single copy of the plane size is valid even for
    // row or ROI views.
    cv::Mat continuous = planes[i].clone();
    std::memcpy(image->GetPlane(int(i)), continuous.data, image->GetPlaneSize());
  }
  return image;
}

inline cv::Mat PlaneMat(const CPlanarImage& image, int i) {
  // Writes through this matrix change the image itself, as a copyTo into it does.
  return cv::Mat(image.GetHeight(), image.GetWidth(), CV_8U,
                 const_cast<uint8_t*>(image.GetPlane(i)));
}

inline int MaxAbsDiff(const cv::Mat& a, const cv::Mat& b) {
  double m = 0;
  cv::Mat d;
  cv::absdiff(a, b, d);
  cv::minMaxLoc(d, nullptr, &m);
  return int(m);
}

inline bool Equal(const cv::Mat& a, const cv::Mat& b) {
  // The size and type checks come first, so the element comparison runs only on matching matrices.
  return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

}  // namespace tesk::testing
