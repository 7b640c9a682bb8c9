// Live rendering against QPainter drawing the same frame (scaled, and 1:1 from a large
// frame), and frame averaging against OpenCV's saturating adds into 16 bits. QPainter hands
// parts of a drawing to Qt's worker threads; the render pairs therefore time the processor
// time of the whole process on both sides, so that they compare the work, not how much of
// it ran beside the calling thread.
#include <QImage>
#include <QPainter>
#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <time.h>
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

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One render case: a frame of fw x fh, its region source drawn into dw x dh.
struct RenderCase {
  const char* name;
  int fw, fh;
  tesk::RECT source;
  int dw, dh;
};

void RenderOurs(benchmark::State& state, RenderCase c) {
  const auto frame = RandomBytes(size_t(c.fw) * c.fh * 3, 1);
  tesk::CDisplayRenderer renderer;
  renderer.Prepare(c.fw, c.fh, c.fw * 3, c.source, c.dw, c.dh);
  for (auto _ : state) {
    const double t0 = ProcessSeconds();
    QImage image = renderer.Render(frame.data());
    benchmark::DoNotOptimize(image.constBits());
    state.SetIterationTime(ProcessSeconds() - t0);
  }
}

void RenderQPainter(benchmark::State& state, RenderCase c) {
  auto frame = RandomBytes(size_t(c.fw) * c.fh * 3, 1);
  const QImage source(frame.data(), c.fw, c.fh, c.fw * 3, QImage::Format_BGR888);
  QImage target(c.dw, c.dh, QImage::Format_RGB32);
  const QRect from(c.source.left, c.source.top, c.source.right - c.source.left, c.source.bottom - c.source.top);
  // Built once, as our renderer prepares once; only the drawing is timed.
  QPainter painter(&target);
  for (auto _ : state) {
    const double t0 = ProcessSeconds();
    painter.drawImage(QRect(0, 0, c.dw, c.dh), source, from);
    benchmark::DoNotOptimize(target.constBits());
    state.SetIterationTime(ProcessSeconds() - t0);
  }
  painter.end();
}

void RegisterRender(const RenderCase& c) {
  const std::string name = std::string(c.name) + "_process_cpu";
  benchmark::RegisterBenchmark((name + "/ours").c_str(), RenderOurs, c)->UseManualTime();
  benchmark::RegisterBenchmark((name + "/ref").c_str(), RenderQPainter, c)->UseManualTime();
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
  RegisterRender({"render_2048x1536_to_1280x960", kFrameWidth, kFrameHeight,
                  tesk::RECT{0, 0, kFrameWidth, kFrameHeight}, kDisplayWidth, kDisplayHeight});
  // The middle of a 2560 x 1936 frame at 1:1 in a 1920 x 1080 view.
  RegisterRender({"render_2560x1936_1to1_1920x1080", 2560, 1936, tesk::RECT{320, 428, 2240, 1508}, 1920, 1080});
  tesk::bench::RegisterPair("average_8_frames_2048x1536", AverageOurs, AverageOpenCv);
  return true;
}();

}  // namespace
