// File > Open as a user meets it: decoding runs off the interface thread, which keeps
// answering; a decoder that never answers can be cancelled; every refusal, and a runtime
// folder the cameras cannot use, is said in a message box.
#include <sys/stat.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "platform/testing/temp_dir.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/core/profile.h"

namespace tesk {
namespace {

using testing::AppFixture;
using testing::ChooseFile;
using testing::WaitFor;

// Answers the program's modal windows as a user would: the file dialog chooses the next
// file of a list, a message box is read and closed.
class ModalAnswers {
 public:
  ModalAnswers() {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
  }
  void ChooseNext(const QString& file) { m_files.push_back(file); }
  const QStringList& Messages() const { return m_messages; }

 private:
  void Poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (auto* d = qobject_cast<QFileDialog*>(w); d && !m_files.isEmpty()) {
      ChooseFile(*d, m_files.takeFirst());
    } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
      m_messages.push_back(box->text());
      box->done(QMessageBox::Ok);
    }
  }
  QTimer m_timer;
  QStringList m_files;
  QStringList m_messages;
};

bool Traced(const CTeskApp& app, const std::string& step) {
  return std::find(app.Trace().begin(), app.Trace().end(), step) != app.Trace().end();
}

QProgressDialog* VisibleProgress(const CTeskApp& app) {
  for (auto* p : app.MainFrame()->findChildren<QProgressDialog*>())
    if (p->isVisible()) return p;
  return nullptr;
}

class FileOpen : public AppFixture {
 protected:
  AppOptions Interactive() const {
    AppOptions o = Options();
    o.interactive = true;
    return o;
  }
  // A decoder helper that takes the file and never answers.
  std::filesystem::path StuckDecoder() {
    const auto helper =
        m_dir.Write("stuck_decoder", "#!/bin/sh\ncat >/dev/null\nprintf A\nexec sleep 600\n");
    EXPECT_EQ(::chmod(helper.c_str(), 0700), 0);
    return helper;
  }
  tesk::testing::TempDir m_dir;
};

// A file that makes the decoder loop: the command returns at once, the window goes on
// answering while the helper works, and the refusal comes as a message box.
TEST_F(FileOpen, TheWindowAnswersWhileAFileDecodesAndTheRefusalIsShown) {
  const auto file = m_dir.Write("loop.xbm", "#define a_width 64\n#define a_height 64\nstatic char a_bits[] = {\n0x");
  ModalAnswers answers;
  auto app = Start(Interactive());
  const size_t before = app->ImageWindows().size();
  answers.ChooseNext(QString::fromStdString(file.string()));
  app->MainFrame()->OnCommand(57601);
  bool answeredWhilePending = false;
  QTimer::singleShot(0, [&] { answeredWhilePending = !Traced(*app, "open.failed"); });
  ASSERT_TRUE(WaitFor([&] { return Traced(*app, "open.failed"); }));
  EXPECT_TRUE(answeredWhilePending);
  ASSERT_TRUE(WaitFor([&] { return !answers.Messages().isEmpty(); }));
  EXPECT_TRUE(answers.Messages().front().contains(QStringLiteral("loop.xbm"))) << answers.Messages().front().toStdString();
  EXPECT_TRUE(answers.Messages().front().contains(QStringLiteral("cannot read this file")));
  EXPECT_EQ(app->ImageWindows().size(), before);
  app->ExitInstance();
}

// Every refusal comes as a message box, which Simple Mode (whose status bar is hidden)
// shows too: a FIFO named like a picture, a file that is no picture, and a picture whose
// planes would not fit the memory allowed for one image.
TEST_F(FileOpen, EveryRefusalIsShownInAMessageBox) {
  const std::string fifo = (m_dir.path() / "pipe.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto text = m_dir.Write("notes.png", "hello");
  const std::string large = (m_dir.path() / "large.png").string();
  ASSERT_TRUE(cv::imwrite(large, cv::Mat(4096, 4096, CV_8UC1, cv::Scalar(3))));
  // A header of 32768 x 32768 pixels and nothing after it: past the engine's caps.
  std::string header(54, '\0');
  const auto put = [&header](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = char(v >> (8 * i));
  };
  header[0] = 'B';
  header[1] = 'M';
  put(10, 54);
  put(14, 40);
  put(18, 32768);
  put(22, 32768);
  header[26] = 1;
  header[28] = 24;
  const auto huge = m_dir.Write("huge.bmp", header);
  {
    QSettings store(Options().profilePath, QSettings::IniFormat);
    store.setValue(QStringLiteral("Settings/ImageMemoryMB"), 16);
  }
  struct Case {
    std::string file;
    QStringList says;
  };
  const Case cases[] = {
      {fifo, {QStringLiteral("pipe.png"), QStringLiteral("cannot read this file")}},
      {text.string(), {QStringLiteral("notes.png"), QStringLiteral("cannot read this file")}},
      {large,
       {QStringLiteral("large.png"), QStringLiteral("too large"), QStringLiteral("4096 x 4096"),
        QStringLiteral("16 MB")}},
      {huge.string(),
       {QStringLiteral("huge.bmp"), QStringLiteral("too large"), QStringLiteral("32768 x 32768")}},
  };
  ModalAnswers answers;
  auto app = Start(Interactive());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const qsizetype seen = answers.Messages().size();
    answers.ChooseNext(QString::fromStdString(c.file));
    app->MainFrame()->OnCommand(57601);
    ASSERT_TRUE(WaitFor([&] { return answers.Messages().size() > seen; }));
    for (const QString& part : c.says)
      EXPECT_TRUE(answers.Messages().back().contains(part)) << answers.Messages().back().toStdString();
  }
  EXPECT_TRUE(app->ImageWindows().size() <= 1);  // the live window only
  app->ExitInstance();
}

// Files dropped together share the memory allowed for images with each other and with
// the images open: with room for three, the fourth is refused and says why.
TEST_F(FileOpen, FilesOpenedTogetherShareTheMemoryAllowedForImages) {
  std::vector<QString> files;
  for (int i = 0; i < 4; ++i) {
    const std::string f = (m_dir.path() / ("part" + std::to_string(i) + ".png")).string();
    ASSERT_TRUE(
        cv::imwrite(f, cv::Mat(1024, 1024, CV_8UC3, cv::Scalar(i, 2, 3))));  // 8 MB held when open
    files.push_back(QString::fromStdString(f));
  }
  {
    QSettings store(Options().profilePath, QSettings::IniFormat);
    store.setValue(QStringLiteral("Settings/ImageMemoryMB"), 24);
  }
  ModalAnswers answers;
  auto app = Start(Interactive());
  const size_t before = app->ImageWindows().size();
  app->MainFrame()->OnDropFiles(QStringList(files.begin(), files.end()));
  ASSERT_TRUE(WaitFor([&] { return app->PendingOpens() == 0 && !answers.Messages().isEmpty(); }));
  EXPECT_EQ(app->ImageWindows().size(), before + 3);
  ASSERT_EQ(answers.Messages().size(), 1);
  const QString said = answers.Messages().front();
  EXPECT_TRUE(said.contains(QStringLiteral("too large")) &&
              said.contains(QStringLiteral("1024 x 1024")) &&
              said.contains(QStringLiteral("of the 24 MB allowed for images")))
      << said.toStdString();
  // A window closed gives its share back: the refused file opens now.
  for (CImageWindow* w : app->ImageWindows())
    if (!w->IsLiveView()) {
      w->Doc().m_bCloseSilently = true;
      w->parentWidget()->close();
      break;
    }
  // (The window goes, and its memory with it, when the event loop deletes it.)
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(WaitFor([&] { return app->ImageWindows().size() == before + 2; }));
  for (const QString& f : files) app->OpenImagePath(f);
  ASSERT_TRUE(WaitFor([&] { return app->PendingOpens() == 0 && answers.Messages().size() >= 4; }));
  EXPECT_EQ(app->ImageWindows().size(), before + 3);
  for (CImageWindow* w : app->ImageWindows()) w->Doc().m_bCloseSilently = true;
  app->ExitInstance();
}

// The first 20 KB of a 640 x 480 JPEG: the image opens, and the message and the window's
// title say that the file ends early.
TEST_F(FileOpen, AFileThatEndsEarlyOpensAndSaysSo) {
  cv::Mat picture(480, 640, CV_8UC3);
  cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(cv::imencode(".jpg", picture, bytes));
  ASSERT_GT(bytes.size(), 20000u);
  const auto cut =
      m_dir.Write("cut.jpg", std::string_view(reinterpret_cast<const char*>(bytes.data()), 20000));
  ModalAnswers answers;
  auto app = Start(Interactive());
  answers.ChooseNext(QString::fromStdString(cut.string()));
  app->MainFrame()->OnCommand(57601);
  ASSERT_TRUE(WaitFor([&] { return Traced(*app, "open.truncated"); }));
  ASSERT_TRUE(WaitFor([&] { return !answers.Messages().isEmpty(); }));
  EXPECT_TRUE(answers.Messages().front().contains(QStringLiteral("cut.jpg")) &&
              answers.Messages().front().contains(QStringLiteral("ends early")))
      << answers.Messages().front().toStdString();
  CImageWindow* window = app->MainFrame()->ActiveImageWindow();
  ASSERT_TRUE(window && !window->IsLiveView());
  EXPECT_EQ(window->Doc().GetTitle(), QStringLiteral("cut (file ends early)"));
  EXPECT_TRUE(window->parentWidget()->windowTitle().contains(QStringLiteral("file ends early")))
      << window->parentWidget()->windowTitle().toStdString();
  window->Doc().m_bCloseSilently = true;
  app->ExitInstance();
}

// A decoder that takes the file and never answers: the progress window comes, Cancel ends
// the open and the helper, and nothing is reported as an error.
TEST_F(FileOpen, ADecoderThatNeverAnswersCanBeCancelled) {
  const std::string picture = (m_dir.path() / "cells.png").string();
  ASSERT_TRUE(cv::imwrite(picture, cv::Mat(64, 64, CV_8UC3, cv::Scalar(1, 2, 3))));
  AppOptions options = Options();
  options.imageDecoder = StuckDecoder();
  auto app = Start(std::move(options));
  const size_t before = app->ImageWindows().size();
  app->MainFrame()->OnDropFiles({QString::fromStdString(picture)});
  QProgressDialog* progress = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (progress = VisibleProgress(*app)) != nullptr; }));
  EXPECT_TRUE(progress->labelText().contains(QStringLiteral("cells.png")));
  QPushButton* cancel = progress->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  ASSERT_TRUE(WaitFor([&] { return Traced(*app, "open.cancelled"); }));
  EXPECT_FALSE(Traced(*app, "open.failed"));
  EXPECT_EQ(app->ImageWindows().size(), before);
  EXPECT_EQ(VisibleProgress(*app), nullptr);
  app->ExitInstance();
}

// While a file is being read, a second launch with a file hands it over to this program
// instead of giving up after its wait and starting a second one: the hand-over socket
// answers all along.
TEST_F(FileOpen, ASecondLaunchHandsItsFileOverWhileAFileIsRead) {
  const std::string first = (m_dir.path() / "first.png").string();
  const std::string second = (m_dir.path() / "second.png").string();
  for (const std::string& f : {first, second})
    ASSERT_TRUE(cv::imwrite(f, cv::Mat(64, 64, CV_8UC3, cv::Scalar(1, 2, 3))));
  AppOptions options = Options();
  options.imageDecoder = StuckDecoder();
  options.listenForFiles = true;
  auto app = Start(std::move(options));
  app->MainFrame()->OnDropFiles({QString::fromStdString(first)});
  ASSERT_EQ(app->PendingOpens(), 1u);

  QProcess launch;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  launch.setProcessEnvironment(env);
  launch.start(QStringLiteral(TESK_PROGRAM), {QString::fromStdString(second)});
  ASSERT_TRUE(launch.waitForStarted());
  const bool ended =
      WaitFor([&] { return launch.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
  if (!ended) {
    launch.kill();
    launch.waitForFinished();
  }
  ASSERT_TRUE(ended) << "the second launch started a program of its own";
  EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
  // Both files were this program's to read (and each ends at the decoder's time limit).
  EXPECT_TRUE(WaitFor(
      [&] { return std::count(app->Trace().begin(), app->Trace().end(), "open.failed") == 2; }));
  app->ExitInstance();
}

// A runtime folder others can write to: no camera can open, and the start says why and
// names the folder.
TEST_F(FileOpen, ARefusedRuntimeFolderIsShownNamingTheFolder) {
  const std::filesystem::path folder = m_dir.path() / "shared-run";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const char* was = std::getenv("TESK_RUNTIME_DIR");
  const std::string saved = was ? was : "";
  ::setenv("TESK_RUNTIME_DIR", folder.c_str(), 1);
  ModalAnswers answers;
  auto app = std::make_unique<CTeskApp>(Interactive());
  app->InitInstance();
  if (was) ::setenv("TESK_RUNTIME_DIR", saved.c_str(), 1); else ::unsetenv("TESK_RUNTIME_DIR");
  EXPECT_TRUE(Traced(*app, "camera.none"));
  ASSERT_TRUE(WaitFor([&] { return !answers.Messages().isEmpty(); }));
  const QString message = answers.Messages().join(u'\n');
  EXPECT_TRUE(message.contains(QString::fromStdString(folder.string()))) << message.toStdString();
  EXPECT_TRUE(message.contains(QStringLiteral("others can write"))) << message.toStdString();
  app->ExitInstance();
}

}  // namespace
}  // namespace tesk
