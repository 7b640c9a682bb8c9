// The cost of one delivered frame through a Welk capture filter (fill, turn bottom-up,
// deliver to a sink that keeps nothing) against the driver's own GetBitmap of the same
// camera's frames, with the simulated camera's clock running fast enough that processing,
// not the frame rate, sets the pace.
#include <memory>
#include <vector>

#include "capture_filter/capture_filter.h"
#include "capture_filter/test_graph.h"
#include "drivers/tests/darv_test_support.h"
#include "platform/testing/bench_pairs.h"

namespace tesk::vandrel {
namespace {

using darv::testing::Camera;
using darv::testing::FamilyOf;
using darv::testing::Rig;

// One camera and one filter for both sides: the filter holds the camera open, and the
// reference reads it through the driver while the graph is stopped.
struct Setup {
  Setup() : rig(FamilyOf(sim::Family::Welk), {Camera(sim::Family::Welk, "2b3tq", 0)}) {
    rig.bus->SetTimeScale(0.001);
    rig.bus->SetScene(0, sim::Scene{sim::Scene::Kind::Gradient});
    graph = ComPtr<CTestGraph>(new CTestGraph);
    graph->Create(&GetFilterClassObject, CLSID_WelkCaptureFilter);
    graph->Connect(false);
  }
  darv::testing::PrivateRuntimeFolder runtime;
  Rig rig;
  ComPtr<CTestGraph> graph;
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

const bool kRegistered = [] {
  bench::RegisterPair(
      "welk_1024x768_frame",
      [](benchmark::State& state) {
        CTestGraph& graph = *Shared().graph.Get();
        graph.Run();
        graph.WaitForSamples(graph.SampleCount() + 2);  // the stream is up
        // Iteration i ends with the i-th sample since the start, so samples that arrive
        // while the loop is busy are not lost to it.
        size_t expected = graph.SampleCount();
        for (auto _ : state) graph.WaitForSamples(++expected);
        graph.Stop();
      },
      [](benchmark::State& state) {
        Shared();
        std::vector<uint8_t> frame(1024 * 768 * 3);
        DARV_BITMAPINFOHEADER header{};
        kWelkDriver.exports.GetBitmap(&header, frame.data());
        for (auto _ : state) {
          kWelkDriver.exports.GetBitmap(&header, frame.data());
          benchmark::DoNotOptimize(frame.data());
        }
      });
  return true;
}();

}  // namespace
}  // namespace tesk::vandrel
