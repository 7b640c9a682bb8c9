#pragma once
// The main window: menu bar, four toolbars, the 13-pane status bar, the docking panes and
// the control panel around a tabbed workspace of image windows. It receives the messages
// about new images, camera failures and language changes, refreshes the live status every
// three seconds and takes images from TWAIN sources into the Field Group.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include <QColor>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include "imaging/ui/vis_fields.h"
#include "shell/app/app_seams.h"
#include "shell/app/status_texts.h"
#include "shell/core/commands.h"

class QAction;
class QDockWidget;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTextBrowser;
class QTimer;
class QToolBar;

namespace tesk {

class CImageHistory;

class CHistogramImage;
class CDBWorkBar;
class CVisFields;
class FieldGroupLink;
class IFieldImages;
struct FieldGroupFolders;
struct FieldsSettings;
class CChildFrame;
using CImageWindow = CChildFrame;
class CTaskPane;
class CTwain;
class CPaneSet;
class ILutCurve;
class CameraPanelsLink;
class DatabaseLink;
class IDbPrompts;
class CTeskApp;
class CCameraPreset;
class CEzUsbCamera;
struct CameraListRow;
struct MeterSettings;

// Window messages of the frame, under their own numbers.
inline constexpr int WM_OPEN_IMAGE = 0x0400 + 200;
inline constexpr int WM_OPEN_FIELD_IMAGE = 0x0400 + 201;
inline constexpr int WM_OPEN_NEW_IMAGE = 0x0400 + 206;
inline constexpr int WM_APPLY_LANGUAGE = 0x8000 + 0x200;

// Ids of the docking panes and bars (their command ids).
enum PaneId : uint32_t {
  kPaneHelpDesk = 32783,
  kPaneDatabase = 32952,
  kPaneMeasurement = 32968,
  kPanePhotometry = 33060,
  kPaneHistogram = 33021,
  kPaneFocus = 33071,
};
enum ToolBarId : uint32_t {
  kToolBarStandard = 59392,
  kToolBarProcessing = 32967,
  kToolBarMeasurement = 32954,
  kToolBarAnnotation = 33008,
};

class CMainFrame : public QMainWindow {
 public:
  static constexpr int kTimerId = 3;
  static constexpr int kTimerPeriodMs = 3000;
  static constexpr int kToolBarUpdateMs = 200;

  explicit CMainFrame(CTeskApp& app);
  ~CMainFrame() override;

  // The creation steps; false when the frame cannot be made (the display depth).
  bool Create();

  // Status bar (each does nothing without an active image window).
  void ResetStatusPanes();
  void ShowPixelInfo(int x, int y, int r, int g, int b, int h, int s, int i);
  // Width and height in micrometres, and in pixels for a calibration without a unit.
  void ShowCalibration(double magnification, double width, double height, int widthPixels, int heightPixels);
  void ShowCameraState(float fps, float exposure, float gain, int videoWidth, int videoHeight, int frameWidth,
                       int frameHeight, int roiLeft, int roiTop);
  QString StatusPaneText(int pane) const;  // 0 is the message pane
  void SetMessageText(const QString& text);

  // Messages.
  int OnOpenNewImage(std::unique_ptr<CImageHistory> image, const QString& title);
  int OnOpenFieldImage(std::unique_ptr<CImageHistory> image, int index);
  void OnCameraError(uint64_t cameraId);
  int OnApplyLanguage();
  void OnLanguage(uint32_t commandId);
  void OnTimer(int id);
  int OnDropFiles(const QStringList& files);
  // A packed bitmap from a TWAIN source; a form the frame does not take is dropped.
  void OnTwainImage(const uint8_t* block, size_t length);

  // Commands.
  void OnCommand(uint32_t id);
  CmdUI CommandState(uint32_t id) const;
  CommandRoute Route() const;
  const CommandMap& Commands() const { return m_commands; }

  // Cameras.
  void OnSelectCamera();
  // The choice of the selection table: the chosen camera opens before the current one is
  // closed (one library holds one camera, so a camera of the same family takes the place
  // of the current one, which comes back when the new one does not open). False when the
  // chosen camera could not be opened.
  bool SelectCamera(const CameraListRow& row);
  // No camera is open: says why in the window (none found: the status bar; found but not
  // opening: a message as well, since the user has something to do about it).
  void ShowWhyNoCamera();
  // The text the live windows show where the picture would be (empty: none shown).
  QString LiveNote() const;
  void CloseCurrentCamera();
  void LoadDefaultPreset();
  // The camera's state with the system calibration, for its default preset.
  static CCameraPreset PresetFromCamera(CEzUsbCamera& camera, const MeterSettings& calibration);
  // The preset record alone in the file, written atomically; false (with the reason) when
  // it could not be. Reading: false when the file cannot be opened or the record is not
  // whole.
  static bool WritePresetFile(const std::filesystem::path& path, const CCameraPreset& preset,
                              std::string* error = nullptr);
  static bool ReadPresetFile(const std::filesystem::path& path, CCameraPreset& preset);

  // Views.
  void OnSimpleMode();
  void OnEnableAll();
  void OnFullScreen();
  bool IsFullScreenMode() const { return m_bFullScreen; }
  void ApplyTabSettings();
  // The menu of the frame: resource 129 while an image window is active, else 128.
  void OnSetMenu(uint32_t resourceId);
  int MenuPopupCount() const { return m_nMenuItemCount; }
  void ShowGuidePage(const QString& page);
  const QString& GuidePage() const { return m_guidePage; }

  // Hosting places.
  QDockWidget* Pane(PaneId id) const;
  QToolBar* ToolBar(ToolBarId id) const;
  CTaskPane* ControlPanel() const { return m_taskPane; }
  CDBWorkBar* DatabasePane() const { return m_dbBar; }
  // Histogram, Focus, Measurement and Photometry panes and the Zoom Preview.
  CPaneSet* Panes() const { return m_paneSet.get(); }
  CVisFields* FieldGroupList() const { return m_fields; }
  IFieldImages* FieldImages() const;
  void ShowFieldGroupMenu(const QPoint& globalPos);
  // Exit with Field Group images that no Field Group file holds: save, discard or stay;
  // false to stay.
  bool ConfirmFieldGroupAtExit();
  // The questions closing the frame asks, each once, without closing anything or clearing a
  // modified flag: the Field Group's, then each still image's. False when the user chose to
  // stay.
  bool AskExitQuestions();
  // The window's layout into the profile, as at close.
  void WriteLayout();
  // Before the frame is first shown: its place as WriteLayout left it, inside the screen it
  // starts on, and maximized as the profile value says (not as the saved geometry does).
  void RestorePlacement(const QByteArray& geometry, bool maximized);
  // The Field commands' file-dialog memory, to and from its settings group.
  void StoreFieldFolders(FieldsSettings& settings) const;
  QMdiArea* Workspace() const { return m_workspace; }
  QStatusBar* StatusBarWidget() const;
  void SetPaneContent(PaneId id, QWidget* content);
  CImageWindow* ActiveImageWindow() const;
  CImageWindow* AddImageWindow(CImageWindow* window, const QString& title);
  void FitImageWindows();
  // Window > Cascade: every window's title bar in sight.
  void CascadeWindows();
  // New image windows get the camera's proportions, turned with its rotation.
  void TakeCameraWindowSize(const CEzUsbCamera& camera);

  // Seams to the parts that land later; the frame borrows them.
  void SetFieldGroup(IFieldGroup* group) { m_fieldGroup = group; }
  void SetCameraPanels(ICameraPanels* panels) { m_panels = panels; }
  void SetTwainSession(ITwainSession* twain) { m_twain = twain; }
  bool TwainSourceOpen() const { return m_twain->SourceOpen(); }
  IFieldGroup& FieldGroup() const { return *m_fieldGroup; }
  ICameraPanels* CameraPanels() const { return m_panels; }

  QColor OverlayColour() const { return m_overlayColour; }
  // View > Overlay Color: overlay colour 10 of the "Colors" group; still images redraw.
  void SetOverlayColour(const QColor& colour);
  QColor TemperatureColour() const { return m_temperatureColour; }
  void ChooseTemperatureColour(const QColor& colour);

 protected:
  bool event(QEvent* e) override;
  QMenu* createPopupMenu() override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  // An Escape that no control took: the command of its accelerator (full screen).
  void keyPressEvent(QKeyEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void BuildCommands();
  void CreateBars();
  QDockWidget* MakePane(PaneId id, const QString& title, Qt::DockWidgetArea area);
  void RetextBars();
  void ApplyPaneCaptions();
  // The first popup of a menu resource, translated, with the states of its commands.
  std::unique_ptr<QMenu> MakeContextMenu(uint32_t resourceId);
  void ReplacePopups(QMenu* menu);
  // The File menu's recent-file list, at the place of its first entry.
  void ShowRecentFiles(QMenu* menu, QAction* first);
  void UpdateToolBarStates();
  void TogglePane(uint32_t id);
  // Window > Tile: the open, not minimized windows in bands, the active one first: one above
  // another (Qt::Vertical) or side by side (Qt::Horizontal).
  void TileWindows(Qt::Orientation bands);
  // Window > Arrange Icons: the minimized windows in rows from the bottom left.
  void ArrangeIcons();
  void InstallCamera(std::unique_ptr<CEzUsbCamera> camera, int deviceNumber);
  void ShowLiveNote(const QString& text);
  void RetitleLiveWindows();
  CImageWindow* FirstPreviewingWindow() const;
  CImageWindow* FirstLiveWindow() const;
  QString LangString(uint32_t id) const;
  std::vector<QWidget*> FullScreenBars() const;
  // Whether an Escape that reached the frame is nobody else's.
  bool EscapeIsFree() const;

  CTeskApp& m_app;
  CommandMap m_commands;
  QMdiArea* m_workspace = nullptr;
  CTaskPane* m_taskPane = nullptr;
  std::map<uint32_t, QDockWidget*> m_panes;
  std::map<uint32_t, QToolBar*> m_toolBars;
  QTextBrowser* m_helpDesk = nullptr;
  std::unique_ptr<DatabaseLink> m_dbLink;
  std::unique_ptr<IDbPrompts> m_dbPrompts;
  CDBWorkBar* m_dbBar = nullptr;
  std::array<QLabel*, 12> m_statusPanes{};
  StatusTexts m_statusTexts;
  QTimer* m_timer = nullptr;
  QTimer* m_toolBarTimer = nullptr;
  std::unique_ptr<ILutCurve> m_lutCurve;
  std::unique_ptr<CPaneSet> m_paneSet;
  int m_nMenuItemCount = 0;
  uint32_t m_menuResource = 0;
  uint32_t m_escapeCommand = 0;  // the accelerator of Escape, taken as a last resort
  bool m_bFullScreen = false;
  bool m_bZoomedBeforeFullScreen = true;
  std::vector<bool> m_bVisibleBeforeFullScreen;
  int m_tabsBeforeFullScreen = 1;
  QMdiSubWindow* m_tabWindow = nullptr;
  QString m_guidePage;
  std::map<uint32_t, QString> m_paneTitles;
  QString m_taskPaneTitle;
  QColor m_overlayColour = Qt::white;
  QColor m_temperatureColour = Qt::white;

  std::unique_ptr<CameraPanelsLink> m_cameraPanels;
  std::unique_ptr<CTwain> m_ownTwain;  // the program's TWAIN application side
  std::unique_ptr<FieldGroupLink> m_fieldLink;
  FieldGroupFolders m_fieldFolders;
  CVisFields* m_fields = nullptr;
  IFieldGroup* m_fieldGroup = nullptr;
  ICameraPanels* m_panels = nullptr;  // the camera panels once the control panel has them
  ITwainSession* m_twain = nullptr;
};

}  // namespace tesk
