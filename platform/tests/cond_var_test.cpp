// The annotated condition variable gives the mutex up while it waits and has it again when
// it returns; a wait with a deadline comes back when the deadline passes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/thread_annotations.h"

namespace tesk {
namespace {

struct Box {
  Mutex mutex;
  CondVar changed;
  int value TESK_GUARDED_BY(mutex) = 0;
};

TEST(CondVar, AWaiterSeesWhatTheNotifierWroteUnderTheMutex) {
  Box box;
  std::thread writer([&] {
    for (int i = 1; i <= 100; ++i) {
      MutexLock lock(box.mutex);  // blocks for good if the waiter kept the mutex
      box.value = i;
      box.changed.NotifyAll();
    }
  });
  {
    MutexLock lock(box.mutex);
    while (box.value < 100) box.changed.Wait(box.mutex);
    EXPECT_EQ(box.value, 100);
  }
  writer.join();
}

TEST(CondVar, AWaitUntilAPassedDeadlineReturnsFalseWithTheMutexHeld) {
  Box box;
  MutexLock lock(box.mutex);
  EXPECT_FALSE(box.changed.WaitUntil(box.mutex, std::chrono::steady_clock::now()));
  EXPECT_FALSE(box.changed.WaitFor(box.mutex, std::chrono::milliseconds(1)));
  bool free = false;
  std::thread other([&] {
    if (box.mutex.try_lock()) {
      free = true;
      box.mutex.unlock();
    }
  });
  other.join();
  EXPECT_FALSE(free);
}

}  // namespace
}  // namespace tesk
