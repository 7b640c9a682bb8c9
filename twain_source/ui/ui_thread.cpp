#include "twain_source/ui/ui_thread.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>

namespace tesk::twain {
namespace {

bool HasDisplay() {
  for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* s = std::getenv(v); s && *s) return true;
  return false;
}

}  // namespace

UiThread& SourceUiThread() {
  // Never destroyed: the thread lives as long as the process. Qt's own cleanup at exit
  // (after every destructor of ours) still destroys objects made on this thread, its
  // plugins among them, and they read the thread's data; a thread ended before that left
  // them reading freed memory and corrupted the host's heap as it exited. A host that ends
  // with the source enabled leaves the thread in its event loop the same way.
  static UiThread* thread = new UiThread;
  return *thread;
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
      while (!m_wanted) m_cv.Wait(m_mutex);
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
  if (!m_thread.joinable()) {
    m_thread = std::thread([this] { Loop(); });
    pthread_setname_np(m_thread.native_handle(), kUiThreadName);
  }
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
