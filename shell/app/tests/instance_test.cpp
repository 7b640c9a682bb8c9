// One Tesk per user: the file list a later launch sends, and a second launch of the program
// that hands its file to this instance.
#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <QLocalServer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressDialog>
#include <QPushButton>
#include <chrono>
#include <thread>

#include "platform/named_lock.h"

#include "platform/testing/temp_dir.h"
#include "shell/app/image_window.h"
#include "shell/app/instance_server.h"
#include "shell/app/tests/support/app_fixture.h"

namespace tesk {
namespace {

using testing::AppFixture;
using testing::ModalAnswers;
using testing::WaitFor;

// Writes a 96 by 64 picture of one colour as a BMP file named name in dir and returns its path; a
// failed save is recorded as a test failure, but the path is still returned.
QString Picture(const tesk::testing::TempDir& dir, const std::string& name, QColor colour) {
  QImage picture(96, 64, QImage::Format_RGB888);
  picture.fill(colour);
  const QString file = QString::fromStdString((dir.path() / name).string());
  EXPECT_TRUE(picture.save(file, "BMP"));
  return file;
}

// A launch of the program, as the desktop starts it.
std::unique_ptr<QProcess> Launch(const QStringList& arguments) {
  auto launch = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Leak detection of the address sanitizer is turned off for the child, so that a leak report at
  // its exit cannot change the exit code the tests check.
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  launch->setProcessEnvironment(env);
  // With standard error as the read channel, waitForReadyRead waits for what a launch writes
  // there, which is where a waiting launch says that it is busy.
  launch->setReadChannel(QProcess::StandardError);
  launch->start(QStringLiteral(TESK_PROGRAM), arguments);
  EXPECT_TRUE(launch->waitForStarted());
  return launch;
}

// Returns the inode of the hand-over socket file, or 0 when stat fails because no such file
// exists; a different inode later shows that the file was removed and made again.
ino_t SocketInode() {
  struct stat st {};
  return ::stat(InstanceSocketPath().toLocal8Bit().constData(), &st) == 0 ? st.st_ino : 0;
}

TEST(InstanceMessage, RoundTripAndRefusals) {
  // The second path holds a non-ASCII character, so the round trip also shows that the encoding
  // keeps such characters as they are.
  const QStringList files = {QStringLiteral("/data/a.tkf"), QStringLiteral("/data/b \u00e9.bmp")};
  const QByteArray bytes = EncodeFileList(files);
  QStringList out;
  bool complete = false;
  // DecodeFileList returns false only for bytes it refuses; complete then tells whether the whole
  // list has arrived.
  ASSERT_TRUE(DecodeFileList(bytes, &out, &complete));
  EXPECT_TRUE(complete);
  EXPECT_EQ(out, files);
  // Every prefix is incomplete, never wrong.
  for (qsizetype n = 0; n < bytes.size(); ++n) {
    // Every cut-off message, from the empty one (n = 0) up to one byte short, must be accepted as
    // a valid start and never reported complete.
    ASSERT_TRUE(DecodeFileList(bytes.left(n), &out, &complete)) << n;
    EXPECT_FALSE(complete) << n;
  }
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  // Builds the four bytes of v in the machine's byte order; the cases below compose a file count,
  // then each path's length before its bytes.
  auto u32 = [](uint32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
  // Each case goes one past a limit, gives a zero-length path, or adds a byte after a complete
  // list; every one must be refused and never reported complete.
  for (const Case& c : {Case{"too many files", u32(kMaxHandedFiles + 1)},
                        Case{"path too long", u32(1) + u32(kMaxHandedPathBytes + 1)},
                        Case{"empty path", u32(1) + u32(0)},
                        Case{"bytes after the list", bytes + "x"}}) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(DecodeFileList(c.bytes, &out, &complete));
    EXPECT_FALSE(complete);
  }
}

TEST_F(AppFixture, ASecondLaunchWithAFileOpensItInTheFirstInstance) {
  tesk::testing::TempDir dir;
  QImage picture(96, 64, QImage::Format_RGB888);
  picture.fill(QColor(200, 120, 60));
  const QString file = QString::fromStdString((dir.path() / "slide 7.bmp").string());
  ASSERT_TRUE(picture.save(file, "BMP"));

  AppOptions options = Options();
  // With listenForFiles set, the started program serves the hand-over socket that the second
  // launch connects to.
  options.listenForFiles = true;
  auto app = Start(std::move(options));
  // Counting the windows first lets the check below ask for exactly one more window, whatever the
  // start opened.
  const size_t before = app->ImageWindows().size();

  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  second.setProcessEnvironment(env);
  second.start(QStringLiteral(TESK_PROGRAM), {file});
  ASSERT_TRUE(second.waitForStarted());
  // This instance answers while the second one waits: the event loop runs here.
  ASSERT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  ASSERT_TRUE(WaitFor([&] { return app->ImageWindows().size() == before + 1; }));
  // The window's title is the file's name without its extension, "slide 7.bmp" giving "slide 7".
  EXPECT_EQ(app->ImageWindows().back()->windowTitle(), "slide 7");
  app->ExitInstance();
}

TEST_F(AppFixture, LaunchesWhileTheWindowIsBusyWaitForItAndNeverStartASecondProgram) {
  tesk::testing::TempDir dir;
  const QStringList files = {Picture(dir, "a.bmp", Qt::red), Picture(dir, "b.bmp", Qt::green),
                             Picture(dir, "c.bmp", Qt::blue)};
  AppOptions options = Options();
  options.listenForFiles = true;
  auto app = Start(std::move(options));
  const size_t before = app->ImageWindows().size();
  // The socket's inode is taken before any launch, so the end of the test can show that no launch
  // replaced the socket; a zero would mean no socket exists at all.
  const ino_t socket = SocketInode();
  ASSERT_NE(socket, 0u);

  std::vector<std::unique_ptr<QProcess>> launches;
  // All three launches start before the busy loop below, so each of them reaches this program
  // while it cannot answer.
  for (const QString& f : files) launches.push_back(Launch({f}));
  // The window's thread is busy (no event of this process runs) for 5 s, and until every
  // launch has said that it waits.
  std::vector<QString> said(launches.size());
  const auto busyFrom = std::chrono::steady_clock::now();
  auto allWaiting = [&] {
    for (const QString& s : said)
      if (!s.contains("busy")) return false;
    return true;
  };
  // The loop runs for at least 5 s, then until every launch has said "busy", with 60 s as the
  // limit: if all have spoken after 2 s it still runs to 5 s, and if one is silent at 5 s it goes
  // on until that one speaks.
  while (
      std::chrono::steady_clock::now() - busyFrom < std::chrono::seconds(5) ||
      (!allWaiting() && std::chrono::steady_clock::now() - busyFrom < std::chrono::seconds(60))) {
    // Each launch is polled for up to 20 ms in turn, and its output is added to what it has
    // already said, since a message may arrive in pieces.
    for (size_t i = 0; i < launches.size(); ++i)
      if (launches[i]->waitForReadyRead(20))
        said[i] += QString::fromLocal8Bit(launches[i]->readAllStandardError());
  }
  for (size_t i = 0; i < launches.size(); ++i)
    EXPECT_TRUE(said[i].contains("busy")) << said[i].toStdString();

  // Free again, the window takes every file; each launch ends, none became a program.
  ASSERT_TRUE(WaitFor(
      [&] {
        // WaitFor runs the event loop, so only now can this program answer the waiting launches.
        return std::all_of(launches.begin(), launches.end(),
                           [](const auto& l) { return l->state() == QProcess::NotRunning; });
      },
      std::chrono::seconds(60)));
  for (const auto& l : launches) {
    EXPECT_EQ(l->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(l->exitCode(), 0) << l->readAllStandardError().toStdString();
  }
  ASSERT_TRUE(WaitFor([&] { return app->ImageWindows().size() == before + files.size(); }));
  QStringList titles;
  for (size_t i = before; i < app->ImageWindows().size(); ++i)
    titles.push_back(app->ImageWindows()[i]->windowTitle());
  // The files may arrive in any order, so the titles are sorted before they are compared.
  titles.sort();
  EXPECT_EQ(titles, (QStringList{"a", "b", "c"}));
  EXPECT_EQ(SocketInode(), socket) << "the hand-over socket was replaced";

  // A later launch still reaches this program.
  const QString d = Picture(dir, "d.bmp", Qt::gray);
  // A launch after the burst shows that the socket still serves.
  auto later = Launch({d});
  ASSERT_TRUE(
      WaitFor([&] { return later->state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
  EXPECT_EQ(later->exitCode(), 0);
  ASSERT_TRUE(WaitFor([&] { return app->ImageWindows().size() == before + files.size() + 1; }));
  EXPECT_EQ(app->ImageWindows().back()->windowTitle(), "d");
  app->ExitInstance();
}

TEST(InstanceHandOver, AWaitingLaunchCanGiveUpAndALiveInstanceKeepsItsSocket) {
  // A live instance that never answers: it holds the lock and listens.
  std::string error;
  // Taking the instance lock with a zero wait makes this test stand in for a running instance;
  // error explains a failure.
  auto lock = NamedLock::Acquire(kInstanceLockName, std::chrono::milliseconds(0), &error);
  ASSERT_TRUE(lock) << error;
  QLocalServer silent;
  // UserAccessOption limits the connections to the socket to the current user.
  silent.setSocketOptions(QLocalServer::UserAccessOption);
  ASSERT_TRUE(silent.listen(InstanceSocketPath()));
  const ino_t socket = SocketInode();

  // No second instance while it lives, and its socket stays.
  EXPECT_EQ(InstanceServer::Claim([](const QStringList&) {}), nullptr);
  EXPECT_EQ(SocketInode(), socket);

  // The waiting window's Cancel ends the wait.
  QString shown;
  // The answer handler expects the waiting dialog to be a progress dialog with exactly one button,
  // keeps its label and clicks that button to cancel.
  ModalAnswers user([&](QWidget& modal) {
    auto* waiting = qobject_cast<QProgressDialog*>(&modal);
    ASSERT_NE(waiting, nullptr);
    shown = waiting->labelText();
    auto buttons = waiting->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    buttons.front()->click();
  });
  // The label function supplies the text the waiting dialog shows; cancelling it makes the
  // hand-over report kGaveUp.
  EXPECT_EQ(HandFilesToRunningInstance(
                {"/data/a.tkf"}, [] { return QStringLiteral("busy, waiting"); }, 0),
            HandOver::kGaveUp);
  EXPECT_EQ(user.Shown(), 1);
  EXPECT_EQ(shown, "busy, waiting");

  // Once it has ended (its lock gone), the launch runs itself; a socket file left is replaced.
  silent.close();
  lock.reset();
  // With the lock free and nobody listening, the hand-over reports kNoInstance, so the launch goes
  // on as the program itself.
  EXPECT_EQ(HandFilesToRunningInstance({"/data/a.tkf"}, {}, 0), HandOver::kNoInstance);
  auto instance = InstanceServer::Claim([](const QStringList&) {});
  ASSERT_NE(instance, nullptr);
  // Listen must succeed even when a socket file is still in place from before.
  EXPECT_TRUE(instance->Listen());
}

}  // namespace
}  // namespace tesk
