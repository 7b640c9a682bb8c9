#pragma once
// A Tesk application over simulated cameras in the test's private folders: its profile
// file, its settings groups and the program's files from the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/folders.h"
#include "platform/testing/env_guard.h"
#include "shell/app/tesk_app.h"

namespace tesk::testing {

// Runs the event loop until the condition holds. The limit only ends a test that would
// otherwise hang; every wait is for an event, never for a time.
template <typename P>
bool WaitFor(P condition, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// Plays the user in the program's modal dialogs and message boxes: each one that comes up
// while this lives is handed to act once, from the modal loop that shows it.
class ModalAnswers {
 public:
  using Act = std::function<void(QWidget& modal)>;
  explicit ModalAnswers(Act act) : m_act(std::move(act)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == m_last || !modal->isVisible()) return;
      m_last = modal;
      ++m_shown;
      m_act(*modal);
      // A failed answer leaves no window waiting for the user.
      if (::testing::Test::HasFatalFailure() && m_last) m_last->close();
    });
    m_timer.start(5);
  }
  // How many were shown.
  int Shown() const { return m_shown; }

 private:
  Act m_act;
  QTimer m_timer;
  QPointer<QWidget> m_last;
  int m_shown = 0;
};

// Chooses the file in a file dialog as a user does: types its path into the name field and
// presses Open. selectFile alone does not do: once the dialog has been activated (under load
// that may come before the answer does), the name field has the focus and selectFile leaves
// it as it stands, empty, and Open then keeps the dialog up. A dialog still up after Open
// fails the test at once and is cancelled, rather than waiting for ever.
inline void ChooseFile(QFileDialog& dialog, const QString& file) {
  auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr) << "the file dialog has no file name field";
  dialog.selectFile(file);  // its folder, as a user goes there first
  name->setText(file);
  static_cast<QDialog&>(dialog).accept();  // Open
  if (dialog.isVisible()) {
    ADD_FAILURE() << "the file dialog did not take " << file.toStdString();
    dialog.reject();
  }
}

class AppFixture : public ::testing::Test {
 protected:
  static constexpr const char* kCameras = "welk:2b3tq,tarn:2a1tq,quor:2c2tq,welk:2b1tq";
  // Put back when the fixture ends, after everything the test started.
  tesk::testing::ScopedEnv env;

  void SetUp() override { env.SetDefault("TESK_CAMERAS", kCameras); }

  AppOptions Options() const {
    AppOptions o;
    o.profilePath = QString::fromStdString((DataFolder() / "profile.ini").string());
    o.resourceFolder = std::filesystem::path(TESK_PROGRAM).parent_path();
    o.listenForFiles = false;
    o.showSplash = false;
    o.interactive = false;
    return o;
  }
  std::unique_ptr<CTeskApp> Start(AppOptions options) {
    auto app = std::make_unique<CTeskApp>(std::move(options));
    EXPECT_TRUE(app->InitInstance());
    return app;
  }
  std::unique_ptr<CTeskApp> Start() { return Start(Options()); }
  // The program as a user meets it: its dialogs and message boxes run (ModalAnswers plays them).
  AppOptions InteractiveOptions() const {
    AppOptions o = Options();
    o.interactive = true;
    return o;
  }
  static std::filesystem::path Settings() { return DataFolder() / "Settings"; }
};

}  // namespace tesk::testing
