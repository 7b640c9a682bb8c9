#pragma once
// Clang's thread-safety analysis (-Wthread-safety): which lock guards a member, which
// functions need or take a lock. Under other compilers the annotations expand to nothing.
// std::mutex carries no annotations, so guarded state uses the Mutex below, and threads that
// wait for such state use the CondVar beside it.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define TESK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TESK_THREAD_ANNOTATION(x)
#endif

#define TESK_CAPABILITY(name) TESK_THREAD_ANNOTATION(capability(name))
#define TESK_SCOPED_CAPABILITY TESK_THREAD_ANNOTATION(scoped_lockable)
#define TESK_GUARDED_BY(lock) TESK_THREAD_ANNOTATION(guarded_by(lock))
#define TESK_PT_GUARDED_BY(lock) TESK_THREAD_ANNOTATION(pt_guarded_by(lock))
#define TESK_REQUIRES(...) TESK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define TESK_REQUIRES_SHARED(...) TESK_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define TESK_EXCLUDES(...) TESK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define TESK_ACQUIRE(...) TESK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define TESK_ACQUIRE_SHARED(...) TESK_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define TESK_RELEASE(...) TESK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TESK_RELEASE_SHARED(...) TESK_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define TESK_RELEASE_GENERIC(...) TESK_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define TESK_TRY_ACQUIRE(...) TESK_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// On an accessor: the lock it returns is that member, for callers' annotations.
#define TESK_RETURN_CAPABILITY(x) TESK_THREAD_ANNOTATION(lock_returned(x))
// On a function that checks that a lock is held (or is one the caller holds): after it the
// analysis takes the lock as held.
#define TESK_ASSERT_CAPABILITY(x) TESK_THREAD_ANNOTATION(assert_capability(x))
#define TESK_NO_THREAD_SAFETY_ANALYSIS TESK_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace tesk {

// A std::mutex the analysis knows as a lock. Lockable, so std::lock_guard and
// std::unique_lock work with it too (unchecked); MutexLock is the checked scope.
class TESK_CAPABILITY("mutex") Mutex {
 public:
  void lock() TESK_ACQUIRE() { m_mutex.lock(); }
  void unlock() TESK_RELEASE() { m_mutex.unlock(); }
  bool try_lock() TESK_TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

 private:
  friend class CondVar;
  std::mutex m_mutex;
};

// Holds a Mutex for its scope.
class TESK_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) TESK_ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
  ~MutexLock() TESK_RELEASE() { m_mutex.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_mutex;
};

// A std::shared_mutex the analysis knows: many readers or one writer.
class TESK_CAPABILITY("shared mutex") SharedMutex {
 public:
  void lock() TESK_ACQUIRE() { m_mutex.lock(); }
  void unlock() TESK_RELEASE() { m_mutex.unlock(); }
  void lock_shared() TESK_ACQUIRE_SHARED() { m_mutex.lock_shared(); }
  void unlock_shared() TESK_RELEASE_SHARED() { m_mutex.unlock_shared(); }

 private:
  std::shared_mutex m_mutex;
};

// Holds a SharedMutex for writing, or for reading, for its scope.
class TESK_SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex& mutex) TESK_ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
  ~WriterLock() TESK_RELEASE() { m_mutex.unlock(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedMutex& m_mutex;
};
class TESK_SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex& mutex) TESK_ACQUIRE_SHARED(mutex) : m_mutex(mutex) {
    m_mutex.lock_shared();
  }
  ~ReaderLock() TESK_RELEASE_GENERIC() { m_mutex.unlock_shared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex& m_mutex;
};

// A condition variable over a Mutex the caller holds: the wait gives the mutex up and has
// it again when it returns, so that the analysis sees it held throughout. Waits take no
// predicate (a lambda would read guarded state outside the analysis); callers loop.
class CondVar {
 public:
  void Wait(Mutex& mutex) TESK_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.m_mutex, std::adopt_lock);
    m_cv.wait(lock);
    lock.release();
  }
  // False when the time came first.
  template <typename Clock, typename Duration>
  bool WaitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& until)
      TESK_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.m_mutex, std::adopt_lock);
    const bool woken = m_cv.wait_until(lock, until) == std::cv_status::no_timeout;
    lock.release();
    return woken;
  }
  template <typename Rep, typename Period>
  bool WaitFor(Mutex& mutex, const std::chrono::duration<Rep, Period>& wait)
      TESK_REQUIRES(mutex) {
    return WaitUntil(mutex, std::chrono::steady_clock::now() + wait);
  }
  void NotifyOne() { m_cv.notify_one(); }
  void NotifyAll() { m_cv.notify_all(); }

 private:
  std::condition_variable m_cv;
};

}  // namespace tesk
