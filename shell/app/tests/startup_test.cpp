// Start-up and shut-down of the application as recorded traces, and the settings groups
// and profile values they read and write.
#include <sys/wait.h>
#include <unistd.h>

#include <QLockFile>
#include <QMdiArea>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <fstream>
#include <iterator>

#include "camera/camera_preset.h"
#include "platform/archive.h"
#include "platform/testing/disk_nearly_full.h"
#include "shell/app/control_panel.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/core/profile.h"

namespace tesk {
namespace {

using testing::AppFixture;
using testing::DiskNearlyFull;
using Trace = std::vector<std::string>;

// The steps of one orderly session: start, close the window, exit.
Trace Session(CTeskApp& app) {
  app.MainFrame()->close();
  app.ExitInstance();
  return app.Trace();
}

std::vector<std::string> Slice(const Trace& t, const std::string& from, const std::string& to) {
  auto a = std::find(t.begin(), t.end(), from);
  auto b = std::find(a, t.end(), to);
  return b == t.end() ? Trace{} : Trace(a, b + 1);
}

TEST_F(AppFixture, FirstRunThenLaterRunInOrder) {
  Trace first;
  {
    auto app = Start();
    CMainFrame* frame = app->MainFrame();
    // The first run: Simple Mode, no image-window tabs.
    EXPECT_EQ(app->m_bMDITabs, 0);
    EXPECT_EQ(frame->Workspace()->viewMode(), QMdiArea::SubWindowView);
    EXPECT_TRUE(frame->StatusBarWidget()->isHidden());
    EXPECT_TRUE(frame->ToolBar(kToolBarStandard)->isHidden());
    EXPECT_FALSE(frame->ControlPanel()->isHidden());
    EXPECT_FALSE(frame->ControlPanel()->IsGroupCollapsed(1));
    EXPECT_TRUE(frame->ControlPanel()->IsGroupCollapsed(2));
    // The user turns everything on and collapses group 4 before closing.
    frame->OnEnableAll();
    frame->ControlPanel()->SetGroupCollapsed(4, true);
    first = Session(*app);
  }
  const Trace startOrder = {"splash",        "settings.load",   "paths",          "gamma",
                            "language",      "workspace",       "camera.open",    "preset.not-read",
                            "frame.create",  "frame.twain-none", "frame.timer3",  "frame.simple-mode",
                            "first-run",     "command-line",    "frame.language-applied", "shown"};
  EXPECT_EQ(Trace(first.begin(), first.begin() + ptrdiff_t(startOrder.size())), startOrder);
  const Trace exitOrder = {"settings.store", "gamma.restore", "language.free", "docking.cleanup",
                           "overlay.clear",  "preset.written", "camera.delete", "first-instance"};
  EXPECT_EQ(Slice(first, "settings.store", "first-instance"), exitOrder);

  auto app = Start();
  const Trace& later = app->Trace();
  // A later run reads the default preset written at the first exit and keeps the tab
  // state and the panels as they were left.
  EXPECT_NE(std::find(later.begin(), later.end(), "preset.applied"), later.end());
  EXPECT_EQ(std::find(later.begin(), later.end(), "first-run"), later.end());
  EXPECT_EQ(std::find(later.begin(), later.end(), "frame.simple-mode"), later.end());
  EXPECT_EQ(app->m_bMDITabs, 1);
  EXPECT_EQ(app->MainFrame()->Workspace()->viewMode(), QMdiArea::TabbedView);
  EXPECT_TRUE(app->MainFrame()->ControlPanel()->IsGroupCollapsed(4));
  EXPECT_FALSE(app->MainFrame()->ControlPanel()->IsGroupCollapsed(2));
  EXPECT_FALSE(app->MainFrame()->StatusBarWidget()->isHidden());
  app->ExitInstance();
}

TEST_F(AppFixture, DeletingOneGroupFileResetsOnlyThatGroup) {
  {
    auto app = Start();
    app->m_groups.system.m_nUndoSteps = 9;
    app->m_groups.meter.magnification = 40.0;
    app->m_groups.grid.spacing[0] = 24;
    Session(*app);
  }
  ASSERT_TRUE(std::filesystem::remove(Settings() / "System"));
  auto app = Start();
  EXPECT_EQ(app->m_groups.system.m_nUndoSteps, 6);
  EXPECT_EQ(app->m_groups.meter.magnification, 40.0);
  EXPECT_EQ(app->m_groups.grid.spacing[0], 24);
  app->ExitInstance();
  EXPECT_TRUE(std::filesystem::exists(Settings() / "System"));
}

TEST_F(AppFixture, AGroupThatCannotBeWrittenIsReportedOnceAtExit) {
  auto app = Start();
  // A folder where the group's file belongs: the file cannot replace it.
  std::filesystem::remove(Settings() / "Grid");
  std::filesystem::create_directory(Settings() / "Grid");
  std::filesystem::create_directory(Settings() / "Grid" / "keep");
  app->ExitInstance();
  const QString report = app->ExitReport();
  EXPECT_EQ(report.count(QStringLiteral("Grid (")), 1) << report.toStdString();
  EXPECT_FALSE(report.contains(QStringLiteral("Meter")));
  EXPECT_TRUE(std::filesystem::exists(Settings() / "Meter"));
}

std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(AppFixture, AProfileThatCannotBeWrittenKeepsItsFileAndIsSaidWithTheGroups) {
  const std::filesystem::path profile = Options().profilePath.toStdString();
  Session(*Start());
  auto app = Start();
  app->m_nMDITabLocation = 1;  // a change for the profile
  const std::string before = FileText(profile);
  ASSERT_FALSE(before.empty());
  {
    DiskNearlyFull disk(64);
    app->ExitInstance();
  }
  EXPECT_EQ(FileText(profile), before) << "the old profile is kept";
  const QString report = app->ExitReport();
  EXPECT_TRUE(report.startsWith(QStringLiteral("These settings could not be saved: ")))
      << report.toStdString();
  EXPECT_TRUE(report.contains(QStringLiteral("profile.ini (cannot write ")) &&
              report.contains(QStringLiteral("File too large")))
      << report.toStdString();
  // Nothing of the failed write is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(profile.parent_path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("profile.ini.")) << entry.path();
}

// A writer of the profile killed between its copy and the rename leaves the copy; the next
// start removes it, unless a writer is at it now. Files the user named are kept.
TEST_F(AppFixture, CopiesOfTheProfileThatAKilledWriterLeftGoAtTheNextStart) {
  const std::filesystem::path profile = Options().profilePath.toStdString();
  const std::filesystem::path folder = profile.parent_path();
  Session(*Start());
  struct File {
    const char* name;
    bool writersCopy;
  };
  const File files[] = {{"profile.ini.QwErTy", true},  {"profile.ini.AbcDef", true},
                        {"profile.ini.backup", false}, {"profile.ini.bak", false},
                        {"profile.ini.Ab1dEf", false}, {"other.ini.QwErTy", false}};
  for (const bool writerAtIt : {false, true}) {
    SCOPED_TRACE(writerAtIt ? "a writer holds the profile" : "nobody writes the profile");
    for (const File& f : files) std::ofstream(folder / f.name) << FileText(profile);
    const QString lockFile = Options().profilePath + QStringLiteral(".lock");
    auto writer = std::make_unique<QLockFile>(lockFile);
    if (writerAtIt) {
      ASSERT_TRUE(writer->tryLock(0));
    } else {
      // The killed writer's lock is left as well, naming a process that is gone.
      const pid_t gone = ::fork();
      if (gone == 0) ::_exit(0);
      ASSERT_GT(gone, 0);
      ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
      std::ofstream(lockFile.toStdString()) << gone << "\nTesk\n\n";
    }
    auto app = Start();
    writer.reset();
    for (const File& f : files)
      EXPECT_EQ(std::filesystem::exists(folder / f.name), !f.writersCopy || writerAtIt) << f.name;
    app->ExitInstance();
  }
  for (const File& f : files) std::filesystem::remove(folder / f.name);
}

TEST_F(AppFixture, BitmapOverlayPathSetBeforeExitIsInItsGroupAfterwards) {
  auto app = Start();
  app->m_groups.bitmapOverlay.filePath = "/data/logos/scale.bmp";
  app->m_groups.bitmapOverlay.applyToPreview = 1;
  app->ExitInstance();
  // Exit clears the overlay after the groups were written.
  EXPECT_TRUE(app->m_groups.bitmapOverlay.filePath.empty());
  BitmapOverlaySettings stored;
  ASSERT_TRUE(stored.SerializeSettings(Settings() / "BitmapOverlay", true));
  EXPECT_EQ(stored.filePath, "/data/logos/scale.bmp");
  EXPECT_EQ(stored.applyToPreview, 1);
}

// The default preset is applied only when the whole record reads.
TEST_F(AppFixture, DefaultPresetAppliedOnlyWhenItReads) {
  CCameraPreset preset;
  preset.modelText = CCameraPreset::kAnyCamera;
  preset.exposure = 27.0f;
  preset.gain = 2.5f;
  ArchiveWriter w;
  preset.Write(w);
  const std::vector<uint8_t> whole = w.Take();
  struct Case {
    const char* what;
    size_t bytes;  // 0: no file
    bool applied;
  };
  for (const Case& c : {Case{"missing", 0, false}, Case{"whole", whole.size(), true},
                        Case{"cut in the middle", whole.size() / 2, false},
                        Case{"without its last byte", whole.size() - 1, false}}) {
    SCOPED_TRACE(c.what);
    const auto file = Settings() / "Default-00000000";
    std::filesystem::remove(file);
    if (c.bytes) std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(whole.data()), std::streamsize(c.bytes));
    auto app = std::make_unique<CTeskApp>(Options());
    ASSERT_TRUE(app->InitInstance());
    ASSERT_TRUE(app->Camera());
    ASSERT_EQ(app->DefaultPresetPath(*app->Camera()), file);
    const Trace& t = app->Trace();
    EXPECT_EQ(std::count(t.begin(), t.end(), "preset.applied"), c.applied ? 1 : 0);
    float gain = 0.0f;
    app->Camera()->GetGain(&gain);
    if (c.applied) EXPECT_NEAR(gain, 2.5f, 0.1f);
    else EXPECT_GT(std::abs(gain - 2.5f), 0.1f);
    // Not exited: the file stays as the case made it for the next.
  }
}

TEST_F(AppFixture, ServerSwitchesEndStartUpQuietly) {
  for (const char* sw : {"-Embedding", "/Automation", "-RegServer"}) {
    SCOPED_TRACE(sw);
    AppOptions o = Options();
    o.arguments = {QString::fromLatin1(sw)};
    CTeskApp app(std::move(o));
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(app.ServerStart());
    EXPECT_FALSE(app.MainFrame()->isVisible());
    EXPECT_TRUE(app.ImageWindows().empty());
  }
}

TEST_F(AppFixture, ADisplayOfOtherThan24Or32BitsRefusesToStart) {
  AppOptions o = Options();
  o.displayDepth = 16;
  CTeskApp app(std::move(o));
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.MainFrame(), nullptr);
  const Trace& t = app.Trace();
  EXPECT_NE(std::find(t.begin(), t.end(), "frame.display-refused"), t.end());
}

}  // namespace
}  // namespace tesk
