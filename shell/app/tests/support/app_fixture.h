#pragma once
// A Tesk application over simulated cameras in the test's private folders: its profile
// file, its settings groups and the program's files from the build tree.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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
  static std::filesystem::path Settings() { return DataFolder() / "Settings"; }
};

}  // namespace tesk::testing
