// The File menu's recent-file list across runs, Help > Manual and Online Help, the manual
// printed from the Guide pages, the Guide pages of a language that has none, and the
// main window's messages in the chosen language.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTextBrowser>
#include <QUrl>

#include "camera/driver_table.h"
#include "imaging/image_history.h"
#include "imaging/planar_image.h"
#include "platform/testing/temp_dir.h"
#include "shell/app/document_host_link.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/core/language.h"
#include "shell/core/recent_files.h"
#include "shell/document/tesk_doc.h"
#include "shell/widgets/menus.h"

namespace tesk {
namespace {

using testing::AppFixture;
using testing::ModalAnswers;
using testing::TempDir;
using testing::WaitFor;

// Exercises the File menu's recent-file list across two starts, Help > Manual and Online Help, the
// tool that prints the Guide pages into a PDF, the Help Desk's fallback to the English Guide
// pages, and the translated camera messages. Most tests start the program through the fixture with
// adjusted options: an openUrl hook records what would be opened, resourceFolder points at a
// hand-built program folder, and env.Set changes the environment. Message boxes are answered
// through ModalAnswers. RunTool runs an outside program, waits up to a minute for it, and returns
// whatever it has written to standard output by then.
QString RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The File menu as the user opens it: its entries of the recent-file list, in order.
struct RecentEntry {
  // The entry's command id: the newest file is ID_FILE_MRU_FILE1, the next one that plus 1, and so
  // on.
  uint32_t id;
  QString text;
  bool enabled;
};
// Emitting aboutToShow lets the menu build its entries as it does when the user opens it. Only
// actions whose id lies in the 16 ids from ID_FILE_MRU_FILE1 count. When first is given, it
// receives the first such action, so a test can trigger it.
std::vector<RecentEntry> RecentEntries(CMainFrame& frame, QAction** first = nullptr) {
  QMenu* file = frame.menuBar()->actions().front()->menu();
  Q_EMIT file->aboutToShow();
  std::vector<RecentEntry> out;
  for (QAction* a : file->actions())
    if (const uint32_t id = ActionCommandId(a); id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + 16) {
      if (first && out.empty()) *first = a;
      out.push_back({id, a->text(), a->isEnabled()});
    }
  return out;
}

// Opens an image window on a 40 by 32 planar image and saves its document to dir/name. The path is
// returned even when the save fails, because the failure is already recorded by EXPECT.
QString SaveStill(CTeskApp& app, const TempDir& dir, const char* name) {
  const QString file = QString::fromStdString((dir.path() / name).string());
  auto history = std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(40, 32, 3));
  CImageWindow* window = app.OpenImageWindow(std::move(history), QStringLiteral("still"), nullptr);
  EXPECT_TRUE(window && window->Doc().OnSaveDocument(file));
  return file;
}

TEST_F(AppFixture, RecentFilesShowInTheFileMenuAndComeBackAfterARestart) {
  TempDir dir;
  QString a, b;
  {
    auto app = Start();
    CMainFrame& frame = *app->MainFrame();
    // Without entries the list's place shows, disabled.
    std::vector<RecentEntry> entries = RecentEntries(frame);
    // An empty list still shows a single entry, the disabled "Recent File" placeholder.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "Recent File");
    EXPECT_FALSE(entries[0].enabled);
    // Saved in the native format (what Save As reports to the program), newest first.
    a = SaveStill(*app, dir, "a.tkf");
    b = SaveStill(*app, dir, "b.tkf");
    // b is added last, so it becomes the newest entry and takes ID_FILE_MRU_FILE1.
    app->DocHost().AddRecentFile(a);
    app->DocHost().AddRecentFile(b);
    entries = RecentEntries(frame);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, ID_FILE_MRU_FILE1);
    EXPECT_TRUE(entries[0].text.startsWith("&1 ") && entries[0].text.endsWith("b.tkf")) << entries[0].text.toStdString();
    EXPECT_EQ(entries[1].id, ID_FILE_MRU_FILE1 + 1);
    EXPECT_TRUE(entries[1].text.endsWith("a.tkf"));
    EXPECT_TRUE(entries[0].enabled && entries[1].enabled);
    frame.close();
    app->ExitInstance();
  }
  // A second start with the same fixture options must read the list back in the same order: b,
  // then a.
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  EXPECT_EQ(app->RecentFiles().Paths(), (QStringList{b, a}));
  ASSERT_EQ(RecentEntries(frame).size(), 2u);
  // A file gone since: choosing it takes it off the list and says so.
  ASSERT_TRUE(QFile::remove(b));
  // The window count before the trigger shows that choosing a missing file opens no window.
  const size_t windows = app->ImageWindows().size();
  QAction* first = nullptr;
  RecentEntries(frame, &first);
  ASSERT_TRUE(first);
  // This is b's entry, because b is still first on the list.
  first->trigger();
  EXPECT_EQ(app->ImageWindows().size(), windows);
  EXPECT_TRUE(frame.StatusPaneText(0).contains(b)) << frame.StatusPaneText(0).toStdString();
  EXPECT_TRUE(frame.StatusPaneText(0).contains("no longer there"));
  // With b dropped, a moves up to first, and first now points at a's entry.
  std::vector<RecentEntry> entries = RecentEntries(frame, &first);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].text.endsWith("a.tkf"));
  // One that is there opens.
  first->trigger();
  ASSERT_EQ(app->ImageWindows().size(), windows + 1);
  // The window is titled with the file's name without its extension.
  EXPECT_EQ(app->ImageWindows().back()->windowTitle(), "a");
  app->ExitInstance();
}

TEST(GuidePdf, PrintsEachPageOnASheetOfItsOwnAfterTheContents) {
  TempDir dir;
  const auto one = dir.Write("One.htm", "<html><head><title>First page</title></head><body><p>alpha text</p></body></html>");
  const auto two = dir.Write("Two.htm", "<html><head><title>Second page</title></head><body><p>beta text</p></body></html>");
  const QString pdf = QString::fromStdString((dir.path() / "Manual.pdf").string());
  QProcess tool;
  // Arguments: the output PDF, the manual's title, then the pages in order. Two pages should give
  // three sheets: the contents, then one sheet for each page.
  tool.start(TESK_GUIDE_PDF, {pdf, "Test Manual", QString::fromStdString(one.string()), QString::fromStdString(two.string())});
  ASSERT_TRUE(tool.waitForFinished(120000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  EXPECT_TRUE(RunTool("pdfinfo", {pdf}).contains(QRegularExpression("Pages:\\s+3\\n")));
  // With -f and -l equal, pdftotext reads a single sheet, and "-" sends its text to standard
  // output.
  const auto page = [&](int n) { return RunTool("pdftotext", {"-f", QString::number(n), "-l", QString::number(n), pdf, "-"}); };
  const QString contents = page(1), first = page(2), second = page(3);
  EXPECT_TRUE(contents.contains("Test Manual") && contents.contains("First page") && contents.contains("Second page"));
  EXPECT_TRUE(first.contains("alpha text") && !first.contains("beta text"));
  EXPECT_TRUE(second.contains("beta text") && !second.contains("alpha text"));
  // A page that cannot be read fails the build instead of a manual with a hole.
  tool.start(TESK_GUIDE_PDF, {pdf, "Test Manual", QString::fromStdString((dir.path() / "missing.htm").string())});
  ASSERT_TRUE(tool.waitForFinished(120000));
  EXPECT_NE(tool.exitCode(), 0);
}

TEST_F(AppFixture, HelpOpensTheManualAndTheGuideAndSaysWhatIsMissing) {
  std::vector<QUrl> opened;
  AppOptions options = Options();
  // Replaces the desktop's opener: each URL is recorded instead of being opened, and returning
  // true reports success.
  options.openUrl = [&](const QUrl& url) {
    opened.push_back(url);
    return true;
  };
  {
    auto app = Start(options);
    // Each command should add exactly one URL, so the sizes 1, 2 and 3 below track the three
    // commands in turn.
    app->MainFrame()->OnCommand(32969);  // Help > Manual: the manual the build printed
    ASSERT_EQ(opened.size(), 1u);
    const QString manual = opened[0].toLocalFile();
    EXPECT_TRUE(manual.endsWith("/Guide/English/Manual.pdf")) << manual.toStdString();
    const QString text = RunTool("pdftotext", {manual, "-"});
    EXPECT_TRUE(text.contains("Welcome to Tesk"));
    EXPECT_TRUE(text.contains("Caliper"));
    // Online Help: the program's own pages, unless the profile names a web address.
    app->MainFrame()->OnCommand(32970);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_TRUE(opened[1].toLocalFile().endsWith("/Guide/English/Welcome.htm"));
    // The address is written while the program runs; the very next Online Help command uses it.
    app->ProfileStore().setValue("Settings/OnlineHelp", "https://help.example.net/tesk/");
    app->MainFrame()->OnCommand(32970);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[2], QUrl("https://help.example.net/tesk/"));
    app->ExitInstance();
  }
  // A program folder without the manual: nothing is opened, the user is told.
  TempDir bare;
  // A program folder that holds only a Welcome page and no Manual.pdf.
  bare.Write("Guide/English/Welcome.htm", "<p>Welcome</p>");
  options.resourceFolder = bare.path();
  opened.clear();
  auto app = Start(options);
  app->MainFrame()->OnCommand(32969);
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(app->MainFrame()->StatusPaneText(0).contains("Manual.pdf could not be found"))
      << app->MainFrame()->StatusPaneText(0).toStdString();
  app->ExitInstance();
}

TEST_F(AppFixture, HelpManualWhereNoProgramOpensPdfFilesSaysSoAndOffersTheGuidePages) {
  // The desktop's opener as it answers on a system without a PDF viewer; it notes what it
  // was asked to open.
  TempDir bin;
  // The fake opener writes its first argument to a file named asked beside itself, prints the
  // error a system without a PDF viewer gives, and exits with 3.
  const std::filesystem::path opener =
      bin.Write("xdg-open",
                "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/asked\"\n"
                "echo 'xdg-open: no method available' >&2\nexit 3\n");
  // Without the execute bit the script could not run in place of the real opener.
  ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
  const char* path = std::getenv("PATH");
  // Putting the folder first makes the script found before any real xdg-open. The fallback PATH
  // applies when PATH is unset.
  env.Set("PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin"));

  auto app = Start(InteractiveOptions());
  CMainFrame& frame = *app->MainFrame();
  auto* desk = frame.Pane(kPaneHelpDesk);
  ASSERT_TRUE(desk);
  // The Help Desk is hidden first, so that seeing it visible later proves the Yes answer showed
  // it.
  desk->hide();
  QString said;
  // Called for each modal that appears. It must be a message box offering Yes; its text is kept
  // and Yes is clicked.
  ModalAnswers user([&](QWidget& modal) {
    auto* box = qobject_cast<QMessageBox*>(&modal);
    ASSERT_TRUE(box);
    said = box->text();
    ASSERT_TRUE(box->button(QMessageBox::Yes));
    box->button(QMessageBox::Yes)->click();
  });
  frame.OnCommand(32969);  // Help > Manual
  // Done once exactly one modal has been answered and none is still open.
  ASSERT_TRUE(WaitFor([&] { return user.Shown() == 1 && !QApplication::activeModalWidget(); }));
  std::ifstream asked(bin.path() / "asked");
  std::string asking;
  std::getline(asked, asking);
  // The opener was asked for the manual's path, which proves the program tried the desktop's
  // opener before telling the user.
  EXPECT_TRUE(QString::fromStdString(asking).endsWith("/Guide/English/Manual.pdf")) << asking;
  EXPECT_TRUE(said.contains("Manual.pdf")) << said.toStdString();
  EXPECT_TRUE(said.contains("xdg-open: no method available")) << said.toStdString();
  EXPECT_TRUE(said.contains("Guide pages")) << said.toStdString();
  // Yes: the Guide pages, in the Help Desk, shown.
  EXPECT_TRUE(desk->isVisible());
  EXPECT_EQ(frame.GuidePage(), "Welcome.htm");
  auto* browser = qobject_cast<QTextBrowser*>(desk->widget());
  ASSERT_TRUE(browser);
  EXPECT_TRUE(browser->toPlainText().contains("Welcome to Tesk"));
  app->ExitInstance();
}

TEST_F(AppFixture, TheHelpDeskShowsTheEnglishPagesForALanguageWithoutItsOwn) {
  TempDir program;
  const std::filesystem::path built = std::filesystem::path(TESK_PROGRAM).parent_path();
  std::filesystem::create_directories(program.path() / "Guide");
  // Only the English Guide is copied; the German language file below brings no Guide pages of its
  // own.
  std::filesystem::copy(built / "Guide" / "English", program.path() / "Guide" / "English");
  // The LanguageID $407 in this file matches the 0x407 that the profile chooses.
  program.Write("Language/TeskDEU.lng",
                "[Info]\r\nLanguage=Deutsch\r\nLanguageID=$407\r\nProduct=Tesk\r\n"
                "[STRINGTABLE]\r\nID37093=Hilfe\r\n");
  AppOptions options = Options();
  options.resourceFolder = program.path();
  {
    QSettings profile(options.profilePath, QSettings::IniFormat);
    profile.setValue("Settings/CurrentLanguage", 0x407);
  }
  auto app = Start(options);
  CMainFrame& frame = *app->MainFrame();
  // Proves the German file was loaded, so the English pages below are really a fallback.
  ASSERT_TRUE(app->Lang().LangGetCurrentName().has_value());
  EXPECT_EQ(*app->Lang().LangGetCurrentName(), "Deutsch");
  auto* desk = qobject_cast<QTextBrowser*>(frame.Pane(kPaneHelpDesk)->widget());
  ASSERT_TRUE(desk);
  EXPECT_EQ(frame.GuidePage(), "Welcome.htm");
  EXPECT_TRUE(desk->toPlainText().contains("Welcome to Tesk")) << desk->toPlainText().toStdString();
  frame.ShowGuidePage("Caliper.htm");
  EXPECT_TRUE(desk->toPlainText().contains("Caliper"));
  app->ExitInstance();
}

TEST_F(AppFixture, MessagesAboutCamerasComeInTheChosenLanguage) {
  TempDir program;
  // Supplies German text for the three camera messages the test expects; the rest keep their
  // built-in text.
  program.Write("Language/TeskDEU.lng",
                "[Info]\r\nLanguage=Deutsch\r\nLanguageID=$407\r\nProduct=Tesk\r\n"
                "[STRINGTABLE]\r\nID37621=Keine Kamera ist angeschlossen.\r\n"
                "ID37622=Keine Kamera kann geoeffnet werden: %1.\r\n"
                "ID37640=Keine Kamera gefunden.\r\n");
  AppOptions options = Options();
  options.resourceFolder = program.path();
  // An empty driver table: no camera is connected.
  options.drivers = CameraDrivers{};  // no camera connected
  {
    QSettings profile(options.profilePath, QSettings::IniFormat);
    profile.setValue("Settings/CurrentLanguage", 0x407);
  }
  // A runtime folder others can write: no camera can be opened, and the window says why.
  const std::filesystem::path shared = program.path() / "shared-run";
  std::filesystem::create_directories(shared);
  // Mode 0777 lets every user write to the folder; the program then opens no camera and names this
  // folder in its message.
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  env.Set("TESK_RUNTIME_DIR", shared.string());
  auto app = Start(options);
  CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(WaitFor([&] {
    return frame.StatusPaneText(0).startsWith("Keine Kamera kann geoeffnet werden: ");
  })) << frame.StatusPaneText(0).toStdString();
  // The message's %1 is filled with the runtime folder's path.
  EXPECT_TRUE(frame.StatusPaneText(0).contains(QString::fromStdString(shared.string())));
  frame.OnCommand(32986);  // File > Select Camera
  // With no drivers, Select Camera reports that no camera was found, in the chosen language.
  EXPECT_EQ(frame.StatusPaneText(0), "Keine Kamera gefunden.");
  app->ExitInstance();
}

}  // namespace
}  // namespace tesk
