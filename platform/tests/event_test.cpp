/*
 * AutoResetEvent keeps at most one pending signal: Set latches it, the next Wait consumes it,
 * repeated Sets do not add up, and Reset clears it.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tesk {
namespace {

using namespace std::chrono_literals;

TEST(AutoResetEvent, ASetIsConsumedByOneWait) {
  AutoResetEvent e;
  EXPECT_FALSE(e.Wait(0ms));
  e.Set();
  e.Set();  // not counted: one signal
  EXPECT_TRUE(e.Wait(0ms));
  EXPECT_FALSE(e.Wait(10ms));
  e.Set();
  e.Reset();
  EXPECT_FALSE(e.Wait(0ms));
}

TEST(AutoResetEvent, WakesAWaitingThread) {
  AutoResetEvent e;
  std::atomic<int> woken{0};
  std::thread waiter([&] {
    if (e.Wait(5s)) ++woken;
  });
  // Set may come before the waiter has started waiting; the latched signal still wakes it.
  e.Set();
  waiter.join();
  EXPECT_EQ(woken.load(), 1);
  EXPECT_FALSE(e.Wait(0ms));
}

}  // namespace
}  // namespace tesk
