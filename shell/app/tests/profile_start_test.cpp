// The program started with a profile it did not write in agreement: a file the user edits,
// copies from another machine, or that a kill or a full disk leaves half old. Whatever it
// holds, the program starts, with its frame inside the screen it starts on. The program runs
// on a virtual X display of the screen's size, without a window manager, as a user starts it.
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/support/app_fixture.h"

// Last: its macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace tesk {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;
using testing::WaitFor;

// A virtual X display of the given size, for as long as this lives.
class XDisplay {
 public:
  XDisplay(int width, int height) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return;
    // The server picks a free display and writes its number once it takes clients. It
    // stays as it is when its last client goes, as one program ends and the next starts.
    m_server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
                          QStringLiteral("%1x%2x24").arg(width).arg(height)});
    QByteArray number;
    WaitFor([&] {
      number += m_server.readAllStandardOutput();
      return number.contains('\n') || m_server.state() == QProcess::NotRunning;
    });
    if (number.contains('\n')) m_name = ':' + number.trimmed();
  }
  ~XDisplay() {
    m_server.kill();
    m_server.waitForFinished();
  }
  // Empty when the server did not start.
  const QByteArray& Name() const { return m_name; }

 private:
  QProcess m_server;
  QByteArray m_name;
};

// The windows shown on the display, as the X server has them (without a window manager
// they are the root window's children).
std::vector<QRect> ShownWindows(const QByteArray& display) {
  std::vector<QRect> shown;
  // A window may go between the listing and the look at it; that is no error here.
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* x = XOpenDisplay(display.constData());
  if (!x) {
    XSetErrorHandler(previous);
    return shown;
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable)
        shown.emplace_back(a.x, a.y, a.width, a.height);
    }
    XFree(children);
  }
  XCloseDisplay(x);
  XSetErrorHandler(previous);
  return shown;
}

std::string Text(const QRect& r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at " +
         std::to_string(r.x()) + "," + std::to_string(r.y());
}

// The main frame: the largest window shown.
QRect Frame(const std::vector<QRect>& shown) {
  QRect frame;
  for (const QRect& w : shown)
    if (w.width() * w.height() > frame.width() * frame.height()) frame = w;
  return frame;
}

// The profile left on an 800 x 800 screen: the frame maximized in Qt's saved geometry, the
// profile value saying it is not, and the three toolbars on one line.
QString DisagreeingProfile() {
  return QStringLiteral(TESK_APP_TEST_PROFILES "/maximized_mark_disagrees.ini");
}

// Qt's saved geometry of a frame that stands at the given place.
QByteArray SavedGeometry(const QRect& frame, bool maximized = false) {
  QWidget window;
  window.setGeometry(frame);
  if (maximized) window.setWindowState(Qt::WindowMaximized);
  return window.saveGeometry();
}

// Whether the frame starts maximized comes from the profile value, whatever the saved
// geometry says.
TEST_F(AppFixture, TheProfileValueAloneSaysWhetherTheFrameStartsMaximized) {
  const QRect place(40, 30, 700, 650);
  for (const bool value : {false, true})
    for (const bool marked : {false, true}) {
      SCOPED_TRACE(std::string("MainWindowMaximized=") + (value ? "1" : "0") +
                   (marked ? ", geometry saved maximized" : ", geometry saved normal"));
      const AppOptions options = Options();
      {
        QSettings profile(options.profilePath, QSettings::IniFormat);
        profile.setValue("Settings/FirstInstance", 0);
        profile.setValue("Settings/MainWindowMaximized", value ? 1 : 0);
        profile.setValue("Workspace/Geometry", SavedGeometry(place, marked));
      }
      auto app = Start(options);
      CMainFrame& frame = *app->MainFrame();
      ASSERT_TRUE(WaitFor([&] { return frame.isVisible(); }));
      EXPECT_EQ(frame.isMaximized(), value);
      if (!value) {
        EXPECT_EQ(Text(frame.geometry()), Text(place));
      }
      frame.close();
      app->ExitInstance();
    }
}

struct Case {
  const char* what;
  QSize screen;
  // The frame's saved geometry in place of the profile's own, when set.
  std::optional<QRect> savedFrame;
};

// The program as a user starts it, on the display, with the profile in its settings folder.
void StartProgram(QProcess& program, const QByteArray& display, const fs::path& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("DISPLAY", QString::fromLatin1(display));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.string()));
  // No camera: nothing streams.
  env.insert("TESK_CAMERAS", "");
  // The X keyboard library reads fixed-size name buffers without terminators, and the
  // X libraries keep what they allocate until the process ends.
  env.insert("ASAN_OPTIONS", "strict_string_checks=0:intercept_strndup=0:detect_leaks=0");
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(QStringLiteral(TESK_PROGRAM), {});
  ASSERT_TRUE(program.waitForStarted());
}

TEST(ProfileStart, TheFrameStartsInsideTheScreenWhateverTheProfileHolds) {
  const Case cases[] = {
      {"maximized in the saved geometry, not in the profile value", {800, 800}, std::nullopt},
      {"the same on a smaller screen", {800, 600}, std::nullopt},
      // As a window manager leaves a frame un-maximized on a screen of this size.
      {"a frame taller and wider than the screen", {800, 800}, QRect(-1, -20, 802, 825)},
      {"the same on a smaller screen", {800, 600}, QRect(-1, -20, 802, 825)},
      {"a frame left on a larger screen", {800, 600}, QRect(100, 80, 1400, 900)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XDisplay display(c.screen.width(), c.screen.height());
    ASSERT_FALSE(display.Name().isEmpty()) << "Xvfb did not start (scripts/setup.sh installs it)";
    const QRect screen(QPoint(0, 0), c.screen);
    // Each start meets the profile as it was left: the program writes its own at the end.
    for (int start = 1; start <= 3; ++start) {
      SCOPED_TRACE(start);
      tesk::testing::TempDir home;
      const fs::path profile = home.path() / "Vandrel" / "Tesk.ini";
      fs::create_directories(profile.parent_path());
      fs::copy_file(DisagreeingProfile().toStdString(), profile);
      if (c.savedFrame) {
        QSettings edit(QString::fromStdString(profile.string()), QSettings::IniFormat);
        edit.setValue("Workspace/Geometry", SavedGeometry(*c.savedFrame));
      }
      QProcess tesk;
      StartProgram(tesk, display.Name(), home.path());
      const auto ended = [&] { return tesk.state() == QProcess::NotRunning; };
      ASSERT_TRUE(
          WaitFor([&] { return !Frame(ShownWindows(display.Name())).isEmpty() || ended(); }));
      // Shown, and past its start: a later launch hands its (empty) file list over, which
      // the program takes in its event loop.
      QProcess launch;
      StartProgram(launch, display.Name(), home.path());
      ASSERT_TRUE(WaitFor([&] { return launch.state() == QProcess::NotRunning || ended(); }));
      if (launch.state() == QProcess::Running) {  // the program ended first: nobody takes the list
        launch.kill();
        launch.waitForFinished();
      }
      const std::vector<QRect> shown = ShownWindows(display.Name());
      EXPECT_EQ(Text(Frame(shown)), Text(screen));
      for (const QRect& w : shown) EXPECT_TRUE(screen.contains(w)) << Text(w);
      if (!ended()) ::kill(pid_t(tesk.processId()), SIGTERM);
      ASSERT_TRUE(WaitFor(ended));
      EXPECT_EQ(tesk.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(tesk.exitCode(), 0) << tesk.readAll().right(1500).toStdString();
    }
  }
}

}  // namespace
}  // namespace tesk
