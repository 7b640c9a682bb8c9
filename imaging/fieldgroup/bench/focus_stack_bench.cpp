// Multi-focus as the program runs it against enfuse with its focus stacking settings, both
// timed as whole processes from the same PNG files to a PNG file: ours is the worker run by
// tesk_focus_stack_run (the Field Group filled from the files, the composite stored into the
// view's image after every image, the last one written). Six images of a synthetic focus
// stack (a sharp textured scene, each image blurred by its distance from the focus plane) at
// 1280 x 960 and at the camera's 2592 x 1944, and the draft composer at the camera's size.
// Counters: psnr_dB of the result against the sharp scene, peak_MB, the process's peak
// resident memory, and cpu_s, its processor time (the wall time's share of a loaded
// machine's cores varies; its processor time less so). Needs enfuse on the PATH.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "imaging/planar_image.h"
#include "platform/testing/bench_pairs.h"

extern char** environ;

namespace tesk {

namespace {

using tesk::bench::RegisterPair;

constexpr int kImages = 6;

double Psnr(const CPlanarImage& image, const std::vector<cv::Mat>& sharp) {
  const int w = sharp[0].cols, h = sharp[0].rows;
  double sq = 0;
  for (int c = 0; c < 3; ++c) {
    const cv::Mat p(h, w, CV_8U, const_cast<uint8_t*>(image.GetPlane(c)));
    const double n = cv::norm(p, sharp[size_t(c)], cv::NORM_L2);
    sq += n * n;
  }
  const double mse = sq / (3.0 * w * h);
  return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// The sharp scene and the stack's files in a private folder.
struct Stack {
  int w, h;
  std::vector<cv::Mat> sharp;
  std::string dir;

  Stack(int width, int height) : w(width), h(height) {
    cv::RNG rng(7);
    for (int c = 0; c < 3; ++c) {
      cv::Mat fine(h, w, CV_32F), coarse(h / 16, w / 16, CV_32F);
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
    for (int k = 0; k < kImages && !dir.empty(); ++k) {
      CPlanarImage image(w, h, 3);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const double depth = 0.5 * (double(x) / w + double(y) / h);
          const int l = std::min(kLevels - 1, int(std::lround(8.0 * std::fabs(depth - k / 5.0))));
          for (int c = 0; c < 3; ++c)
            image.GetPlane(c)[size_t(y) * w + x] = blurred[size_t(l)][size_t(c)].at<uint8_t>(y, x);
        }
      image.SaveWithFreeImage(File(k));
    }
  }
  ~Stack() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::string File(int k) const { return dir + "/" + std::to_string(k) + ".png"; }
};

const Stack& TheStack(int w, int h) {
  static std::map<std::pair<int, int>, std::unique_ptr<Stack>> stacks;
  auto& s = stacks[{w, h}];
  if (!s) s = std::make_unique<Stack>(w, h);
  return *s;
}

// A spawned process starts as a copy of this one, and its peak memory counts from this
// one's peak: what making the stacks left behind is handed back and the peak reset to the
// present size before every spawn.
void ResetPeakMemory() {
  malloc_trim(0);
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

struct ProcessCost {
  double peakMb = -1;     // -1: it could not run or failed
  double cpuSeconds = 0;  // user and system, its own and its children's
};

// Runs the command as a process of its own (output discarded).
ProcessCost Run(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  ResetPeakMemory();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return {};
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {};
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec * 1e-6; };
  return {double(usage.ru_maxrss) / 1024.0, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// Times the command's process; counters psnr_dB of the file it writes and its peak_MB.
void TimeProcess(benchmark::State& state, const Stack& s, std::vector<std::string> command,
                 const std::string& out) {
  if (s.dir.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  for (int k = 0; k < kImages; ++k) command.push_back(s.File(k));
  double peak = 0, cpu = 0;
  for (auto _ : state) {
    const ProcessCost cost = Run(command);
    if (cost.peakMb < 0) {
      state.SkipWithError((command[0] + " failed").c_str());
      return;
    }
    peak = std::max(peak, cost.peakMb);
    cpu += cost.cpuSeconds;
  }
  CPlanarImage result;
  state.counters["psnr_dB"] =
      result.LoadWithFreeImage(out) && result.GetWidth() == s.w ? Psnr(result, s.sharp) : 0.0;
  state.counters["peak_MB"] = peak;
  state.counters["cpu_s"] = cpu / double(state.iterations());
}

void Ours(benchmark::State& state, int w, int h) {
  const Stack& s = TheStack(w, h);
  TimeProcess(state, s, {TESK_FOCUS_STACK_RUN, s.dir + "/ours.png"}, s.dir + "/ours.png");
}

void OursDraft(benchmark::State& state, int w, int h) {
  const Stack& s = TheStack(w, h);
  TimeProcess(state, s, {TESK_FOCUS_STACK_RUN, "--draft", s.dir + "/draft.png"},
              s.dir + "/draft.png");
}

void Enfuse(benchmark::State& state, int w, int h) {
  const Stack& s = TheStack(w, h);
  TimeProcess(state, s,
              {"enfuse", "--exposure-weight=0", "--saturation-weight=0", "--contrast-weight=1",
               "--hard-mask", "-o", s.dir + "/enfuse.png"},
              s.dir + "/enfuse.png");
}

const bool registered = [] {
  for (const auto& size : {std::pair{1280, 960}, std::pair{2592, 1944}}) {
    // Named apart: clang 14 does not capture structured bindings.
    const int w = size.first, h = size.second;
    const std::string name = "focus_stack_process_6x" + std::to_string(w) + "x" + std::to_string(h);
    const auto pair = RegisterPair(
        name, [w, h](benchmark::State& s) { Ours(s, w, h); },
        [w, h](benchmark::State& s) { Enfuse(s, w, h); });
    // One run is a whole process of a second or more.
    pair.ours->Iterations(1);
    pair.ref->Iterations(1);
  }
  // The draft composer at the camera's size.
  const auto draft = RegisterPair(
      "focus_stack_draft_process_6x2592x1944",
      [](benchmark::State& s) { OursDraft(s, 2592, 1944); },
      [](benchmark::State& s) { Enfuse(s, 2592, 1944); });
  draft.ours->Iterations(1);
  draft.ref->Iterations(1);
  return true;
}();

}  // namespace

}  // namespace tesk
