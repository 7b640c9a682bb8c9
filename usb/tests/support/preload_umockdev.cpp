// Runs the test program under umockdev's preload library, which redirects sysfs and
// /dev/bus/usb to the testbed and hands usbfs ioctls to our handler: when it is not loaded
// yet, the program puts it in LD_PRELOAD and starts itself again, as umockdev-wrapper does.
// The preload library then comes before AddressSanitizer's runtime, which it accepts only
// with verify_asan_link_order=0.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";

__attribute__((constructor)) void RestartUnderUmockdev(int, char** argv, char**) {
  const char* preload = ::getenv("LD_PRELOAD");
  if (preload && ::strstr(preload, "libumockdev-preload")) return;
  std::string list = kPreload;
  if (preload && *preload) list += std::string(":") + preload;
  ::setenv("LD_PRELOAD", list.c_str(), 1);
  const char* asan = ::getenv("ASAN_OPTIONS");
  std::string options = asan && *asan ? std::string(asan) + ":" : std::string();
  ::setenv("ASAN_OPTIONS", (options + "verify_asan_link_order=0").c_str(), 1);
  ::execv("/proc/self/exe", argv);
  // Not restarted: the tests say that the emulation is missing.
}

}  // namespace
