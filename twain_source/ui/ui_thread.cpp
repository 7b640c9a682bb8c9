#include "twain_source/ui/ui_thread.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace tesk::twain {
namespace {

bool HasDisplay() {
  for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* s = std::getenv(v); s && *s) return true;
  return false;
}

}  // namespace

UiThread& SourceUiThread() {
  static UiThread thread;
  return thread;
}

UiThread::~UiThread() {
  if (!m_thread.joinable()) return;
  {
    MutexLock lock(m_mutex);
    if (m_running) {
      // The host ends with the source enabled. This runs while the process exits, after the
      // toolkit's own globals may be gone, so the application is not ended: the thread is
      // left in its event loop and ends with the process.
      m_thread.detach();
      return;
    }
    m_stop = true;
  }
  m_cv.NotifyAll();
  m_thread.join();
}

// The application is made, run and destroyed on this one thread, which Qt then knows as
// its main thread each time.
void UiThread::Loop() {
  static int argc = 1;
  static char name[] = "twain-source";
  static char* argv[] = {name, nullptr};
  for (;;) {
    {
      MutexLock lock(m_mutex);
      while (!m_wanted && !m_stop) m_cv.Wait(m_mutex);
      if (m_stop) return;
      m_wanted = false;
      m_running = true;
    }
    {
      QApplication app(argc, argv);
      app.setQuitOnLastWindowClosed(false);
      QObject context;
      {
        MutexLock lock(m_mutex);
        m_published = &context;
      }
      m_cv.NotifyAll();
      app.exec();
    }
    {
      MutexLock lock(m_mutex);
      m_published = nullptr;
      m_running = false;
    }
    m_cv.NotifyAll();
  }
}

bool UiThread::Start() {
  if (m_context) return true;
  if (m_failed) return false;
  if (auto* app = QCoreApplication::instance()) {
    m_context = app;
    return true;
  }
  if (!HasDisplay()) {
    std::fputs("The camera dialog needs a display (DISPLAY is not set).\n", stderr);
    m_failed = true;
    return false;
  }
  if (!m_thread.joinable()) m_thread = std::thread([this] { Loop(); });
  MutexLock lock(m_mutex);
  m_wanted = true;
  m_cv.NotifyAll();
  while (m_published == nullptr) m_cv.Wait(m_mutex);
  m_context = m_published;
  m_own = true;
  return true;
}

void UiThread::StopWhenIdle() {
  if (!m_own || !m_context) return;
  bool idle = false;
  Run([&idle] { idle = QApplication::topLevelWidgets().isEmpty(); });
  if (!idle) return;
  QMetaObject::invokeMethod(m_context, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  MutexLock lock(m_mutex);
  while (m_running) m_cv.Wait(m_mutex);
  m_context = nullptr;
  m_own = false;
}

bool UiThread::Run(const std::function<void()>& work) {
  if (!Start()) return false;
  if (QThread::currentThread() == m_context->thread()) {
    work();
    return true;
  }
  QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
  return true;
}

}  // namespace tesk::twain
