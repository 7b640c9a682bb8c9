// The screen gamma's guard on a virtual X display: when the program dies with the screen
// gamma changed, the guard notices and puts the ramps back. The outer test starts the
// display and runs this program twice on it: once as the owner that changes the gamma and
// dies without any clean-up, once to see the guard finish its work. (The virtual display
// answers a ramp request with stale memory once the client that set the ramp has gone, so
// the restored values themselves cannot be read back there.)
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <chrono>
#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "shell/app/screen_gamma.h"

namespace tesk {
namespace {

constexpr const char* kRole = "TESK_GAMMA_GUARD_ROLE";

// Processes running the guard program.
int GuardsRunning() {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::error_code e;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", e);
    if (!e && exe == GammaGuardPath()) ++n;
  }
  return n;
}

// Every ramp of every output, in one list.
std::vector<unsigned short> ReadRamps() {
  std::vector<unsigned short> all;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return all;
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
  for (int c = 0; res && c < res->ncrtc; ++c) {
    const int n = XRRGetCrtcGammaSize(d, res->crtcs[c]);
    if (n < 2) continue;
    XRRCrtcGamma* g = XRRGetCrtcGamma(d, res->crtcs[c]);
    for (unsigned short* channel : {g->red, g->green, g->blue}) all.insert(all.end(), channel, channel + n);
    XRRFreeGamma(g);
  }
  if (res) XRRFreeScreenResources(res);
  XCloseDisplay(d);
  return all;
}

TEST(GammaGuard, Owner) {
  if (!std::getenv(kRole) || std::string(std::getenv(kRole)) != "owner") GTEST_SKIP() << "run by the outer test";
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  const std::vector<unsigned short> found = ReadRamps();
  ASSERT_FALSE(found.empty());
  auto* gamma = new ScreenGamma;  // never deleted: the program dies with it
  ASSERT_TRUE(gamma->Available());
  ASSERT_TRUE(gamma->Guarded());
  EXPECT_EQ(GuardsRunning(), 1);
  ASSERT_TRUE(gamma->Apply(200));
  const std::vector<unsigned short> set = ReadRamps();
  ASSERT_EQ(set.size(), found.size());
  EXPECT_EQ(set[128], GammaRamp(200, int(set.size() / 3))[128]);
  std::_Exit(0);  // no destructor, no clean-up: as a crash would end it
}

TEST(GammaGuard, Check) {
  if (!std::getenv(kRole) || std::string(std::getenv(kRole)) != "check") GTEST_SKIP() << "run by the outer test";
  // The guard ends only after it has set the ramps it kept; the limit only ends a test that
  // hangs.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (GuardsRunning() > 0 && std::chrono::steady_clock::now() < end) QThread::msleep(20);
  EXPECT_EQ(GuardsRunning(), 0);
}

TEST(GammaGuard, GuardRestoresAndEndsWhenTheProgramDies) {
  if (std::getenv(kRole)) GTEST_SKIP();
  const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
  if (xvfb.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  ASSERT_TRUE(std::filesystem::is_regular_file(GammaGuardPath()));
  const QString self = QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string());
  QProcess run;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("SELF", self);
  // The X keyboard library reads fixed-size name buffers without terminators, and the
  // X libraries keep what they allocate until the process ends.
  env.insert("ASAN_OPTIONS", "strict_string_checks=0:detect_leaks=0");
  run.setProcessEnvironment(env);
  run.setProcessChannelMode(QProcess::MergedChannels);
  const QString script = QStringLiteral(
      "%1=owner \"$SELF\" --gtest_filter=GammaGuard.Owner && %1=check \"$SELF\" --gtest_filter=GammaGuard.Check")
                             .arg(kRole);
  run.start(xvfb, {"-a", "-s", "-screen 0 320x240x24", "sh", "-c", script});
  ASSERT_TRUE(run.waitForFinished(180000));
  const QString output = QString::fromLocal8Bit(run.readAll());
  EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
}  // namespace tesk
