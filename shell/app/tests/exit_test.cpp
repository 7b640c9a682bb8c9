// Ending the program: what File > Exit asks about the Field Group, and the ends nobody asks
// about (a SIGTERM, the desktop session's end), which close as Exit does, without questions.
#include "imaging/image_history.h"  // before Qt

#include <signal.h>

#include <QApplication>
#include <QFileDialog>
#include <QMdiArea>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSettings>
#include <filesystem>
#include <optional>

#include "annotation/draw_obj.h"
#include "imaging/fieldgroup/field_group_store.h"
#include "imaging/fieldgroup/fov_file.h"
#include "imaging/ui/vis_fields.h"
#include "platform/testing/disk_nearly_full.h"
#include "platform/testing/temp_dir.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/document/tesk_doc.h"

namespace tesk {
namespace {

using testing::AppFixture;
using testing::DiskNearlyFull;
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
        testing::ChooseFile(*chooser, QString::fromStdString(fov.string()));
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
      testing::ChooseFile(*chooser, QString::fromStdString(fov.string()));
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

// File > Exit with live video and two unsaved images, one with an annotation not burned in,
// the other opened from a file. Every question comes before anything closes: staying at the
// last one (Cancel, or a save that fails on a full disk) keeps every window as it was, live
// video running; exiting then asks each question once.
TEST_F(AppFixture, ExitClosesNothingUntilEveryQuestionIsAnswered) {
  struct Case {
    const char* what;
    QMessageBox::StandardButton slideAnswer;
    bool diskFull;
  };
  for (const Case& c : {Case{"cancel at the second image", QMessageBox::Cancel, false},
                        Case{"the second image's save fails", QMessageBox::Yes, true}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The user answers for as long as the program lives.
    QStringList asked;
    QMessageBox::StandardButton slideAnswer = c.slideAnswer;
    ModalAnswers user([&](QWidget& modal) {
      auto* box = qobject_cast<QMessageBox*>(&modal);
      ASSERT_NE(box, nullptr) << modal.metaObject()->className();
      asked.push_back(box->text());
      QMessageBox::StandardButton answer = QMessageBox::No;
      if (box->text().startsWith("slide ")) answer = slideAnswer;
      else if (box->text().contains("could not be saved")) answer = QMessageBox::Ok;
      ASSERT_NE(box->button(answer), nullptr) << box->text().toStdString();
      box->button(answer)->click();
    });
    auto app = Start(InteractiveOptions());
    CMainFrame& frame = *app->MainFrame();
    ASSERT_TRUE(app->Camera());
    QPointer<CImageWindow> live = frame.ActiveImageWindow();
    ASSERT_TRUE(live && live->IsLiveView());
    ASSERT_TRUE(WaitFor([&] { return live->FramesShown() >= 2; }));
    const auto image = [] {
      return std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(40, 32, 3));
    };
    QPointer<CImageWindow> notes = app->OpenImageWindow(image(), QStringLiteral("notes"), nullptr);
    ASSERT_TRUE(notes);
    notes->Doc().AddObject(std::make_unique<CDrawRect>(RECT{2, -2, 20, -20}, ANNOTATIONDEFAULTS{}));
    const QString slideFile = QString::fromStdString((dir.path() / "slide.tkf").string());
    QPointer<CImageWindow> slide =
        app->OpenImageWindow(image(), QStringLiteral("slide"), &slideFile);
    ASSERT_TRUE(slide && notes->IsModified() && slide->IsModified());

    {
      std::optional<DiskNearlyFull> disk;
      if (c.diskFull) disk.emplace(64);
      frame.OnCommand(kFileExit);
    }
    const QStringList questions = {
        "notes contains one or more annotation objects that have not yet been burned. Do you want "
        "to do so now?",
        "notes has been modified. Do you want to save it?",
        "slide has been modified. Do you want to save it?"};
    // On a full disk the save is said to have failed.
    EXPECT_EQ(asked.size(), questions.size() + (c.diskFull ? 1 : 0))
        << asked.join('|').toStdString();
    EXPECT_EQ(asked.mid(0, questions.size()), questions) << asked.join('|').toStdString();
    if (c.diskFull && !asked.isEmpty()) {
      EXPECT_TRUE(asked.back().startsWith(slideFile + " could not be saved: "))
          << asked.back().toStdString();
    }
    // Staying: every window as it was, live video still coming.
    EXPECT_TRUE(frame.isVisible());
    const std::vector<CImageWindow*> open = app->ImageWindows();
    const std::vector<CImageWindow*> before = {live, notes, slide};
    EXPECT_EQ(open, before) << "windows closed by a cancelled exit";
    if (open == before) {
      EXPECT_TRUE(notes->IsModified()) << "a No to its save question was no save";
      EXPECT_EQ(notes->Doc().Annotations().size(), 1u);
      EXPECT_TRUE(slide->IsModified());
      EXPECT_TRUE(live->IsPreviewing());
      EXPECT_TRUE(app->PreviewActive());
      const int shown = live->FramesShown();
      EXPECT_TRUE(WaitFor([&] { return live->FramesShown() >= shown + 3; }));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "slide.tkf"));
    if (const char* shots = std::getenv("TESK_SCREENSHOT_DIR")) {
      frame.Workspace()->tileSubWindows();  // all three in sight
      const int tiled = live ? live->FramesShown() : 0;
      WaitFor([&] { return !live || live->FramesShown() > tiled; });
      const std::string name =
          c.diskFull ? "exit_stayed_save_failed.png" : "exit_stayed_cancel.png";
      frame.grab().save(QString::fromStdString((std::filesystem::path(shots) / name).string()));
    }

    // Exit again, discarding both: each question once, nothing asked as the windows close.
    asked.clear();
    slideAnswer = QMessageBox::No;
    frame.OnCommand(kFileExit);
    EXPECT_EQ(asked, questions) << asked.join('|').toStdString();
    EXPECT_FALSE(frame.isVisible());
    EXPECT_TRUE(WaitFor([&] { return !live && !notes && !slide; }));
    EXPECT_FALSE(app->PreviewActive());
    app->ExitInstance();
  }
}

// The desktop session's manager, played by the test: what it allows and what it was told.
class SessionManager final : public ISessionCommit {
 public:
  explicit SessionManager(bool allowsInteraction) : m_allows(allowsInteraction) {}
  bool AllowsInteraction() override { return m_allows; }
  void Cancel() override { ++cancelled; }
  void Release() override { ++released; }
  int cancelled = 0;
  int released = 0;

 private:
  bool m_allows;
};

// The session's end: the manager has the data committed, then asks the application to quit.
// Where it lets the user be asked, the questions of File > Exit come once; cancelling one
// cancels the session's end and keeps everything.
TEST_F(AppFixture, TheSessionsEndAsksAsExitDoesWhereTheSessionManagerAllowsIt) {
  struct Case {
    const char* what;
    QMessageBox::StandardButton fieldGroup, image;  // NoButton: not asked
    bool ends;
  };
  for (const Case& c :
       {Case{"stay at the Field Group", QMessageBox::Cancel, QMessageBox::NoButton, false},
        Case{"stay at the image", QMessageBox::No, QMessageBox::Cancel, false},
        // Last: once the application has been asked to quit, no modal loop runs again.
        Case{"discard both", QMessageBox::No, QMessageBox::No, true}}) {
    SCOPED_TRACE(c.what);
    // The user answers for as long as the program lives.
    QStringList asked;
    ModalAnswers user([&](QWidget& modal) {
      auto* box = qobject_cast<QMessageBox*>(&modal);
      ASSERT_NE(box, nullptr) << modal.metaObject()->className();
      asked.push_back(box->text());
      const bool aboutFields = box->text().contains("Field Group");
      const QMessageBox::StandardButton answer = aboutFields ? c.fieldGroup : c.image;
      ASSERT_NE(box->button(answer), nullptr) << box->text().toStdString();
      box->button(answer)->click();
    });
    auto app = Start(InteractiveOptions());
    CMainFrame& frame = *app->MainFrame();
    frame.OnCommand(kFileCapture);  // unsaved in the Field Group
    ASSERT_TRUE(frame.FieldGroupList()->HasUnsavedImages());
    auto history = std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(40, 32, 3));
    CImageWindow* window =
        app->OpenImageWindow(std::move(history), QStringLiteral("unsaved"), nullptr);
    ASSERT_TRUE(window && window->Doc().IsModified());
    SessionManager session(true);
    app->OnCommitData(session);
    const int expected = c.image == QMessageBox::NoButton ? 1 : 2;
    ASSERT_EQ(asked.size(), expected) << asked.join('|').toStdString();
    EXPECT_TRUE(asked[0].contains("Field Group"));
    if (expected == 2) {
      EXPECT_TRUE(asked[1].startsWith("unsaved ")) << asked[1].toStdString();
    }
    // Staying ends the asking with the cancel alone: one message tells the manager.
    EXPECT_EQ(session.released, c.ends ? 1 : 0);
    EXPECT_EQ(session.cancelled, c.ends ? 0 : 1);
    // The settings are written whatever the answer.
    EXPECT_TRUE(
        QSettings(Options().profilePath, QSettings::IniFormat).contains("Workspace/Geometry"));
    if (c.ends) {
      // The manager ends the session: what was answered is not asked again.
      QEvent quit(QEvent::Quit);
      QCoreApplication::sendEvent(qApp, &quit);
      EXPECT_EQ(asked.size(), expected) << asked.join('|').toStdString();
      EXPECT_FALSE(frame.isVisible());
    } else {
      // Staying keeps the window, its image unsaved, and the capture.
      EXPECT_TRUE(frame.isVisible());
      ASSERT_EQ(app->ImageWindows().size(), 2u);  // the live-video window and the image
      EXPECT_TRUE(window->Doc().IsModified());
      EXPECT_EQ(frame.FieldGroupList()->GetCount(), 1);
      EXPECT_TRUE(frame.FieldGroupList()->HasUnsavedImages());
      window->Doc().m_bCloseSilently = true;  // the test ends without the user
    }
    app->ExitInstance();
  }
}

// A session manager that lets nobody be asked (or one that ends the program unasked): the
// program closes as Exit does, without questions, and writes the profile.
TEST_F(AppFixture, ASessionsEndWithoutInteractionClosesWithoutQuestionsAndWritesTheProfile) {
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
  SessionManager session(false);
  app->OnCommitData(session);
  EXPECT_EQ(session.cancelled, 0);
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
