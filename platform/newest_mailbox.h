#pragma once
// A one-slot hand-over between two threads in which the newest value wins: the producer
// replaces a value the consumer has not taken yet and learns whether the slot was empty, so
// that it wakes the consumer once for each value taken (preview frames to a window).
#include <optional>
#include <utility>

#include "platform/thread_annotations.h"

namespace tesk {

template <typename T>
class NewestMailbox {
 public:
  // True when the slot was empty, so that the consumer needs to be told.
  bool Post(T value) TESK_EXCLUDES(m_mutex) {
    std::optional<T> replaced(std::move(value));
    bool wasEmpty;
    {
      MutexLock lock(m_mutex);
      wasEmpty = !m_slot.has_value();
      m_slot.swap(replaced);
    }
    return wasEmpty;  // what it replaced is freed outside the lock
  }
  // The newest value, if one is waiting; the slot is empty after.
  std::optional<T> Take() TESK_EXCLUDES(m_mutex) {
    std::optional<T> taken;
    MutexLock lock(m_mutex);
    taken.swap(m_slot);
    return taken;
  }

 private:
  Mutex m_mutex;
  std::optional<T> m_slot TESK_GUARDED_BY(m_mutex);
};

}  // namespace tesk
