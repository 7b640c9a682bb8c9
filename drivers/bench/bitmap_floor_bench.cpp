// What GetBitmap costs its caller per frame once a frame is there: take the newest frame
// of a plain 2592 x 1944 Welk stream and demosaic it into the caller's buffer, against the
// least that any such call does, reading the frame once and writing the output once (a sum
// over the frame and a fill of the output: a copy into it would read another output's worth
// of memory), both on one thread. Publishing the
// frame is the acquisition thread's work and stays outside the timing on both sides, so both
// start with the frame where the thread left it. "@avx2" caps the vector loops there.
#include <atomic>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "drivers/common/processing8.h"
#include "platform/testing/bench_pairs.h"

namespace tesk::darv {
namespace {

constexpr int kWidth = 2592, kHeight = 1944;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

std::vector<uint8_t> RawFrame() {
  std::mt19937 rng(5);
  std::vector<uint8_t> raw(kPixels);
  for (auto& v : raw) v = static_cast<uint8_t>(rng() % 220 + 20);
  return raw;
}

void GetBitmapPlain(benchmark::State& state, SimdLevel level) {
  const std::vector<uint8_t> raw = RawFrame();
  ModuleCore core;
  core.MarkOpen();
  const AlignedArray<uint8_t> slots = AllocateAligned<uint8_t>(3 * kPixels);
  {
    MutexLock readers(core.readerLock);
    MutexLock lock(core.frameLock);
    core.SetFrameSlots(slots.get(), slots.get() + kPixels);
  }
  Processing8 processing;
  processing.Open();
  const std::atomic<bool> streaming{true};
  const FrameSource8 source{core,
                            streaming,
                            [] { return OutputSize{kWidth, kHeight}; },
                            std::chrono::milliseconds(1000),
                            slots.get() + 2 * kPixels,
                            kWelkBayer,
                            processing,
                            nullptr,
                            nullptr,
                            level};
  std::vector<uint8_t> bgr(kPixels * 3);
  DARV_BITMAPINFOHEADER header{};
  for (auto _ : state) {
    state.PauseTiming();
    core.Publish(raw.data(), raw.size());
    core.frameEvent->Set();
    state.ResumeTiming();
    if (GetBitmap8(source, &header, bgr.data()) != CAM_OK) state.SkipWithError("no bitmap");
    benchmark::DoNotOptimize(bgr.data());
  }
  processing.Close();
}

void ReadFrameWriteOutput(benchmark::State& state) {
  const std::vector<uint8_t> raw = RawFrame();
  const AlignedArray<uint8_t> frame = AllocateAligned<uint8_t>(kPixels);
  std::vector<uint8_t> bgr(kPixels * 3);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(frame.get(), raw.data(), kPixels);
    state.ResumeTiming();
    // Eight bytes a load: the read is as cheap as memory lets it be.
    const auto* words = reinterpret_cast<const uint64_t*>(frame.get());
    uint64_t sum = std::accumulate(words, words + kPixels / 8, uint64_t{0});
    benchmark::DoNotOptimize(sum);
    std::memset(bgr.data(), static_cast<int>(sum & 0x7f), bgr.size());
    benchmark::DoNotOptimize(bgr.data());
  }
}

const bool kRegistered = [] {
  bench::RegisterPair(
      "welk_getbitmap_plain_vs_floor_2592x1944",
      [](benchmark::State& state) { GetBitmapPlain(state, SimdLevel::kAvx512); }, ReadFrameWriteOutput);
  if (BestSimdLevel() > SimdLevel::kAvx2)
    bench::RegisterPair(
        "welk_getbitmap_plain_vs_floor_2592x1944@avx2",
        [](benchmark::State& state) { GetBitmapPlain(state, SimdLevel::kAvx2); }, ReadFrameWriteOutput);
  return true;
}();

}  // namespace
}  // namespace tesk::darv
