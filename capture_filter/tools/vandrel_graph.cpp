// The test graph as a command, standing in for a capture application:
//   vandrel_graph register|unregister <server>     runs the server's registration
//   vandrel_graph list                             the registered video capture devices
//   vandrel_graph format <name>                    prints "width height frames-per-second" of
//       the named capture device's format, for a reader that starts before the frames come
//   vandrel_graph pull <name> <frames> <target> [<mirror x> <mirror y>]  creates the named
//       capture device from the registration file, mirrors its picture as its property page
//       would (0 or 1 each; unmirrored when not given), runs it and writes <frames> samples
//       to <target> as raw frames as they arrive (a file, a FIFO a reader such as GStreamer
//       reads while the pull runs, a device); prints the format as `format` does. A pull
//       that ends early (the stream stalls or ends, the reader goes, Ctrl-C) keeps what it
//       wrote, says why and how many frames it wrote, and exits with 1.
// The registration file is the one the servers use (TESK_COM_REGISTRATION overrides it).
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "capture_filter/camera_control.h"
#include "capture_filter/media_types.h"
#include "capture_filter/test_graph.h"

using namespace tesk::vandrel;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vandrel_graph register|unregister <server> | list | format <name> | "
               "pull <name> <frames> <target> [<mirror x> <mirror y>]\n");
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

// Ctrl-C and its kin, taken by a thread of their own: before a pull runs they end the
// command at once; during a pull the first ends it keeping what was written, a second ends
// the command at once.
class SignalWatch {
 public:
  // Before any thread starts, so that every thread leaves these signals to the watcher.
  SignalWatch() {
    sigemptyset(&m_set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&m_set, sig);
    pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
    // A reader that goes away fails the write instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    m_thread = std::thread([this] { Watch(); });
  }
  ~SignalWatch() {
    m_done = true;
    pthread_kill(m_thread.native_handle(), SIGUSR1);
    m_thread.join();
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  void Pulling(CTestGraph* graph) TESK_EXCLUDES(m_mutex) {
    tesk::MutexLock lock(m_mutex);
    m_graph = graph;
  }

 private:
  static const char* Name(int sig) {
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
  }
  void Watch() {
    bool interrupted = false;
    for (;;) {
      int sig = 0;
      if (sigwait(&m_set, &sig) != 0) continue;
      if (m_done) return;
      if (sig == SIGUSR1) continue;
      tesk::MutexLock lock(m_mutex);
      if (!m_graph || interrupted) {
        std::fprintf(stderr, "ended by %s\n", Name(sig));
        std::_Exit(128 + sig);
      }
      interrupted = true;
      m_graph->Interrupt(std::string("interrupted by ") + Name(sig));
    }
  }

  sigset_t m_set;
  std::atomic<bool> m_done{false};
  tesk::Mutex m_mutex;
  CTestGraph* m_graph TESK_GUARDED_BY(m_mutex) = nullptr;  // the pull under way
  std::thread m_thread;
};

void PrintFormat(const CTestGraph& graph) {
  const VIDEOINFOHEADER* info = graph.ConnectedType().VideoInfo();
  std::printf("%d %d %ld\n", info->bmiHeader.biWidth, info->bmiHeader.biHeight,
              std::lround(static_cast<double>(kUnitsPerSecond) /
                          static_cast<double>(info->AvgTimePerFrame)));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  SignalWatch signals;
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
  const auto find = [&devices](const std::string& name) -> const RegisteredFilter* {
    for (const auto& d : devices)
      if (d.name == name) return &d;
    return nullptr;
  };
  if (command == "format" && argc == 3) {
    const RegisteredFilter* device = find(argv[2]);
    if (!device) {
      std::fprintf(stderr, "no capture device named so\n");
      return 1;
    }
    ComPtr<CTestGraph> graph(new CTestGraph);
    HRESULT hr =
        graph->CreateFromRegistration(RegistrationFile::DefaultPath(), device->clsid, &error);
    if (SUCCEEDED(hr)) hr = graph->Connect(false);
    if (FAILED(hr)) {
      std::fprintf(stderr, "no format: 0x%08X %s\n", static_cast<unsigned>(hr), error.c_str());
      return 1;
    }
    PrintFormat(*graph.Get());
    return 0;
  }
  if (command != "pull" || (argc != 5 && argc != 7)) return Usage();
  int32_t mirror[2] = {0, 0};
  for (int i = 0; i < 2 && argc == 7; ++i) {
    const std::string flag = argv[5 + i];
    if (flag != "0" && flag != "1") return Usage();
    mirror[i] = flag == "1";
  }
  const RegisteredFilter* device = find(argv[2]);
  char* end = nullptr;
  const long frames = std::strtol(argv[3], &end, 10);
  if (!device || *end || frames <= 0 || frames > 100000) {
    std::fprintf(stderr, "no capture device named so, or a bad frame count\n");
    return 1;
  }
  const std::string target = argv[4];
  int status = 1;
  {
    ComPtr<CTestGraph> graph(new CTestGraph);
    signals.Pulling(graph.Get());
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
    if (SUCCEEDED(hr)) {
      struct stat info {};
      if (::stat(target.c_str(), &info) == 0 && S_ISFIFO(info.st_mode))
        std::fprintf(stderr, "waiting for a reader of %s\n", target.c_str());
      if (!graph->OpenTarget(target, static_cast<size_t>(frames), &error)) hr = E_FAIL;
    }
    if (SUCCEEDED(hr)) hr = graph->Run();
    if (FAILED(hr)) {
      graph->Stop();
      std::fprintf(stderr, "pulling frames failed: 0x%08X %s\n", static_cast<unsigned>(hr), error.c_str());
    } else {
      const VIDEOINFOHEADER* info = graph->ConnectedType().VideoInfo();
      graph->WaitForPull(PullLimits::For(static_cast<size_t>(frames), info->AvgTimePerFrame));
      graph->Stop();
      const PullOutcome outcome = graph->FinishPull();
      // The frames kept are read with this format either way.
      PrintFormat(*graph.Get());
      if (outcome.complete) {
        status = 0;
      } else {
        std::fprintf(stderr, "pulling frames ended early: %s; %zu of %ld frames written to %s\n",
                     outcome.reason.c_str(), outcome.written, frames, target.c_str());
      }
    }
    signals.Pulling(nullptr);
  }
  return status;
}
