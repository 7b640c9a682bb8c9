// Test helper: a host that loads a driver library at run time, opens a camera, takes a
// frame and then leaves the camera streaming, as a careless host does:
//   exit_with_camera <library> <Prefix> return   returns from main with the camera open
//   exit_with_camera <library> <Prefix> unload   unloads the library with the camera open,
//                                                then loads it again and opens the camera anew
// Exit status 0 when every step succeeded and no thread outlived the library; each failure
// is printed.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/Darv_Common.h"

namespace {

int g_threadsAtStart = 0;

int Threads() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

// Registered before the library is loaded, so it runs after the library's own clean-up.
void CheckNoThreadLeft() {
  const int left = Threads();
  if (left != g_threadsAtStart) {
    std::fprintf(stderr, "exit_with_camera: %d threads at the end, %d at the start\n", left, g_threadsAtStart);
    std::fflush(stderr);
    ::_exit(3);
  }
}

struct Library {
  void* handle = nullptr;
  std::string prefix;
  template <typename F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(::dlsym(handle, (prefix + "_" + name).c_str()));
  }
};

// Opens camera 1 and takes one frame; false (printed) on a failure.
bool OpenAndStream(const Library& lib) {
  auto initialize = lib.Get<CAM_RESULT (*)(int)>("Initialize");
  // Quor's live frames come from GetVideoBitmap.
  auto bitmap = lib.Get<CAM_RESULT (*)(DARV_BITMAPINFOHEADER*, uint8_t*)>(lib.prefix == "Quor" ? "GetVideoBitmap" : "GetBitmap");
  if (!initialize || !bitmap) {
    std::fprintf(stderr, "exit_with_camera: %s exports missing\n", lib.prefix.c_str());
    return false;
  }
  if (const CAM_RESULT r = initialize(1); r != CAM_OK) {
    std::fprintf(stderr, "exit_with_camera: Initialize gave %08X\n", static_cast<unsigned>(r));
    return false;
  }
  DARV_BITMAPINFOHEADER header{};
  bitmap(&header, nullptr);
  std::vector<uint8_t> frame(static_cast<size_t>((header.biWidth * 3 + 3) & ~3) * std::abs(header.biHeight));
  if (const CAM_RESULT r = bitmap(&header, frame.data()); r != CAM_OK) {
    std::fprintf(stderr, "exit_with_camera: no frame (%08X)\n", static_cast<unsigned>(r));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[3], "return") != 0 && std::strcmp(argv[3], "unload") != 0)) {
    std::fprintf(stderr, "usage: %s <library> <Prefix> return|unload\n", argv[0]);
    return 2;
  }
  g_threadsAtStart = Threads();
  std::atexit(&CheckNoThreadLeft);
  Library lib{::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL), argv[2]};
  if (!lib.handle) {
    std::fprintf(stderr, "exit_with_camera: %s\n", ::dlerror());
    return 1;
  }
  if (!OpenAndStream(lib)) return 1;
  if (std::strcmp(argv[3], "return") == 0) return 0;
  ::dlclose(lib.handle);
  if (Threads() != g_threadsAtStart) {
    std::fprintf(stderr, "exit_with_camera: the acquisition outlived the library\n");
    return 1;
  }
  // The camera was let go: it opens again in a fresh copy of the library.
  lib.handle = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib.handle || !OpenAndStream(lib)) return 1;
  lib.Get<CAM_RESULT (*)()>("Uninitialize")();
  ::dlclose(lib.handle);
  return 0;
}
