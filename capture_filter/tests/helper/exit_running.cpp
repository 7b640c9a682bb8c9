// Test helper: a capture application that loads libVandrel.so, runs a family's capture
// filter in the test graph until samples flow and then returns from main with the graph
// running, never stopping or releasing it.
//   exit_running <libVandrel.so> Tarn|Welk|Quor
// Exit status 0 when the filter ran; each failure is printed.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "capture_filter/camera_control.h"
#include "capture_filter/test_graph.h"

using namespace tesk::vandrel;

namespace {
// Never released: the host leaves it to the end of the process.
CTestGraph* g_graph = nullptr;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <libVandrel.so> Tarn|Welk|Quor\n", argv[0]);
    return 2;
  }
  void* server = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  auto getClassObject = server ? reinterpret_cast<GetClassObjectFn>(::dlsym(server, "DllGetClassObject")) : nullptr;
  if (!getClassObject) {
    std::fprintf(stderr, "exit_running: cannot load %s\n", argv[1]);
    return 1;
  }
  const std::string family = argv[2];
  const CLSID* filter = family == "Tarn"   ? &CLSID_TarnCaptureFilter
                        : family == "Welk" ? &CLSID_WelkCaptureFilter
                        : family == "Quor" ? &CLSID_QuorCaptureFilter
                                           : nullptr;
  if (!filter) return 2;
  CTestGraph* graph = g_graph = new CTestGraph;
  graph->AddRef();
  HRESULT hr = graph->Create(getClassObject, *filter);
  if (SUCCEEDED(hr)) hr = graph->Connect(false);
  if (SUCCEEDED(hr)) hr = graph->Run();
  if (FAILED(hr) || !graph->WaitForSamples(2)) {
    std::fprintf(stderr, "exit_running: the %s filter did not run (0x%08X)\n", argv[2], static_cast<unsigned>(hr));
    return 1;
  }
  return 0;
}
