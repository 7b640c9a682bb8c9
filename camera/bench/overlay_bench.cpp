// Replacing the overlay picture during live video: the longest the frame lock keeps a
// frame-lock user waiting while a large BMP is decoded and swapped in, against copying one
// frame (what the preview thread itself does under that lock).
#include <QImage>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "camera/bitmap_overlay.h"
#include "camera/ez_usb_camera.h"
#include "platform/testing/bench_pairs.h"
#include "platform/testing/temp_dir.h"

namespace {

constexpr int kFrameWidth = 2048, kFrameHeight = 1536;
constexpr int kBmpWidth = 4000, kBmpHeight = 3000;

void LockWaitWhileDecoding(benchmark::State& state) {
  tesk::testing::TempDir dir;
  QImage picture(kBmpWidth, kBmpHeight, QImage::Format_RGB888);
  picture.fill(QColor(200, 30, 60));
  const std::string path = (dir.path() / "large.bmp").string();
  if (!picture.save(QString::fromStdString(path), "BMP")) {
    state.SkipWithError("cannot write the picture");
    return;
  }
  const tesk::CameraDrivers drivers = tesk::LinkedCameraDrivers();
  tesk::CMtCamera camera(*drivers.welk);  // not opened: only its frame lock is used
  tesk::CBitmapOverlay overlay;
  overlay.AttachCamera(&camera);
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread loader([&] {
      benchmark::DoNotOptimize(overlay.ChooseFile(path));
      done = true;
    });
    // The preview thread's side: take the frame lock again and again, and keep the longest
    // wait seen while the picture is decoded and replaced.
    std::chrono::steady_clock::duration longest{};
    while (!done) {
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(camera.GetDisplayRect());
      longest = std::max(longest, std::chrono::steady_clock::now() - t0);
    }
    loader.join();
    state.SetIterationTime(std::chrono::duration<double>(longest).count());
  }
}

void FrameCopy(benchmark::State& state) {
  std::vector<uint8_t> source(size_t(kFrameWidth) * kFrameHeight * 3, 7), target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}

const bool registered = [] {
  benchmark::RegisterBenchmark("overlay_4000x3000_swap_lock_wait_vs_frame_copy_2048x1536/ours",
                               LockWaitWhileDecoding)
      ->UseManualTime()
      ->Iterations(5);
  benchmark::RegisterBenchmark("overlay_4000x3000_swap_lock_wait_vs_frame_copy_2048x1536/ref", FrameCopy)
      ->UseRealTime();
  return true;
}();

}  // namespace
