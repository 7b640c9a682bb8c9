// File > TWAIN > Acquire with a source that speaks from its own thread: its "transfer
// ready" and "close me" come whenever that thread gets to them, also while the program
// closes the source or opens it again. Each acquisition brings its one image; a message of
// an earlier session never acts on the next one.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <chrono>
#include <functional>

#include "shell/app/twain_session.h"

namespace tesk {
namespace {

// Serves the queued work until `done`; the bound only ends a test that hangs.
bool ServeUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::yieldCurrentThread();
  }
  return true;
}

TEST(TwainSessionThreads, EachAcquireBringsOneImageWhileTheSourceCallsBackFromItsOwnThread) {
  int argc = 1;
  char name[] = "twain_session_thread_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QObject context;
  int images = 0;
  CTwain twain(&context, [&](const uint8_t*, size_t length) {
    EXPECT_EQ(length, 40u + 12 * 2);
    ++images;
  }, TESK_THREADED_SOURCE_DSM);
  ASSERT_TRUE(twain.OpenSourceManager());
  for (int n = 1; n <= 30; ++n) {
    ASSERT_TRUE(twain.Acquire(1)) << n;
    ASSERT_TRUE(ServeUntil([&] { return images >= n && !twain.SourceOpen(); })) << "acquire " << n;
    EXPECT_EQ(images, n);
  }
  twain.ReleaseSourceManager();
}

}  // namespace
}  // namespace tesk
