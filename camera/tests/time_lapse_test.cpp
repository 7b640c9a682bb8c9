// The time-lapse series on a timer the test ticks: how many captures, the status line, the
// values refused, and the settings file.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "camera/time_lapse.h"
#include "platform/archive.h"
#include "platform/testing/temp_dir.h"

namespace tesk {
namespace {

// The test calls OnTick itself, so this timer only records the period asked for and whether it
// runs. Clearing available makes Start fail.
class TestTimer : public ITimeLapseTimer {
 public:
  bool Start(int periodMs) override {
    if (!available) return false;
    period = periodMs;
    running = true;
    return true;
  }
  void Stop() override { running = false; }
  bool available = true;
  bool running = false;
  int period = 0;
};

// Gives the texts TimeLapse asks for by id, so tests can compare whole English strings. An unknown
// id gives an empty string.
std::string English(uint32_t id) {
  switch (id) {
    case TimeLapse::kCompletedText: return "completed. ";
    case TimeLapse::kToGoText: return "to go.";
    case TimeLapse::kNoTimerText: return "System has no timer available. Please try later.";
    case TimeLapse::kBadValuesText: return "bad values";
  }
  return "";
}

class TimeLapseTest : public ::testing::Test {
 protected:
  std::filesystem::path File() const { return dir.path() / "Control-TimeLapse"; }
  // The capture callback counts captures and, from capture fullFrom on, reports the Field Group
  // full. Every message the series tells is kept in told.
  TimeLapse Make(std::function<std::string(uint32_t)> text = English) {
    return TimeLapse(
        File(), timer,
        [this] {
          ++captures;
          TimeLapseShot shot{{}, toFile};
          if (fullFrom > 0 && captures >= fullFrom) shot.fieldGroupFull = "full";
          return shot;
        },
        std::move(text), [this](const std::string& text) { told.push_back(text); });
  }
  // Ticks until the series ends; the number of ticks.
  int RunToEnd(TimeLapse& t) {
    int ticks = 0;
    // The 1000-tick cap ends a series that never stops, so the test fails instead of hanging.
    while (t.Running() && ticks < 1000) {
      t.OnTick();
      ++ticks;
    }
    return ticks;
  }
  testing::TempDir dir;
  TestTimer timer;
  int captures = 0;
  int fullFrom = 0;     // the capture from which the Field Group is full; 0: never
  bool toFile = false;  // files are a target too
  std::vector<std::string> told;
};

TEST_F(TimeLapseTest, CapturesOnePerIntervalAndEndsTheTickAfterTheLast) {
  struct Case {
    double duration, interval;
    int captures, period;
  };
  // Captures are duration / interval + 1 and the period is the interval in ms. For example, 2 s
  // every 0.5 s gives 5 captures on a 500 ms timer, and 0 s still takes one capture.
  const Case cases[] = {{0.0, 1.0, 1, 1000}, {2.0, 0.5, 5, 500}, {10.0, 1.0, 11, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.duration) + " s every " + std::to_string(c.interval) + " s");
    captures = 0;
    TimeLapse t = Make();
    t.ResetForCamera(true);
    ASSERT_TRUE(t.Start(c.duration, c.interval));
    EXPECT_EQ(timer.period, c.period);
    EXPECT_FALSE(t.StartEnabled());
    EXPECT_TRUE(t.AbortEnabled());
    EXPECT_EQ(captures, 0);  // the first capture comes one interval after Start
    // The series notices its end on the tick after the last capture, so it takes one tick more
    // than there are captures.
    EXPECT_EQ(RunToEnd(t), c.captures + 1);
    EXPECT_EQ(captures, c.captures);
    EXPECT_FALSE(timer.running);
    EXPECT_TRUE(t.StartEnabled());
    EXPECT_EQ(t.Status(), "");
  }
}

// With files as a target, the series runs all 11 captures. With only the Field Group, it stops at
// capture 2, the first to find the group full. Either way "full" is told once per series, and a
// new series tells it again.
TEST_F(TimeLapseTest, AFullFieldGroupIsToldOnceASeriesWhichEndsOnlyWithoutFiles) {
  struct Case {
    bool toFile;
    int captures;  // of the 11 of the series
  };
  // From the second capture on the group is full.
  for (const Case c : {Case{true, 11}, Case{false, 2}}) {
    SCOPED_TRACE(c.toFile ? "files too" : "Field Group only");
    toFile = c.toFile;
    fullFrom = 2;
    TimeLapse t = Make();
    t.ResetForCamera(true);
    for (int series = 1; series <= 2; ++series) {
      captures = 0;
      told.clear();
      ASSERT_TRUE(t.Start(10.0, 1.0));
      RunToEnd(t);
      EXPECT_EQ(captures, c.captures);
      EXPECT_EQ(told, std::vector<std::string>{"full"}) << "series " << series;
      EXPECT_FALSE(timer.running);
      EXPECT_TRUE(t.StartEnabled());
      EXPECT_EQ(t.Status(), "");
    }
  }
}

TEST_F(TimeLapseTest, StatusLineAfterTheThirdOfEleven) {
  TimeLapse t = Make();
  t.ResetForCamera(true);
  ASSERT_TRUE(t.Start(10.0, 1.0));
  for (int i = 0; i < 3; ++i) t.OnTick();
  // The seconds to go fit the ticks left, counting the ending one: 11 + 1 − 3 = 9 ticks of 1 s.
  EXPECT_EQ(t.Status(), "3/11 completed. 9s to go.");
}

TEST_F(TimeLapseTest, ALanguageTextHoldingFormatCharactersShowsAsItStands) {
  // The texts are pasted in and never used as a format. With 4 s every 2 s, after one tick, 3 + 1
  // − 1 = 3 ticks of 2 s give 6s, and %s, %n and %i%% show unchanged.
  TimeLapse t = Make([](uint32_t id) { return id == TimeLapse::kCompletedText ? "%s %n %i%% " : "%s"; });
  t.ResetForCamera(true);
  ASSERT_TRUE(t.Start(4.0, 2.0));
  t.OnTick();
  EXPECT_EQ(t.Status(), "1/3 %s %n %i%% 6s %s");
}

TEST_F(TimeLapseTest, IntervalsThatWouldDivideByZeroOrOverflowAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, double> refused[] = {{10.0, 0.0}, {10.0, -1.0}, {10.0, nan}, {nan, 1.0},
                                               {10.0, inf}, {10.0, 1e300}, {1e300, 1.0}, {10.0, 1e-7},
                                               {-1.0, 1.0}};
  for (const auto& [duration, interval] : refused) {
    SCOPED_TRACE(std::to_string(duration) + " / " + std::to_string(interval));
    TimeLapse t = Make();
    t.ResetForCamera(true);
    std::string refusal = "x";
    EXPECT_FALSE(t.Start(duration, interval, &refusal));
    EXPECT_EQ(refusal, "bad values");  // said, not only snapped back
    EXPECT_FALSE(t.Running());
    EXPECT_FALSE(timer.running);
    // A refused Start restores the default interval of 1.0 and leaves the timer stopped. A tick
    // while idle captures nothing.
    EXPECT_EQ(t.Values().interval, 1.0);
    t.OnTick();
    EXPECT_EQ(captures, 0);
  }
}

TEST_F(TimeLapseTest, NoTimerKeepsThePanelIdleWithTheMessage) {
  timer.available = false;
  TimeLapse t = Make();
  t.ResetForCamera(true);
  std::string refusal;
  EXPECT_FALSE(t.Start(10.0, 1.0, &refusal));
  EXPECT_EQ(refusal, "System has no timer available. Please try later.");
  EXPECT_FALSE(t.Running());
  EXPECT_TRUE(t.StartEnabled());
}

TEST_F(TimeLapseTest, SettingsFileRoundTripAndDamagedValuesIgnored) {
  {
    TimeLapse t = Make();
    t.ResetForCamera(true);
    t.Abort(30.0, 2.5);  // while idle it only saves
    EXPECT_FALSE(timer.running);
  }
  // The file holds exactly two doubles, duration then interval, as ArchiveWriter writes them.
  // ReadBlock takes all the remaining bytes, up to 64.
  ArchiveWriter expected;
  expected.WriteDouble(30.0);
  expected.WriteDouble(2.5);
  ArchiveReader stored = ArchiveReader::FromFile(File());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(stored.ReadBlock(bytes, stored.remaining(), 64));
  EXPECT_EQ(bytes, expected.bytes());
  {
    TimeLapse t = Make();
    t.ResetForCamera(true);
    // ResetForCamera(true) loads the saved values back into a new TimeLapse.
    EXPECT_EQ(t.Values().duration, 30.0);
    EXPECT_EQ(t.Values().interval, 2.5);
  }
  // A file with an interval of zero or NaN leaves the values as they were.
  for (double bad : {0.0, std::numeric_limits<double>::quiet_NaN(), -4.0}) {
    ArchiveWriter w;
    w.WriteDouble(10.0);
    w.WriteDouble(bad);
    ASSERT_TRUE(w.SaveTo(File()));
    TimeLapse t = Make();
    t.ResetForCamera(true);
    EXPECT_EQ(t.Values().interval, 1.0);
    // Each bad interval, the negative one too, is ignored and the defaults of 10 s every 1 s stay.
    EXPECT_EQ(t.Values().duration, 10.0);
  }
}

TEST_F(TimeLapseTest, ACameraChangeEndsARunningSeriesAndNoCameraDisables) {
  TimeLapse t = Make();
  t.ResetForCamera(true);
  ASSERT_TRUE(t.Start(10.0, 1.0));
  t.OnTick();
  // Losing the camera stops the series and its timer, disables the panel, zeroes the interval and
  // clears the status. The later tick captures nothing, so captures stays at the 1 from before.
  t.ResetForCamera(false);
  EXPECT_FALSE(t.Running());
  EXPECT_FALSE(timer.running);
  EXPECT_FALSE(t.Enabled());
  EXPECT_EQ(t.Values().interval, 0.0);
  EXPECT_EQ(t.Status(), "");
  t.OnTick();
  EXPECT_EQ(captures, 1);
  // A camera again, with nothing saved: a usable series is offered.
  std::filesystem::remove(File());
  // With no file left, the defaults of 10 s every 1 s return instead of the zeroed interval.
  t.ResetForCamera(true);
  EXPECT_EQ(t.Values().duration, 10.0);
  EXPECT_EQ(t.Values().interval, 1.0);
}

}  // namespace
}  // namespace tesk
