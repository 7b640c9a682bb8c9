// The screen gamma's guard on a virtual X display: when the program dies with the screen
// gamma changed, the guard notices and puts the ramps back. The outer test starts the
// display and runs this program twice on it: once as the owner that changes the gamma and
// dies without any clean-up, once to see the guard finish its work. (The virtual display
// answers a ramp request with stale memory once the client that set the ramp has gone, so
// the restored values themselves cannot be read back there.) Each run watches its own
// guard, by process id: other runs of the test, and programs of the same tree, start
// guards of their own beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/testing/temp_dir.h"
#include "shell/app/screen_gamma.h"

namespace tesk {
namespace {

constexpr const char* kRole = "TESK_GAMMA_GUARD_ROLE";
// Where the owner writes the process id of its guard for the check.
constexpr const char* kGuardPidFile = "TESK_GAMMA_GUARD_PID_FILE";

// Whether the process runs the guard program (an ended one, reaped or not, has no program).
bool RunsGuard(pid_t pid) {
  std::error_code e;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", e);
  return !e && exe == GammaGuardPath();
}

// The guards this process started.
std::vector<pid_t> OwnGuards() {
  std::vector<pid_t> guards;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    // The parent follows the command name, which may hold spaces and parentheses. (A
    // process that ends meanwhile fails the read, which the stream would throw for.)
    char buffer[512];
    const int fd = ::open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0) continue;
    const std::string line(buffer, size_t(got));
    const size_t end = line.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream rest(line.substr(end + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid() && RunsGuard(pid)) guards.push_back(pid);
  }
  return guards;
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
  const std::vector<pid_t> guards = OwnGuards();
  ASSERT_EQ(guards.size(), 1u);
  std::ofstream(std::getenv(kGuardPidFile)) << guards.front() << '\n';
  ASSERT_TRUE(gamma->Apply(200));
  const std::vector<unsigned short> set = ReadRamps();
  ASSERT_EQ(set.size(), found.size());
  EXPECT_EQ(set[128], GammaRamp(200, int(set.size() / 3))[128]);
  std::_Exit(0);  // no destructor, no clean-up: as a crash would end it
}

TEST(GammaGuard, Check) {
  if (!std::getenv(kRole) || std::string(std::getenv(kRole)) != "check") GTEST_SKIP() << "run by the outer test";
  pid_t guard = 0;
  std::ifstream(std::getenv(kGuardPidFile)) >> guard;
  ASSERT_GT(guard, 0);
  // The guard ends only after it has set the ramps it kept; the limit only ends a test that
  // hangs.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (RunsGuard(guard) && std::chrono::steady_clock::now() < end) QThread::msleep(20);
  EXPECT_FALSE(RunsGuard(guard));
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
  const tesk::testing::TempDir dir;
  env.insert(kGuardPidFile, QString::fromStdString((dir.path() / "guard.pid").string()));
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
