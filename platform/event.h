#pragma once
// An auto-reset event: Set wakes one waiter (or the next one to wait) and the event resets
// as that waiter returns.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tesk {

class AutoResetEvent {
 public:
  void Set() {
    {
      std::lock_guard lock(m_mutex);
      m_signalled = true;
    }
    m_cv.notify_one();
  }
  void Reset() {
    std::lock_guard lock(m_mutex);
    m_signalled = false;
  }
  // True when signalled within the timeout.
  bool Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    if (!m_cv.wait_for(lock, timeout, [this] { return m_signalled; })) return false;
    m_signalled = false;
    return true;
  }
  void Wait() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_signalled; });
    m_signalled = false;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_signalled = false;
};

}  // namespace tesk
