// What one simulated frame costs the process that streams it: a whole frame read from the
// stream (exposure, noise, hot pixels, the copy out), against the 8-bit pipeline's
// processing of a frame of the same size, and against a plain copy of its bytes, all on
// one thread. A simulator slower than the pipeline would set the frame rate of every
// end-to-end figure instead of our code.
#include <chrono>
#include <cstring>
#include <vector>

#include "drivers/common/pipeline8.h"
#include "platform/testing/bench_pairs.h"
#include "simulator/camera_list.h"
#include "simulator/frame_stream.h"
#include "simulator/quor_stream.h"

namespace tesk::sim {
namespace {

using bench::RegisterPair;

// Frames come every 100 us, faster than any frame is produced: a read never waits for the
// clock, so it measures the work.
void ReadFrames(benchmark::State& st, BulkSource& stream, size_t bytes) {
  std::vector<uint8_t> frame(bytes);
  stream.Prepare();
  for (auto _ : st) {
    if (!stream.Read(frame.data(), frame.size(), std::chrono::seconds(5))) st.SkipWithError("no frame");
    benchmark::DoNotOptimize(frame.data());
  }
}

void CopyFrames(benchmark::State& st, size_t bytes) {
  std::vector<uint8_t> from(bytes, 7), to(bytes);
  for (auto _ : st) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
  }
}

void RegisterEightBit(const char* name, int w, int h, BayerCell bayer) {
  const StreamGeometry geometry{w, h, bayer};
  auto ours = [=](benchmark::State& st) {
    FrameStream stream(geometry, std::chrono::microseconds(100), Scene{}, 5);
    ReadFrames(st, stream, geometry.FrameBytes());
  };
  RegisterPair(std::string("SimulatedFrame/") + name + "_vs_pipeline8", ours, [=](benchmark::State& st) {
    std::vector<uint8_t> newest(geometry.FrameBytes()), work(newest.size()), bgr(newest.size() * 3);
    for (size_t i = 0; i < newest.size(); ++i) newest[i] = static_cast<uint8_t>(i * 7 % 251);
    darv::PipelineSettings settings;
    const darv::BayerCell cell{bayer[0], bayer[1], bayer[2], bayer[3]};
    for (auto _ : st) {
      std::memcpy(work.data(), newest.data(), newest.size());
      darv::RunPipeline8(work.data(), w, h, cell, settings, bgr.data());
      benchmark::DoNotOptimize(bgr.data());
    }
  });
  RegisterPair(std::string("SimulatedFrame/") + name + "_vs_copy", ours,
               [=](benchmark::State& st) { CopyFrames(st, geometry.FrameBytes()); });
}

void RegisterQuor(const char* name, const char* model, uint32_t readout) {
  const CameraSpec camera = *KnownModel(Family::Quor, model);
  std::array<uint32_t, 256> bank{};
  bank[27] = readout;
  bank[99] = 500u << 12;
  const QuorReadout r = QuorReadoutFor(camera, bank, {511, 511, 511, 511});
  RegisterPair(
      std::string("SimulatedFrame/") + name + "_vs_copy",
      [=](benchmark::State& st) {
        // Fields due every 100 us of our time, whatever the sensor's period.
        QuorStream stream(camera, r, Scene{}, 0.1 / r.periodMs, 5);
        ReadFrames(st, stream, r.FieldBytes());
      },
      [=](benchmark::State& st) { CopyFrames(st, r.FieldBytes()); });
}

const bool kRegistered = [] {
  RegisterEightBit("welk_2592x1944", 2592, 1944, kWelkBayer);
  RegisterEightBit("tarn_2048x1536", 2048, 1536, kTarnBayer);
  RegisterQuor("quor_2c3tq_field_2592x640", "2c3tq", 0x600042);
  RegisterQuor("quor_2c1tq_frame_1360x1024", "2c1tq", 0);
  return true;
}();

}  // namespace
}  // namespace tesk::sim
