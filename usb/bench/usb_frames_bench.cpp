// Frames delivered through the USB back end against the simulated-bus path: the same
// camera, scene and settings, the library asking for bitmaps without pause, the process on
// two cores. Each pair reports the time a bitmap takes (ours: through devio, the USB back
// end, libusb and usbfs ioctls answered by the emulated device; ref: the simulated bus
// straight under devio), so ours / ref at or below 1 / 0.95 means at least 95 % of the
// frames arrive; caller_cpu_ms is the calling thread's CPU time a bitmap.
// Run it from a Release tree; it puts umockdev's preload library in place itself.
#include <sched.h>
#include <stdlib.h>
#include <time.h>

#include <benchmark/benchmark.h>

#include "drivers/Darv_Tarn.h"
#include "drivers/Darv_Welk.h"
#include "drivers/tarn/tarn_module.h"
#include "drivers/welk/welk_module.h"
#include "platform/device_plugins.h"
#include "platform/testing/temp_dir.h"
#include "usb/tests/support/emulated_usb.h"

namespace tesk::usb {
namespace {

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// This thread and those it starts from now on run on two of the allowed cores.
bool PinToTwoCores() {
  cpu_set_t allowed, two;
  CPU_ZERO(&allowed);
  CPU_ZERO(&two);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  int n = 0;
  for (int c = CPU_SETSIZE - 1; c >= 0 && n < 2; --c)
    if (CPU_ISSET(c, &allowed)) CPU_SET(c, &two), ++n;
  return n == 2 && sched_setaffinity(0, sizeof two, &two) == 0;
}

struct Family {
  const char* list;
  testing::UsbIds ids;
  darv::ModuleCore& (*core)();
  CAM_RESULT (*initialize)(int);
  CAM_RESULT (*uninitialize)();
  CAM_RESULT (*getBitmap)(DARV_BITMAPINFOHEADER*, uint8_t*);
};

void Frames(benchmark::State& state, const Family& f, bool usb) {
  static tesk::testing::TempDir data, runtime;
  ::setenv("TESK_DATA_DIR", data.path().c_str(), 1);
  ::setenv("TESK_RUNTIME_DIR", runtime.path().c_str(), 1);
  ::setenv("TESK_USB_PLUGIN", USB_PLUGIN, 1);
  ::unsetenv("TESK_CAMERAS");
  data.Write("usb_cameras.txt", "7e20:2a10 tarn\n");
  if (!PinToTwoCores()) return state.SkipWithError("fewer than two cores allowed");
  auto bus = std::make_shared<sim::SimulatedBus>(*sim::ParseCameraList(f.list));
  testing::EmulatedUsb emulated;
  auto io = std::make_shared<DeviceIo>();
  if (usb) {
    emulated.Plug(bus, 0, 1, f.ids);
    for (auto& backEnd : LoadDeviceBackEnds()) io->AddBackEnd(std::move(backEnd));
  } else {
    io->AddBackEnd(bus);
  }
  f.core().UseDeviceIo(io);
  if (f.initialize(1) != CAM_OK) return state.SkipWithError("the camera did not open");
  DARV_BITMAPINFOHEADER header{};
  f.getBitmap(&header, nullptr);
  std::vector<uint8_t> bits(static_cast<size_t>(header.biWidth) * -header.biHeight * 3);
  f.getBitmap(&header, bits.data());  // the stream is running
  const double cpu = ThreadCpuSeconds();
  for (auto _ : state)
    if (f.getBitmap(&header, bits.data()) != CAM_OK) state.SkipWithError("a bitmap failed");
  state.counters["caller_cpu_ms"] = (ThreadCpuSeconds() - cpu) * 1000.0 / state.iterations();
  f.uninitialize();
  f.core().UseDeviceIo(nullptr);
}

const Family kWelk{"welk:2b2tq", {0x7E10, 0x7E13, 0x86, 0x02}, []() -> darv::ModuleCore& { return darv::welk::State().core; },
                   &Welk_Initialize, &Welk_Uninitialize, &Welk_GetBitmap};
const Family kTarn{"tarn:2a1tq", {0x7E20, 0x2A10, 0x82, 0x01}, []() -> darv::ModuleCore& { return darv::tarn::State().core; },
                   &Tarn_Initialize, &Tarn_Uninitialize, &Tarn_GetBitmap};

void Register(const char* name, const Family& f) {
  for (const bool usb : {true, false})
    benchmark::RegisterBenchmark((std::string("UsbFrames/") + name + (usb ? "/ours" : "/ref")).c_str(),
                                 [&f, usb](benchmark::State& st) { Frames(st, f, usb); })
        ->UseRealTime()
        ->MinTime(5.0)
        ->Unit(benchmark::kMillisecond);
}

const bool kRegistered = [] {
  Register("welk_2b2tq", kWelk);
  Register("tarn_2a1tq", kTarn);
  return true;
}();

}  // namespace
}  // namespace tesk::usb
