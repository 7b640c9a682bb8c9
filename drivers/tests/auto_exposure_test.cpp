// Auto exposure rounds, driven by a camera model whose raw level is a black level of 10
// plus scene x exposure x gain, clipped at the top of the scale.
#include "drivers/common/auto_exposure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tesk::darv {
namespace {

TEST(DarvAutoExposure, TargetRange) {
  const struct {
    int target;
    CAM_RESULT expected;
  } cases[] = {{0, CAM_E_OUT_OF_RANGE}, {1, CAM_OK}, {100, CAM_OK}, {101, CAM_E_OUT_OF_RANGE}, {-5, CAM_E_OUT_OF_RANGE}};
  for (const auto& c : cases) EXPECT_EQ(CheckAutoExposureTarget(c.target), c.expected) << c.target;
}

TEST(DarvAutoExposure, Goals) {
  EXPECT_EQ(AutoExposureRun(50, false).Goal(), 125);
  EXPECT_EQ(AutoExposureRun(33, false).Goal(), 82);
  EXPECT_EQ(AutoExposureRun(90, true).Goal(), 3685);
  EXPECT_EQ(AutoExposureRun(1, true).Goal(), 40);
}

// A frame whose brightest Bayer position averages `level`, the others a third of it.
struct Mosaic {
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> samples;
  RawFrame Make(bool twelveBit, int w, int h, const double level[4]) {
    bytes.assign(static_cast<size_t>(w) * h, 0);
    samples.assign(static_cast<size_t>(w) * h, 0);
    const int top = twelveBit ? 4095 : 255;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const long v = std::clamp<long>(std::lround(level[2 * (y & 1) + (x & 1)]), 0, top);
        bytes[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v);
        samples[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(v);
      }
    return twelveBit ? RawFrame::Samples(samples.data(), w, h) : RawFrame::Bytes(bytes.data(), w, h);
  }
};

TEST(DarvAutoExposure, BrightnessOfTheBrightestPosition) {
  const struct {
    bool twelveBit;
    double level[4];
    double expected;
  } cases[] = {
      {false, {40, 135, 20, 40}, 125},     // 135 less the black level
      {false, {0, 0, 0, 0}, 1},            // black: 1
      {false, {10, 10.4, 10, 10}, 1},      // only the black level: 1
      {false, {255, 100, 100, 100}, 500},  // clipped: 500
      {false, {100, 100, 100, 250}, 240},  // at the clipping level itself
      {true, {2058, 100, 100, 100}, 2048},
      {true, {100, 4094, 100, 100}, 4084},
      {true, {100, 100, 4095, 100}, 8190},  // fully clipped
  };
  Mosaic m;
  EXPECT_DOUBLE_EQ(AutoExposureBrightness(m.Make(false, 16, 16, cases[0].level), RECT{16, 0, 20, 4}), 1.0)
      << "a region beside the frame sees nothing";
  for (const auto& c : cases) {
    // A region with an odd corner: the parity of the sums must not matter.
    EXPECT_DOUBLE_EQ(AutoExposureBrightness(m.Make(c.twelveBit, 16, 16, c.level), RECT{1, 3, 13, 15}), c.expected)
        << c.level[0];
  }
}

TEST(DarvAutoExposure, RulesForBlackSaturatedAndSettledFrames) {
  const struct {
    const char* name;
    int target;
    double brightness;
    double current;
    double exposure;
    bool done;
  } cases[] = {
      {"black frame multiplies by the goal", 50, 1.0, 0.5, 0.5 * 125, false},
      {"black frame beyond the maximum", 50, 1.0, 40.0, 40.0 * 125, true},
      {"saturated frame divides by 500 / goal", 50, 500.0, 40.0, 40.0 * 125 / 500, false},
      {"settled at 125", 50, 125.0, 40.0, 40.0, true},
      {"a small change stops", 50, 120.0, 40.0, 40.0 * 125 / 120, true},
      // A blind step from a black or clipped frame is not an estimate: no stop on its size.
      {"small step from a black frame", 50, 1.0, 0.01, 0.01 * 125, false},
      {"small step from a clipped frame", 90, 500.0, 10.0, 10.0 * 225 / 500, false},
  };
  for (const auto& c : cases) {
    AutoExposureRun run(c.target, false);
    const AutoExposureStep s = run.NextFromBrightness(c.brightness, ExposureReading{c.current, 0.0, 150.0});
    EXPECT_DOUBLE_EQ(s.exposure, c.exposure) << c.name;
    EXPECT_EQ(s.done, c.done) << c.name;
  }
}

TEST(DarvAutoExposure, StopRulesOfTheTwoScales) {
  // A new exposure within 0.1 ms of a bound stops; so does a change below 6 ms (8-bit)
  // or 24 ms (12-bit).
  const ExposureReading range{50.0, 1.0, 100.0};
  const struct {
    bool twelveBit;
    double next;
    bool done;
  } cases[] = {
      {false, 99.95, true}, {true, 99.95, true},  {false, 99.5, false}, {true, 99.5, false},
      {false, 1.05, true},  {true, 1.05, true},   {false, 1.5, false},  {true, 1.5, false},
      {false, 55.9, true},  {false, 56.5, false}, {false, 44.1, true},  {false, 43.5, false},
      {true, 73.9, true},   {true, 74.5, false},  {true, 26.1, true},   {true, 25.5, false},
  };
  for (const auto& c : cases) {
    AutoExposureRun run(50, c.twelveBit);
    const AutoExposureStep s = run.NextFromBrightness(run.Goal() * 50.0 / c.next, range);
    EXPECT_NEAR(s.exposure, c.next, 1e-9);
    EXPECT_EQ(s.done, c.done) << (c.twelveBit ? "12-bit " : "8-bit ") << c.next;
  }
}

TEST(DarvAutoExposure, SixRoundsAtMost) {
  AutoExposureRun run(90, false);
  ExposureReading e{10000.0, 0.0, 20000.0};
  int rounds = 0;
  for (bool done = false; !done;) {
    // Always saturated: each round cuts the exposure, never enough.
    const AutoExposureStep s = run.NextFromBrightness(500.0, e);
    e.value = s.exposure;
    done = s.done;
    ++rounds;
    ASSERT_LE(rounds, 6);
  }
  EXPECT_EQ(rounds, AutoExposureRun::kMaxRounds);
  EXPECT_EQ(run.Rounds(), 6);
}

// A camera of a family: exposure range, default exposure and scale.
struct Family {
  const char* name;
  bool twelveBit;
  double minMs, maxMs, startMs;
};

struct SyntheticCamera {
  Family family;
  double scene[4];  // raw level per millisecond at gain 1, per Bayer position
  double gain;
  double exposure;
  Mosaic mosaic;

  void Set(double ms) { exposure = std::clamp(ms, family.minMs, family.maxMs); }
  RawFrame Frame() {
    double level[4];
    for (int i = 0; i < 4; ++i) level[i] = 10.0 + scene[i] * exposure * gain;
    return mosaic.Make(family.twelveBit, 32, 24, level);
  }
};

TEST(DarvAutoExposure, ReachesTheGoalOrTheLimitWithinSixRoundsInEveryFamily) {
  const Family families[] = {
      {"Tarn 2A1TQ", false, 0.0, 149.65198, 30.0},
      {"Welk 2B1TQ", false, 0.094, 159.49, 50.0},
      {"Quor 2C3TQ video", true, 0.1263, 94.75, 50.0},
  };
  // Scenes by the exposure at which the brightest channel reaches the level of target 50.
  const struct {
    const char* name;
    double exposureForMid;  // ms at which the brightest channel reaches target 50
    double gain;
    bool startAtMaximum;  // else at the family's default
  } scenes[] = {
      {"moderate", 20.0, 1.0, false},
      {"moderate, starting saturated", 20.0, 2.0, true},
      {"dark", 600.0, 1.0, false},
  };
  const RECT region{4, 4, 28, 20};
  for (const Family& f : families)
    for (const auto& sc : scenes)
      for (int target : {20, 50, 90}) {
        SCOPED_TRACE(std::string(f.name) + ", " + sc.name + ", target " + std::to_string(target));
        const double top = f.twelveBit ? 4095 : 255;
        const double mid = f.twelveBit ? 4095 * 0.5 : 125;  // level of target 50
        const double perMs = mid / sc.exposureForMid / sc.gain;
        SyntheticCamera cam{f, {perMs * 0.4, perMs, perMs * 0.8, perMs * 0.3}, sc.gain,
                            sc.startAtMaximum ? f.maxMs : f.startMs, {}};
        AutoExposureRun run(target, f.twelveBit);
        for (bool done = false; !done;) {
          const ExposureReading now{cam.exposure, f.minMs, f.maxMs};
          const AutoExposureStep s = run.Next(cam.Frame(), region, now);
          cam.Set(s.exposure);
          done = s.done;
        }
        EXPECT_LE(run.Rounds(), AutoExposureRun::kMaxRounds);
        const double level = AutoExposureBrightness(cam.Frame(), region);
        const double goal = run.Goal();
        if (cam.exposure >= f.maxMs) {
          EXPECT_LT(level, goal);
        } else if (cam.exposure <= f.minMs) {
          EXPECT_GT(level, goal);
        } else {
          EXPECT_NEAR(level, goal, goal * 0.03) << "exposure " << cam.exposure;
          EXPECT_LT(level + 10, top);
        }
        if (sc.exposureForMid > 300) {
          EXPECT_EQ(cam.exposure, f.maxMs);
        }
      }
}

}  // namespace
}  // namespace tesk::darv
