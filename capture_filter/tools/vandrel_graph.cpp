// The test graph as a command, standing in for a capture application:
//   vandrel_graph register|unregister <server>     runs the server's registration
//   vandrel_graph list                             the registered video capture devices
//   vandrel_graph pull <name> <frames> <raw file> [<mirror x> <mirror y>]  creates the named
//       capture device from the registration file, mirrors its picture as its property page
//       would (0 or 1 each; unmirrored when not given), runs it and writes the first <frames>
//       samples as raw frames; prints "width height frames-per-second" of the format
// The registration file is the one the servers use (TESK_COM_REGISTRATION overrides it).
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture_filter/camera_control.h"
#include "capture_filter/media_types.h"
#include "capture_filter/test_graph.h"

using namespace tesk::vandrel;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vandrel_graph register|unregister <server> | list | pull <name> <frames> "
               "<raw file> [<mirror x> <mirror y>]\n");
  return 2;
}

int RunRegistration(const char* server, bool doRegister) {
  void* library = ::dlopen(server, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "cannot load %s: %s\n", server, ::dlerror());
    return 1;
  }
  using Fn = HRESULT (*)();
  auto fn = reinterpret_cast<Fn>(::dlsym(library, doRegister ? "DllRegisterServer" : "DllUnregisterServer"));
  const HRESULT hr = fn ? fn() : E_FAIL;
  if (FAILED(hr)) std::fprintf(stderr, "registration failed: 0x%08X\n", static_cast<unsigned>(hr));
  return FAILED(hr) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if ((command == "register" || command == "unregister") && argc == 3) return RunRegistration(argv[2], command == "register");
  RegistrationFile registry;
  std::string error;
  if (!registry.Load(RegistrationFile::DefaultPath(), &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<std::string> gone;
  registry.DropMissingServers(&gone);
  for (const auto& note : gone) std::fprintf(stderr, "%s\n", note.c_str());
  const auto devices = registry.FiltersIn(CLSID_VideoInputDeviceCategory);
  if (command == "list" && argc == 2) {
    for (const auto& d : devices) std::printf("%s\t%s\t%08X\n", d.name.c_str(), GuidToString(d.clsid).c_str(), d.merit);
    return 0;
  }
  if (command != "pull" || (argc != 5 && argc != 7)) return Usage();
  int32_t mirror[2] = {0, 0};
  for (int i = 0; i < 2 && argc == 7; ++i) {
    const std::string flag = argv[5 + i];
    if (flag != "0" && flag != "1") return Usage();
    mirror[i] = flag == "1";
  }
  const RegisteredFilter* device = nullptr;
  for (const auto& d : devices)
    if (d.name == argv[2]) device = &d;
  char* end = nullptr;
  const long frames = std::strtol(argv[3], &end, 10);
  if (!device || *end || frames <= 0 || frames > 100000) {
    std::fprintf(stderr, "no capture device named so, or a bad frame count\n");
    return 1;
  }
  int status = 1;
  {
    ComPtr<CTestGraph> graph(new CTestGraph);
    HRESULT hr = graph->CreateFromRegistration(RegistrationFile::DefaultPath(), device->clsid, &error);
    if (SUCCEEDED(hr)) hr = graph->Connect(false);
    if (SUCCEEDED(hr)) {
      ICaptureCameraControl* control = nullptr;
      hr = graph->Filter()->QueryInterface(IID_ICaptureCameraControl,
                                           reinterpret_cast<void**>(&control));
      if (SUCCEEDED(hr)) {
        hr = control->SetImageFlip(&mirror[0], &mirror[1]);
        control->Release();
      }
    }
    if (SUCCEEDED(hr) && !graph->WriteSamplesTo(argv[4], static_cast<size_t>(frames))) {
      error = "cannot write " + std::string(argv[4]);
      hr = E_FAIL;
    }
    if (SUCCEEDED(hr)) hr = graph->Run();
    if (SUCCEEDED(hr) && !graph->WaitForSamples(static_cast<size_t>(frames))) hr = E_FAIL;
    graph->Stop();
    if (SUCCEEDED(hr) && !graph->FinishWriting(&error)) hr = E_FAIL;
    if (SUCCEEDED(hr)) {
      const VIDEOINFOHEADER* info = graph->ConnectedType().VideoInfo();
      std::printf("%d %d %ld\n", info->bmiHeader.biWidth, info->bmiHeader.biHeight,
                  std::lround(static_cast<double>(kUnitsPerSecond) / static_cast<double>(info->AvgTimePerFrame)));
      status = 0;
    } else {
      std::fprintf(stderr, "pulling frames failed: 0x%08X %s\n", static_cast<unsigned>(hr), error.c_str());
    }
  }
  return status;
}
