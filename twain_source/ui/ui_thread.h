#pragma once
// The thread the data source's windows live on. A host with a Qt application of its own
// has them on its application thread; a host without one (most TWAIN applications: they
// block in a wait after enabling the source) gets a thread the source starts, which runs a
// Qt application of the source until the library goes.
#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace tesk::twain {

class UiThread {
 public:
  UiThread() = default;
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // Runs `work` on the window thread and waits for it; on that thread itself, at once.
  // False when no window thread can run (no display to show windows on).
  bool Run(const std::function<void()>& work);
  // An object living on the window thread, to post work to; null before the first Run.
  QObject* Context() const { return m_context; }

 private:
  bool Start();
  std::thread m_thread;
  QObject* m_context = nullptr;
  bool m_own = false;
  bool m_failed = false;
};

// The window thread of this loaded library.
UiThread& SourceUiThread();

}  // namespace tesk::twain
