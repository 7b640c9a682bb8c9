// Live rendering against QPainter scaling the same frame, and frame averaging against
// OpenCV's saturating adds into 16 bits.
#include <QImage>
#include <QPainter>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "camera/camera_frame.h"
#include "camera/display_renderer.h"
#include "platform/testing/bench_pairs.h"

namespace {

constexpr int kFrameWidth = 2048, kFrameHeight = 1536;
constexpr int kDisplayWidth = 1280, kDisplayHeight = 960;

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  std::vector<uint8_t> bytes(n);
  std::mt19937 rng(seed);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

void RenderOurs(benchmark::State& state) {
  const auto frame = RandomBytes(size_t(kFrameWidth) * kFrameHeight * 3, 1);
  tesk::CDisplayRenderer renderer;
  renderer.Prepare(kFrameWidth, kFrameHeight, kFrameWidth * 3, tesk::RECT{0, 0, kFrameWidth, kFrameHeight},
                   kDisplayWidth, kDisplayHeight);
  for (auto _ : state) {
    QImage image = renderer.Render(frame.data());
    benchmark::DoNotOptimize(image.constBits());
  }
}

void RenderQPainter(benchmark::State& state) {
  auto frame = RandomBytes(size_t(kFrameWidth) * kFrameHeight * 3, 1);
  const QImage source(frame.data(), kFrameWidth, kFrameHeight, kFrameWidth * 3, QImage::Format_BGR888);
  QImage target(kDisplayWidth, kDisplayHeight, QImage::Format_RGB32);
  // Built once, as our renderer prepares once; only the drawing is timed.
  QPainter painter(&target);
  for (auto _ : state) {
    painter.drawImage(QRect(0, 0, kDisplayWidth, kDisplayHeight), source);
    benchmark::DoNotOptimize(target.constBits());
  }
  painter.end();
}

constexpr int kFrames = 8;

void AverageOurs(benchmark::State& state) {
  const size_t n = size_t(kFrameWidth) * kFrameHeight * 3;
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < kFrames; ++i) frames.push_back(RandomBytes(n, unsigned(i)));
  std::vector<uint16_t> sums(n);
  std::vector<uint8_t> out(n);
  for (auto _ : state) {
    tesk::StartFrameSum(sums.data(), frames[0].data(), n);
    for (int i = 1; i < kFrames; ++i) tesk::AddToFrameSum(sums.data(), frames[size_t(i)].data(), n);
    tesk::DivideFrameSum(out.data(), sums.data(), n, kFrames);
    benchmark::DoNotOptimize(out.data());
  }
}

void AverageOpenCv(benchmark::State& state) {
  const size_t n = size_t(kFrameWidth) * kFrameHeight * 3;
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<cv::Mat> frames;
  for (int i = 0; i < kFrames; ++i) {
    bytes.push_back(RandomBytes(n, unsigned(i)));
    frames.emplace_back(kFrameHeight, kFrameWidth, CV_8UC3, bytes.back().data());
  }
  cv::Mat sums(kFrameHeight, kFrameWidth, CV_16UC3), out;
  for (auto _ : state) {
    frames[0].convertTo(sums, CV_16U);
    for (int i = 1; i < kFrames; ++i) cv::add(sums, frames[size_t(i)], sums, cv::noArray(), CV_16U);
    sums.convertTo(out, CV_8U, 1.0 / kFrames);
    benchmark::DoNotOptimize(out.data);
  }
}

const bool registered = [] {
  tesk::bench::RegisterPair("render_2048x1536_to_1280x960", RenderOurs, RenderQPainter);
  tesk::bench::RegisterPair("average_8_frames_2048x1536", AverageOurs, AverageOpenCv);
  return true;
}();

}  // namespace
