// Replacing the overlay picture during live video: the longest stretch the frame lock is
// held while a large BMP is decoded and swapped in, against copying one frame (what the
// preview thread itself does under that lock).
#include <QImage>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "camera/bitmap_overlay.h"
#include "camera/camera_families.h"
#include "platform/testing/bench_pairs.h"
#include "platform/testing/temp_dir.h"

namespace {

constexpr int kFrameWidth = 2048, kFrameHeight = 1536;
constexpr int kBmpWidth = 4000, kBmpHeight = 3000;
// Each round decodes the whole picture; both sides run as many, so their names pair up.
constexpr int kRounds = 6;

// A camera whose frame lock the probe can try.
class ProbeCamera : public tesk::CMtCamera {
 public:
  using CMtCamera::CMtCamera;
  tesk::Mutex& FrameLock() { return m_live.frameLock; }
};

void LockHeldWhileDecoding(benchmark::State& state) {
  tesk::testing::TempDir dir;
  QImage picture(kBmpWidth, kBmpHeight, QImage::Format_RGB888);
  picture.fill(QColor(200, 30, 60));
  const std::string path = (dir.path() / "large.bmp").string();
  if (!picture.save(QString::fromStdString(path), "BMP")) {
    state.SkipWithError("cannot write the picture");
    return;
  }
  const tesk::CameraDrivers drivers = tesk::LinkedCameraDrivers();
  ProbeCamera camera(*drivers.welk);  // not opened: only its frame lock is used
  tesk::CBitmapOverlay overlay;
  overlay.AttachCamera(&camera);
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread loader([&] {
      benchmark::DoNotOptimize(overlay.ChooseFile(path));
      done = true;
    });
    // Try the lock again and again while the picture is decoded and replaced: a run of
    // failed tries is the lock held by the loader. (A probe that is descheduled between
    // tries only misses time; it never counts it.)
    using Clock = std::chrono::steady_clock;
    Clock::duration longest{};
    Clock::time_point heldSince{};
    bool held = false;
    while (!done) {
      const Clock::time_point now = Clock::now();
      if (camera.FrameLock().try_lock()) {
        camera.FrameLock().unlock();
        if (held) longest = std::max(longest, now - heldSince);
        held = false;
      } else if (!held) {
        held = true;
        heldSince = now;
      }
    }
    loader.join();
    state.SetIterationTime(std::chrono::duration<double>(longest).count());
  }
}

void FrameCopy(benchmark::State& state) {
  std::vector<uint8_t> source(size_t(kFrameWidth) * kFrameHeight * 3, 7), target(source.size());
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

const bool registered = [] {
  benchmark::RegisterBenchmark("overlay_4000x3000_lock_held_vs_frame_copy_2048x1536/ours",
                               LockHeldWhileDecoding)
      ->UseManualTime()
      ->Iterations(kRounds);
  benchmark::RegisterBenchmark("overlay_4000x3000_lock_held_vs_frame_copy_2048x1536/ref", FrameCopy)
      ->UseManualTime()
      ->Iterations(kRounds);
  return true;
}();

}  // namespace
