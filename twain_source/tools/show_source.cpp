// Opens a data source through a source manager with its user interface and keeps it
// enabled for a while: for looking at the camera dialog and the live preview.
//   show_source <source manager .so> <source name> <seconds> [noui] [leave]
// noui enables the source without its user interface; leave returns from main with the
// source still enabled, as a host closed in a hurry does (the tests' host that exits).
// Sources are found where the manager looks for them (TESK_TWAIN_DS_DIR for ours).
// With the user interface, the process ends with status 3 if the source's window thread
// is gone when the last of its exit handlers runs.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "twain_source/twain_defs.h"

namespace {

// The name the source gives its window thread (kUiThreadName of its window layer).
constexpr char kWindowThreadName[] = "twain-source-ui";

// Registered before the source is loaded, so it runs after the toolkit's own cleanup at
// exit. That cleanup destroys objects made on the source's window thread, which read the
// thread's data: the thread must still be there.
void CheckWindowThreadAtExit() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == kWindowThreadName) return;
  }
  std::fputs("the source's window thread ended before the toolkit's cleanup at exit\n", stderr);
  std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  bool noUi = false, leave = false;
  for (int i = 4; i < argc; ++i) {
    noUi = noUi || std::strcmp(argv[i], "noui") == 0;
    leave = leave || std::strcmp(argv[i], "leave") == 0;
  }
  if (argc < 4 || argc - 4 != int(noUi) + int(leave)) {
    std::fprintf(stderr, "usage: %s <source manager .so> <source name> <seconds> [noui] [leave]\n", argv[0]);
    return 2;
  }
  if (!noUi) std::atexit(CheckWindowThreadAtExit);
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto dsm = reinterpret_cast<DSMENTRYPROC>(dlsym(lib, "DSM_Entry"));
  TW_IDENTITY app{};
  app.ProtocolMajor = 2;
  app.ProtocolMinor = 4;
  app.SupportedGroups = DF_APP2 | DG_CONTROL | DG_IMAGE;
  std::strcpy(app.ProductName, "show source");
  TW_IDENTITY source{};
  std::snprintf(source.ProductName, sizeof source.ProductName, "%s", argv[2]);
  TW_USERINTERFACE ui{};
  ui.ShowUI = noUi ? 0 : 1;
  if (dsm(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr) != TWRC_SUCCESS ||
      dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source) != TWRC_SUCCESS ||
      dsm(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) {
    std::fprintf(stderr, "the source %s did not open and enable\n", argv[2]);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[3])));
  if (leave) return 0;
  dsm(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  dsm(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
  dsm(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
  return 0;
}
