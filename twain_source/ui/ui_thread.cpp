#include "twain_source/ui/ui_thread.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <future>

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
  // This runs while the process exits, after the toolkit's own globals may already be gone:
  // ending the application then would touch them. The thread is left waiting in its event
  // loop and ends with the process.
  if (m_own && m_thread.joinable()) m_thread.detach();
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
  std::promise<QObject*> ready;
  auto started = ready.get_future();
  m_thread = std::thread([&ready] {
    static int argc = 1;
    static char name[] = "twain-source";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QObject context;
    ready.set_value(&context);
    app.exec();
  });
  m_context = started.get();
  m_own = true;
  return true;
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
