// Test helper: opens a camera through a driver library in a process of its own, reports
// the result on stdout and keeps the camera until stdin closes or the process is killed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef DARV_HAS_Tarn
#include "drivers/Darv_Tarn.h"
#endif
#ifdef DARV_HAS_Welk
#include "drivers/Darv_Welk.h"
#endif
#ifdef DARV_HAS_Quor
#include "drivers/Darv_Quor.h"
#endif

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s tarn|welk|quor device-number\n", argv[0]);
    return 2;
  }
  const int n = std::atoi(argv[2]);
  CAM_RESULT (*initialize)(int) = nullptr;
  CAM_RESULT (*uninitialize)() = nullptr;
#ifdef DARV_HAS_Tarn
  if (!std::strcmp(argv[1], "tarn")) initialize = Tarn_Initialize, uninitialize = Tarn_Uninitialize;
#endif
#ifdef DARV_HAS_Welk
  if (!std::strcmp(argv[1], "welk")) initialize = Welk_Initialize, uninitialize = Welk_Uninitialize;
#endif
#ifdef DARV_HAS_Quor
  if (!std::strcmp(argv[1], "quor")) initialize = Quor_Initialize, uninitialize = Quor_Uninitialize;
#endif
  if (!initialize) return 2;
  const CAM_RESULT r = initialize(n);
  std::printf("%08X\n", static_cast<unsigned>(r));
  std::fflush(stdout);
  // Hold the camera until the test closes our stdin (or kills us).
  while (std::getchar() != EOF) {
  }
  if (r == CAM_OK) uninitialize();
  return 0;
}
