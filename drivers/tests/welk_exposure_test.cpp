// The Welk exposure across a change of window: the library keeps it in milliseconds up to
// the new window's frame time, and the simulated sensor streams the brightness that the
// shutter width gives at the window's row time, so that equal exposures look equally bright
// whatever the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>

#include "drivers/tests/darv_test_support.h"

namespace tesk::darv::testing {
namespace {

using sim::Family;
using sim::Scene;

// Waits for three frames the library publishes from now on: the new exposure shows in
// them. The bound only ends a test whose library stopped streaming.
void Settle() {
  ModuleCore& core = welk::State().core;
  const uint64_t goal = core.Counts().published + 3;
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (core.Counts().published < goal) {
    ASSERT_LT(std::chrono::steady_clock::now(), bound) << "the library publishes no frames";
    core.frameEvent->Wait(std::chrono::milliseconds(50));
  }
}

struct Reading {
  float value = 0, min = 0, max = 0;
};

Reading ReadExposure() {
  Reading r;
  EXPECT_EQ(Welk_GetExposureTime(&r.value, &r.min, &r.max), CAM_OK);
  return r;
}

// Mean raw level over the three colour blocks of the histogram of the newest frame.
double MeanLevel() {
  std::vector<int> hist(768);
  EXPECT_EQ(Welk_GetHistogram(hist.data(), nullptr), CAM_OK);
  double sum = 0, count = 0;
  for (int i = 0; i < 768; ++i) {
    sum += static_cast<double>(i % 256) * hist[i];
    count += hist[i];
  }
  return count > 0 ? sum / count : 0;
}

double MeanAt(const FrameFormat& f, float ms) {
  EXPECT_EQ(Welk_SetFrameFormat(&f), CAM_OK);
  EXPECT_EQ(Welk_SetExposureTime(&ms), CAM_OK);
  Settle();
  return MeanLevel();
}

struct WindowCase {
  const char* model;
  FrameFormat window;
  float requested;  // set on the whole sensor before the window
  float frameTime;  // the window's longest exposure
  float row;        // the window's row time in ms: the steps the shutter width takes
};

// Frame time of a window = row clocks · (output rows + 22 blanking rows) / clocks per ms.
const WindowCase kWindows[] = {
    // 1024 + 38 + 331 + 40 clocks a row over 790 rows, less 199 clocks of shutter overhead:
    // 140 ms does not fit.
    {"2b1tq", {512, 384, 1024, 768, 1, 1, 1, 1}, 140, (1433.0f * 790 - 199) / 24000, 1433.0f / 24000},
    // A full-width window tall enough for 140 ms: 2457 clocks a row over 1422 rows.
    {"2b1tq", {0, 100, 2048, 1400, 1, 1, 1, 1}, 140, (2457.0f * 1422 - 199) / 24000, 2457.0f / 24000},
    // Two-by-two binning: 1024 + 22 + 673 + 40 clocks a row over 790 rows, less 541.
    {"2b1tq", {0, 0, 2048, 1536, 2, 2, 2, 2}, 140, (1759.0f * 790 - 541) / 24000, 1759.0f / 24000},
    // 2 · (512 + 447) clocks a row over 1558 rows: 140 ms fits.
    {"2b2tq", {512, 200, 1024, 1536, 1, 1, 1, 1}, 140, 1918.0f * 1558 / 16000, 1918.0f / 16000},
    // The same columns over 790 rows: it does not.
    {"2b2tq", {512, 200, 1024, 768, 1, 1, 1, 1}, 140, 1918.0f * 790 / 16000, 1918.0f / 16000},
};

TEST(DarvWelkExposure, WindowKeepsTheMillisecondsUpToItsFrameTime) {
  for (const WindowCase& c : kWindows) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.window.width) + "x" +
                 std::to_string(c.window.height) + " bin " + std::to_string(c.window.columnBin));
    PrivateRuntimeFolder runtime;
    Rig rig(FamilyOf(Family::Welk), std::vector{Camera(Family::Welk, c.model, 0)});
    ASSERT_EQ(rig.api.initialize(1), CAM_OK);
    ASSERT_EQ(Welk_SetExposureTime(&c.requested), CAM_OK);
    const float before = ReadExposure().value;
    // Whole rows of the whole sensor: the longest is 3486 clocks at 16,000 a ms.
    EXPECT_LE(before, c.requested + 1e-3f);
    EXPECT_GT(before, c.requested - 0.22f);
    ASSERT_EQ(Welk_SetFrameFormat(&c.window), CAM_OK);
    const Reading after = ReadExposure();
    EXPECT_NEAR(after.max, c.frameTime, 1e-3f);
    // What was read before is written again in the window's rows, or its frame time.
    const float kept = std::min(before, c.frameTime);
    EXPECT_LE(after.value, kept + 1e-3f);
    EXPECT_GT(after.value, kept - c.row * 1.01f);
    EXPECT_EQ(rig.api.uninitialize(), CAM_OK);
  }
}

// The shortest shutter widths read no less than the reported minimum, whatever the chip
// and window (the 1801 chips' shutter delay would put one row below it).
TEST(DarvWelkExposure, ShortestShutterReadsNoLessThanTheMinimum) {
  const FrameFormat windows[] = {{0, 0, 2048, 1536, 1, 1, 1, 1},
                                 {512, 200, 1024, 768, 1, 1, 1, 1},
                                 {0, 0, 2048, 1536, 2, 2, 2, 2}};
  for (const char* model : {"2b1tq", "2b2tq", "2b3tq", "2b4tq"}) {
    PrivateRuntimeFolder runtime;
    Rig rig(FamilyOf(Family::Welk), std::vector{Camera(Family::Welk, model, 0)});
    ASSERT_EQ(rig.api.initialize(1), CAM_OK);
    for (const FrameFormat& window : windows) {
      SCOPED_TRACE(std::string(model) + " " + std::to_string(window.width) + " bin " +
                   std::to_string(window.columnBin));
      ASSERT_EQ(Welk_SetFrameFormat(&window), CAM_OK);
      for (const float ms : {0.0f, 1e-4f, ReadExposure().min}) {
        ASSERT_EQ(Welk_SetExposureTime(&ms), CAM_OK);
        const Reading r = ReadExposure();
        EXPECT_GE(r.value, r.min) << "set " << ms;
        EXPECT_LE(r.value, r.max);
      }
      // Nothing shorter than one row was written.
      const float none = 0;
      ASSERT_EQ(Welk_SetExposureTime(&none), CAM_OK);
      EXPECT_EQ(rig.bus->Register(0, 0x09), 1u);
      EXPECT_EQ(rig.bus->Register(0, 0x08), 0u);
      EXPECT_EQ(ReadExposure().value, ReadExposure().min);
    }
    EXPECT_EQ(rig.api.uninitialize(), CAM_OK);
  }
}

// The frame of a window is as bright as the whole sensor's at the same exposure, and at the
// exposure the window kept, in proportion to it against the whole sensor's at 150 ms.
TEST(DarvWelkExposure, StreamedBrightnessFollowsTheExposureInEveryWindow) {
  const FrameFormat whole{0, 0, 2048, 1536, 1, 1, 1, 1};
  for (const WindowCase& c : kWindows) {
    if (std::string(c.model) != "2b1tq") continue;  // its gains stay at 1, away from clipping
    SCOPED_TRACE(std::to_string(c.window.width) + "x" + std::to_string(c.window.height) +
                 " bin " + std::to_string(c.window.columnBin));
    PrivateRuntimeFolder runtime;
    Rig rig(FamilyOf(Family::Welk), std::vector{Camera(Family::Welk, c.model, 0)});
    rig.bus->SetScene(0, Scene{Scene::Kind::Gradient});
    ASSERT_EQ(rig.api.initialize(1), CAM_OK);
    const double reference = MeanAt(whole, 150);
    const float requested = c.requested;
    ASSERT_EQ(Welk_SetExposureTime(&requested), CAM_OK);
    ASSERT_EQ(Welk_SetFrameFormat(&c.window), CAM_OK);
    Settle();
    const float kept = ReadExposure().value;
    const double windowed = MeanLevel();
    const double wholeAtKept = MeanAt(whole, kept);
    EXPECT_NEAR(windowed / wholeAtKept, 1.0, 0.03);
    EXPECT_NEAR(windowed / reference, kept / 150.0, 0.03);
    EXPECT_EQ(rig.api.uninitialize(), CAM_OK);
  }
}

}  // namespace
}  // namespace tesk::darv::testing
