#pragma once
// Clang's thread-safety analysis (-Wthread-safety): which lock guards a member, which
// functions need or take a lock. Under other compilers the annotations expand to nothing.
// std::mutex carries no annotations, so guarded state uses the Mutex below.
#include <mutex>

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
#define TESK_EXCLUDES(...) TESK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define TESK_ACQUIRE(...) TESK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define TESK_RELEASE(...) TESK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TESK_TRY_ACQUIRE(...) TESK_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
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

}  // namespace tesk
