// Painting a large picture into a screen-sized view, fitted and 1:1, as a ratio against one
// QPainter::drawImage of the same picture into the same size (the reference, timed in the
// same run, its painter built once). The view's time includes composing the picture, as a
// resize or scroll does. QPainter hands parts of a drawing to Qt's worker threads: both
// sides are timed in processor time of the whole process, so the ratio compares the work.
#include "imaging/image_history.h"  // before Qt

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <sched.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "camera/driver_table.h"
#include "camera/ez_usb_camera.h"

#include "shell/core/settings_groups.h"
#include "shell/document/child_frame.h"
#include "shell/document/document_host.h"

namespace tesk {
namespace {

// The quiet host with the camera the live-video benchmark opened.
class BenchHost : public QuietDocumentHost {
 public:
  CEzUsbCamera* Camera() override { return camera; }
  CEzUsbCamera* camera = nullptr;
};

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

QApplication& App() {
  static int argc = 1;
  static char name[] = "view_bench";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Never destroyed: the platform's devices must not outlive it at exit.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void BM_PaintIntoView(benchmark::State& state) {
  App();
  const bool fitted = state.range(0) != 0;
  const int w = 2560, h = 1936;
  std::vector<uint8_t> bgr(size_t(w) * h * 3);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = uint8_t(i * 2654435761u >> 24);
  QuietDocumentHost host;
  CChildFrame frame(host, std::make_unique<CImageHistory>(2, std::make_unique<CPlanarImage>(w, h, 3, bgr.data())));
  frame.resize(1920, 1080);
  frame.show();
  CTeskView& view = frame.View();
  view.OnInitialUpdate();
  if (!fitted) view.OnViewCentre();
  QApplication::processEvents();
  const QSize client = view.viewport()->size();
  QImage target(client, QImage::Format_RGB32), referenceTarget(client, QImage::Format_RGB32);
  int pw = 0, ph = 0;
  const uint8_t* rgb = frame.History()->RenderRgb(&pw, &ph);
  const QImage picture(rgb, pw, ph, qsizetype(pw) * 3, QImage::Format_BGR888);
  const QRect fit = view.FitRect();
  QPainter p(&referenceTarget);
  double ours = 0, reference = 0;
  for (auto _ : state) {
    const double t0 = ProcessSeconds();
    view.Compose();
    view.viewport()->render(&target);
    const double t1 = ProcessSeconds();
    if (fitted)
      p.drawImage(fit, picture);
    else
      p.drawImage(QPoint(0, 0), picture, QRect((w - client.width()) / 2, (h - client.height()) / 2,
                                               client.width(), client.height()));
    const double t2 = ProcessSeconds();
    ours += t1 - t0;
    reference += t2 - t1;
    benchmark::DoNotOptimize(target.constBits());
    benchmark::DoNotOptimize(referenceTarget.constBits());
  }
  p.end();
  state.counters["ratio"] = reference > 0 ? ours / reference : 0;
  frame.Doc().m_bCloseSilently = true;
}
BENCHMARK(BM_PaintIntoView)->Arg(1)->Arg(0)->ArgName("fitted")->Unit(benchmark::kMillisecond);

// Live video from a simulated camera at its sensor's own rate, with the program's threads on
// two cores: the frames the view skipped (replaced in its mailbox before it painted them)
// against those it showed, and the rate it showed them at as a ratio to the camera's rate.
void BM_LiveVideoOnTwoCores(benchmark::State& state) {
  App();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
    if (CPU_ISSET(c, &allowed)) {
      CPU_SET(c, &two);
      ++n;
    }
  // The preview thread, made later from this one, inherits the two cores.
  sched_setaffinity(0, sizeof two, &two);
  ::setenv("TESK_CAMERAS", "welk:2b3tq", 0);
  std::unique_ptr<CEzUsbCamera> camera = OpenFirstCamera(LinkedCameraDrivers());
  if (!camera) {
    state.SkipWithError("no simulated camera");
    return;
  }
  BenchHost host;
  host.camera = camera.get();
  CChildFrame frame(host, nullptr);
  frame.resize(1280, 960);
  frame.show();
  CTeskView& view = frame.View();
  view.OnInitialUpdate();
  const auto waitFrames = [&](int n) {
    const int target = view.FramesShown() + n;
    while (view.FramesShown() < target) QApplication::processEvents(QEventLoop::AllEvents, 5);
  };
  waitFrames(5);  // the stream runs
  float cameraFps = 0;
  camera->GetFrameRate(&cameraFps);  // starts the camera's count of the frames it read
  const int shown0 = view.FramesShown(), skipped0 = view.FramesSkipped();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) waitFrames(10);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  camera->GetFrameRate(&cameraFps);
  const int shown = view.FramesShown() - shown0;
  state.counters["shown"] = shown;
  state.counters["skipped"] = view.FramesSkipped() - skipped0;
  state.counters["shown_fps"] = shown / seconds;
  state.counters["camera_fps"] = cameraFps;
  state.counters["ratio"] = cameraFps > 0 ? shown / seconds / cameraFps : 0;
  view.EnablePreview(false);
  sched_setaffinity(0, sizeof allowed, &allowed);
}
BENCHMARK(BM_LiveVideoOnTwoCores)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tesk
