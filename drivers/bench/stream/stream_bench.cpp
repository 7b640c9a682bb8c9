// End to end, one family at a time: the library streams from a simulated camera
// (TESK_CAMERAS) and one caller asks for bitmaps without pause for five seconds, the
// process pinned to two cores. Counters:
//   delivered_fps, library_fps, delivered_per_rate  bitmaps a second against the rate the
//                                                   library measured
//   caller_cpu_ms, pipeline_cpu_ms, cpu_per_pipeline the caller's CPU time a bitmap against
//                                                   the pipeline alone on the camera's frame
//                                                   that the first bitmap was made from,
//                                                   timed in this run on the same thread
//   dropped                                         frames the acquisition thread dropped
//   repeated                                        bitmaps made from a frame given before
// Its own program, so that pinning touches no other benchmark.
#include <sched.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "drivers/Darv_Quor.h"
#include "drivers/Darv_Tarn.h"
#include "drivers/Darv_Welk.h"
#include "drivers/quor/quor_module.h"
#include "drivers/tarn/tarn_module.h"
#include "drivers/welk/welk_module.h"

namespace tesk::darv {
namespace {

constexpr auto kStreamFor = std::chrono::seconds(5);

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The cameras, the simulator and a lock folder of this process, before any library looks.
const bool kEnvironment = [] {
  setenv("TESK_CAMERAS", "tarn:2a1tq,welk:2b2tq,quor:2c2tq", 0);
  setenv("TESK_SIMULATOR_PLUGIN", DARV_SIMULATOR_PLUGIN, 0);
  static char folder[] = "/tmp/darv-stream-bench-XXXXXX";
  if (mkdtemp(folder)) setenv("TESK_RUNTIME_DIR", folder, 1);
  return true;
}();

// The calling thread and the threads it starts from now on run on two cores of those
// allowed; false when fewer are allowed.
bool PinToTwoCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  cpu_set_t two;
  CPU_ZERO(&two);
  int n = 0;
  for (int c = CPU_SETSIZE - 1; c >= 0 && n < 2; --c)
    if (CPU_ISSET(c, &allowed)) {
      CPU_SET(c, &two);
      ++n;
    }
  return n == 2 && sched_setaffinity(0, sizeof two, &two) == 0;
}

// Median thread CPU time of `run` over a few runs.
template <typename Run>
double MedianCpuSeconds(Run run) {
  std::vector<double> times;
  for (int i = 0; i < 15; ++i) {
    const double start = ThreadCpuSeconds();
    run();
    times.push_back(ThreadCpuSeconds() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The frame the last bitmap was made from, as the simulated camera sent it: the pipeline's
// reference works on what the camera's pictures hold, not on noise.
std::vector<uint8_t> TakenFrame(ModuleCore& core, size_t bytes) {
  MutexLock lock(core.readerLock);
  const uint8_t* frame = core.TakenLocked();
  return frame ? std::vector<uint8_t>(frame, frame + bytes) : std::vector<uint8_t>();
}

// The pipeline of a plain 8-bit frame of the output size (what a fresh opening runs).
double EightBitPipelineCpu(ModuleCore& core, int w, int h, const BayerCell& bayer) {
  const std::vector<uint8_t> frame = TakenFrame(core, static_cast<size_t>(w) * h);
  if (frame.empty()) return 0.0;
  std::vector<uint8_t> raw(frame.size()), bgr(frame.size() * 3);
  return MedianCpuSeconds([&] {
    raw = frame;  // not timed apart: a copy is less than the pipeline reads and writes
    RunPipeline8(raw.data(), w, h, bayer, PipelineSettings{}, bgr.data());
    benchmark::DoNotOptimize(bgr.data());
  });
}

// The unpacking and the 12-bit pipeline of the current Quor readout, default settings.
double QuorPipelineCpu(ModuleCore& core) {
  quor::QuorState& s = quor::State();
  const int w = s.columns, h = s.rows;
  const Arrangement arrangement = quor::CurrentArrangement(s);
  const std::vector<uint8_t> packed = TakenFrame(core, static_cast<size_t>(w) * h * 3 / 2);
  if (packed.empty()) return 0.0;
  std::vector<uint16_t> samples(static_cast<size_t>(w) * h);
  const ImageSize size = ArrangedSize(arrangement, w, h);
  std::vector<uint8_t> bgr(static_cast<size_t>(size.width) * size.height * 3);
  Processing12 processing;
  processing.Open();
  const Pipeline12Settings settings = processing.SettingsLocked();
  const double cpu = MedianCpuSeconds([&] {
    UnpackTwelveBit(packed.data(), samples.size(), samples.data());
    RunPipeline12(samples.data(), w, h, arrangement, settings, bgr.data());
    benchmark::DoNotOptimize(bgr.data());
  });
  processing.Close();
  return cpu;
}

struct FamilyUnderTest {
  const char* name;
  ModuleCore& (*core)();
  CAM_RESULT (*initialize)(int);
  CAM_RESULT (*uninitialize)();
  CAM_RESULT (*getBitmap)(DARV_BITMAPINFOHEADER*, uint8_t*);
  CAM_RESULT (*getFrameRate)(float*);
  double (*pipelineCpu)(ModuleCore& core, int w, int h);
};

void Stream(benchmark::State& state, const FamilyUnderTest& f) {
  if (!PinToTwoCores()) {
    state.SkipWithError("fewer than two cores allowed");
    return;
  }
  if (f.initialize(0) != CAM_OK) {
    state.SkipWithError("no simulated camera (is the simulator plug-in built?)");
    return;
  }
  DARV_BITMAPINFOHEADER header{};
  f.getBitmap(&header, nullptr);
  const int w = header.biWidth, h = -header.biHeight;
  std::vector<uint8_t> bits(static_cast<size_t>(w) * h * 3);
  ModuleCore& core = f.core();
  // The pipeline alone on the frame of a first bitmap, while the camera streams as it will
  // during the run.
  if (f.getBitmap(&header, bits.data()) != CAM_OK) {
    state.SkipWithError("no first bitmap");
    f.uninitialize();
    return;
  }
  const double pipeline = f.pipelineCpu(core, w, h);
  for (auto _ : state) {
    // The window opens as a frame is taken, so that no frame waiting from before it is
    // counted as delivered in it (at Welk's two or three frames a second, one frame more
    // is a tenth more).
    f.getBitmap(&header, bits.data());
    const ModuleCore::FrameCounts before = core.Counts();
    uint64_t lastTaken = before.lastTaken;
    int64_t delivered = 0, repeated = 0, failed = 0;
    const double cpuStart = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < kStreamFor) {
      if (f.getBitmap(&header, bits.data()) != CAM_OK) {
        ++failed;
        continue;
      }
      ++delivered;
      const uint64_t taken = core.Counts().lastTaken;
      if (taken <= lastTaken) ++repeated;
      lastTaken = taken;
    }
    const double cpu = ThreadCpuSeconds() - cpuStart;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const ModuleCore::FrameCounts after = core.Counts();
    float rate = 0;
    f.getFrameRate(&rate);
    const double fps = delivered / seconds;
    const double cpuPerBitmap = delivered ? cpu / delivered : 0.0;
    state.counters["delivered_fps"] = fps;
    state.counters["library_fps"] = rate;
    state.counters["delivered_per_rate"] = rate > 0 ? fps / rate : 0.0;
    state.counters["caller_cpu_ms"] = cpuPerBitmap * 1e3;
    state.counters["pipeline_cpu_ms"] = pipeline * 1e3;
    state.counters["cpu_per_pipeline"] = pipeline > 0 ? cpuPerBitmap / pipeline : 0.0;
    state.counters["dropped"] = static_cast<double>(after.dropped - before.dropped);
    state.counters["published"] = static_cast<double>(after.published - before.published);
    state.counters["repeated"] = static_cast<double>(repeated);
    state.counters["failed"] = static_cast<double>(failed);
  }
  f.uninitialize();
}

ModuleCore& TarnCore() { return tarn::State().core; }
ModuleCore& WelkCore() { return welk::State().core; }
ModuleCore& QuorCore() { return quor::State().core; }

const FamilyUnderTest kFamilies[] = {
    {"tarn_2a1tq", &TarnCore, &Tarn_Initialize, &Tarn_Uninitialize, &Tarn_GetBitmap,
     &Tarn_GetFrameRate,
     [](ModuleCore& c, int w, int h) { return EightBitPipelineCpu(c, w, h, kTarnBayer); }},
    {"welk_2b2tq", &WelkCore, &Welk_Initialize, &Welk_Uninitialize, &Welk_GetBitmap,
     &Welk_GetFrameRate,
     [](ModuleCore& c, int w, int h) { return EightBitPipelineCpu(c, w, h, kWelkBayer); }},
    {"quor_2c2tq", &QuorCore, &Quor_Initialize, &Quor_Uninitialize, &Quor_GetVideoBitmap,
     &Quor_GetFrameRate, [](ModuleCore& c, int, int) { return QuorPipelineCpu(c); }},
};

const bool kRegistered = [] {
  for (const FamilyUnderTest& f : kFamilies)
    benchmark::RegisterBenchmark((std::string("stream_5s_two_cores/") + f.name).c_str(),
                                 [&f](benchmark::State& state) { Stream(state, f); })
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
  return kEnvironment;
}();

}  // namespace
}  // namespace tesk::darv
