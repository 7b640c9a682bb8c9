#include "shell/app/termination_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace tesk {
namespace {

// A signal handler reaches nothing but globals: the pipe's write end, while a watch lives.
std::atomic<int> g_writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

extern "C" void OnTerminationSignal(int) {
  const int saved = errno;
  const int fd = g_writeEnd.load();
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe already holds a request; nothing more is needed.
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

TerminationWatch::TerminationWatch(std::function<void()> onTerminate)
    : m_onTerminate(std::move(onTerminate)) {
  if (g_writeEnd.load() >= 0) return;  // another watch has the signal
  if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    m_pipe[0] = m_pipe[1] = -1;
    return;
  }
  m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
  g_writeEnd.store(m_pipe[1]);
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // Slow calls the signal interrupts go on.
  action.sa_flags = SA_RESTART;
  m_installed = ::sigaction(SIGTERM, &action, &m_previous) == 0;
  if (!m_installed) g_writeEnd.store(-1);
}

TerminationWatch::~TerminationWatch() {
  if (m_installed) {
    ::sigaction(SIGTERM, &m_previous, nullptr);
    g_writeEnd.store(-1);
  }
  m_notifier.reset();
  for (int fd : m_pipe)
    if (fd >= 0) ::close(fd);
}

void TerminationWatch::OnReadable() {
  char bytes[16];
  while (::read(m_pipe[0], bytes, sizeof bytes) > 0) {
  }
  if (m_onTerminate) m_onTerminate();
}

}  // namespace tesk
