#pragma once
// The thread the data source's windows live on. A host with a Qt application of its own
// has them on its application thread. A host without one (most TWAIN applications: they
// block in a wait after enabling the source) gets a thread the source starts once; it runs
// a Qt application of the source while the source has windows and, between sessions, waits
// without one, so that no Qt application of ours is alive when the host ends. The thread
// is never ended (see SourceUiThread).
#include <functional>
#include <thread>

#include "platform/thread_annotations.h"

class QObject;

namespace tesk::twain {

// The name the thread has in the process's list of threads.
inline constexpr char kUiThreadName[] = "twain-source-ui";

class UiThread {
 public:
  UiThread() = default;
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // Runs `work` on the window thread and waits for it; on that thread itself, at once.
  // False when no window thread can run (no display to show windows on).
  bool Run(const std::function<void()>& work) TESK_EXCLUDES(m_mutex);
  // Ends the source's own Qt application once no window of the source is left; the next
  // Run starts another on the same thread.
  void StopWhenIdle() TESK_EXCLUDES(m_mutex);

 private:
  bool Start() TESK_EXCLUDES(m_mutex);
  void Loop() TESK_EXCLUDES(m_mutex);

  QObject* m_context = nullptr;  // lives on the window thread while an application runs
  bool m_own = false;            // the application is ours, on m_thread
  bool m_failed = false;
  std::thread m_thread;
  Mutex m_mutex;
  CondVar m_cv;
  bool m_wanted TESK_GUARDED_BY(m_mutex) = false;  // an application is asked for
  QObject* m_published TESK_GUARDED_BY(m_mutex) = nullptr;
  bool m_running TESK_GUARDED_BY(m_mutex) = false;  // an application of ours exists
};

// The window thread of this loaded library.
UiThread& SourceUiThread();

}  // namespace tesk::twain
