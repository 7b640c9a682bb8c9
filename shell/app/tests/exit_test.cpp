// Ending the program: what File > Exit asks about the Field Group, and the ends nobody asks
// about (a SIGTERM, the desktop session's end), which close as Exit does, without questions.
#include "imaging/image_history.h"  // before Qt

#include <signal.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSettings>
#include <filesystem>

#include "imaging/fieldgroup/field_group_store.h"
#include "imaging/fieldgroup/fov_file.h"
#include "imaging/ui/vis_fields.h"
#include "platform/testing/temp_dir.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/document/tesk_doc.h"

namespace tesk {
namespace {

using testing::AppFixture;
using testing::ModalAnswers;
using testing::TempDir;
using testing::WaitFor;
namespace fs = std::filesystem;

constexpr uint32_t kFileCapture = 32857, kFileExit = 57665, kFieldOpen = 32988;

TEST_F(AppFixture, ExitAsksToSaveFieldGroupImagesThatNoFieldGroupFileHolds) {
  struct Case {
    const char* what;
    QMessageBox::StandardButton answer;
    bool exits;
    bool saved;
  };
  for (const Case& c :
       {Case{"save", QMessageBox::Yes, true, true}, Case{"discard", QMessageBox::No, true, false},
        Case{"stay", QMessageBox::Cancel, false, false}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path fov = dir.path() / "captures.fov";
    auto app = Start(InteractiveOptions());
    CMainFrame& frame = *app->MainFrame();
    CVisFields& fields = *frame.FieldGroupList();
    frame.OnCommand(kFileCapture);  // the capture options start with the Field Group
    ASSERT_EQ(fields.GetCount(), 1);
    QString question;
    ModalAnswers user([&](QWidget& modal) {
      if (auto* chooser = qobject_cast<QFileDialog*>(&modal)) {
        chooser->selectFile(QString::fromStdString(fov.string()));
        static_cast<QDialog*>(chooser)->accept();
        return;
      }
      auto* box = qobject_cast<QMessageBox*>(&modal);
      ASSERT_NE(box, nullptr);
      question = box->text();
      ASSERT_NE(box->button(c.answer), nullptr);
      box->button(c.answer)->click();
    });
    frame.OnCommand(kFileExit);
    EXPECT_EQ(user.Shown(), c.saved ? 2 : 1);
    EXPECT_TRUE(question.contains("Field Group")) << question.toStdString();
    EXPECT_EQ(frame.isVisible(), !c.exits);
    EXPECT_EQ(fields.GetCount(), 1);
    ASSERT_EQ(fs::exists(fov), c.saved);
    if (c.saved) {
      // The file holds the capture: opened again, the group has it and exit asks nothing.
      CFieldGroupStore store;
      ASSERT_TRUE(store.Allocate(4, 64));
      EXPECT_EQ(ReadFovFile(store, fov).imagesRead, 1);
    }
    if (!c.exits) {
      // The user stays; saved now, the group no longer holds anything unsaved.
      fields.SaveFov(fov.string());
      frame.OnCommand(kFileExit);
      EXPECT_EQ(user.Shown(), 1);
      EXPECT_FALSE(frame.isVisible());
    }
    app->ExitInstance();
  }
}

TEST_F(AppFixture, ExitAsksNothingForAFieldGroupOpenedFromItsFileOrEmptied) {
  TempDir dir;
  const fs::path fov = dir.path() / "slides.fov";
  auto app = Start(InteractiveOptions());
  CMainFrame& frame = *app->MainFrame();
  CVisFields& fields = *frame.FieldGroupList();
  frame.OnCommand(kFileCapture);
  frame.OnCommand(kFileCapture);
  fields.SaveFov(fov.string());
  ASSERT_TRUE(fs::exists(fov));
  {
    ModalAnswers clearAll([](QWidget& modal) {
      auto* box = qobject_cast<QMessageBox*>(&modal);
      ASSERT_NE(box, nullptr);
      box->button(QMessageBox::Yes)->click();
    });
    fields.ClearAll();
    ASSERT_EQ(clearAll.Shown(), 1);
  }
  {
    // Field > Open: the images are the file's.
    ModalAnswers open([&](QWidget& modal) {
      auto* chooser = qobject_cast<QFileDialog*>(&modal);
      ASSERT_NE(chooser, nullptr);
      chooser->selectFile(QString::fromStdString(fov.string()));
      static_cast<QDialog*>(chooser)->accept();
    });
    frame.OnCommand(kFieldOpen);
    ASSERT_EQ(fields.GetCount(), 2);
  }
  // Moved and one cleared, still no image that no file holds.
  fields.SelectItem(1);
  fields.MoveUp();
  fields.ClearSelected();
  ASSERT_EQ(fields.GetCount(), 1);
  ModalAnswers none([](QWidget& modal) {
    ADD_FAILURE() << "asked: " << modal.windowTitle().toStdString();
    modal.close();
  });
  frame.OnCommand(kFileExit);
  EXPECT_EQ(none.Shown(), 0);
  EXPECT_FALSE(frame.isVisible());
  app->ExitInstance();
}

// The platform's end of the session: the application is asked to quit, and each window
// to close.
TEST_F(AppFixture, TheSessionsEndClosesWithoutQuestionsAndWritesTheProfile) {
  auto app = Start(InteractiveOptions());
  CMainFrame& frame = *app->MainFrame();
  frame.OnCommand(kFileCapture);  // unsaved in the Field Group
  auto history = std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(40, 32, 3));
  CImageWindow* window =
      app->OpenImageWindow(std::move(history), QStringLiteral("unsaved"), nullptr);
  ASSERT_TRUE(window && window->Doc().IsModified());
  ModalAnswers none([](QWidget& modal) {
    ADD_FAILURE() << "asked: " << modal.windowTitle().toStdString();
    modal.close();
  });
  QEvent quit(QEvent::Quit);
  QCoreApplication::sendEvent(qApp, &quit);
  EXPECT_EQ(none.Shown(), 0);
  EXPECT_FALSE(frame.isVisible());
  app->ExitInstance();
  const QSettings profile(Options().profilePath, QSettings::IniFormat);
  EXPECT_FALSE(profile.value("Workspace/Geometry").toByteArray().isEmpty());
  EXPECT_EQ(profile.value("Settings/FirstInstance").toInt(), 0);
}

// A SIGTERM to the running program, as a desktop session's end or `kill` sends it.
TEST(ProgramEnd, SigtermClosesAsExitDoesWritingTheProfileTheSettingsAndTheCameraPreset) {
  TempDir home;
  const fs::path runtime = RuntimeFolder();
  ASSERT_FALSE(runtime.empty());
  QProcess tesk;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home.path().string()));
  env.insert(QStringLiteral("TESK_CAMERAS"), QStringLiteral("welk:2b3tq"));
  tesk.setProcessEnvironment(env);
  tesk.start(QStringLiteral(TESK_PROGRAM), {});
  ASSERT_TRUE(tesk.waitForStarted());
  // Up once it takes files from later launches.
  const fs::path socket = runtime / ("tesk-instance-" + std::to_string(::getuid()));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(socket) || tesk.state() == QProcess::NotRunning; }));
  ASSERT_EQ(tesk.state(), QProcess::Running) << tesk.readAllStandardError().toStdString();
  ASSERT_EQ(::kill(pid_t(tesk.processId()), SIGTERM), 0);
  ASSERT_TRUE(WaitFor([&] { return tesk.state() == QProcess::NotRunning; }));
  EXPECT_EQ(tesk.exitStatus(), QProcess::NormalExit) << "ended by the signal";
  EXPECT_EQ(tesk.exitCode(), 0) << tesk.readAllStandardError().toStdString();

  const QSettings profile(QString::fromStdString((home.path() / "Vandrel" / "Tesk.ini").string()),
                          QSettings::IniFormat);
  EXPECT_EQ(profile.value("Settings/FirstInstance", 1).toInt(), 0);
  EXPECT_TRUE(profile.contains("Settings/MainWindowMaximized"));
  EXPECT_FALSE(profile.value("Workspace/State").toByteArray().isEmpty());
  // The settings groups, and the camera's state for its next start.
  const fs::path settings = DataFolder() / "Settings";
  EXPECT_TRUE(fs::exists(settings / "System"));
  EXPECT_TRUE(fs::exists(settings / "Fields"));
  bool preset = false;
  for (const auto& entry : fs::directory_iterator(settings))
    preset = preset || entry.path().filename().string().starts_with("Default-");
  EXPECT_TRUE(preset);
}

}  // namespace
}  // namespace tesk
