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
      d->selectFile(m_files.takeFirst());
      static_cast<QDialog*>(d)->accept();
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
      {large, {QStringLiteral("large.png"), QStringLiteral("too large"), QStringLiteral("4096 x 4096"),
               QStringLiteral("16 MB")}},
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
