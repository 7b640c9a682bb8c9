// The desktop's session manager as the program meets it on an X display: a manager process
// of our own over libSM asks the program to save itself before the session ends, or dies.
// The program runs in a child process (this test program again, in the role of the
// program), since it meets the manager only when its application object is made.
#include "imaging/image_history.h"  // before Qt

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/document/tesk_doc.h"

namespace tesk {
namespace {

using testing::AppFixture;
using testing::ModalAnswers;
using testing::WaitFor;

constexpr const char* kRole = "TESK_SESSION_TEST_ROLE";

// A line from the parent on standard input, waited for in the event loop with the program
// otherwise left alone ("" at the end of the input).
std::string LineFromParent() {
  std::string text;
  QSocketNotifier readable(STDIN_FILENO, QSocketNotifier::Read);
  QEventLoop loop;
  QObject::connect(&readable, &QSocketNotifier::activated, &loop, [&] {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, size_t(n));
    if (n <= 0 || text.find('\n') != std::string::npos) {
      readable.setEnabled(false);
      loop.quit();
    }
  });
  loop.exec();
  return text.substr(0, text.find('\n'));
}

void TellParent(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

constexpr uint32_t kFileExit = 57665;

// The program, in the child process, with an unsaved image open. As "stay" the user
// answers Cancel to every question; then the program waits for the parent to say "check"
// and tells whether its work is still there. As "no" the user answers No to every
// question, and as "leave" the user leaves the first question up; both run the program's
// event loop as the program does, until it ends. The end comes from outside the test's
// body: SIGTERM, or File > Exit when the parent says "exit", in whatever event loop runs
// then (a request to the session manager may be waiting in one of its own). The parent
// hears "asked" for each question and "closed" once the window is.
TEST_F(AppFixture, SessionManagerClient) {
  const char* role = std::getenv(kRole);
  if (!role) GTEST_SKIP() << "run by the session manager tests";
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  const std::string as(role);
  auto app = Start(InteractiveOptions());
  CMainFrame& frame = *app->MainFrame();
  auto history = std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(40, 32, 3));
  CImageWindow* window =
      app->OpenImageWindow(std::move(history), QStringLiteral("unsaved"), nullptr);
  ASSERT_TRUE(window && window->Doc().IsModified());
  QStringList asked;
  std::unique_ptr<ModalAnswers> user;
  if (as != "lost")
    user = std::make_unique<ModalAnswers>([&](QWidget& modal) {
      auto* box = qobject_cast<QMessageBox*>(&modal);
      ASSERT_NE(box, nullptr) << modal.metaObject()->className();
      asked.push_back(box->text());
      if (as != "stay") TellParent("asked");
      if (as == "leave") return;
      const auto answer = as == "stay" ? QMessageBox::Cancel : QMessageBox::No;
      ASSERT_NE(box->button(answer), nullptr) << box->text().toStdString();
      box->button(answer)->click();
    });
  if (as == "stay" || as == "lost") {
    TellParent("ready");
    ASSERT_EQ(LineFromParent(), "check");
    EXPECT_TRUE(frame.isVisible());
    const auto windows = app->ImageWindows();
    ASSERT_NE(std::find(windows.begin(), windows.end(), window), windows.end());
    EXPECT_TRUE(window->Doc().IsModified());
    if (user) {
      ASSERT_EQ(asked.size(), 1) << asked.join('|').toStdString();
      EXPECT_TRUE(asked[0].startsWith("unsaved ")) << asked[0].toStdString();
    }
    window->Doc().m_bCloseSilently = true;  // the test ends without the user
    app->ExitInstance();
    return;
  }
  std::string input;
  QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&commands, &QSocketNotifier::activated, [&] {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      commands.setEnabled(false);
      return;
    }
    input.append(buffer, size_t(n));
    for (size_t end; (end = input.find('\n')) != std::string::npos;) {
      const std::string line = input.substr(0, end);
      input.erase(0, end + 1);
      if (line == "exit") frame.OnCommand(kFileExit);
    }
  });
  // Said after what the window's close posted (the request to quit) has been handled.
  QTimer closed;
  QObject::connect(&closed, &QTimer::timeout, [&] {
    if (frame.isVisible()) return;
    closed.stop();
    QMetaObject::invokeMethod(
        &closed, [] { TellParent("closed"); }, Qt::QueuedConnection);
  });
  closed.start(5);
  TellParent("ready");
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(frame.isVisible());
  for (const QString& question : asked)
    EXPECT_TRUE(question.startsWith("unsaved ")) << question.toStdString();
  app->ExitInstance();
}

// A process the test talks to by lines: what it wrote, each line once.
class Peer {
 public:
  explicit Peer(QProcess::ProcessChannelMode mode = QProcess::SeparateChannels) {
    m_process.setProcessChannelMode(mode);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
      m_text += QString::fromLocal8Bit(m_process.readAllStandardOutput());
    });
  }
  ~Peer() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished();
    }
  }
  QProcess& Process() { return m_process; }
  QStringList Lines() const { return m_text.split(u'\n', Qt::SkipEmptyParts); }
  // Waits for a line that starts with one of these, or for the process to end; that line,
  // or "".
  QString WaitForLine(const QStringList& starts) {
    QString found;
    WaitFor([&] {
      for (const QString& line : Lines())
        for (const QString& start : starts)
          if (line.startsWith(start)) {
            found = line;
            return true;
          }
      return m_process.state() == QProcess::NotRunning;
    });
    return found;
  }
  QString WaitForLine(const QString& start) { return WaitForLine(QStringList{start}); }
  void Send(const char* line) {
    m_process.write(line);
    m_process.write("\n");
  }
  QString Text() const { return m_text; }

 private:
  QProcess m_process;
  QString m_text;
};

// An X display of its own (the session manager is met through the X platform), the
// session manager, and the program in a child process on both.
class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is not installed (scripts/setup.sh installs it)";
    // The server picks a free display and writes its number once it takes clients.
    m_x.Process().start(xvfb,
                        {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
    const QString display = m_x.WaitForLine(QString());
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    m_display = u':' + display.trimmed();

    m_manager.Process().start(QStringLiteral(TESK_SESSION_MANAGER), {});
    const QString listening = m_manager.WaitForLine(QStringLiteral("listening "));
    ASSERT_FALSE(listening.isEmpty()) << m_manager.Process().readAllStandardError().toStdString();
    m_ids = listening.mid(10);
  }

  void TearDown() override {
    if (m_manager.Process().state() != QProcess::NotRunning) {
      m_manager.Send("quit");
      m_manager.Process().waitForFinished();
    }
    // The manager's socket files, which a killed manager leaves.
    for (const QString& id : m_ids.split(u',')) {
      const QString address = id.section(u':', 1);
      if (address.startsWith(u'/')) std::filesystem::remove(address.toStdString());
    }
  }

  void StartProgram(const char* role) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kRole, role);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", m_display);
    env.insert("SESSION_MANAGER", m_ids);
    // No camera: nothing streams, so the program has nothing to do while nobody uses it.
    env.insert("TESK_CAMERAS", "");
    // The X keyboard library reads fixed-size name buffers without terminators, and the
    // X libraries keep what they allocate until the process ends.
    env.insert("ASAN_OPTIONS", "strict_string_checks=0:detect_leaks=0");
    m_program.Process().setProcessEnvironment(env);
    const QString self =
        QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string());
    m_program.Process().start(self, {"--gtest_filter=AppFixture.SessionManagerClient"});
    ASSERT_FALSE(m_program.WaitForLine(QStringLiteral("ready")).isEmpty())
        << m_program.Text().toStdString();
    // The program registered with the manager as its application object was made.
    ASSERT_FALSE(m_manager.WaitForLine(QStringLiteral("RegisterClient")).isEmpty());
  }

  // The program checks that its unsaved image is still open and ends.
  void ProgramChecksItsWork() {
    m_program.Send("check");
    ProgramEnds();
  }

  // The program ends, its own checks passed, and without an error from the manager (the
  // session library writes those it receives to the program's output).
  void ProgramEnds() {
    ASSERT_TRUE(WaitFor([&] { return m_program.Process().state() == QProcess::NotRunning; }));
    EXPECT_EQ(m_program.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_program.Process().exitCode(), 0) << m_program.Text().toStdString();
    EXPECT_TRUE(m_program.Text().contains("[  PASSED  ] 1 test")) << m_program.Text().toStdString();
    EXPECT_FALSE(m_program.Text().contains("XSMP error")) << m_program.Text().toStdString();
  }

  // What the manager and the program told each other about the save, once the manager has
  // answered the program's SaveYourselfDone (or has gone).
  QString SaveMessages() {
    m_manager.WaitForLine({QStringLiteral("sent Die"), QStringLiteral("sent ShutdownCancelled")});
    QStringList save;
    for (const QString& line : m_manager.Lines())
      if (line.startsWith("Interact") || line.startsWith("SaveYourselfDone") ||
          line.startsWith("sent "))
        save.push_back(line);
    return save.join(" | ");
  }

  Peer m_x;
  QString m_display;
  Peer m_manager;
  QString m_ids;
  Peer m_program{QProcess::MergedChannels};
};

// The session's end, where the manager lets the user be asked: the user answers Cancel to
// the unsaved image's question. The manager learns it from the one InteractDone that ends
// the interaction: a manager that goes on with the logout on an InteractDone without the
// cancel, or refuses a second request, would log the user out with the image unsaved.
TEST_F(SessionFixture, CancelAtTheSessionsEndReachesTheManagerWithTheInteractionsEnd) {
  StartProgram("stay");
  m_manager.Send("save-shutdown");
  ASSERT_FALSE(m_manager.WaitForLine(QStringLiteral("SaveYourselfDone")).isEmpty())
      << m_manager.Text().toStdString() << m_program.Text().toStdString();
  QStringList interaction;
  for (const QString& line : m_manager.Lines())
    if (line.startsWith("Interact")) interaction.push_back(line);
  EXPECT_EQ(interaction.join(" | ").toStdString(), "InteractRequest 1 | InteractDone cancel=1");
  ASSERT_FALSE(m_manager.WaitForLine(QStringLiteral("sent ShutdownCancelled")).isEmpty());
  ProgramChecksItsWork();
}

// SIGTERM while the session's end asks the user: the program ends as at an end without
// questions, and tells the manager so. The question it closes on its way out was answered
// by nobody, and a program that ends keeps nobody from logging out.
TEST_F(SessionFixture, AProgramTerminatedAtTheSessionsQuestionLetsTheSessionEnd) {
  StartProgram("leave");
  m_manager.Send("save-shutdown");
  ASSERT_FALSE(m_program.WaitForLine(QStringLiteral("asked")).isEmpty())
      << m_program.Text().toStdString();
  m_program.Process().terminate();
  ProgramEnds();
  EXPECT_EQ(m_program.Lines().count("asked"), 1);
  EXPECT_EQ(SaveMessages().toStdString(),
            "sent SaveYourself | InteractRequest 1 | InteractDone cancel=0 | "
            "SaveYourselfDone success=1 | sent Die")
      << m_manager.Text().toStdString();
}

// The program ends while its request to ask the user waits for its turn, as a manager holds
// it while another program asks: by File > Exit, where the user answers No, or by SIGTERM.
// It asks nothing more; once its turn comes it ends the interaction without the cancel and
// reports its save as done. An InteractDone before the turn breaks the protocol: the
// manager refuses it, so the log shows a SaveYourselfDone with no turn granted before it.
// A failed save may stop the logout. A manager that is gone by then leaves nothing to wait
// for.
struct EndWhileWaiting {
  const char* name;
  bool fileExit;     // else SIGTERM
  bool managerGone;  // else the manager grants the turn
  int questions;     // the image's, answered No
  const char* messages;
};

void PrintTo(const EndWhileWaiting& c, std::ostream* out) { *out << c.name; }

class SessionEndWhileWaiting : public SessionFixture,
                               public ::testing::WithParamInterface<EndWhileWaiting> {};

TEST_P(SessionEndWhileWaiting, ReportsTheSaveAsDoneInItsTurn) {
  const EndWhileWaiting& c = GetParam();
  StartProgram("no");
  m_manager.Send("hold-interact");
  m_manager.Send("save-shutdown");
  ASSERT_FALSE(m_manager.WaitForLine(QStringLiteral("InteractRequest")).isEmpty())
      << m_manager.Text().toStdString() << m_program.Text().toStdString();
  if (c.fileExit) m_program.Send("exit");
  else m_program.Process().terminate();
  // The window closes, or the program ends at once: then its turn comes after the manager
  // has read all it sent.
  m_program.WaitForLine(QStringLiteral("closed"));
  if (m_program.Process().state() == QProcess::NotRunning)
    m_manager.WaitForLine({QStringLiteral("CloseConnection"), QStringLiteral("client lost")});
  if (c.managerGone) {
    m_manager.Process().kill();
    ASSERT_TRUE(m_manager.Process().waitForFinished());
  } else {
    m_manager.Send("grant");
  }
  ProgramEnds();
  EXPECT_EQ(m_program.Lines().count("asked"), c.questions);
  EXPECT_EQ(SaveMessages().toStdString(), c.messages) << m_manager.Text().toStdString();
}

constexpr const char* kDoneInItsTurn =
    "sent SaveYourself | InteractRequest 1 | sent Interact | InteractDone cancel=0 | "
    "SaveYourselfDone success=1 | sent Die";

INSTANTIATE_TEST_SUITE_P(
    Ends, SessionEndWhileWaiting,
    ::testing::Values(EndWhileWaiting{"FileExit", true, false, 1, kDoneInItsTurn},
                      EndWhileWaiting{"Terminated", false, false, 0, kDoneInItsTurn},
                      EndWhileWaiting{"FileExitManagerGone", true, true, 1,
                                      "sent SaveYourself | InteractRequest 1"}),
    [](const ::testing::TestParamInfo<EndWhileWaiting>& info) { return info.param.name; });

// The state of the process's main thread: 'R' running or waiting for a core, 'S' asleep,
// 'Z' ended; 0 when the process is gone.
char MainThreadState(qint64 pid) {
  const std::string id = std::to_string(pid);
  std::ifstream stat("/proc/" + id + "/task/" + id + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t name = text.rfind(')');
  return name == std::string::npos || name + 2 >= text.size() ? 0 : text[name + 2];
}

// Of a number of looks at the program's main thread, how many found it running or ready to
// run; -1 when the program has ended. A program that waits for the user sleeps in its event
// loop however busy the machine is; one that spins is never found asleep.
int LooksFindingItBusy(QProcess& program, int looks) {
  int busy = 0;
  for (int i = 0; i < looks; ++i) {
    QCoreApplication::processEvents();
    const char state = MainThreadState(program.processId());
    if (program.state() == QProcess::NotRunning || state == 0 || state == 'Z') return -1;
    if (state == 'R') ++busy;
    QThread::msleep(20);
  }
  return busy;
}

// The manager crashes (or is killed) while the program runs: the program goes on with the
// user's unsaved work, and waits for the user as before instead of spinning on the dead
// connection.
TEST_F(SessionFixture, TheProgramOutlivesItsSessionManagerWithItsWorkAndIdle) {
  StartProgram("lost");
  constexpr int kLooks = 100;
  const int before = LooksFindingItBusy(m_program.Process(), kLooks);
  ASSERT_GE(before, 0) << m_program.Text().toStdString();
  m_manager.Process().kill();
  ASSERT_TRUE(m_manager.Process().waitForFinished());
  const int after = LooksFindingItBusy(m_program.Process(), kLooks);
  ASSERT_GE(after, 0) << "the program ended with its session manager:\n"
                      << m_program.Text().toStdString();
  // Spinning, it is busy in every look; waiting, in those that meet a timer of its own.
  EXPECT_LT(after, kLooks * 3 / 4) << "busy in " << after << " of " << kLooks
                                   << " looks without a session manager, " << before << " with it";
  ProgramChecksItsWork();
}

}  // namespace
}  // namespace tesk
