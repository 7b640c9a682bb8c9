// Painting a large picture into a screen-sized view, fitted and 1:1, as a ratio against one
// QPainter::drawImage of the same picture into the same size (the reference, timed in the
// same run). The view's time includes composing the picture, as a resize or scroll does.
#include "imaging/image_history.h"  // before Qt

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <chrono>
#include <cstdlib>

#include "shell/core/settings_groups.h"
#include "shell/document/child_frame.h"
#include "shell/document/document_host.h"

namespace tesk {
namespace {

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
  QImage target(client, QImage::Format_RGB32);
  int pw = 0, ph = 0;
  const uint8_t* rgb = frame.History()->RenderRgb(&pw, &ph);
  const QImage picture(rgb, pw, ph, qsizetype(pw) * 3, QImage::Format_BGR888);
  const QRect fit = view.FitRect();
  double ours = 0, reference = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    view.Compose();
    view.viewport()->render(&target);
    auto t1 = std::chrono::steady_clock::now();
    {
      QPainter p(&target);
      if (fitted)
        p.drawImage(fit, picture);
      else
        p.drawImage(QPoint(0, 0), picture, QRect((w - client.width()) / 2, (h - client.height()) / 2,
                                                 client.width(), client.height()));
    }
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
    benchmark::DoNotOptimize(target.constBits());
  }
  state.counters["ratio"] = reference > 0 ? ours / reference : 0;
  frame.Doc().m_bCloseSilently = true;
}
BENCHMARK(BM_PaintIntoView)->Arg(1)->Arg(0)->ArgName("fitted")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tesk
