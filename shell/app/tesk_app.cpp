#include "shell/app/tesk_app.h"

#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QSessionManager>
#include <QSettings>
#include <QSplashScreen>
#include <QTimer>
#include <QUrl>
#include <cstdio>

#include "camera/camera_events.h"
#include "camera/camera_preset.h"
#include "imaging/image_file.h"
#include "imaging/image_history.h"
#include "platform/folders.h"
#include "resources/ui_data.h"
#include "shell/app/camera_users.h"
#include "shell/app/control_panel.h"
#include "shell/app/desktop_opener.h"
#include "shell/app/document_host_link.h"
#include "shell/app/file_opener.h"
#include "shell/app/image_window.h"
#include "shell/app/instance_server.h"
#include "shell/app/main_frame.h"
#include "shell/app/measure_link.h"
#include "shell/app/option_commands.h"
#include "shell/app/screen_gamma.h"
#include "shell/app/session_manager_loss.h"
#include "shell/app/termination_watch.h"
#include "shell/app/view_dialogs_link.h"
#include "shell/core/language.h"
#include "shell/core/profile.h"
#include "shell/panes/toolbars.h"
#include "shell/widgets/help.h"

namespace tesk {
namespace {

constexpr const char* kSection = "Settings";
constexpr uint32_t IDS_OPEN_FILTER = 37106;
constexpr uint32_t IDS_CLOSE_ALL = 37449;

// An image window's share of the memory budget, given back when the window goes.
class HeldImageMemory : public QObject {
 public:
  static QString Name() { return QStringLiteral("HeldImageMemory"); }
  HeldImageMemory(QObject* window, std::unique_ptr<MemoryReservation> reservation)
      : QObject(window), m_reservation(std::move(reservation)) {
    setObjectName(Name());
  }

 private:
  std::unique_ptr<MemoryReservation> m_reservation;
};

// Switches with which a desktop's object broker starts a server; there is none on Linux,
// so such a start ends quietly.
bool IsServerSwitch(const QString& arg) {
  QString a = arg;
  if (a.startsWith(u'-') || a.startsWith(u'/')) a.remove(0, 1);
  else return false;
  return a.compare(QLatin1String("Embedding"), Qt::CaseInsensitive) == 0 ||
         a.compare(QLatin1String("Automation"), Qt::CaseInsensitive) == 0 ||
         a.compare(QLatin1String("RegServer"), Qt::CaseInsensitive) == 0 ||
         a.compare(QLatin1String("UnregServer"), Qt::CaseInsensitive) == 0 ||
         a.compare(QLatin1String("Unregister"), Qt::CaseInsensitive) == 0;
}

// The desktop's session manager as the commit handler sees it.
class SessionManagerCommit final : public ISessionCommit {
 public:
  explicit SessionManagerCommit(QSessionManager& manager) : m_manager(manager) {}
  bool AllowsInteraction() override { return m_manager.allowsInteraction(); }
  void Cancel() override { m_manager.cancel(); }
  void Release() override { m_manager.release(); }

 private:
  QSessionManager& m_manager;
};

}  // namespace

std::filesystem::path DefaultResourceFolder() {
  const std::filesystem::path program = ProgramFolder();
  if (std::filesystem::exists(program / "Guide")) return program;
  return program.parent_path() / "share" / "tesk";
}

CTeskApp::CTeskApp(AppOptions options) : m_options(std::move(options)) {
  m_wheelGuard = std::make_unique<WheelFocusGuard>(QCoreApplication::instance());
  m_resources = m_options.resourceFolder.empty() ? DefaultResourceFolder() : m_options.resourceFolder;
  m_users = std::make_unique<CameraUsers>(m_groups.bitmapOverlay);
  m_docHost = std::make_unique<AppDocumentHost>(*this);
  m_viewDialogs = std::make_unique<ViewDialogsLink>(*this);
  m_docHost->SetViewDialogs(m_viewDialogs.get());
  m_optionCommands = std::make_unique<OptionCommands>(*this);
  m_desktop = std::make_unique<DesktopOpener>();
  m_users->SetLutUser(&m_optionCommands->LutUser());
  BuildCommands();
}

CTeskApp::~CTeskApp() {
  // Readings end before the windows they would open; windows go before the camera they
  // may show.
  m_opener.reset();
  m_frame.reset();
  m_pCamera.reset();
}

std::filesystem::path CTeskApp::GuideFile(const QString& page) const {
  return tesk::GuideFile(*m_lang, m_resources, page);
}

QString CTeskApp::LangText(uint32_t id) const {
  QString text;
  m_lang->LoadLangString(id, text);
  return text;
}

void CTeskApp::ShowMessage(const QString& text) {
  if (m_frame) m_frame->SetMessageText(text);
  if (m_options.interactive && !m_endWithoutQuestions)
    QMessageBox::warning(m_frame.get(), LangText(res::IDS_APP_TITLE), text);
  else
    std::fprintf(stderr, "Tesk: %s\n", text.toLocal8Bit().constData());
}

void CTeskApp::OpenUrl(const QUrl& url, std::function<void(const QString& reason)> failed) {
  if (m_options.openUrl) {
    if (!m_options.openUrl(url)) failed(QString());
    return;
  }
  m_desktop->Open(url, std::move(failed));
}

QString CTeskApp::NoHandlerText(const QString& what, const QString& reason) const {
  const QString text = LangText(res::IDS_NO_HANDLER).arg(what);
  return reason.isEmpty() ? text : text + QStringLiteral("\n(") + reason + u')';
}

void CTeskApp::OnHelpManual() {
  const std::filesystem::path manual = GuideFile(QStringLiteral("Manual.pdf"));
  const QString path = QString::fromStdString(manual.string());
  std::error_code ec;
  if (!std::filesystem::is_regular_file(manual, ec)) {
    Record("manual.missing");
    ShowMessage(LangText(res::IDS_FILE_NOT_FOUND).arg(path));
    return;
  }
  Record("manual.open");
  OpenUrl(QUrl::fromLocalFile(path),
          [this, path](const QString& reason) { ManualNotOpened(path, reason); });
}

void CTeskApp::ManualNotOpened(const QString& path, const QString& reason) {
  Record("manual.no-handler");
  // The same pages are in the Help Desk, which needs no other program.
  const QString text = LangText(res::IDS_MANUAL_NO_HANDLER).arg(NoHandlerText(path, reason));
  if (m_frame) m_frame->SetMessageText(text);
  if (m_docHost->Ask(text, false) != IDocumentHost::kYes || !m_frame) return;
  Record("manual.guide");
  if (QDockWidget* desk = m_frame->Pane(kPaneHelpDesk)) {
    desk->show();
    desk->raise();
  }
  m_frame->ShowGuidePage(QStringLiteral("Welcome.htm"));
}

void CTeskApp::OnOnlineHelp() {
  const QUrl url = OnlineHelpAddress(m_profile->GetString(kSection, "OnlineHelp", {}), *m_lang, m_resources);
  if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) {
    Record("online-help.missing");
    ShowMessage(LangText(res::IDS_FILE_NOT_FOUND).arg(url.toLocalFile()));
    return;
  }
  Record("online-help.open");
  OpenUrl(url, [this, shown = url.toDisplayString()](const QString& reason) {
    ShowMessage(NoHandlerText(shown, reason));
  });
}

void CTeskApp::OpenRecentFile(uint32_t commandId) {
  const QString path = m_recentFiles.PathOfCommand(commandId);
  if (path.isEmpty()) return;
  if (!QFileInfo(path).isFile()) {
    m_recentFiles.Remove(int(commandId - ID_FILE_MRU_FILE1));
    Record("recent.gone");
    ShowMessage(LangText(res::IDS_RECENT_FILE_GONE).arg(path));
    return;
  }
  // Opened again, it is the newest.
  if (OpenImagePathAndWait(path)) m_recentFiles.Add(path);
}

std::filesystem::path CTeskApp::DefaultPresetPath(const CEzUsbCamera& camera) const {
  return SettingsFolder() / ("Default-" + camera.GetLabel());
}

void CTeskApp::SetCamera(std::unique_ptr<CEzUsbCamera> camera, int deviceNumber) {
  m_pCamera = std::move(camera);
  m_nCameraDevice = deviceNumber;
  if (m_pCamera) WatchCamera(*m_pCamera);
}

void CTeskApp::DeleteCamera() {
  m_pCamera.reset();
  m_bPreviewActive = false;
}

void CTeskApp::WatchCamera(CEzUsbCamera& camera) {
  // Preview thread: posted to the application object, which outlives every camera, and
  // never waited for.
  camera.SetErrorHandler([this, id = camera.GetCameraId()](const CameraErrorEvent&) {
    PostCameraMessage(this, WM_CAMERA_ERROR, 0, 0, id);
  });
}

bool CTeskApp::eventFilter(QObject* watched, QEvent* e) {
  if (watched != qApp || e->type() != QEvent::Quit) return QObject::eventFilter(watched, e);
  // The program's own end (its last window closed) while its turn to ask the user waits.
  // The platform's requests (the manager's Die) come as spontaneous events.
  if (!e->spontaneous() && HoldEnd()) return true;
  // The platform's request to quit (the session's end) comes while the window is open;
  // File > Exit closes the window first. Whatever the user could be asked was asked when
  // the session manager had the data committed.
  if (m_frame && m_frame->isVisible() && !m_endWithoutQuestions) {
    Record("session.end");
    m_endWithoutQuestions = true;
  }
  return QObject::eventFilter(watched, e);
}

bool CTeskApp::HoldEnd() {
  // Leaving now would leave the wait for the turn too, as though the turn had come: the
  // manager would hear the end of an interaction it never granted. The program ends once
  // the manager has answered, or is gone.
  if (!m_turnToAskWaits || m_sessionManagerLost) return false;
  if (!m_endHeld) Record("session.end-held");
  m_endHeld = true;
  return true;
}

void CTeskApp::EndProgram() {
  if (!HoldEnd()) QCoreApplication::exit(0);
}

void CTeskApp::OnSessionManagerLost() {
  m_sessionManagerLost = true;
  if (m_endHeld) QCoreApplication::exit(0);
}

void CTeskApp::EndWithoutQuestions(const char* why) {
  if (!m_frame || m_endWithoutQuestions) return;
  Record(why);
  m_endWithoutQuestions = true;
  // Dialogs and message boxes open now end as cancelled.
  for (int open = 0; open < 32; ++open) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    else modal->close();
  }
  // Their loops return first; then the window closes and the program ends, even with
  // another top-level window still shown.
  QTimer::singleShot(0, m_frame.get(), [this, frame = m_frame.get()] {
    if (frame->close()) EndProgram();
  });
}

void CTeskApp::OnCommitData(ISessionCommit& session) {
  if (!m_started || !m_frame) return;
  // Asked only with the window open and no end under way that asks nothing (SIGTERM).
  if (m_frame->isVisible() && !m_endWithoutQuestions && m_options.interactive) {
    // The manager may hold the turn back while another program asks its user; this one
    // runs meanwhile, and may be ended.
    m_turnToAskWaits = true;
    const bool allowed = session.AllowsInteraction();
    m_turnToAskWaits = false;
    if (allowed) AskAtTheSessionsEnd(session);
  }
  WriteSettingsNow();
  if (m_endHeld) {
    m_endHeld = false;
    QCoreApplication::exit(0);
  }
}

void CTeskApp::AskAtTheSessionsEnd(ISessionCommit& session) {
  // Ended while the turn waited (File > Exit, SIGTERM): nothing is left to ask.
  if (m_endHeld || m_endWithoutQuestions || !m_frame->isVisible()) {
    Record("session.ended");
    session.Release();
    return;
  }
  Record("session.questions");
  // Staying, the interaction is not released: its end then carries the cancel, in the
  // one message that ends it. Released first, the manager would hear the interaction end
  // without it and might go on with the logout.
  if (m_frame->AskExitQuestions()) {
    session.Release();
  } else if (m_endWithoutQuestions) {
    // The question was closed by an end that asks nothing (SIGTERM), not answered: a
    // program that ends keeps nobody from logging out.
    Record("session.ended");
    session.Release();
  } else {
    Record("session.cancelled");
    session.Cancel();
  }
}

void CTeskApp::WriteSettingsNow() {
  if (!m_started || !m_frame) return;
  Record("settings.commit");
  m_frame->WriteLayout();
  m_frame->StoreFieldFolders(m_groups.fields);
  SerializeSettings(false);
  SaveCustomState();
  m_recentFiles.Write(*m_profile);
  m_store->sync();
}

bool CTeskApp::event(QEvent* e) {
  if (e->type() == CameraMessageEvent::EventType()) {
    auto* m = static_cast<CameraMessageEvent*>(e);
    if (m->message == WM_CAMERA_ERROR && m_frame) m_frame->OnCameraError(m->cameraId);
    return true;
  }
  return QObject::event(e);
}

void CTeskApp::ShowSplash(int milliseconds) {
  const QString file = QString::fromStdString((m_resources / "Splash.bmp").string());
  QPixmap picture(file);
  if (picture.isNull()) return;
  // Magenta is the picture's transparent colour.
  picture.setMask(picture.createMaskFromColor(QColor(255, 0, 255)));
  m_splash = std::make_unique<QSplashScreen>(picture);
  m_splash->show();
  QTimer::singleShot(milliseconds, this, [this] {
    if (m_splash) m_splash->close();
  });
}

void CTeskApp::SerializeSettings(bool loading) {
  const std::filesystem::path folder = SettingsFolder();
  QStringList failed;
  m_groups.ForEach([&](auto& group) {
    std::string error;
    if (!group.SerializeSettings(folder / group.kName, loading, &error) && !loading)
      failed.push_back(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(group.kName), QString::fromStdString(error)));
  });
  if (!loading) m_unsavedSettings = failed;
}

void CTeskApp::LoadCustomState() {
  const auto get = [&](const char* key, int def) { return m_profile->GetInt("Workspace", key, def); };
  m_nControlBarCaption = get("ControlBarCaption", 0);
  m_bMDITabs = get("MDITabs", 1);
  m_nMDITabIcons = get("MDITabIcons", 1);
  m_nMDITabLocation = get("MDITabLocation", 0);
}

void CTeskApp::SaveCustomState() {
  m_profile->WriteInt("Workspace", "ControlBarCaption", m_nControlBarCaption);
  m_profile->WriteInt("Workspace", "MDITabs", m_bMDITabs);
  m_profile->WriteInt("Workspace", "MDITabIcons", m_nMDITabIcons);
  m_profile->WriteInt("Workspace", "MDITabLocation", m_nMDITabLocation);
}

bool CTeskApp::InitInstance() {
  // Files named on the command line go to the instance that runs already, if one does.
  QStringList files;
  for (const QString& arg : m_options.arguments) {
    if (IsServerSwitch(arg)) {
      m_serverStart = true;
      continue;
    }
    if (!arg.startsWith(u'-')) files.push_back(QFileInfo(arg).absoluteFilePath());
  }
  // One program per profile: while one lives, a launch hands it the files (none: its window
  // comes to the front) and ends, however long that program is busy.
  if (m_options.listenForFiles && !m_serverStart) {
    m_instance =
        InstanceServer::Claim([this](const QStringList& handed) { OnFilesHandedOver(handed); });
    while (!m_instance) {
      switch (HandFilesToRunningInstance(files, [this] { return WaitingForInstanceText(); })) {
        case HandOver::kHandedOver:
          Record("handed-over");
          m_handedOver = true;
          return false;
        case HandOver::kGaveUp: Record("hand-over.given-up"); return false;
        case HandOver::kNoInstance:
          // The running one has ended meanwhile: this launch becomes the program.
          m_instance = InstanceServer::Claim(
              [this](const QStringList& handed) { OnFilesHandedOver(handed); });
          break;
      }
    }
  }

  std::string error;
  m_dataFolder = DataFolder(&error);
  if (!error.empty()) std::fprintf(stderr, "Tesk: %s\n", error.c_str());
  m_store = OpenProfileStore();
  // Copies of the profile that a writer killed mid-save left beside it go, as the settings
  // groups' own temporaries do.
  if (RemoveProfileLeftovers(m_store->fileName()) > 0) Record("profile.leftovers-removed");
  m_profile = std::make_unique<Profile>(*m_store);

  // The splash, the settings groups, the database paths and the screen gamma.
  if (m_options.showSplash) ShowSplash(2000);
  Record("splash");
  SerializeSettings(true);
  Record("settings.load");
  m_dbPaths = DbPaths::Under(m_dataFolder);
  Record("paths");
  m_gamma = std::make_unique<ScreenGamma>();
  m_gamma->Apply(m_groups.system.m_nScreenGamma);
  Record("gamma");

  // The language, then the profile and the workspace state.
  m_lang = std::make_unique<LanguageModule>(res::ID_LANGUAGE_FIRST, res::kMaxLanguages, m_profile.get());
  m_lang->LangScanFolder(m_resources / "Language", "Tesk???.lng", "Tesk");
  m_lang->LangSelectSaved(0x0409, true);
  Record("language");
  m_recentFiles.Read(*m_profile);
  LoadCustomState();
  Record("workspace");

  // The camera with its default preset and the overlay, then the look-up table.
  m_pCamera = OpenFirstCamera(m_options.drivers);
  m_nCameraDevice = 0;
  if (m_pCamera) {
    Record("camera.open");
    CCameraPreset preset;
    if (CMainFrame::ReadPresetFile(DefaultPresetPath(*m_pCamera), preset)) {
      m_pCamera->ApplyPresetLocked(preset);
      Record("preset.applied");
    } else {
      Record("preset.not-read");
    }
    int rotation = 0;
    m_pCamera->GetRotation(&rotation);
    const bool turned = rotation == 90 || rotation == 270;
    m_nNewImageWidth = turned ? m_pCamera->GetVideoHeight() : m_pCamera->GetVideoWidth();
    m_nNewImageHeight = turned ? m_pCamera->GetVideoWidth() : m_pCamera->GetVideoHeight();
    m_users->AttachOverlay(m_pCamera.get());
  } else {
    Record("camera.none");
    // No camera opens from a runtime folder the locks cannot use: say why, naming it,
    // once the window is there.
    std::string why;
    RuntimeFolder(&why);
    if (!why.empty())
      m_startupProblem = LangText(res::IDS_NO_CAMERA_BECAUSE).arg(QString::fromStdString(why));
  }
  m_users->AttachLut(m_pCamera.get());

  // The main frame, its toolbars' pictures from the icon theme.
  UseToolbarIconTheme();
  m_frame = std::make_unique<CMainFrame>(*this);
  if (!m_frame->Create()) {
    m_frame.reset();
    return false;
  }
  if (m_pCamera) WatchCamera(*m_pCamera);
  // Ends nobody is asked about close as File > Exit does, without its questions: SIGTERM,
  // and the session's end, where the platform asks the application to quit. Before that the
  // session manager asks the program to commit its data: then the user is asked, where the
  // manager allows it, and the settings are written.
  m_termination = std::make_unique<TerminationWatch>([this] { EndWithoutQuestions("terminate"); });
  qApp->installEventFilter(this);
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
    SessionManagerCommit session(manager);
    OnCommitData(session);
  });
  // A session manager that ends or crashes leaves the program running with the user's work.
  OutliveTheSessionManager(this, [this] { OnSessionManagerLost(); });
  m_opener = std::make_unique<FileOpener>(m_frame.get(), &m_imageMemory);

  // The image windows' tabs: off on the very first run.
  if (m_profile->GetInt(kSection, "FirstInstance", 1) != 0) {
    m_bMDITabs = 0;
    Record("first-run");
  }
  m_frame->ApplyTabSettings();
  m_frame->setWindowTitle(QStringLiteral("Tesk"));
  m_started = true;

  // A server start ends here, without a window.
  if (m_serverStart) {
    Record("server-start");
    return true;
  }
  // Without a socket launches cannot hand over; the lock still keeps them from starting a
  // second program while this one lives.
  if (m_instance && !m_instance->Listen()) Record("instance.not-listening");

  // The command line: the live-video window, or the files named.
  if (files.isEmpty()) {
    OpenLiveWindow();
  } else {
    for (const QString& f : files)
      if (!OpenImagePathAndWait(f)) {
        Record("command-line.failed");
        return false;
      }
  }
  Record("command-line");

  // The frame shown, in the chosen language. The bars and panes come back as they were left once
  // the frame has its size: restored into a smaller frame they would be squeezed, and
  // stay so when the frame grows.
  const bool maximized = m_profile->GetInt(kSection, "MainWindowMaximized", 1) != 0;
  m_frame->RestorePlacement(m_store->value(QStringLiteral("Workspace/Geometry")).toByteArray(),
                            maximized);
  m_frame->restoreState(m_store->value(QStringLiteral("Workspace/State")).toByteArray());
  m_frame->ControlPanel()->show();
  if (maximized) m_frame->showMaximized();
  else m_frame->show();
  m_frame->OnApplyLanguage();
  // Once shown and polished, the panes' contents may ask for other sizes than before: the
  // state is applied again so that it comes back exactly as it was left.
  QTimer::singleShot(0, m_frame.get(), [this, frame = m_frame.get()] {
    frame->restoreState(m_store->value(QStringLiteral("Workspace/State")).toByteArray());
    frame->FitImageWindows();
  });
  if (!m_startupProblem.isEmpty())
    QTimer::singleShot(0, m_frame.get(), [this] { m_docHost->ShowError(m_startupProblem); });
  else if (!m_pCamera)
    QTimer::singleShot(0, m_frame.get(), [frame = m_frame.get()] { frame->ShowWhyNoCamera(); });
  Record("shown");
  return true;
}

std::unique_ptr<QSettings> CTeskApp::OpenProfileStore() const {
  return m_options.profilePath.isEmpty()
             ? std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                           QStringLiteral("Vandrel"), QStringLiteral("Tesk"))
             : std::make_unique<QSettings>(m_options.profilePath, QSettings::IniFormat);
}

void CTeskApp::OnFilesHandedOver(const QStringList& files) {
  for (const QString& f : files) OpenImagePath(f);
  if (m_frame) {
    m_frame->raise();
    m_frame->activateWindow();
  }
}

QString CTeskApp::WaitingForInstanceText() const {
  // Asked before this launch has its own language: the profile's choice is read for it.
  const std::unique_ptr<QSettings> store = OpenProfileStore();
  Profile profile(*store);
  LanguageModule lang(res::ID_LANGUAGE_FIRST, res::kMaxLanguages, &profile);
  lang.LangScanFolder(m_resources / "Language", "Tesk???.lng", "Tesk");
  lang.LangSelectSaved(0x0409, true);
  QString text;
  lang.LoadLangString(res::IDS_WAITING_FOR_INSTANCE, text);
  return text;
}

int CTeskApp::ExitInstance() {
  if (!m_started) {
    m_instance.reset();
    return 0;
  }
  // Launches from now on wait for this program to end, then run themselves.
  if (m_instance) m_instance->Close();
  // The settings groups first, then the screen gamma (the ramps found at start come back);
  // the camera goes last, after the windows that stream from it.
  if (m_frame) m_frame->StoreFieldFolders(m_groups.fields);
  SerializeSettings(false);
  Record("settings.store");
  if (m_gamma) m_gamma->Restore();
  Record("gamma.restore");
  if (m_lang) m_lang->LangFreeList();
  Record("language.free");
  SaveCustomState();
  m_opener.reset();  // files still being read are cancelled
  m_frame.reset();  // image windows stop live video while the camera still exists
  Record("docking.cleanup");
  m_users->ClearOverlay();
  Record("overlay.clear");
  QString presetReport;
  if (m_pCamera) {
    std::string error;
    if (CMainFrame::WritePresetFile(DefaultPresetPath(*m_pCamera), CMainFrame::PresetFromCamera(*m_pCamera, m_groups.meter),
                                    &error)) {
      Record("preset.written");
    } else {
      Record("preset.write-failed");
      presetReport = LangText(res::IDS_PRESET_NOT_SAVED).arg(QString::fromStdString(error));
    }
    DeleteCamera();
    Record("camera.delete");
  }
  m_recentFiles.Write(*m_profile);
  m_profile->WriteInt(kSection, "FirstInstance", 0);
  // The profile is one of the settings: said with the groups when it could not be written.
  if (const QString why = SyncProfile(*m_store); !why.isEmpty()) {
    Record("profile.write-failed");
    m_unsavedSettings.push_back(
        QStringLiteral("%1 (%2)").arg(QFileInfo(m_store->fileName()).fileName(), why));
  }
  Record("first-instance");
  QStringList report;
  if (!m_unsavedSettings.isEmpty())
    report.push_back(
        LangText(res::IDS_SETTINGS_NOT_SAVED).arg(m_unsavedSettings.join(QStringLiteral(", "))));
  if (!presetReport.isEmpty()) report.push_back(presetReport);
  m_exitReport = report.join(u'\n');
  if (!m_exitReport.isEmpty()) {
    std::fprintf(stderr, "Tesk: %s\n", m_exitReport.toLocal8Bit().constData());
    if (m_options.interactive && !m_endWithoutQuestions)
      QMessageBox::warning(nullptr, LangText(res::IDS_APP_TITLE), m_exitReport);
  }
  m_started = false;
  qApp->removeEventFilter(this);
  m_termination.reset();
  m_instance.reset();
  return 0;
}

std::vector<CImageWindow*> CTeskApp::ImageWindows() const {
  std::vector<CImageWindow*> out;
  if (!m_frame || !m_frame->Workspace()) return out;
  for (QMdiSubWindow* sub : m_frame->Workspace()->subWindowList())
    if (auto* w = dynamic_cast<CImageWindow*>(sub->widget())) out.push_back(w);
  return out;
}

CImageWindow* CTeskApp::OpenImageWindow(std::unique_ptr<CImageHistory> image, const QString& title,
                                        const QString* path, const QString* dbCaption) {
  if (!image || !m_frame) return nullptr;
  const CPlanarImage* current = image->GetCurrentImage();
  m_nNewImageWidth = current->GetWidth();
  m_nNewImageHeight = current->GetHeight();
  auto* window = new CImageWindow(*m_docHost, std::move(image));
  window->Doc().SetTitle(title);
  if (path) window->SetPathName(*path);
  // The view's first update loads the values stored with a database image.
  if (dbCaption) window->SetDatabaseCaption(*dbCaption);
  m_frame->AddImageWindow(window, title);
  window->View().OnInitialUpdate();
  // The window became the active one before its first update read the values stored with
  // it: the panes show them now, not at the next activation.
  if (dbCaption && m_frame->ActiveImageWindow() == window) window->View().OnActivateView(true);
  window->SetModified(true);
  return window;
}

CImageWindow* CTeskApp::OpenImageFileWindow(const QString& caption, const QString& path) {
  auto history = OpenTkfFile(m_groups.system.m_nUndoSteps, path.toStdString());
  if (!history) return nullptr;
  return OpenImageWindow(std::move(history), caption, nullptr, &caption);
}

DecodeRequest CTeskApp::OpenRequest() const {
  DecodeRequest request;
  request.helper = m_options.imageDecoder;
  if (const int mb = m_profile ? m_profile->GetInt(kSection, "ImageMemoryMB", 0) : 0; mb > 0)
    request.memoryBudgetBytes = static_cast<uint64_t>(mb) << 20;
  // The budget is for all images: those open take their part of it (those opened from
  // files hold theirs in the ledger).
  for (const CImageWindow* window : ImageWindows())
    if (const CImageHistory* history = window->History();
        history &&
        !window->findChild<QObject*>(HeldImageMemory::Name(), Qt::FindDirectChildrenOnly))
      if (const CPlanarImage* image = history->GetCurrentImage(); image && !image->IsEmpty())
        request.openImageBytes += KeptBytes(DecodeMode::Engine, image->GetWidth(),
                                            image->GetHeight(), image->GetChannels());
  return request;
}

size_t CTeskApp::PendingOpens() const { return m_opener ? m_opener->Pending() : 0; }

void CTeskApp::OpenImagePath(const QString& path) {
  if (!m_opener) return;
  m_opener->Open(path, m_groups.system.m_nUndoSteps, OpenRequest(), [this](OpenedFile& file) { OnFileRead(file); });
}

CImageWindow* CTeskApp::OpenImagePathAndWait(const QString& path) {
  if (!m_opener) return nullptr;
  QEventLoop loop;
  bool done = false;
  CImageWindow* window = nullptr;
  m_opener->Open(path, m_groups.system.m_nUndoSteps, OpenRequest(), [&](OpenedFile& file) {
    window = OnFileRead(file);
    done = true;
    loop.quit();
  });
  if (!done) loop.exec();
  return window;
}

CImageWindow* CTeskApp::OnFileRead(OpenedFile& file) {
  if (file.cancelled) {
    Record("open.cancelled");
    return nullptr;
  }
  if (!file.history) {
    Record("open.failed");
    // A message box: the status bar is hidden in Simple Mode.
    m_docHost->ShowError(file.error.empty()
                             ? LangText(res::IDS_CANNOT_OPEN).arg(file.path)
                             : LangText(res::IDS_CANNOT_OPEN_BECAUSE).arg(file.path, QString::fromStdString(file.error)));
    return nullptr;
  }
  const QString native = QString::fromStdString(file.nativePath);
  QString title = QString::fromStdString(file.title);
  // A picture cut short opens, but says so wherever it shows: nobody should take the
  // filled-in part for the picture.
  if (file.truncated) title = LangText(res::IDS_TITLE_ENDS_EARLY).arg(title);
  CImageWindow* window =
      OpenImageWindow(std::move(file.history), title, native.isEmpty() ? nullptr : &native);
  // The window keeps the picture's share of the budget while it lives.
  if (window && file.reservation) new HeldImageMemory(window, std::move(file.reservation));
  if (window && file.truncated) {
    Record("open.truncated");
    m_docHost->ShowError(LangText(res::IDS_FILE_ENDS_EARLY).arg(file.path));
  }
  return window;
}

CImageWindow* CTeskApp::OpenLiveWindow() {
  if (!m_frame) return nullptr;
  auto* window = new CImageWindow(*m_docHost, nullptr);
  m_frame->AddImageWindow(window, QString());
  // Names the window after the camera and starts live video when no window shows it.
  window->View().OnInitialUpdate();
  return window;
}

void CTeskApp::OnFileOpen() {
  QString filter;
  m_lang->LoadLangString(IDS_OPEN_FILTER, filter);
  // The filter text uses '|' between its parts: description|patterns|...
  const QStringList parts = filter.split(u'|', Qt::SkipEmptyParts);
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    filters.push_back(QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(u';', u' ')));
  const QStringList chosen =
      QFileDialog::getOpenFileNames(m_frame.get(), QString(), m_strLastOpenFolder, filters.join(QStringLiteral(";;")));
  for (const QString& f : chosen) {
    m_strLastOpenFolder = f;
    OpenImagePath(f);
  }
}

void CTeskApp::BuildCommands() {
  CommandMap& m = m_commands;
  m.On(57600, [this](uint32_t) { OpenLiveWindow(); });
  m.On(57601, [this](uint32_t) { OnFileOpen(); });
  m.On(57664, [this](uint32_t) { ShowSplash(2000); });
  m.On(57665, [this](uint32_t) {
    if (m_frame) m_frame->close();
  });
  m.On(33025, [this](uint32_t) { m_docHost->Measure().OnMeasureOptions(); });
  m.On(32969, [this](uint32_t) { OnHelpManual(); });
  m.On(32970, [this](uint32_t) { OnOnlineHelp(); });
  m.OnRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE1 + uint32_t(m_recentFiles.Size()) - 1,
            [this](uint32_t id) { OpenRecentFile(id); });
  m.OnUpdateRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE1 + uint32_t(m_recentFiles.Size()) - 1,
                  [this](CmdUI& ui) { ui.Enable(!m_recentFiles.PathOfCommand(ui.id).isEmpty()); });
  m_optionCommands->Install(m);
  m.On(33058, [this](uint32_t) {
    QString question;
    m_lang->LoadLangString(IDS_CLOSE_ALL, question);
    if (m_options.interactive &&
        QMessageBox::question(m_frame.get(), LangText(res::IDS_APP_TITLE), question, QMessageBox::Ok | QMessageBox::Cancel) !=
            QMessageBox::Ok)
      return;
    // The user agreed to close them all: no window asks its own questions.
    for (CImageWindow* w : ImageWindows())
      if (!w->IsLiveView()) {
        w->Doc().m_bCloseSilently = true;
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) sub->close();
      }
  });
}

}  // namespace tesk
