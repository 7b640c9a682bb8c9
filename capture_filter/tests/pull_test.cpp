// Pulling frames into a target as `vandrel_graph pull` does, over the recording fake: how
// long a pull may take, and a pull that ends early keeping the frames it wrote and saying
// why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "capture_filter/tests/fake_camera.h"
#include "platform/testing/temp_dir.h"

namespace tesk::vandrel::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr REFERENCE_TIME PerSecond(double fps) {
  return static_cast<REFERENCE_TIME>(kUnitsPerSecond / fps);
}

TEST(TestGraphPull, LimitsFollowTheFramesAskedForAtTheCamerasRate) {
  struct Case {
    size_t frames;
    double fps;
  } const cases[] = {
      {100000, 35},  // the Welk pull that used to end after 300 s with 10,365 frames
      {3, 35},
      {50, 0.5},  // a long exposure: a frame every two seconds
      {10, 0},    // a rate not measured yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frames << " frames at " << c.fps);
    const double period = c.fps > 0 ? 1 / c.fps : 1.0 / 30;
    const PullLimits limits = PullLimits::For(c.frames, c.fps > 0 ? PerSecond(c.fps) : 0);
    // Time for every frame asked for, even a little behind the camera's rate.
    EXPECT_GE(std::chrono::duration<double>(limits.total).count(),
              1.5 * static_cast<double>(c.frames) * period);
    // A slow camera is not taken for a stalled one.
    EXPECT_GE(std::chrono::duration<double>(limits.stall).count(), 10 * period);
    // A short pull from a dead stream gives up in well under the old five minutes.
    if (static_cast<double>(c.frames) * period < 1) {
      EXPECT_LT(limits.total, seconds(120));
    }
  }
}

// How the test below ends a pull of many frames after the first few have come.
struct EarlyEnd {
  const char* name;
  std::function<void(CTestGraph&)> end;  // on a thread of its own, once three frames are written
  const char* reason;                    // what the outcome says, in part
  bool fifo = false;             // the target is a FIFO whose reader takes two frames and goes
  const char* device = nullptr;  // the target is this device
};

TEST(TestGraphPull, PullEndingEarlyKeepsTheFramesItWroteAndSaysWhy) {
  constexpr size_t kFrameBytes = 120;  // the fake's 7 x 5 frames
  const EarlyEnd cases[] = {
      {"stall",
       [](CTestGraph&) {
         auto lock = Fake().Lock();
         Fake().holdBitmaps = true;  // frame reads wait, as for a camera that sends nothing
       },
       "no frame came for"},
      {"camera lost",
       [](CTestGraph&) {
         auto lock = Fake().Lock();
         Fake().failBitmapAt = Fake().framesServed + 2;  // two more frames, then unplugged
       },
       "no frame came for"},
      {"interrupt", [](CTestGraph& g) { g.Interrupt("interrupted by SIGINT"); },
       "interrupted by SIGINT"},
      {"filter aborts", [](CTestGraph& g) { g.Notify(EC_ERRORABORT, E_FAIL, 0); },
       "the capture filter stopped streaming (0x80004005)"},
      {"filter ends its stream", [](CTestGraph& g) { g.EndOfStream(); },
       "the capture filter ended its stream"},
      {"reader goes", nullptr, "closed it", true},
      {"disk full", nullptr, "cannot write /dev/full: No space left on device", false, "/dev/full"},
  };
  for (const EarlyEnd& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.device && !std::filesystem::exists(c.device)) continue;  // a container without it
    ResetFake();
    tesk::testing::TempDir dir;
    const auto target = c.device ? std::filesystem::path(c.device) : dir.path() / "frames.bgr";
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    }
    ComPtr<CTestGraph> graph(new CTestGraph);
    ASSERT_EQ(graph->Create(&FakeGetClassObject, kFakeClsid), S_OK);
    ASSERT_EQ(graph->Connect(false), S_OK);

    size_t readerGot = 0;
    std::thread reader;
    if (c.fifo)
      reader = std::thread([&] {
        const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        uint8_t buffer[kFrameBytes];
        for (size_t got = 0; fd >= 0 && got < 2 * kFrameBytes;) {
          const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, 2 * kFrameBytes - got));
          if (n <= 0) break;
          got += static_cast<size_t>(n);
          readerGot = got;
        }
        if (fd >= 0) ::close(fd);
      });
    std::string error;
    ASSERT_TRUE(graph->OpenTarget(target, size_t{1} << 40, &error)) << error;
    ASSERT_EQ(graph->Run(), S_OK);
    bool streamed = false;
    std::thread ender;
    if (c.end)
      ender = std::thread([&] {
        // Each sample is written before it is counted.
        if (!graph->WaitForSamples(3, seconds(60))) return;
        // The frames are in the target while the pull runs, not only at its end.
        std::error_code ec;
        streamed = std::filesystem::file_size(target, ec) >= 3 * kFrameBytes;
        c.end(*graph.Get());
      });
    // Seconds before a stall counts: the fake's held reads give up after two.
    EXPECT_FALSE(
        graph->WaitForPull(PullLimits{seconds(30), milliseconds(1000), std::chrono::hours(1)}));
    ASSERT_EQ(graph->Stop(), S_OK);
    if (ender.joinable()) ender.join();
    if (reader.joinable()) reader.join();
    const PullOutcome outcome = graph->FinishPull();
    EXPECT_FALSE(outcome.complete);
    EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
    if (c.device) {
      EXPECT_EQ(outcome.written, 0u);
    } else if (c.fifo) {
      EXPECT_EQ(readerGot, 2 * kFrameBytes);
      EXPECT_GE(outcome.written, 2u);
      EXPECT_TRUE(std::filesystem::is_fifo(target)) << "the FIFO was replaced";
    } else {
      EXPECT_TRUE(streamed);
      EXPECT_GE(outcome.written, 3u);
      EXPECT_EQ(std::filesystem::file_size(target), outcome.written * kFrameBytes)
          << "whole frames, all kept";
      // Each a frame the camera sent, in turn: a failed read passes nothing on.
      std::vector<uint8_t> frames(outcome.written * kFrameBytes);
      const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(::read(fd, frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
      ::close(fd);
      for (size_t k = 1; k < outcome.written; ++k) {
        if (static_cast<uint8_t>(frames[k * kFrameBytes] - frames[(k - 1) * kFrameBytes]) != 1) {
          ADD_FAILURE() << "frame " << k << " of " << outcome.written
                        << " repeats or skips the one before";
          break;
        }
      }
      if (std::string(c.name) == "camera lost") {
        // The frames the camera sent before it went, not one more.
        auto lock = Fake().Lock();
        EXPECT_LE(outcome.written, static_cast<size_t>(Fake().failBitmapAt));
      }
    }
  }
}

}  // namespace
}  // namespace tesk::vandrel::testing
