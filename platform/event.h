#pragma once
// An auto-reset event: Set wakes one waiter (or the next one to wait) and the event resets
// as that waiter returns.
#include <chrono>

#include "platform/thread_annotations.h"

namespace tesk {

class AutoResetEvent {
 public:
  void Set() TESK_EXCLUDES(m_mutex) {
    {
      MutexLock lock(m_mutex);
      m_signalled = true;
    }
    m_cv.NotifyOne();
  }
  void Reset() TESK_EXCLUDES(m_mutex) {
    MutexLock lock(m_mutex);
    m_signalled = false;
  }
  // True when signalled within the timeout.
  bool Wait(std::chrono::milliseconds timeout) TESK_EXCLUDES(m_mutex) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    MutexLock lock(m_mutex);
    while (!m_signalled)
      if (!m_cv.WaitUntil(m_mutex, deadline) && !m_signalled) return false;
    m_signalled = false;
    return true;
  }
  void Wait() TESK_EXCLUDES(m_mutex) {
    MutexLock lock(m_mutex);
    while (!m_signalled) m_cv.Wait(m_mutex);
    m_signalled = false;
  }

 private:
  Mutex m_mutex;
  CondVar m_cv;
  bool m_signalled TESK_GUARDED_BY(m_mutex) = false;
};

}  // namespace tesk
