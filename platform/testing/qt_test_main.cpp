// Test main for code that needs the application object: the offscreen platform, so tests
// run without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>
#include <cstdlib>

namespace {

// Once the application has been asked to quit (a session's end, QCoreApplication::exit),
// every event loop returns at once, modal dialogs' too, until the application's own loop
// runs again; the tests run no such loop of their own.
bool AskedToQuit() {
  QEventLoop probe;
  QTimer::singleShot(0, &probe, [&probe] { probe.exit(1); });
  return probe.exec() != 1;
}

// Each test starts as in a process of its own: with an application whose event loops run,
// and with the settings of the user's scope (a file dialog's last folders, for one) in the
// test's own configuration folder (platform/testing/test_process.cpp); Qt settles where
// those lie when they are first used.
class ApplicationPerTest : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    if (AskedToQuit()) {
      // The application's loop, left at once, takes the request back.
      QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
      QCoreApplication::exec();
    }
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (folder.isEmpty()) return;
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
      QSettings::setPath(format, QSettings::UserScope, folder);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // After the folders' own listener, which was appended when the program was loaded.
  ::testing::UnitTest::GetInstance()->listeners().Append(new ApplicationPerTest);
  return RUN_ALL_TESTS();
}
