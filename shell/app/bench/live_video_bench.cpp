// The program's processor time per second of live video from a simulated camera, with the
// Histogram pane hidden (Simple Mode, as the program starts) and shown, each as a ratio to
// the same program doing what it did before it left a hidden histogram alone: every frame
// shown converted to 24 bits on the interface thread and counted with a division per
// sample. All three run in one program, one after the other; the size of the picture shown
// (what is counted) is reported beside them, since the share of the count grows with it.
#include "imaging/image_history.h"  // before Qt

#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tesk_app.h"
#include "shell/panes/histogram_bar.h"
#include "shell/panes/pane_set.h"

namespace tesk {
namespace {

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The count as it was: the picture made 24 bits, then a division per sample.
volatile int g_binWidth = 2;
void CountAsBefore(const QImage& shown, std::vector<uint64_t>& counts) {
  const QImage packed = shown.convertToFormat(QImage::Format_BGR888);
  const int binWidth = g_binWidth, bins = 256 / binWidth;
  counts.assign(size_t(3) * bins, 0);
  for (int y = 0; y < packed.height(); ++y) {
    const uint8_t* row = packed.constScanLine(y);
    for (int x = 0; x < packed.width(); ++x)
      for (int k = 0; k < 3; ++k)
        ++counts[size_t(k) * bins + std::min(row[3 * x + k] / binWidth, bins - 1)];
  }
  benchmark::DoNotOptimize(counts.data());
}

struct Phase {
  double cpuPerSecond = 0;
  double framesPerSecond = 0;
};

// Runs live video until `frames` more are shown; `eachFrame` runs for every frame shown.
template <typename EachFrame>
Phase Measure(CTeskView& view, int frames, EachFrame eachFrame) {
  const int target = view.FramesShown() + frames;
  int seen = view.FramesShown();
  const double cpu0 = ProcessSeconds();
  const auto start = std::chrono::steady_clock::now();
  while (view.FramesShown() < target) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (view.FramesShown() != seen) {
      seen = view.FramesShown();
      eachFrame();
    }
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {(ProcessSeconds() - cpu0) / wall, frames / wall};
}

void BM_LiveVideoWithTheHistogramHiddenAndShown(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "live_video_bench";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("TESK_CAMERAS", "welk:2b3tq", 0);
  ::setenv("TESK_SIMULATOR_PLUGIN", TESK_SIMULATOR_PLUGIN_FILE, 0);
  const std::filesystem::path data =
      std::filesystem::temp_directory_path() / "tesk_live_video_bench";
  std::filesystem::create_directories(data);
  ::setenv("TESK_DATA_DIR", data.c_str(), 1);
  ::setenv("TESK_RUNTIME_DIR", data.c_str(), 1);
  static QApplication* app = new QApplication(argc, argv);  // never destroyed, as in the program
  (void)app;
  AppOptions options;
  std::filesystem::remove(data / "profile.ini");
  options.profilePath = QString::fromStdString((data / "profile.ini").string());
  options.resourceFolder = std::filesystem::path(TESK_PROGRAM).parent_path();
  options.listenForFiles = false;
  options.showSplash = false;
  options.interactive = false;
  CTeskApp tesk(options);
  if (!tesk.InitInstance() || !tesk.Camera()) {
    state.SkipWithError("the program or its simulated camera did not start");
    return;
  }
  CMainFrame& frame = *tesk.MainFrame();
  CImageWindow* live = frame.ActiveImageWindow();
  if (!live || !live->IsLiveView()) {
    state.SkipWithError("no live window");
    return;
  }
  // A large main window with the live window maximised in it, as on a desktop.
  frame.showMaximized();
  frame.resize(1700, 1300);
  if (QMdiSubWindow* sub = frame.Workspace()->activeSubWindow()) sub->showMaximized();
  QApplication::processEvents();
  CTeskView& view = live->View();
  const int frames = int(state.range(0));
  Measure(view, 10, [] {});  // the stream runs
  std::vector<uint64_t> counts;
  Phase hidden, before, shown, beforeShown;
  for (auto _ : state) {
    frame.OnSimpleMode();
    hidden = Measure(view, frames, [] {});
    before = Measure(view, frames, [&] { CountAsBefore(view.ShownPicture(), counts); });
    frame.OnEnableAll();
    frame.Pane(kPaneHistogram)->raise();
    shown = Measure(view, frames, [] {});
    // Shown, the program before counted the same frames the same way.
    frame.OnSimpleMode();
    beforeShown = Measure(view, frames, [&] { CountAsBefore(view.ShownPicture(), counts); });
  }
  state.counters["hidden_cpu_per_s"] = hidden.cpuPerSecond;
  state.counters["shown_cpu_per_s"] = shown.cpuPerSecond;
  state.counters["before_cpu_per_s"] = before.cpuPerSecond;
  state.counters["fps"] = hidden.framesPerSecond;
  state.counters["shown_width"] = view.ShownPicture().width();
  state.counters["shown_height"] = view.ShownPicture().height();
  state.counters["view_width"] = view.viewport()->width();
  state.counters["ratio_hidden"] =
      before.cpuPerSecond > 0 ? hidden.cpuPerSecond / before.cpuPerSecond : 0;
  state.counters["ratio_shown"] =
      beforeShown.cpuPerSecond > 0 ? shown.cpuPerSecond / beforeShown.cpuPerSecond : 0;
  tesk.ExitInstance();
}
BENCHMARK(BM_LiveVideoWithTheHistogramHiddenAndShown)
    ->Arg(120)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tesk
