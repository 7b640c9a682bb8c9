// What a user's keys and wheel reach in the main window: access keys of the menus, the
// wheel over the control panel, typed values past a limit, the Database pane's toolbar at
// the pane's first width, and Window > Cascade with many windows.
#include <QtTest/qtestspontaneevent.h>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <cstdlib>
#include <map>

#include "camera/ui/dlg_capture.h"
#include "camera/ui/dlg_control_camera.h"
#include "imagedb/ui/db_work_bar.h"
#include "imaging/image_history.h"
#include "imaging/planar_image.h"
#include "resources/ui_data.h"
#include "shell/app/control_panel.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/core/language.h"
#include "shell/document/tesk_doc.h"

namespace tesk {
namespace {

using testing::AppFixture;
using testing::WaitFor;

// A picture for a person to look at, when TESK_SHOT_DIR names a folder.
void Shot(QWidget* w, const char* name) {
  if (const char* shots = std::getenv("TESK_SHOT_DIR"))
    w->grab().save(QString::fromUtf8(shots) + "/" + QString::fromUtf8(name) + ".png");
}

// ---- access keys ----------------------------------------------------------------------

// Alt and a key opens one popup, and a key in an open menu runs one item: no two entries of
// the menu bar or of any menu share an access key.
void ExpectUniqueAccessKeys(const QList<QAction*>& actions, const QString& where) {
  std::map<int, QString> keys;
  for (QAction* a : actions) {
    if (a->isSeparator()) continue;
    if (QMenu* sub = a->menu()) {
      Q_EMIT sub->aboutToShow();  // menus filled as they open
      ExpectUniqueAccessKeys(sub->actions(), where + " > " + a->text());
    }
    const QKeySequence key = QKeySequence::mnemonic(a->text());
    if (key.isEmpty()) continue;
    const auto [it, added] = keys.emplace(key[0].toCombined(), a->text());
    EXPECT_TRUE(added) << where.toStdString() << ": \"" << it->second.toStdString() << "\" and \""
                       << a->text().toStdString() << "\" share " << key.toString().toStdString();
  }
}

TEST_F(AppFixture, NoTwoEntriesOfAMenuShareAnAccessKeyInAnyLanguage) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(frame.ActiveImageWindow());
  // As started, then in every language file shipped beside the program.
  const int languages = int(app->Lang().languages().size());
  ASSERT_GE(languages, 1);
  for (int i = -1; i < languages; ++i) {
    const QString name =
        i < 0 ? QStringLiteral("as started") : app->Lang().languages()[size_t(i)].name;
    if (i >= 0) frame.OnCommand(res::ID_LANGUAGE_FIRST + uint32_t(i));
    if (!frame.ActiveImageWindow()) app->OpenLiveWindow();
    ASSERT_TRUE(WaitFor([&] { return frame.MenuPopupCount() == 12; }));
    ExpectUniqueAccessKeys(frame.menuBar()->actions(), name + ", image window");
    frame.Workspace()->closeAllSubWindows();
    ASSERT_TRUE(WaitFor([&] { return frame.MenuPopupCount() == 4; }));
    ExpectUniqueAccessKeys(frame.menuBar()->actions(), name + ", no window");
  }
  app->ExitInstance();
}

// ---- the wheel ------------------------------------------------------------------------

// A turn of the wheel as the window system delivers it: to the window at a point, then from
// the widget under it on to its parents while none takes it.
void TurnWheel(QWidget* over, int notches) {
  QWidget* window = over->window();
  const QPoint local = over->rect().center();
  QWheelEvent e(QPointF(over->mapTo(window, local)), QPointF(over->mapToGlobal(local)), QPoint(),
                QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&e);
  QApplication::instance()->notify(window->windowHandle(), &e);
  QCoreApplication::processEvents();
}

// Every bar and pane shown, and the window active, as in front of a user.
bool ShowActive(CMainFrame& frame) {
  frame.OnEnableAll();
  frame.activateWindow();
  return QTest::qWaitForWindowActive(&frame);
}

QScrollArea* ScrollAreaOf(QWidget* w) {
  for (QWidget* p = w; p; p = p->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(p)) return area;
  return nullptr;
}

TEST_F(AppFixture, TheWheelOverTheControlPanelScrollsItAndChangesOnlyTheFocusedControl) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(ShowActive(frame));
  CEzUsbCamera* camera = app->Camera();
  ASSERT_TRUE(camera && camera->IsOpen());
  auto* cameraPanel = static_cast<CDlgControlCamera*>(frame.ControlPanel()->GroupContent(3));
  auto* capturePanel = static_cast<CDlgCapture*>(frame.ControlPanel()->GroupContent(1));
  ASSERT_TRUE(cameraPanel && capturePanel);
  const auto gain = [&] {
    float g = 0.0f;
    camera->GetGain(&g);
    return g;
  };
  const auto bias = [&] {
    int b = 0;
    camera->GetAutoExposureOffset(&b);
    return b;
  };
  struct Case {
    const char* name;
    QWidget* widget;
    std::function<double()> value;
  };
  const Case cases[] = {
      {"gain slider", cameraPanel->Row(CDlgControlCamera::kGain).slider,
       [&] { return double(gain()); }},
      {"bias spin", capturePanel->Bias(), [&] { return double(bias()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QScrollArea* area = ScrollAreaOf(c.widget);
    ASSERT_TRUE(area);
    frame.ControlPanel()->setFocus();
    area->ensureWidgetVisible(c.widget);
    QCoreApplication::processEvents();
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the panel must be taller than its pane";
    ASSERT_FALSE(c.widget->hasFocus());
    const double before = c.value();
    const int scrolled = bar->value();
    // Towards the end the panel can still move to.
    const int notches = scrolled > bar->minimum() ? 3 : -3;
    TurnWheel(c.widget, notches);
    EXPECT_EQ(c.value(), before) << "changed by a wheel turn on its way past";
    EXPECT_NE(bar->value(), scrolled) << "the panel did not scroll";
    EXPECT_FALSE(c.widget->hasFocus());
    // Tabbed to, it takes the wheel.
    c.widget->setFocus(Qt::TabFocusReason);
    area->ensureWidgetVisible(c.widget);
    QCoreApplication::processEvents();
    const int kept = bar->value();
    TurnWheel(c.widget, 1);
    EXPECT_NE(c.value(), before) << "the focused control ignores the wheel";
    EXPECT_EQ(bar->value(), kept);
  }
  app->ExitInstance();
}

// A drop-down list outside a scrolling panel: the turn changes nothing until it is chosen.
TEST_F(AppFixture, TheWheelChangesADropDownListOnlyWhenItHasTheFocus) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(ShowActive(frame));
  QComboBox* field = frame.DatabasePane()->searchField();
  ASSERT_TRUE(WaitFor([&] { return field->isVisible(); }));
  field->setCurrentIndex(1);
  frame.DatabasePane()->grid()->setFocus();
  TurnWheel(field, -1);
  EXPECT_EQ(field->currentIndex(), 1);
  EXPECT_FALSE(field->hasFocus());
  field->setFocus(Qt::TabFocusReason);
  TurnWheel(field, -1);
  EXPECT_EQ(field->currentIndex(), 2);
  app->ExitInstance();
}

// ---- Escape ---------------------------------------------------------------------------

// Escape belongs to the control that has it: a drop-down list closes, a field or a dialog
// does its own part. Full screen takes only an Escape that none of them wants.
TEST_F(AppFixture, EscapeInAListAFieldOrADialogLeavesTheWindowAsItIs) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(ShowActive(frame));
  CDBWorkBar* pane = frame.DatabasePane();
  QComboBox* list = pane->searchField();
  ASSERT_TRUE(WaitFor([&] { return list->isVisible(); }));
  const auto unchanged = [&](const char* where) {
    EXPECT_FALSE(frame.IsFullScreenMode()) << where;
    EXPECT_TRUE(frame.ControlPanel()->isVisible()) << where;
    EXPECT_TRUE(pane->isVisible()) << where;
    EXPECT_TRUE(frame.StatusBarWidget()->isVisible()) << where;
  };
  const auto focus = [&](QWidget* w) {
    if (!frame.isActiveWindow()) {
      frame.activateWindow();
      if (!QTest::qWaitForWindowActive(&frame)) return false;
    }
    w->setFocus(Qt::TabFocusReason);
    return WaitFor([&] { return w->hasFocus(); }, std::chrono::seconds(20));
  };

  // An open drop-down list.
  ASSERT_TRUE(focus(list));
  list->showPopup();
  ASSERT_TRUE(WaitFor([&] { return list->view()->isVisible(); }));
  Shot(&frame, "escape_list_open");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(WaitFor([&] { return !list->view()->isVisible(); }));
  QCoreApplication::processEvents();
  unchanged("drop-down list");
  Shot(&frame, "escape_list_closed");

  // The date fields (spin boxes) and the text field of the search.
  pane->OnSearchFieldChange(0);
  ASSERT_NE(pane->fromDate(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return pane->fromDate()->isVisible(); }));
  ASSERT_TRUE(focus(pane->fromDate()));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  unchanged("date field");
  pane->OnSearchFieldChange(1);
  ASSERT_NE(pane->searchText(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return pane->searchText()->isVisible(); }));
  ASSERT_TRUE(focus(pane->searchText()));
  QTest::keyClick(pane->searchText(), Qt::Key_Escape);
  unchanged("text field");

  // A dialog: Escape cancels it, and only that.
  int dialogs = 0;
  bool closed = false;
  {
    testing::ModalAnswers user([&](QWidget& modal) {
      ++dialogs;
      EXPECT_TRUE(QTest::qWaitForWindowActive(&modal));
      QWidget* target = QApplication::focusWidget();
      if (!target || target->window() != &modal) target = &modal;
      QTest::keyClick(target, Qt::Key_Escape);
      closed = !modal.isVisible();
      if (!closed) modal.close();
    });
    frame.OnCommand(32971);  // Help > Settings...
  }
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(closed) << "Escape cancels the dialog";
  unchanged("dialog");

  // On a picture nobody else wants the key: full screen, and back.
  CImageWindow* window = app->OpenImageWindow(
      std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(64, 48, 3)),
      QStringLiteral("picture"), nullptr);
  ASSERT_NE(window, nullptr);
  QWidget* view = &window->View();
  ASSERT_TRUE(focus(view));
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_TRUE(frame.IsFullScreenMode());
  EXPECT_FALSE(frame.ControlPanel()->isVisible());
  Shot(&frame, "escape_full_screen");
  ASSERT_TRUE(
      WaitFor([&] { return QApplication::focusWidget() != nullptr || frame.isActiveWindow(); }));
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &frame,
                  Qt::Key_Escape);
  EXPECT_FALSE(frame.IsFullScreenMode());
  EXPECT_TRUE(frame.ControlPanel()->isVisible());
  window->Doc().m_bCloseSilently = true;
  app->ExitInstance();
}

// ---- typed values ---------------------------------------------------------------------

TEST_F(AppFixture, ANumberTypedPastItsLimitIsTheLimit) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(ShowActive(frame));
  CEzUsbCamera* camera = app->Camera();
  ASSERT_TRUE(camera && camera->IsOpen());
  auto* capturePanel = static_cast<CDlgCapture*>(frame.ControlPanel()->GroupContent(1));
  QSpinBox* spin = capturePanel->Bias();
  ASSERT_TRUE(spin->isVisible());
  struct Case {
    const char* typed;
    Qt::Key commit;
    int expected;
  };
  for (const Case& c : {Case{"45", Qt::Key_Return, 30}, Case{"-31", Qt::Key_Return, -30},
                        Case{"12", Qt::Key_Return, 12}, Case{"99", Qt::Key_Tab, 30}}) {
    SCOPED_TRACE(c.typed);
    spin->setFocus(Qt::TabFocusReason);
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(spin, c.typed);
    QTest::keyClick(QApplication::focusWidget(), c.commit);
    EXPECT_EQ(spin->value(), c.expected);
    EXPECT_EQ(spin->text().toStdString(), std::to_string(c.expected));
    int offset = 0;
    camera->GetAutoExposureOffset(&offset);
    EXPECT_EQ(offset, c.expected);
  }
  // The value edits of the camera panels, Enter after the number.
  auto* cameraPanel = static_cast<CDlgControlCamera*>(frame.ControlPanel()->GroupContent(3));
  auto* extendedPanel = static_cast<CDlgControlEx*>(frame.ControlPanel()->GroupContent(6));
  std::vector<ParamRow*> rows;
  for (auto p : {CDlgControlCamera::kExposure, CDlgControlCamera::kGain, CDlgControlCamera::kGamma})
    rows.push_back(&cameraPanel->Row(p));
  for (auto p : {CDlgControlEx::kRed, CDlgControlEx::kGreen, CDlgControlEx::kBlue,
                 CDlgControlEx::kSaturation, CDlgControlEx::kContrast})
    rows.push_back(&extendedPanel->Row(p));
  int tried = 0;
  for (ParamRow* row : rows) {
    if (!row->value->isEnabled()) continue;
    ++tried;
    SCOPED_TRACE(row->label->text().toStdString());
    for (const auto& [typed, limit] :
         {std::pair{"99999", row->max}, std::pair{"-99999", row->min}}) {
      row->value->setFocus(Qt::TabFocusReason);
      row->value->selectAll();
      QTest::keyClicks(row->value, typed);
      QTest::keyClick(row->value, Qt::Key_Return);
      EXPECT_EQ(row->value->text().toStdString(), limit->text().toStdString()) << typed;
    }
  }
  EXPECT_GE(tried, 6);
  app->ExitInstance();
}

// ---- the Database pane ----------------------------------------------------------------

// Whether the toolbar shows the action itself, not only its overflow menu.
bool OnTheBar(QToolBar* bar, QAction* action, QWidget* pane) {
  QWidget* w = bar->widgetForAction(action);
  if (!w || !w->isVisible()) return false;
  const QRect r(w->mapTo(pane, QPoint(0, 0)), w->size());
  return pane->rect().contains(r);
}

TEST_F(AppFixture, EverySearchControlOfTheDatabasePaneIsOnItsToolbarAtTheFirstWidth) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  frame.OnEnableAll();
  CDBWorkBar* pane = frame.DatabasePane();
  ASSERT_TRUE(WaitFor([&] { return pane->isVisible() && pane->width() > 0; }));
  SCOPED_TRACE(pane->width());
  for (int field : {0, 1, 2}) {
    SCOPED_TRACE(field);
    pane->searchField()->setCurrentIndex(field);
    pane->OnSearchFieldChange(field);
    QCoreApplication::processEvents();
    for (QToolBar* bar : {pane->toolBar(), pane->searchBar()})
      for (QAction* a : bar->actions())
        if (!a->isSeparator()) {
          EXPECT_TRUE(OnTheBar(bar, a, pane)) << a->text().toStdString() << " only in the overflow";
        }
  }
  // The inputs of the chosen field are there.
  ASSERT_TRUE(pane->fromDate() == nullptr && pane->searchText());
  EXPECT_TRUE(pane->searchText()->isVisible());
  pane->OnSearchFieldChange(0);
  QCoreApplication::processEvents();
  Shot(&frame, "database_pane");
  app->ExitInstance();
}

TEST_F(AppFixture, TheDatabaseToolbarShowsPicturesWithTheStringTableTexts) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  frame.OnEnableAll();
  CDBWorkBar* pane = frame.DatabasePane();
  int buttons = 0;
  for (QToolBar* bar : {pane->toolBar(), pane->searchBar()})
    for (QAction* a : bar->actions()) {
      auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a));
      if (a->isSeparator() || !button) continue;
      ++buttons;
      const uint32_t id = a->data().toUInt();
      SCOPED_TRACE(id);
      QString tip;
      ASSERT_TRUE(app->Lang().LangGetCommandTooltip(id, tip));
      EXPECT_EQ(a->text().toStdString(), tip.toStdString());
      EXPECT_EQ(a->toolTip().toStdString(), tip.toStdString());
      EXPECT_FALSE(a->icon().isNull());
      EXPECT_FALSE(a->icon().name().isEmpty()) << "not a picture of the theme";
      EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }
  EXPECT_EQ(buttons, 5);  // Store, Load, Delete, Refresh, Search
  app->ExitInstance();
}

// ---- Window > Cascade -----------------------------------------------------------------

TEST_F(AppFixture, CascadeLeavesEveryTitleBarInSightWithTheLiveWindowAmongThem) {
  auto app = Start();
  CMainFrame& frame = *app->MainFrame();
  QMdiArea& area = *frame.Workspace();
  area.setViewMode(QMdiArea::SubWindowView);
  CImageWindow* live = frame.ActiveImageWindow();
  ASSERT_TRUE(live);
  for (int i = 0; i < 12; ++i)
    frame.OnOpenNewImage(
        std::make_unique<CImageHistory>(6, std::make_unique<CPlanarImage>(320, 240, 3)),
        QStringLiteral("still %1").arg(i));
  const QList<QMdiSubWindow*> subs = area.subWindowList(QMdiArea::CreationOrder);
  ASSERT_EQ(subs.size(), 13);
  QMdiSubWindow* liveSub = nullptr;
  for (QMdiSubWindow* s : subs)
    if (s->widget() == live) liveSub = s;
  ASSERT_TRUE(liveSub);
  area.setActiveSubWindow(liveSub);
  frame.OnCommand(57650);
  QCoreApplication::processEvents();
  QWidget* viewport = area.viewport();
  for (QMdiSubWindow* sub : subs) {
    SCOPED_TRACE(sub->windowTitle().toStdString());
    QStyleOptionTitleBar option;
    option.initFrom(sub);
    const int titleHeight = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, sub);
    // The left part of the title bar (its icon and text) is where a user takes hold of it.
    const QPoint grip = sub->geometry().topLeft() + QPoint(24, titleHeight / 2);
    ASSERT_TRUE(viewport->rect().contains(grip));
    QWidget* hit = viewport->childAt(grip);
    EXPECT_TRUE(hit == sub || sub->isAncestorOf(hit)) << "title bar under another window";
  }
  EXPECT_EQ(area.activeSubWindow(), liveSub);
  Shot(&frame, "cascade");
  app->ExitInstance();
}

}  // namespace
}  // namespace tesk
