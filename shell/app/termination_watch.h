#pragma once
// SIGTERM (a desktop session ending, `kill`) ends the program as File > Exit does. The
// signal handler only writes a byte into a pipe; the interface thread reads it through a
// socket notifier and does the closing, where everything it needs may run.
//
// Thread-bound to the interface thread; one watch at a time per process.
#include <signal.h>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace tesk {

class TerminationWatch {
 public:
  explicit TerminationWatch(std::function<void()> onTerminate);
  // The handling before it comes back.
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

  // False when the pipe or the handler could not be had (the signal then ends the program
  // as before).
  bool Active() const { return m_installed; }

 private:
  void OnReadable();

  std::function<void()> m_onTerminate;
  int m_pipe[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> m_notifier;
  struct sigaction m_previous {};
  bool m_installed = false;
};

}  // namespace tesk
