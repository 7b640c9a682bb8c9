// The source's periodic tick runs on its own thread; closing the source must leave no tick
// running afterwards, since the manager may unload the source right after MSG_CLOSEDS.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "twain_source/gen_ds.h"

namespace tesk::twain {
namespace {

TEST(TwainTickTimer, StopWaitsForTheTickThreadAndNoTickFollows) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Written by the tick thread without a lock: reading it after Stop is a data race (and a
    // ThreadSanitizer report) unless Stop has joined that thread.
    int ticks = 0;
    bool inTick = false;
    std::atomic<int> published{0};
    TickTimer timer;
    timer.Start(std::chrono::milliseconds(2), [&](uint32_t) {
      inTick = true;
      ++ticks;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      inTick = false;
      published.store(ticks);
    });
    EXPECT_TRUE(timer.Running());
    // Waits for ticks to happen; the bound only keeps a broken timer from hanging the test.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (published.load() < 3 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    ASSERT_GE(published.load(), 3);
    timer.Stop();
    EXPECT_FALSE(timer.Running());
    EXPECT_FALSE(inTick);
    EXPECT_EQ(ticks, published.load());
  }
}

}  // namespace
}  // namespace tesk::twain
