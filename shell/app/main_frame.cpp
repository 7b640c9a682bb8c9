#include "shell/app/main_frame.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include "camera/camera_events.h"
#include "camera/camera_preset.h"
#include "camera/ez_usb_camera.h"
#include "camera/ui/camera_selection_dialog.h"
#include "imagedb/ui/db_work_bar.h"
#include "imaging/image_history.h"
#include "platform/archive.h"
#include "resources/ui_data.h"
#include "shell/app/camera_panels_link.h"
#include "shell/app/camera_users.h"
#include "shell/app/control_panel.h"
#include "shell/app/database_link.h"
#include "shell/app/document_host_link.h"
#include "shell/app/field_group_link.h"
#include "shell/app/image_window.h"
#include "shell/app/measure_link.h"
#include "shell/app/palettes.h"
#include "shell/app/tesk_app.h"
#include "shell/app/twain_dib.h"
#include "shell/app/twain_session.h"
#include "shell/app/window_placement.h"
#include "shell/core/command_ids.h"
#include "shell/core/language.h"
#include "shell/core/menu_model.h"
#include "shell/core/profile.h"
#include "shell/core/recent_files.h"
#include "shell/dialogs/dlg_lut.h"
#include "shell/document/tesk_view.h"
#include "shell/panes/focus_bar.h"
#include "shell/panes/grid_panes.h"
#include "shell/panes/histogram_bar.h"
#include "shell/panes/pane_set.h"
#include "shell/panes/toolbars.h"
#include "shell/widgets/localize.h"
#include "shell/widgets/menus.h"

namespace tesk {
namespace {

// The places the toolbar menu keeps for user-defined toolbars (32772 to 32781) are filled
// with those toolbars; the program defines none (the toolbars are not customised here), so
// the places go. QMenu then hides the separators left side by side.
void RemoveUserToolbarPlaces(QMenu* menu) {
  for (QAction* action : menu->actions())
    if (const uint32_t id = ActionCommandId(action); id >= 32772 && id <= 32781) {
      menu->removeAction(action);
      delete action;
    }
}

constexpr uint32_t IDS_DISPLAY_DEPTH = 37062;
constexpr uint32_t ID_OVERLAY_COLOR = 32877;
constexpr uint32_t ID_IMAGE_TEMPERATURE = 33029;
constexpr uint32_t ID_STATUS_BAR = 59393;
constexpr uint32_t ID_SIMPLE_MODE = 33069;
constexpr uint32_t ID_ENABLE_ALL = 33070;
constexpr uint32_t ID_FULL_SCREEN = 33053;
constexpr uint32_t ID_TABS = 32946;
constexpr uint32_t ID_TAB_ICONS = 32884;
constexpr uint32_t ID_TABS_TOP = 32886;
constexpr uint32_t ID_TABS_BOTTOM = 32888;
constexpr uint32_t ID_TAB_CLOSE = 32882;
// The frame's own commands of the framework.
constexpr uint32_t ID_FILE_CLOSE = 57602;
constexpr uint32_t ID_WINDOW_ARRANGE = 57649, ID_WINDOW_CASCADE = 57650, ID_WINDOW_TILE_HORZ = 57651,
                   ID_WINDOW_TILE_VERT = 57652;
constexpr uint32_t ID_PANE_CAPTIONS = 32879;
constexpr uint32_t ID_SELECT_CAMERA = 32986;
constexpr uint32_t ID_EXPORT_PRESETS = 33055;
constexpr uint32_t ID_FILE_CAPTURE = 32857;
constexpr uint32_t ID_BITMAP_OVERLAY = 33059;
constexpr uint32_t ID_TWAIN_SELECT = 33051;
constexpr uint32_t ID_TWAIN_ACQUIRE = 33052;

// Simple Mode shows groups 1 and 3 of the control panel open.
constexpr bool kSimpleModeCollapsed[kControlPanelGroups] = {false, true, false, true, true, true};

}  // namespace

CMainFrame::CMainFrame(CTeskApp& app)
    : m_app(app), m_bVisibleBeforeFullScreen(12, true) {
  setObjectName(QStringLiteral("MainFrame"));
  m_statusTexts = BareStatusTexts();
  m_ownTwain = std::make_unique<CTwain>(
      this, [this](const uint8_t* block, size_t length) { OnTwainImage(block, length); });
  m_twain = m_ownTwain.get();
}

CMainFrame::~CMainFrame() {
  // A source still open is closed while the frame that receives its images exists.
  if (m_ownTwain) m_ownTwain->ReleaseSourceManager();
  // Image windows stop their live video as they go, while the camera still exists.
  if (m_workspace) m_workspace->closeAllSubWindows();
  // A frame still shown hides its windows as it goes: the workspace's signals no longer
  // reach the part of the frame already gone.
  if (m_workspace) m_workspace->disconnect(this);
  MeasureLink& measure = m_app.DocHost().Measure();
  measure.onRowAdded = nullptr;
  measure.onRowsCleared = nullptr;
}

QString CMainFrame::LangString(uint32_t id) const {
  QString text;
  m_app.Lang().LoadLangString(id, text);
  return text;
}

bool CMainFrame::Create() {
  m_app.Record("frame.create");
  // The display must show 24 or 32 bits a pixel.
  int depth = 0;
  if (QScreen* screen = QGuiApplication::primaryScreen()) depth = screen->depth();
  // The offscreen platform reports no real depth; its images are 32-bit.
  if (m_app.DisplayDepthOverride() > 0) depth = m_app.DisplayDepthOverride();
  if (depth != 24 && depth != 32) {
    m_app.Record("frame.display-refused");
    if (m_app.InteractiveMessages())
      QMessageBox::critical(nullptr, LangString(res::IDS_APP_TITLE), LangString(IDS_DISPLAY_DEPTH));
    return false;
  }
  m_workspace = new QMdiArea(this);
  m_workspace->setDocumentMode(true);
  m_workspace->setBackground(QColor(128, 128, 128));
  m_workspace->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_workspace, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
    OnSetMenu(ActiveImageWindow() ? res::IDR_TESKTYPE : res::IDR_MAINFRAME);
    if (!ActiveImageWindow()) ResetStatusPanes();
    UpdateToolBarStates();
  });
  // The empty area behind the image windows offers the toolbar menu.
  connect(m_workspace, &QMdiArea::customContextMenuRequested, this, [this](const QPoint& at) {
    if (std::unique_ptr<QMenu> popup = MakeContextMenu(res::IDR_TOOLBAR_MENU)) popup->exec(m_workspace->mapToGlobal(at));
  });
  setCentralWidget(m_workspace);
  setAcceptDrops(true);
  BuildCommands();
  CreateBars();
  OnSetMenu(res::IDR_MAINFRAME);
  // Accelerators of the main window.
  for (const res::Accelerator& a : res::MainAccelerators()) {
    const QKeySequence key(QString::fromUtf8(a.key));
    // Escape is first the key of the control that has it (a list closes, a field or a
    // dialog cancels): the frame takes only an Escape none of them wanted (keyPressEvent).
    if (key == QKeySequence(Qt::Key_Escape)) {
      m_escapeCommand = a.id;
      continue;
    }
    auto* shortcut = new QShortcut(key, this);
    const uint32_t id = a.id;
    connect(shortcut, &QShortcut::activated, this, [this, id] {
      if (!m_twain->SourceOpen()) OnCommand(id);
    });
  }
  m_app.Record(m_twain->OpenSourceManager() ? "frame.twain-open" : "frame.twain-none");
  m_timer = new QTimer(this);
  m_timer->setInterval(kTimerPeriodMs);
  connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(kTimerId); });
  m_timer->start();
  m_app.Record("frame.timer3");
  // Menus ask the update handlers as they open; the toolbars ask them when the program is
  // otherwise idle, so that a change no command made (a pane closed by its own button, a
  // camera stopping, a picture changed) shows on the buttons too.
  m_toolBarTimer = new QTimer(this);
  m_toolBarTimer->setInterval(kToolBarUpdateMs);
  connect(m_toolBarTimer, &QTimer::timeout, this, [this] {
    if (isVisible()) UpdateToolBarStates();
  });
  m_toolBarTimer->start();
  if (m_app.GetProfile().GetInt("Settings", "FirstInstance", 1) != 0) {
    OnSimpleMode();
    m_app.Record("frame.simple-mode");
  }
  return true;
}

QDockWidget* CMainFrame::MakePane(PaneId id, const QString& title, Qt::DockWidgetArea area) {
  auto* dock = new QDockWidget(title, this);
  m_paneTitles[id] = title;
  dock->setObjectName(QStringLiteral("Pane%1").arg(uint32_t(id)));
  dock->setMinimumSize(150, 150);
  dock->setWidget(new QWidget(dock));
  addDockWidget(area, dock);
  m_panes[id] = dock;
  return dock;
}

void CMainFrame::CreateBars() {
  const CommandSink sink = [this](uint32_t id) { OnCommand(id); };
  const std::pair<ToolBarId, uint32_t> bars[] = {
      {kToolBarAnnotation, res::IDR_TOOLBAR_ANNOTATION},
      {kToolBarStandard, res::IDR_TOOLBAR_STANDARD},
      {kToolBarProcessing, res::IDR_TOOLBAR_PROCESSING},
      {kToolBarMeasurement, res::IDR_TOOLBAR_MEASUREMENT},
  };
  for (const auto& [id, resource] : bars) {
    for (const res::ToolbarResource& r : res::ToolbarResources()) {
      if (r.id != resource || std::string_view(r.name) == "Menu Images") continue;
      auto* bar = new QToolBar(this);
      bar->setObjectName(QStringLiteral("ToolBar%1").arg(uint32_t(id)));
      bar->setIconSize(QSize(22, 22));
      FillToolBar(bar, r, m_app.Lang(), sink);
      SetToolbarIcons(bar);
      // A right click on a button brings up the toolbar menu as one beside it does, also
      // on a disabled button, which Qt gives no context menu.
      for (QAction* action : bar->actions())
        if (QWidget* button = bar->widgetForAction(action)) button->installEventFilter(this);
      if (id == kToolBarAnnotation) addToolBar(Qt::LeftToolBarArea, bar);
      else addToolBar(Qt::TopToolBarArea, bar);
      m_toolBars[id] = bar;
    }
  }
  // Status bar: the message pane and twelve sized information panes.
  QStatusBar* status = statusBar();
  for (int i = 0; i < 12; ++i) {
    auto* label = new QLabel(m_statusTexts[size_t(i)], status);
    label->setFixedWidth(StatusPaneWidth(i + 1));
    label->setAlignment(Qt::AlignCenter);
    label->setAutoFillBackground(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    status->addPermanentWidget(label);
    m_statusPanes[size_t(i)] = label;
  }
  // Panes.
  QDockWidget* focus = MakePane(kPaneFocus, LangString(37491), Qt::RightDockWidgetArea);
  focus->setMinimumSize(6, 6);
  QDockWidget* help = MakePane(kPaneHelpDesk, LangString(37093), Qt::BottomDockWidgetArea);
  m_helpDesk = new QTextBrowser(help);
  m_helpDesk->setOpenLinks(false);
  help->setWidget(m_helpDesk);
  QDockWidget* database = MakePane(kPaneDatabase, LangString(37094), Qt::BottomDockWidgetArea);
  m_dbLink = std::make_unique<DatabaseLink>(m_app);
  if (!m_app.InteractiveMessages()) m_dbPrompts = std::make_unique<StatusBarDbPrompts>(m_app);
  m_dbBar = new CDBWorkBar(m_app.DatabasePaths(), DbPaths::Defaults(), *m_dbLink, *m_dbLink, m_dbPrompts.get(),
                           database);
  delete database->widget();
  database->setWidget(m_dbBar);
  QDockWidget* measurement = MakePane(kPaneMeasurement, LangString(37095), Qt::RightDockWidgetArea);
  QDockWidget* photometry = MakePane(kPanePhotometry, LangString(37450), Qt::RightDockWidgetArea);
  QDockWidget* histogram = MakePane(kPaneHistogram, LangString(37145), Qt::RightDockWidgetArea);
  // The panes the views fill.
  m_lutCurve = std::make_unique<LutCurveOverSettings>(
      m_app.m_groups.lut, CameraLutSender([this] { return m_app.Camera(); }));
  PaneSetLinks links;
  links.curve = m_lutCurve.get();
  links.commands = sink;
  links.commandState = [this](uint32_t id) { return CommandState(id); };
  links.activeView = [this]() -> const CTeskView* {
    CImageWindow* window = ActiveImageWindow();
    return window ? &window->View() : nullptr;
  };
  links.decimals = [this] { return int(m_app.m_groups.measure.decimals); };
  m_paneSet = std::make_unique<CPaneSet>(m_app.Lang(), std::move(links), this);
  SetPaneContent(kPaneHistogram, m_paneSet->Histogram());
  SetPaneContent(kPaneFocus, m_paneSet->Focus());
  SetPaneContent(kPaneMeasurement, m_paneSet->Measurement());
  SetPaneContent(kPanePhotometry, m_paneSet->Photometry());
  // Rows of finished measurements come from the measurement modes.
  MeasureLink& measure = m_app.DocHost().Measure();
  measure.onRowAdded = [this](const MEASUREITEMINFO& item) { m_paneSet->AddMeasurementRow(item); };
  measure.onRowsCleared = [this] { m_paneSet->ClearMeasurements(); };
  // Database left of the Help Desk; Histogram and Photometry share the Measurement side.
  splitDockWidget(database, help, Qt::Horizontal);
  tabifyDockWidget(measurement, histogram);
  tabifyDockWidget(histogram, photometry);
  measurement->raise();
  m_taskPane = new CTaskPane(this);
  addDockWidget(Qt::LeftDockWidgetArea, m_taskPane);
  // The Field Group list on the control panel's first page.
  const FieldsSettings& folders = m_app.m_groups.fields;
  m_fieldFolders = FieldGroupFolders{folders.openPath, folders.importPath, folders.savePath, folders.exportPath,
                                     folders.importFilterIndex, folders.exportType};
  m_fieldLink = std::make_unique<FieldGroupLink>(m_app, *this);
  m_fields = new CVisFields(*m_fieldLink, m_fieldFolders);
  m_fields->SetPrompts(m_app.InteractiveMessages() ? FieldGroupPrompts::Dialogs(this) : m_fieldLink->SilentPrompts());
  const SystemSettings& system = m_app.m_groups.system;
  m_fields->Create(system.m_nFieldCount, system.m_nPreallocatedMB, system.m_nUndoSteps);
  m_fieldLink->SetList(m_fields);
  m_fieldGroup = m_fieldLink.get();
  m_taskPane->SetPageContent(CTaskPane::kFieldGroupPage, m_fields);
  for (int g = 1; g <= kControlPanelGroups; ++g)
    m_taskPane->SetGroupCollapsed(g, m_app.GetProfile().GetInt("Settings", "Group" + std::to_string(g), 0) != 0);
  // The camera panels in groups 1 to 6, bound to the camera opened at start.
  m_cameraPanels = std::make_unique<CameraPanelsLink>(m_app, *this);
  m_panels = m_cameraPanels.get();
  m_panels->ResetForCamera(m_app.Camera());
  // The panel opens on the camera's page.
  m_taskPane->SetActivePage(CTaskPane::kImagingPage);
  RetextBars();
}

void CMainFrame::RetextBars() {
  menuBar()->setWindowTitle(LangString(37140));
  const std::pair<ToolBarId, uint32_t> toolTitles[] = {{kToolBarStandard, 37096},
                                                       {kToolBarMeasurement, 37097},
                                                       {kToolBarProcessing, 37098},
                                                       {kToolBarAnnotation, 37099}};
  for (const auto& [id, text] : toolTitles)
    if (QToolBar* bar = ToolBar(id)) bar->setWindowTitle(LangString(text));
}

QDockWidget* CMainFrame::Pane(PaneId id) const {
  auto it = m_panes.find(id);
  return it == m_panes.end() ? nullptr : it->second;
}

QToolBar* CMainFrame::ToolBar(ToolBarId id) const {
  auto it = m_toolBars.find(id);
  return it == m_toolBars.end() ? nullptr : it->second;
}

QStatusBar* CMainFrame::StatusBarWidget() const { return const_cast<CMainFrame*>(this)->statusBar(); }

void CMainFrame::SetPaneContent(PaneId id, QWidget* content) {
  if (QDockWidget* dock = Pane(id); dock && content && id != kPaneHelpDesk) {
    delete dock->widget();
    dock->setWidget(content);
  }
}

// ---- status bar -----------------------------------------------------------------------

void CMainFrame::SetMessageText(const QString& text) { statusBar()->showMessage(text); }

QString CMainFrame::StatusPaneText(int pane) const {
  if (pane == 0) return const_cast<CMainFrame*>(this)->statusBar()->currentMessage();
  if (pane < 1 || pane > 12) return {};
  return m_statusTexts[size_t(pane - 1)];
}

namespace {
void Show(std::array<QLabel*, 12>& labels, const StatusTexts& texts) {
  for (size_t i = 0; i < labels.size(); ++i)
    if (labels[i]) labels[i]->setText(texts[i]);
}
}  // namespace

void CMainFrame::ResetStatusPanes() {
  m_statusTexts = BareStatusTexts();
  Show(m_statusPanes, m_statusTexts);
}

void CMainFrame::ShowPixelInfo(int x, int y, int r, int g, int b, int h, int s, int i) {
  if (!ActiveImageWindow()) return;
  SetPixelInfoTexts(m_statusTexts, PixelInfo{x, y, r, g, b, h, s, i},
                    QString::fromStdString(m_app.m_groups.meter.linearUnit));
  Show(m_statusPanes, m_statusTexts);
}

void CMainFrame::ShowCalibration(double magnification, double width, double height, int widthPixels,
                                 int heightPixels) {
  if (!ActiveImageWindow()) return;
  SetCalibrationTexts(m_statusTexts, magnification, width, height, m_app.m_groups.meter.micronsPerUnit,
                      widthPixels, heightPixels);
  Show(m_statusPanes, m_statusTexts);
}

void CMainFrame::ShowCameraState(float fps, float exposure, float gain, int videoWidth, int videoHeight,
                                 int frameWidth, int frameHeight, int roiLeft, int roiTop) {
  if (!ActiveImageWindow()) return;
  SetCameraStateTexts(m_statusTexts, CameraState{fps, exposure, gain, videoWidth, videoHeight, frameWidth,
                                                 frameHeight, roiLeft, roiTop});
  Show(m_statusPanes, m_statusTexts);
}

void CMainFrame::OnTimer(int id) {
  if (id != kTimerId) return;
  CEzUsbCamera* camera = m_app.Camera();
  if (!camera) return;
  float fps = 0, exposure = 0, gain = 0;
  int vw = 0, vh = 0, fw = 0, fh = 0, rx = 0, ry = 0;
  CLutWnd& lut = m_paneSet->Histogram()->LutWnd();
  // A hidden histogram is not counted: live video does not wait for it.
  const bool counted = lut.isVisible();
  if (!camera->GetFrameStatistics(counted ? &lut.Histogram() : nullptr, &fps, &exposure, &gain, &vw,
                                  &vh, &fw, &fh, &rx, &ry))
    return;
  if (counted) lut.PostRefresh();
  const MeterSettings& m = m_app.m_groups.meter;
  ShowCalibration(m.magnification, vw * m.pixelSizeX, vh * m.pixelSizeY, vw, vh);
  ShowCameraState(fps, exposure, gain, vw, vh, fw, fh, rx, ry);
  if (CImageWindow* live = FirstPreviewingWindow()) live->View().RefreshZoomPreview();
}

// ---- image windows ------------------------------------------------------------------

CImageWindow* CMainFrame::AddImageWindow(CImageWindow* window, const QString& title) {
  // The window active so far: the new one cascades from it.
  std::optional<QRect> previous;
  if (QMdiSubWindow* before = m_workspace->activeSubWindow(); before && !before->isMinimized() && !before->isMaximized())
    previous = before->geometry();
  QMdiSubWindow* sub = m_workspace->addSubWindow(window);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  if (!title.isEmpty()) window->Doc().SetTitle(title);
  if (m_workspace->viewMode() == QMdiArea::TabbedView) {
    sub->showMaximized();
  } else {
    // The longer side of the picture gets 640 pixels of client area.
    const QSize client = CChildFrame::NewClientSize(m_app.m_nNewImageWidth, m_app.m_nNewImageHeight);
    const QSize outer = client + (sub->size() - sub->contentsRect().size());
    sub->resize(outer);
    sub->show();
    // The workspace places a window where it overlaps least, which can reach past its edge;
    // the window goes inside instead (a workspace not shown yet is fitted once it is).
    if (m_workspace->isVisible()) {
      const int step = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
      sub->setGeometry(PlaceNewWindow(outer, m_workspace->viewport()->size(), previous, step));
    }
  }
  m_workspace->setActiveSubWindow(sub);
  // The next window, normally live video, gets the camera's proportions.
  if (CEzUsbCamera* camera = m_app.Camera()) TakeCameraWindowSize(*camera);
  return window;
}

void CMainFrame::TakeCameraWindowSize(const CEzUsbCamera& camera) {
  int rotation = 0;
  camera.GetRotation(&rotation);
  const bool turned = rotation == 90 || rotation == 270;
  m_app.m_nNewImageWidth = turned ? camera.GetVideoHeight() : camera.GetVideoWidth();
  m_app.m_nNewImageHeight = turned ? camera.GetVideoWidth() : camera.GetVideoHeight();
}

void CMainFrame::CascadeWindows() {
  // The workspace places the windows in its activation order and leaves their stacking as
  // it was: a window above one placed after it (the live window, active since the start)
  // covers that one's title bar. Placed from the bottom of the stack up, each window covers
  // the one before it only below its title bar, and the active one ends on top.
  const QMdiArea::WindowOrder order = m_workspace->activationOrder();
  m_workspace->setActivationOrder(QMdiArea::StackingOrder);
  m_workspace->cascadeSubWindows();
  m_workspace->setActivationOrder(order);
}

void CMainFrame::FitImageWindows() {
  // Every window lies inside the workspace; one larger than it shows its whole picture
  // scaled instead of a part.
  if (!m_workspace->isVisible() || m_workspace->viewMode() == QMdiArea::TabbedView) return;
  const QSize room = m_workspace->viewport()->size();
  for (QMdiSubWindow* sub : m_workspace->subWindowList())
    if (!sub->isMaximized() && !sub->isMinimized()) {
      const QRect inside = FitInside(sub->geometry(), room);
      if (inside != sub->geometry()) sub->setGeometry(inside);
    }
}

CImageWindow* CMainFrame::ActiveImageWindow() const {
  if (!m_workspace) return nullptr;
  QMdiSubWindow* sub = m_workspace->activeSubWindow();
  // The workspace can have no active window while windows are open (the frame activated with
  // the focus going to a pane, or never activated, as without a window manager): the window
  // active last stays the one the commands act on until another is activated or it closes.
  if (!sub) {
    const QList<QMdiSubWindow*> order = m_workspace->subWindowList(QMdiArea::ActivationHistoryOrder);
    for (auto it = order.rbegin(); it != order.rend() && !sub; ++it)
      if (!(*it)->isHidden()) sub = *it;
  }
  return sub ? dynamic_cast<CImageWindow*>(sub->widget()) : nullptr;
}

void CMainFrame::TileWindows(Qt::Orientation bands) {
  QList<QMdiSubWindow*> windows;
  for (QMdiSubWindow* sub : m_workspace->subWindowList(QMdiArea::StackingOrder))
    if (!sub->isHidden() && !sub->isMinimized()) windows.prepend(sub);  // topmost first
  const int n = static_cast<int>(windows.size());
  const QSize room = m_workspace->viewport()->size();
  for (int i = 0; i < n; ++i) {
    QMdiSubWindow* sub = windows[i];
    if (sub->isMaximized()) sub->showNormal();
    if (bands == Qt::Vertical) {
      const int top = room.height() * i / n, bottom = room.height() * (i + 1) / n;
      sub->setGeometry(0, top, room.width(), bottom - top);
    } else {
      const int left = room.width() * i / n, right = room.width() * (i + 1) / n;
      sub->setGeometry(left, 0, right - left, room.height());
    }
  }
}

void CMainFrame::ArrangeIcons() {
  const QSize room = m_workspace->viewport()->size();
  int x = 0, bottom = room.height();
  for (QMdiSubWindow* sub : m_workspace->subWindowList(QMdiArea::CreationOrder)) {
    if (sub->isHidden() || !sub->isMinimized()) continue;
    const QSize icon = sub->size();
    if (x > 0 && x + icon.width() > room.width()) {
      x = 0;
      bottom -= icon.height();
    }
    sub->move(x, bottom - icon.height());
    x += icon.width();
  }
}

CImageWindow* CMainFrame::FirstPreviewingWindow() const {
  for (CImageWindow* w : m_app.ImageWindows())
    if (w->IsPreviewing()) return w;
  return nullptr;
}

CImageWindow* CMainFrame::FirstLiveWindow() const {
  for (CImageWindow* w : m_app.ImageWindows())
    if (w->IsLiveView()) return w;
  return nullptr;
}

void CMainFrame::RetitleLiveWindows() {
  for (CImageWindow* w : m_app.ImageWindows())
    if (w->IsLiveView()) w->Doc().SetTitle(LangString(IDS_VIDEO));
}

int CMainFrame::OnOpenNewImage(std::unique_ptr<CImageHistory> image, const QString& title) {
  m_app.OpenImageWindow(std::move(image), title, nullptr);
  return 1;
}

int CMainFrame::OnOpenFieldImage(std::unique_ptr<CImageHistory> image, int index) {
  m_app.OpenImageWindow(std::move(image), QStringLiteral("Field-%1").arg(index + 1), nullptr);
  return 1;
}

int CMainFrame::OnDropFiles(const QStringList& files) {
  for (const QString& f : files) m_app.OpenImagePath(f);
  return int(files.size());
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* e) {
  QStringList files;
  for (const QUrl& url : e->mimeData()->urls())
    if (url.isLocalFile()) files.push_back(url.toLocalFile());
  e->acceptProposedAction();
  OnDropFiles(files);
}

void CMainFrame::OnTwainImage(const uint8_t* block, size_t length) {
  const MeterSettings& m = m_app.m_groups.meter;
  auto image = ReadTwainDib(block, length, TwainCalibration{m.pixelSizeX, m.pixelSizeY, m.magnification});
  if (image) m_fieldGroup->AppendImage(*image);
}

// ---- cameras ------------------------------------------------------------------------

CCameraPreset CMainFrame::PresetFromCamera(CEzUsbCamera& c, const MeterSettings& calibration) {
  return CCameraPreset::FromCamera(c, SystemCalibration(calibration));
}

bool CMainFrame::WritePresetFile(const std::filesystem::path& path, const CCameraPreset& preset,
                                 std::string* error) {
  return tesk::WritePresetFile(path, preset, error);
}

bool CMainFrame::ReadPresetFile(const std::filesystem::path& path, CCameraPreset& preset) {
  return tesk::ReadPresetFile(path, preset);
}

void CMainFrame::CloseCurrentCamera() {
  CEzUsbCamera* camera = m_app.Camera();
  if (!camera) return;
  std::string error;
  if (!WritePresetFile(m_app.DefaultPresetPath(*camera), PresetFromCamera(*camera, m_app.m_groups.meter), &error)) {
    m_app.Record("preset.write-failed");
    SetMessageText(LangString(res::IDS_PRESET_NOT_SAVED).arg(QString::fromStdString(error)));
  } else {
    m_app.Record("preset.written");
  }
  if (CImageWindow* live = FirstPreviewingWindow()) live->EnablePreview(false);
  m_app.Users().AttachLut(nullptr);
  m_app.Users().AttachOverlay(nullptr);
  m_app.DeleteCamera();
  RetitleLiveWindows();
  if (m_panels) m_panels->ResetForCamera(nullptr);
}

void CMainFrame::LoadDefaultPreset() {
  CEzUsbCamera* camera = m_app.Camera();
  if (!camera) return;
  CCameraPreset preset;
  if (ReadPresetFile(m_app.DefaultPresetPath(*camera), preset)) {
    camera->ApplyPresetLocked(preset);
    m_app.Record("preset.applied");
  } else {
    m_app.Record("preset.not-read");
  }
  if (m_panels) m_panels->ResetForCamera(camera);
  TakeCameraWindowSize(*camera);
  m_app.Users().AttachLut(camera);
  if (CImageWindow* live = FirstLiveWindow()) {
    live->EnablePreview(true);
  }
}

namespace {

// Keeps a note over the whole of the widget it is written on.
class NoteCover : public QObject {
 public:
  NoteCover(QLabel* note, QWidget* under) : QObject(note), m_note(note) {
    under->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Resize) m_note->setGeometry(static_cast<QWidget*>(watched)->rect());
    return false;
  }

 private:
  QLabel* m_note;
};

}  // namespace

void CMainFrame::ShowLiveNote(const QString& text) {
  for (CImageWindow* w : m_app.ImageWindows()) {
    if (!w->IsLiveView()) continue;
    QWidget& view = w->View();
    auto* note =
        view.findChild<QLabel*>(QStringLiteral("noCameraNote"), Qt::FindDirectChildrenOnly);
    if (!note && text.isEmpty()) continue;
    if (!note) {
      note = new QLabel(&view);
      note->setObjectName(QStringLiteral("noCameraNote"));
      note->setWordWrap(true);
      note->setAlignment(Qt::AlignCenter);
      note->setMargin(24);
      note->setTextInteractionFlags(Qt::TextSelectableByMouse);  // a rules line to copy
      new NoteCover(note, &view);
    }
    note->setText(text);
    note->setGeometry(view.rect());
    note->setVisible(!text.isEmpty());
    note->raise();
  }
}

QString CMainFrame::LiveNote() const {
  for (CImageWindow* w : m_app.ImageWindows())
    if (w->IsLiveView())
      if (auto* note = w->View().findChild<QLabel*>(QStringLiteral("noCameraNote"),
                                                    Qt::FindDirectChildrenOnly);
          note && note->isVisibleTo(&w->View()))
        return note->text();
  return {};
}

void CMainFrame::InstallCamera(std::unique_ptr<CEzUsbCamera> camera, int deviceNumber) {
  ShowLiveNote({});
  m_app.SetCamera(std::move(camera), deviceNumber);
  m_app.Users().AttachOverlay(m_app.Camera());
  LoadDefaultPreset();
}

bool CMainFrame::SelectCamera(const CameraListRow& row) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  CEzUsbCamera* current = m_app.Camera();
  bool opened = false;
  if (!current || current->GetFamilyType() != row.type) {
    // Another library: the new camera opens while the current one still runs.
    if (auto camera = CreateCamera(row.type, row.deviceNumber, m_app.Drivers())) {
      CloseCurrentCamera();
      InstallCamera(std::move(camera), row.deviceNumber);
      opened = true;
    }
  } else {
    // The family's library holds one camera: the current one makes room, and comes back
    // with its settings when the chosen one does not open.
    const int type = current->GetFamilyType(), device = m_app.CameraDevice();
    CloseCurrentCamera();
    if (auto camera = CreateCamera(row.type, row.deviceNumber, m_app.Drivers())) {
      InstallCamera(std::move(camera), row.deviceNumber);
      opened = true;
    } else if (auto again = CreateCamera(type, device, m_app.Drivers())) {
      InstallCamera(std::move(again), device);
    }
  }
  QApplication::restoreOverrideCursor();
  m_app.Record(opened ? "select.opened" : "select.failed");
  if (!opened && !m_app.Camera()) ShowWhyNoCamera();
  else if (!opened)
    SetMessageText(LangString(res::IDS_CAMERA_NOT_OPENED)
                       .arg(QString::fromStdString(row.model))
                       .arg(row.deviceNumber));
  return opened;
}

void CMainFrame::ShowWhyNoCamera() {
  CameraAccessTexts texts;
  auto text = [this](uint32_t id) { return LangString(id).toStdString(); };
  texts.noCamera = text(res::IDS_NO_CAMERA_FOUND);
  texts.camera = text(res::IDS_USB_CAMERA);
  texts.denied = text(res::IDS_CAMERA_DENIED);
  texts.deniedAddLine = text(res::IDS_CAMERA_DENIED_ADD_RULE);
  texts.busy = text(res::IDS_CAMERA_IN_USE);
  texts.fails = text(res::IDS_CAMERA_OPEN_FAILS);
  texts.noAnswer = text(res::IDS_CAMERA_NO_ANSWER);
  const std::string why = WhyNoCamera(m_app.Drivers(), texts);
  m_app.Record(why == texts.noCamera ? "why-no-camera.none-found" : "why-no-camera.told");
  // Where the picture would be, and in the status bar; a case the user can do something
  // about also as a message.
  const QString said = QString::fromStdString(why);
  ShowLiveNote(said);
  if (why == texts.noCamera) SetMessageText(said);
  else m_app.DocHost().ShowError(said);
}

void CMainFrame::OnSelectCamera() {
  const std::vector<CameraListRow> rows = EnumerateCameras(m_app.Drivers());
  if (rows.empty()) {
    ShowWhyNoCamera();
    return;
  }
  // One camera leaves nothing to choose: the command opens it when none is open (after a
  // fault closed it), and otherwise leaves the open one as it is.
  if (rows.size() == 1) {
    if (!m_app.Camera()) SelectCamera(rows[0]);
    return;
  }
  CameraSelectionTexts texts;
  texts.model = LangString(37152);
  texts.subindex = LangString(37153);
  CDlgCameraSelection dialog(rows, texts, this);
  SetControlId(dialog.List(), IDC_CAMERA_LIST);
  SetControlId(dialog.OkButton(), 1);
  SetControlId(dialog.CancelButton(), 2);
  LocalizeDialog(m_app.Lang(), &dialog, IDD_CAMERA_SELECTION);
  if (dialog.exec() != QDialog::Accepted || dialog.SelectedRow() < 0) return;
  SelectCamera(rows[size_t(dialog.SelectedRow())]);
}

void CMainFrame::OnCameraError(uint64_t cameraId) {
  CEzUsbCamera* camera = m_app.Camera();
  // A report from a camera that is gone already concerns nobody.
  if (!camera || camera->GetCameraId() != cameraId) {
    m_app.Record("camera-error.ignored");
    return;
  }
  if (CImageWindow* live = FirstPreviewingWindow()) {
    live->EnablePreview(false);
    m_app.Record("camera-error.preview-stopped");
  }
  m_app.Users().AttachLut(nullptr);
  m_app.Users().AttachOverlay(nullptr);
  m_app.DeleteCamera();
  m_app.Record("camera-error.camera-deleted");
  RetitleLiveWindows();
  if (m_panels) m_panels->ResetForCamera(nullptr);
  m_app.Record("camera-error.panels-reset");
  ShowGuidePage(QStringLiteral("CameraError.htm"));
}

bool CMainFrame::event(QEvent* e) {
  if (e->type() == CameraMessageEvent::EventType()) {
    auto* m = static_cast<CameraMessageEvent*>(e);
    if (m->message == WM_CAMERA_ERROR) OnCameraError(m->cameraId);
    return true;
  }
  // While a TWAIN source is open its dialogs have the keys.
  if (e->type() == QEvent::ShortcutOverride && m_twain->SourceOpen()) return true;
  return QMainWindow::event(e);
}

// ---- language -----------------------------------------------------------------------

void CMainFrame::OnSetMenu(uint32_t resourceId) {
  const res::MenuResource* resource = res::FindMenuResource(resourceId);
  if (!resource) return;
  int popups = 0;
  for (const res::MenuLine& line : resource->lines)
    if (line.depth == 0 && line.kind == res::MenuLineKind::Popup) ++popups;
  if (popups == m_nMenuItemCount) return;
  m_nMenuItemCount = popups;
  m_menuResource = resourceId;
  auto menu = m_app.Lang().LangLoadMenu(resourceId);
  if (!menu) return;
  if (MenuNode* third = NthPopup(*menu, 2)) m_app.Lang().LangAppendMenu(*third, true);
  m_app.Lang().LangTranslateMenu(*menu);
  FillMenuBar(menuBar(), *menu, m_app.Lang(), [this](uint32_t id) { OnCommand(id); });
  for (QAction* action : menuBar()->actions())
    if (QMenu* popup = action->menu())
      connect(popup, &QMenu::aboutToShow, this, [this, popup] {
        ReplacePopups(popup);
        UpdateMenuStates(popup, Route());
      });
}

void CMainFrame::SetOverlayColour(const QColor& colour) {
  m_overlayColour = colour;
  m_app.m_groups.colors.colors[kGraphicsOverlayColor] = {uint8_t(colour.red()), uint8_t(colour.green()),
                                                         uint8_t(colour.blue())};
  for (CImageWindow* window : m_app.ImageWindows())
    if (window->History()) window->Doc().UpdateAllViews(nullptr, 0);
}

void CMainFrame::ReplacePopups(QMenu* menu) {
  // The recent files first: their entries come and go, which the loop below must not see.
  for (QAction* action : menu->actions())
    if (ActionCommandId(action) == ID_FILE_MRU_FILE1) {
      ShowRecentFiles(menu, action);
      break;
    }
  for (QAction* action : menu->actions()) {
    if (QMenu* sub = action->menu()) {
      ReplacePopups(sub);
      continue;
    }
    const uint32_t id = ActionCommandId(action);
    if (id == ID_OVERLAY_COLOR) {
      const auto& c = m_app.m_groups.colors.colors[kGraphicsOverlayColor];
      m_overlayColour = QColor(c[0], c[1], c[2]);
      QMenu* colours = MakeColourMenu(menu, OverlayMenuPalette(),
                                      {LangString(37100), LangString(37101), LangString(37102)},
                                      m_overlayColour, [this](const QColor& c) { SetOverlayColour(c); });
      menu->insertMenu(action, colours);
      menu->removeAction(action);
      delete action;
    } else if (id == ID_IMAGE_TEMPERATURE) {
      QColor selected = m_temperatureColour;
      float kelvin = 0.0f;
      if (const CEzUsbCamera* camera = m_app.Camera(); camera && camera->GetKelvin(&kelvin)) {
        const int entry = TemperatureEntryFor(kelvin);
        if (entry >= 0) selected = TemperaturePalette()[size_t(entry)].Colour();
      }
      QMenu* colours = MakeColourMenu(menu, TemperaturePalette(), {LangString(37149), LangString(37101), {}},
                                      selected, [this](const QColor& c) { ChooseTemperatureColour(c); });
      menu->insertMenu(action, colours);
      menu->removeAction(action);
      delete action;
    } else if (id == res::ID_TOOLBARS_PLACEHOLDER) {
      auto toolbarMenu = m_app.Lang().LangLoadMenu(res::IDR_TOOLBAR_MENU);
      if (!toolbarMenu) continue;
      m_app.Lang().LangTranslateMenu(*toolbarMenu);
      if (MenuNode* first = NthPopup(*toolbarMenu, 0)) {
        // The placeholder's popup takes the toolbar menu's items.
        QMenu* parent = menu;
        parent->removeAction(action);
        delete action;
        QMenu scratch;
        FillMenu(&scratch, *first, m_app.Lang(), [this](uint32_t cmd) { OnCommand(cmd); });
        for (QAction* a : scratch.actions()) {
          scratch.removeAction(a);
          a->setParent(parent);
          if (a->menu()) a->menu()->setParent(parent, a->menu()->windowFlags());
          parent->addAction(a);
        }
        RemoveUserToolbarPlaces(parent);
      }
      return;
    }
  }
}

void CMainFrame::ShowRecentFiles(QMenu* menu, QAction* first) {
  // The first entry keeps the menu's place; the others follow it and are made anew each
  // time the menu opens. Without entries the place shows its own text, disabled.
  for (QAction* a : menu->actions())
    if (a != first && m_app.RecentFiles().IsListCommand(ActionCommandId(a))) {
      menu->removeAction(a);
      delete a;
    }
  if (!first->property("teskPlaceText").isValid()) first->setProperty("teskPlaceText", first->text());
  const QStringList& paths = m_app.RecentFiles().Paths();
  const QString home = QDir::homePath();
  first->setText(paths.isEmpty() ? first->property("teskPlaceText").toString()
                                 : m_app.RecentFiles().MenuText(0, home));
  const QList<QAction*> all = menu->actions();
  const qsizetype at = all.indexOf(first);
  QAction* before = at + 1 < all.size() ? all[at + 1] : nullptr;
  for (int i = 1; i < int(paths.size()); ++i) {
    QAction* entry = MakeCommandAction(menu, ID_FILE_MRU_FILE1 + uint32_t(i), m_app.Lang(),
                                       [this](uint32_t cmd) { OnCommand(cmd); });
    entry->setText(m_app.RecentFiles().MenuText(i, home));
    menu->insertAction(before, entry);
  }
}

void CMainFrame::ChooseTemperatureColour(const QColor& colour) {
  m_temperatureColour = colour;
  if (CEzUsbCamera* camera = m_app.Camera()) {
    float kelvin = KelvinOfColour(colour);
    camera->SetKelvin(&kelvin);
  }
}

void CMainFrame::OnLanguage(uint32_t id) {
  if (!m_app.Lang().LangIsLanguageCommand(id)) return;
  m_app.Lang().LangOnCommand(id, true);
  OnApplyLanguage();
}

int CMainFrame::OnApplyLanguage() {
  LanguageModule& lang = m_app.Lang();
  // (1) the menu again, whatever it was.
  m_nMenuItemCount = 0;
  OnSetMenu(ActiveImageWindow() ? res::IDR_TESKTYPE : res::IDR_MAINFRAME);
  // (3) window texts of the bars and panes.
  RetextBars();
  for (auto& [id, bar] : m_toolBars) RetextToolBar(bar, lang);
  const std::pair<PaneId, uint32_t> paneTitles[] = {{kPaneHelpDesk, 37093}, {kPaneDatabase, 37094},
                                                    {kPaneMeasurement, 37095}, {kPaneHistogram, 37145},
                                                    {kPanePhotometry, 37450}, {kPaneFocus, 37491}};
  for (const auto& [id, text] : paneTitles) m_paneTitles[id] = LangString(text);
  ApplyPaneCaptions();
  m_paneSet->Retext();
  if (m_panels) m_panels->Localize();
  // (4) the control panel.
  m_taskPaneTitle = LangString(37064);
  m_taskPane->SetCaption(m_taskPaneTitle);
  m_taskPane->SetPageCaption(CTaskPane::kFieldGroupPage, LangString(37065));
  m_taskPane->SetPageCaption(CTaskPane::kImagingPage, LangString(37066));
  const uint32_t groupNames[kControlPanelGroups] = {37071, 37072, 37078, 37079, 37080, 37124};
  for (int g = 1; g <= kControlPanelGroups; ++g) m_taskPane->SetGroupName(g, LangString(groupNames[g - 1]));
  ApplyPaneCaptions();
  m_taskPane->update();
  setFont(LangFont(lang));
  LangApplyLayout(lang, this, false);
  // (6) the database pane, (7) the welcome page, (8) the idle prompt.
  if (m_dbBar) m_dbBar->UpdateLanguage();
  ShowGuidePage(QStringLiteral("Welcome.htm"));
  SetMessageText(LangString(res::IDS_IDLE_PROMPT));
  m_app.Record("frame.language-applied");
  return 1;
}

void CMainFrame::ShowGuidePage(const QString& page) {
  m_guidePage = page;
  const std::filesystem::path file = m_app.GuideFile(page);
  if (m_helpDesk) m_helpDesk->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

// ---- views --------------------------------------------------------------------------

IFieldImages* CMainFrame::FieldImages() const { return m_fieldLink.get(); }

void CMainFrame::ShowFieldGroupMenu(const QPoint& globalPos) {
  if (std::unique_ptr<QMenu> popup = MakeContextMenu(res::IDR_FIELD_MENU)) popup->exec(globalPos);
}

void CMainFrame::StoreFieldFolders(FieldsSettings& f) const {
  f.openPath = m_fieldFolders.openPath;
  f.importPath = m_fieldFolders.importPath;
  f.savePath = m_fieldFolders.savePath;
  f.exportPath = m_fieldFolders.exportPath;
  f.importFilterIndex = m_fieldFolders.importFilterIndex;
  f.exportType = m_fieldFolders.exportType;
}

std::unique_ptr<QMenu> CMainFrame::MakeContextMenu(uint32_t resourceId) {
  auto menu = m_app.Lang().LangLoadMenu(resourceId);
  if (!menu) return nullptr;
  m_app.Lang().LangTranslateMenu(*menu);
  MenuNode* first = NthPopup(*menu, 0);
  if (!first) return nullptr;
  auto popup = std::make_unique<QMenu>();
  FillMenu(popup.get(), *first, m_app.Lang(), [this](uint32_t id) { OnCommand(id); });
  if (resourceId == res::IDR_TOOLBAR_MENU) RemoveUserToolbarPlaces(popup.get());
  UpdateMenuStates(popup.get(), Route());
  return popup;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::ContextMenu) {
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* bar = widget ? qobject_cast<QToolBar*>(widget->parentWidget()) : nullptr;
    if (bar && bar->parentWidget() == this) {
      if (QMenu* popup = createPopupMenu()) {
        popup->setAttribute(Qt::WA_DeleteOnClose);
        popup->popup(static_cast<QContextMenuEvent*>(e)->globalPos());
      }
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

QMenu* CMainFrame::createPopupMenu() {
  // A right click on a toolbar or a pane's bar: the toolbar menu.
  return MakeContextMenu(res::IDR_TOOLBAR_MENU).release();
}

void CMainFrame::ApplyPaneCaptions() {
  // Without caption texts a pane keeps a bare bar (its name stays for tabs and menus).
  std::vector<QDockWidget*> docks{m_taskPane};
  for (auto& [id, dock] : m_panes) {
    dock->setWindowTitle(m_paneTitles[id]);
    docks.push_back(dock);
  }
  m_taskPane->setWindowTitle(m_taskPaneTitle);
  for (QDockWidget* dock : docks) {
    if (m_app.m_nControlBarCaption) {
      if (QWidget* bar = dock->titleBarWidget()) {
        dock->setTitleBarWidget(nullptr);
        delete bar;
      }
    } else if (!dock->titleBarWidget()) {
      auto* bar = new QWidget(dock);
      bar->setFixedHeight(6);
      dock->setTitleBarWidget(bar);
    }
  }
}

void CMainFrame::ApplyTabSettings() {
  if (!m_workspace) return;
  m_workspace->setViewMode(m_app.m_bMDITabs ? QMdiArea::TabbedView : QMdiArea::SubWindowView);
  m_workspace->setTabPosition(m_app.m_nMDITabLocation ? QTabWidget::North : QTabWidget::South);
  m_workspace->setTabsClosable(m_app.m_bMDITabs != 0);
  m_workspace->setTabsMovable(true);
  if (QTabBar* tabs = m_workspace->findChild<QTabBar*>()) {
    tabs->setIconSize(m_app.m_nMDITabIcons ? QSize(16, 16) : QSize(0, 0));
    tabs->setContextMenuPolicy(Qt::CustomContextMenu);
    if (!tabs->property("teskTabMenu").toBool()) {
      tabs->setProperty("teskTabMenu", true);
      connect(tabs, &QTabBar::customContextMenuRequested, this, [this, tabs](const QPoint& at) {
        const int index = tabs->tabAt(at);
        const auto list = m_workspace->subWindowList();
        m_tabWindow = index >= 0 && index < list.size() ? list[index] : nullptr;
        if (std::unique_ptr<QMenu> popup = MakeContextMenu(res::IDR_TAB_MENU)) popup->exec(tabs->mapToGlobal(at));
        m_tabWindow = nullptr;
      });
    }
  }
}

std::vector<QWidget*> CMainFrame::FullScreenBars() const {
  // Status bar, control panel, the five panes, the four toolbars.
  return {const_cast<CMainFrame*>(this)->statusBar(), m_taskPane,        Pane(kPaneHelpDesk),
          Pane(kPaneDatabase),                         Pane(kPaneMeasurement), Pane(kPanePhotometry),
          Pane(kPaneHistogram),                        ToolBar(kToolBarStandard), ToolBar(kToolBarProcessing),
          ToolBar(kToolBarMeasurement),                ToolBar(kToolBarAnnotation)};
}

void CMainFrame::OnSimpleMode() {
  m_app.m_bMDITabs = 0;
  ApplyTabSettings();
  statusBar()->hide();
  for (PaneId id : {kPaneHelpDesk, kPaneDatabase, kPaneMeasurement, kPanePhotometry, kPaneHistogram})
    if (QDockWidget* d = Pane(id)) d->hide();
  for (auto& [id, bar] : m_toolBars) bar->hide();
  m_taskPane->show();
  for (int g = 1; g <= kControlPanelGroups; ++g) m_taskPane->SetGroupCollapsed(g, kSimpleModeCollapsed[g - 1]);
}

void CMainFrame::OnEnableAll() {
  m_app.m_bMDITabs = 1;
  ApplyTabSettings();
  statusBar()->show();
  for (PaneId id : {kPaneHelpDesk, kPaneDatabase, kPaneMeasurement, kPanePhotometry, kPaneHistogram})
    if (QDockWidget* d = Pane(id)) d->show();
  for (auto& [id, bar] : m_toolBars) bar->show();
  m_taskPane->show();
  for (int g = 1; g <= kControlPanelGroups; ++g) m_taskPane->SetGroupCollapsed(g, false);
}

void CMainFrame::OnFullScreen() {
  const std::vector<QWidget*> bars = FullScreenBars();
  if (!m_bFullScreen) {
    for (size_t i = 0; i < bars.size(); ++i) m_bVisibleBeforeFullScreen[i] = bars[i] && !bars[i]->isHidden();
    m_tabsBeforeFullScreen = m_app.m_bMDITabs;
    m_bZoomedBeforeFullScreen = isMaximized();
    for (QWidget* w : bars)
      if (w) w->hide();
    m_app.m_bMDITabs = 0;
    ApplyTabSettings();
    m_bFullScreen = true;
    showFullScreen();
  } else {
    m_bFullScreen = false;
    if (m_bZoomedBeforeFullScreen) showMaximized();
    else showNormal();
    for (size_t i = 0; i < bars.size(); ++i)
      if (bars[i]) bars[i]->setVisible(m_bVisibleBeforeFullScreen[i]);
    m_app.m_bMDITabs = m_tabsBeforeFullScreen;
    ApplyTabSettings();
  }
  setFocus();
}

void CMainFrame::TogglePane(uint32_t id) {
  QWidget* w = nullptr;
  if (id == ID_VIEW_CONTROL_PANEL) w = m_taskPane;
  else if (id == ID_STATUS_BAR) w = statusBar();
  else if (auto it = m_panes.find(id); it != m_panes.end()) w = it->second;
  else if (auto bar = m_toolBars.find(id); bar != m_toolBars.end()) w = bar->second;
  if (w) w->setVisible(w->isHidden());
}

bool CMainFrame::ConfirmFieldGroupAtExit() {
  if (!m_fields || !m_fields->HasUnsavedImages()) return true;
  switch (m_app.DocHost().Ask(LangString(res::IDS_FIELD_GROUP_UNSAVED), true)) {
    case IDocumentHost::kYes:
      // A cancelled or failed save keeps the program and its Field Group.
      return m_fields->SaveFov();
    case IDocumentHost::kNo: return true;
    case IDocumentHost::kCancel: break;
  }
  return false;
}

bool CMainFrame::AskExitQuestions() {
  if (!ConfirmFieldGroupAtExit()) return false;
  // Each document once, as the program's end asks them. Nothing closes and no flag is
  // cleared here: a Cancel (or a failed save) at a later window leaves an image answered
  // No still modified, and the live-video window asks nothing and keeps its video.
  for (QMdiSubWindow* sub : m_workspace->subWindowList())
    if (auto* window = dynamic_cast<CImageWindow*>(sub->widget()))
      if (!window->AskExitQuestions()) return false;
  return true;
}

void CMainFrame::WriteLayout() {
  Profile& profile = m_app.GetProfile();
  if (!m_bFullScreen) profile.WriteInt("Settings", "MainWindowMaximized", isMaximized() ? 1 : 0);
  for (int g = 1; g <= kControlPanelGroups; ++g)
    profile.WriteInt("Settings", "Group" + std::to_string(g), m_taskPane->IsGroupCollapsed(g) ? 1 : 0);
  if (!m_bFullScreen) {
    m_app.ProfileStore().setValue(QStringLiteral("Workspace/State"), saveState());
    m_app.ProfileStore().setValue(QStringLiteral("Workspace/Geometry"), saveGeometry());
  }
}

void CMainFrame::RestorePlacement(const QByteArray& geometry, bool maximized) {
  restoreGeometry(geometry);
  // The profile value alone says whether the frame is maximized. The saved geometry carries
  // a mark of its own, which a profile edited, copied or half written can have the other
  // way round; a frame shown maximized against the value crashed Qt's restored toolbar
  // layout at start.
  setWindowState(Qt::WindowNoState);
  QScreen* screen = this->screen();
  if (!screen) return;
  // A frame left on a larger screen, or let out of the screen by a window manager, comes
  // back inside this one; Qt alone adjusts it only to a screen of another width.
  const QRect room = screen->availableGeometry();
  const QRect inside = FitInside(this->geometry().translated(-room.topLeft()), room.size())
                           .translated(room.topLeft());
  if (inside != this->geometry()) setGeometry(inside);
  // Without a window manager nothing maximizes: the frame takes the screen itself.
  if (maximized) setGeometry(room);
}

bool CMainFrame::EscapeIsFree() const {
  // Here the key has come up from the focused widget, which did not take it. Only one on
  // the image windows, or the frame itself, leaves it to the frame: a field or a list keeps
  // its Escape, and so do the panes and the control panel.
  QWidget* focus = QApplication::focusWidget();
  if (!focus || focus == this) return true;
  if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus) ||
      qobject_cast<QComboBox*>(focus) || qobject_cast<QTextEdit*>(focus) ||
      qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QAbstractItemView*>(focus))
    return false;
  return focus == m_workspace || m_workspace->isAncestorOf(focus);
}

void CMainFrame::keyPressEvent(QKeyEvent* e) {
  if (m_escapeCommand && e->key() == Qt::Key_Escape &&
      (e->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) == 0 && EscapeIsFree()) {
    if (!m_twain->SourceOpen()) OnCommand(m_escapeCommand);
    e->accept();
    return;
  }
  QMainWindow::keyPressEvent(e);
}

void CMainFrame::closeEvent(QCloseEvent* e) {
  // Every question before any window closes: staying at any of them keeps every window as
  // it is, live video running.
  if (!m_app.EndingWithoutQuestions() && !AskExitQuestions()) {
    e->ignore();
    return;
  }
  // All answered (or nobody to ask): the windows close without asking again.
  for (QMdiSubWindow* sub : m_workspace->subWindowList()) {
    if (auto* window = dynamic_cast<CImageWindow*>(sub->widget()))
      window->Doc().m_bCloseSilently = true;
    if (!sub->close()) {
      e->ignore();
      return;
    }
  }
  WriteLayout();
  m_timer->stop();
  m_toolBarTimer->stop();
  m_twain->ReleaseSourceManager();
  m_app.Record("frame.close");
  e->accept();
}

// ---- commands -----------------------------------------------------------------------

CommandRoute CMainFrame::Route() const {
  CommandRoute route;
  route.mainFrame = &m_commands;
  route.app = &m_app.Commands();
  if (CImageWindow* window = ActiveImageWindow()) {
    route.view = &window->View().Commands();
    route.document = &window->Doc().Commands();
  }
  return route;
}

void CMainFrame::OnCommand(uint32_t id) {
  RouteCommand(Route(), id);
  UpdateToolBarStates();
}

CmdUI CMainFrame::CommandState(uint32_t id) const { return RouteUpdate(Route(), id); }

void CMainFrame::UpdateToolBarStates() {
  if (m_paneSet) m_paneSet->Histogram()->UpdateCommandStates();
  const CommandRoute route = Route();
  for (auto& [barId, bar] : m_toolBars)
    for (QAction* action : bar->actions())
      if (const uint32_t id = ActionCommandId(action)) ApplyCommandState(action, RouteUpdate(route, id));
}

void CMainFrame::BuildCommands() {
  CommandMap& m = m_commands;
  auto visible = [this](uint32_t id) -> QWidget* {
    if (id == ID_VIEW_CONTROL_PANEL) return m_taskPane;
    if (id == ID_STATUS_BAR) return statusBar();
    if (auto it = m_panes.find(id); it != m_panes.end()) return it->second;
    if (auto it = m_toolBars.find(id); it != m_toolBars.end()) return it->second;
    return nullptr;
  };
  for (uint32_t id : {ID_VIEW_CONTROL_PANEL, ID_STATUS_BAR, uint32_t(kPaneHelpDesk), uint32_t(kPaneDatabase),
                      uint32_t(kPaneMeasurement), uint32_t(kPanePhotometry), uint32_t(kPaneHistogram),
                      uint32_t(kToolBarStandard), uint32_t(kToolBarProcessing), uint32_t(kToolBarMeasurement),
                      uint32_t(kToolBarAnnotation)}) {
    m.On(id, [this](uint32_t cmd) { TogglePane(cmd); });
    m.OnUpdate(id, [visible](CmdUI& ui) {
      QWidget* w = visible(ui.id);
      ui.Enable(w != nullptr);
      ui.SetCheck(w && !w->isHidden());
    });
  }
  m.On(ID_SIMPLE_MODE, [this](uint32_t) { OnSimpleMode(); });
  m.On(ID_ENABLE_ALL, [this](uint32_t) { OnEnableAll(); });
  m.On(ID_FULL_SCREEN, [this](uint32_t) { OnFullScreen(); });
  m.OnUpdate(ID_FULL_SCREEN, [this](CmdUI& ui) {
    ui.Enable();
    ui.SetCheck(m_bFullScreen);
  });
  m.On(ID_TABS, [this](uint32_t) {
    m_app.m_bMDITabs = !m_app.m_bMDITabs;
    ApplyTabSettings();
  });
  m.OnUpdate(ID_TABS, [this](CmdUI& ui) {
    ui.Enable();
    ui.SetCheck(m_app.m_bMDITabs != 0);
  });
  m.On(ID_TAB_ICONS, [this](uint32_t) {
    m_app.m_nMDITabIcons = !m_app.m_nMDITabIcons;
    ApplyTabSettings();
  });
  m.OnUpdate(ID_TAB_ICONS, [this](CmdUI& ui) {
    ui.Enable(m_app.m_bMDITabs != 0);
    ui.SetCheck(m_app.m_nMDITabIcons != 0);
  });
  for (uint32_t id : {ID_TABS_TOP, ID_TABS_BOTTOM}) {
    const int location = id == ID_TABS_TOP ? 1 : 0;
    m.On(id, [this, location](uint32_t) {
      m_app.m_nMDITabLocation = location;
      ApplyTabSettings();
    });
    m.OnUpdate(id, [this, location](CmdUI& ui) {
      ui.Enable(m_app.m_bMDITabs != 0);
      ui.SetCheck(m_app.m_nMDITabLocation == location, true);
    });
  }
  m.On(ID_TAB_CLOSE, [this](uint32_t) {
    if (m_tabWindow) QMetaObject::invokeMethod(m_tabWindow, &QWidget::close, Qt::QueuedConnection);
  });
  m.OnUpdate(ID_TAB_CLOSE, [this](CmdUI& ui) { ui.Enable(m_tabWindow != nullptr); });
  // File > Close closes the active window as its close button does (a changed picture asks
  // to be saved first); queued, as that question may open while the menu is still closing.
  m.On(ID_FILE_CLOSE, [this](uint32_t) {
    if (CImageWindow* window = ActiveImageWindow())
      if (QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
        QMetaObject::invokeMethod(sub, &QWidget::close, Qt::QueuedConnection);
  });
  m.OnUpdate(ID_FILE_CLOSE, [this](CmdUI& ui) { ui.Enable(ActiveImageWindow() != nullptr); });
  // The Window commands arrange separate windows; tabs show one window at a time.
  m.On(ID_WINDOW_CASCADE, [this](uint32_t) { CascadeWindows(); });
  m.On(ID_WINDOW_TILE_HORZ, [this](uint32_t) { TileWindows(Qt::Vertical); });
  m.On(ID_WINDOW_TILE_VERT, [this](uint32_t) { TileWindows(Qt::Horizontal); });
  m.On(ID_WINDOW_ARRANGE, [this](uint32_t) { ArrangeIcons(); });
  for (uint32_t id : {ID_WINDOW_ARRANGE, ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, ID_WINDOW_TILE_VERT})
    m.OnUpdate(id, [this](CmdUI& ui) {
      ui.Enable(ActiveImageWindow() != nullptr && m_workspace->viewMode() == QMdiArea::SubWindowView);
    });
  m.On(ID_PANE_CAPTIONS, [this](uint32_t) {
    m_app.m_nControlBarCaption = !m_app.m_nControlBarCaption;
    ApplyPaneCaptions();
  });
  m.OnUpdate(ID_PANE_CAPTIONS, [this](CmdUI& ui) {
    ui.Enable();
    ui.SetCheck(m_app.m_nControlBarCaption != 0);
  });
  m.On(ID_SELECT_CAMERA, [this](uint32_t) { OnSelectCamera(); });
  m.On(ID_EXPORT_PRESETS, [this](uint32_t) {
    if (m_panels) m_panels->ExportPresets();
  });
  m.OnUpdate(ID_EXPORT_PRESETS, [this](CmdUI& ui) { ui.Enable(m_panels && m_panels->HasPresetsForCamera()); });
  m.On(ID_FILE_CAPTURE, [this](uint32_t) {
    if (m_panels) m_panels->Capture();
  });
  m.OnUpdate(ID_FILE_CAPTURE, [this](CmdUI& ui) {
    const CEzUsbCamera* camera = m_app.Camera();
    ui.Enable(camera && camera->IsOpen());
  });
  m.On(ID_BITMAP_OVERLAY, [this](uint32_t) { ShowBitmapOverlayDialog(m_app, this); });
  m.On(ID_TWAIN_SELECT, [this](uint32_t) { m_twain->SelectSource(); });
  m.On(ID_TWAIN_ACQUIRE, [this](uint32_t) { m_twain->Acquire(1); });
  // The Field commands go to the Field Group list.
  CVisFields* const* fields = &m_fields;
  const auto field = [fields, &m](uint32_t id, void (CVisFields::*run)(), bool (CVisFields::*can)() const) {
    m.On(id, [fields, run](uint32_t) {
      if (*fields) ((*fields)->*run)();
    });
    m.OnUpdate(id, [fields, can](CmdUI& ui) { ui.Enable(*fields && (!can || ((*fields)->*can)())); });
  };
  m.On(32865, [this](uint32_t) {
    if (m_fields) m_fields->LoadSelected();
  });
  m.OnUpdate(32865, [this](CmdUI& ui) { ui.Enable(m_fields && m_fields->CanLoad()); });
  field(32866, &CVisFields::MoveUp, &CVisFields::CanMoveUp);
  field(32868, &CVisFields::MoveDown, &CVisFields::CanMoveDown);
  field(32870, &CVisFields::ClearSelected, &CVisFields::HasSelection);
  field(32872, &CVisFields::ClearAll, &CVisFields::HasImages);
  m.On(32988, [this](uint32_t) {
    if (m_fields) m_fields->OpenFov();
  });
  m.OnUpdate(32988, [this](CmdUI& ui) { ui.Enable(m_fields != nullptr); });
  m.On(32881, [this](uint32_t) {
    if (m_fields) m_fields->SaveFov();
  });
  m.OnUpdate(32881, [this](CmdUI& ui) { ui.Enable(m_fields && m_fields->HasImages()); });
  field(32989, &CVisFields::Import, nullptr);
  field(32990, &CVisFields::Export, &CVisFields::HasImages);
  field(32852, &CVisFields::MaximumImage, &CVisFields::AllSameSize);
  field(32853, &CVisFields::MinimumImage, &CVisFields::AllSameSize);
  field(32862, &CVisFields::AverageImage, &CVisFields::AllSameSize);
  field(33016, &CVisFields::CombineImage, &CVisFields::CanCombine);
  // Field > Panorama with the panorama options.
  const auto panorama = [this, &m](uint32_t id, auto run) {
    m.On(id, [this, run](uint32_t) {
      if (m_fields) run(*m_fields, m_app.m_groups.pano);
    });
    m.OnUpdate(id, [this](CmdUI& ui) { ui.Enable(m_fields && m_fields->AllSameSize()); });
  };
  panorama(33012, [](CVisFields& f, const PanoSettings& p) {
    f.PanoramaLandscape(p.stepPercent, p.maxDeviation, p.minOverlap, p.blend);
  });
  panorama(33013, [](CVisFields& f, const PanoSettings& p) {
    f.PanoramaPortrait(p.stepPercent, p.maxDeviation, p.minOverlap, p.blend);
  });
  panorama(33049, [](CVisFields& f, const PanoSettings& p) {
    f.PanoramaMatrix(p.stepPercent, p.maxDeviation, p.minOverlap, p.columns, p.rows, p.blend);
  });

  // The Database menu goes to the pane.
  m.OnRange(ID_DB_REFRESH, ID_DB_COMPACT, [this](uint32_t id) {
    if (m_dbBar) m_dbBar->OnCommand(id);
  });
  m.OnRange(res::ID_LANGUAGE_FIRST, res::ID_LANGUAGE_FIRST + res::kMaxLanguages - 1,
            [this](uint32_t id) { OnLanguage(id); });
  m.OnUpdateRange(res::ID_LANGUAGE_FIRST, res::ID_LANGUAGE_FIRST + res::kMaxLanguages - 1, [this](CmdUI& ui) {
    const LANGUAGEINFO* info = m_app.Lang().LangFromCommand(ui.id);
    ui.Enable(info != nullptr);
    ui.SetCheck(info && info == m_app.Lang().current(), true);
  });
}

}  // namespace tesk
