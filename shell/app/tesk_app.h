#pragma once
// The application object: start-up and shut-down in a fixed order, the settings groups,
// the profile values, the one current camera, and every way a file or a history becomes an
// image window.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "camera/driver_table.h"
#include "camera/ez_usb_camera.h"
#include "imagedb/image_database.h"
#include "imaging/decoder_process.h"
#include "shell/core/commands.h"
#include "shell/core/recent_files.h"
#include "shell/core/settings_groups.h"
#include "shell/widgets/wheel_focus.h"

class QSettings;
class QSplashScreen;
class QUrl;

namespace tesk {

class CImageHistory;

class CChildFrame;
class FileOpener;
struct OpenedFile;
using CImageWindow = CChildFrame;
class AppDocumentHost;
class CMainFrame;
class CameraUsers;
class DesktopOpener;
class InstanceServer;
class LanguageModule;
class OptionCommands;
class Profile;
class ScreenGamma;
class TerminationWatch;
class ViewDialogsLink;

struct AppOptions {
  QStringList arguments;  // the command line without the program name
  // Where Splash.bmp, Guide/ and Language/ lie; empty: beside the program, else the
  // installed share folder.
  std::filesystem::path resourceFolder;
  // The profile file; empty: the user's own settings file of the program.
  QString profilePath;
  CameraDrivers drivers = LinkedCameraDrivers();
  // Later launches hand their files to this instance over a local socket.
  bool listenForFiles = true;
  bool showSplash = true;
  // 0: the depth of the screen Qt reports.
  int displayDepth = 0;
  // False: no modal message boxes (tests); the messages go to the status bar and stderr.
  bool interactive = true;
  // The decoder helper for image files; empty: the one installed with the program.
  std::filesystem::path imageDecoder;
  // Hands a file or address to the desktop (Help > Manual, Online Help); false when nothing
  // opens it. Empty: the desktop's own opener.
  std::function<bool(const QUrl&)> openUrl;
};

// What the desktop session's manager allows while the program commits its data before the
// session ends (the real manager, or a test's stand-in).
class ISessionCommit {
 public:
  virtual ~ISessionCommit() = default;
  // Whether the user may be asked now; when granted, Release or Cancel ends the asking.
  virtual bool AllowsInteraction() = 0;
  // The user wants to stay: the session's end is cancelled (and the asking ends with it).
  virtual void Cancel() = 0;
  // The questions are over and the session may end; other programs may ask theirs.
  virtual void Release() = 0;
};

class CTeskApp : public QObject {
 public:
  explicit CTeskApp(AppOptions options = {});
  ~CTeskApp() override;

  // Start-up; false ends the program. A start-up that handed its files to a running
  // instance, or was started as a server, ends quietly (HandedOver / ServerStart).
  bool InitInstance();
  // Shut-down; the exit code.
  int ExitInstance();

  bool HandedOver() const { return m_handedOver; }
  bool ServerStart() const { return m_serverStart; }
  // What start-up and shut-down did, in order, for the record and the tests.
  const std::vector<std::string>& Trace() const { return m_trace; }
  // Groups that could not be written at exit, reported once; empty when all were.
  const QString& ExitReport() const { return m_exitReport; }

  // The one way a history becomes an image window. Null history: nothing.
  CImageWindow* OpenImageWindow(std::unique_ptr<CImageHistory> image, const QString& title,
                                const QString* path, const QString* dbCaption = nullptr);
  // A native file opened under a database caption; null when it cannot be read.
  CImageWindow* OpenImageFileWindow(const QString& caption, const QString& path);
  // A file of any supported format: read off the interface thread, its window comes once
  // it is read; a refusal is said in a message box.
  void OpenImagePath(const QString& path);
  // The same, waiting (the event loop runs meanwhile) for the window; null when the file
  // was refused or the reading cancelled.
  CImageWindow* OpenImagePathAndWait(const QString& path);
  // Files still being read.
  size_t PendingOpens() const;
  // File > New for Video Preview: the live-video window.
  CImageWindow* OpenLiveWindow();
  void OnFileOpen();
  // An entry of the File menu's recent-file list; a file that is gone leaves the list with
  // a message.
  void OpenRecentFile(uint32_t commandId);
  RecentFileList& RecentFiles() { return m_recentFiles; }
  // Help > Manual and Help > Online Help; a file that is missing is reported.
  void OnHelpManual();
  void OnOnlineHelp();
  // A message for the user: the status bar, and a message box unless the program runs
  // without them (then stderr).
  void ShowMessage(const QString& text);
  QString LangText(uint32_t id) const;
  std::vector<CImageWindow*> ImageWindows() const;

  // The one current camera; null while none is open.
  CEzUsbCamera* Camera() const { return m_pCamera.get(); }
  // The device number the current camera was opened with.
  int CameraDevice() const { return m_nCameraDevice; }
  // The camera opened with that device number becomes the current one; its errors come to
  // the main frame. The one before has been closed (DeleteCamera).
  void SetCamera(std::unique_ptr<CEzUsbCamera> camera, int deviceNumber);
  // Deletes the current camera, which no view previews any more: the preview slot is free.
  void DeleteCamera();
  // One view shows live video at a time: whether one does.
  bool PreviewActive() const { return m_bPreviewActive; }
  void SetPreviewActive(bool active) { m_bPreviewActive = active; }

  // The settings groups: the option dialogs' values.
  SettingsGroups m_groups;
  int m_nNewImageWidth = 640;
  int m_nNewImageHeight = 640;
  int m_nMDITabLocation = 0;
  int m_nMDITabIcons = 1;
  int m_bMDITabs = 1;
  int m_nControlBarCaption = 0;
  QString m_strLastOpenFolder;

  CMainFrame* MainFrame() const { return m_frame.get(); }
  LanguageModule& Lang() const { return *m_lang; }
  Profile& GetProfile() const { return *m_profile; }
  QSettings& ProfileStore() const { return *m_store; }
  const CameraDrivers& Drivers() const { return m_options.drivers; }
  const std::filesystem::path& ResourceFolder() const { return m_resources; }
  // The image database, its image folder and exchange file in the data folder.
  const DbPaths& DatabasePaths() const { return m_dbPaths; }
  // A page of the Guide in the current language, else the English one.
  std::filesystem::path GuideFile(const QString& page) const;
  std::filesystem::path SettingsFolder() const { return m_dataFolder / "Settings"; }
  // The camera's default preset file: "Settings/Default-<label>".
  std::filesystem::path DefaultPresetPath(const CEzUsbCamera& camera) const;
  CameraUsers& Users() const { return *m_users; }
  // What the image documents and views use of the program.
  AppDocumentHost& DocHost() const { return *m_docHost; }
  ScreenGamma& Gamma() const { return *m_gamma; }
  // The option dialogs' commands, the camera's LUT and the printer.
  OptionCommands& OptionDialogs() const { return *m_optionCommands; }
  // The image views' dialogs.
  ViewDialogsLink& ViewDialogs() const { return *m_viewDialogs; }
  const CommandMap& Commands() const { return m_commands; }
  int DisplayDepthOverride() const { return m_options.displayDepth; }
  bool InteractiveMessages() const { return m_options.interactive; }
  // SIGTERM or the session's end: the program closes as File > Exit does, asking nothing
  // (at the session's end the user has been asked when the session manager allowed it).
  bool EndingWithoutQuestions() const { return m_endWithoutQuestions; }
  void EndWithoutQuestions(const char* why);
  // The settings groups and the profile written now, as at exit (the session is saved).
  void WriteSettingsNow();
  // The session manager asks the program to commit its data before the session ends. When
  // it lets the user be asked, the questions of File > Exit come (cancelling one cancels the
  // session's end), and the end that follows asks nothing again; otherwise nothing is asked.
  // The settings are written either way.
  void OnCommitData(ISessionCommit& session);
  void Record(std::string step) { m_trace.push_back(std::move(step)); }

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void AskAtTheSessionsEnd(ISessionCommit& session);
  // The program's own end while its turn to ask the user at the session's end waits: held
  // (true) until the manager answers; otherwise it ends now.
  bool HoldEnd();
  void EndProgram();
  void OnSessionManagerLost();
  void SerializeSettings(bool loading);
  void LoadCustomState();
  void SaveCustomState();
  void BuildCommands();
  void ShowSplash(int milliseconds);
  // What a file being opened may take: the decoder helper and the memory one image may
  // keep (the profile's "ImageMemoryMB", else a share of the physical memory).
  DecodeRequest OpenRequest() const;
  CImageWindow* OnFileRead(OpenedFile& file);
  // failed: called when no program opens the address (at once, or once the desktop's
  // opener has given up), with what it said.
  void OpenUrl(const QUrl& url, std::function<void(const QString& reason)> failed);
  // "No program on this computer opens <what>." with what the opener said.
  QString NoHandlerText(const QString& what, const QString& reason) const;
  // Help > Manual found no program for PDF files: said, with the Guide pages offered.
  void ManualNotOpened(const QString& path, const QString& reason);
  // The profile: the user's settings file of the program, or the one the options name.
  std::unique_ptr<QSettings> OpenProfileStore() const;
  // Files a later launch handed over: opened, and the window comes to the front.
  void OnFilesHandedOver(const QStringList& files);
  // What a launch shows while the running program is busy, in the profile's language.
  QString WaitingForInstanceText() const;
  // The camera's errors come to the main frame as posted events carrying its id.
  void WatchCamera(CEzUsbCamera& camera);

  AppOptions m_options;
  std::filesystem::path m_resources;
  std::filesystem::path m_dataFolder;
  DbPaths m_dbPaths;
  std::unique_ptr<QSettings> m_store;
  // The memory budget's share of the files being read and of the images opened from them.
  ImageMemoryLedger m_imageMemory;
  // Files being read; made with the main frame, ended before it.
  std::unique_ptr<FileOpener> m_opener;
  std::unique_ptr<CEzUsbCamera> m_pCamera;
  int m_nCameraDevice = 0;
  bool m_bPreviewActive = false;
  // Said once the window shows: why no camera could be opened, when the reason is known.
  QString m_startupProblem;
  // Before any window: the guard adjusts each value widget as it is first shown.
  std::unique_ptr<WheelFocusGuard> m_wheelGuard;
  std::unique_ptr<Profile> m_profile;
  std::unique_ptr<LanguageModule> m_lang;
  std::unique_ptr<CameraUsers> m_users;
  std::unique_ptr<AppDocumentHost> m_docHost;
  std::unique_ptr<ViewDialogsLink> m_viewDialogs;
  std::unique_ptr<ScreenGamma> m_gamma;
  std::unique_ptr<OptionCommands> m_optionCommands;
  std::unique_ptr<DesktopOpener> m_desktop;
  std::unique_ptr<InstanceServer> m_instance;
  std::unique_ptr<TerminationWatch> m_termination;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<QSplashScreen> m_splash;
  CommandMap m_commands;
  RecentFileList m_recentFiles;
  std::vector<std::string> m_trace;
  QString m_exitReport;
  // The settings that the last store could not write, each with why.
  QStringList m_unsavedSettings;
  bool m_handedOver = false;
  bool m_serverStart = false;
  bool m_started = false;
  bool m_endWithoutQuestions = false;
  bool m_turnToAskWaits = false;
  bool m_endHeld = false;
  bool m_sessionManagerLost = false;
};

// Where the program's own files are: beside the program, or the installed share folder.
std::filesystem::path DefaultResourceFolder();

}  // namespace tesk
