// A time lapse into a Field Group of one field, as a user runs it from the Time Lapse panel
// over a simulated camera: the "Field Group is full" box, what the series does after it, and
// whether Abort and Escape still reach the panel while the box is up.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "camera/capture_control.h"
#include "camera/ez_usb_camera.h"
#include "camera/ui/dlg_control_acquisition.h"
#include "camera/ui/dlg_control_timer.h"
#include "shell/app/control_panel.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/support/app_fixture.h"
#include "shell/core/settings_groups.h"

namespace tesk {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;
using testing::WaitFor;

// Shown, laid out and not covered: a click at its middle lands on it.
bool Reachable(QWidget* w) {
  QWidget* top = w->window();
  return w->isVisible() && top->childAt(w->mapTo(top, w->rect().center())) == w;
}

// A press and release as the window system delivers them to w's window: a window that a
// modal box blocks never gets them.
void UserClick(QWidget* w) {
  QWidget* top = w->window();
  const QPoint at = w->mapTo(top, w->rect().center());
  ASSERT_EQ(top->childAt(at), w) << "the control is not where the user clicks";
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

std::vector<QMessageBox*> FullBoxesUp() {
  std::vector<QMessageBox*> up;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w);
        box && box->isVisible() && box->text().startsWith("Field Group is full"))
      up.push_back(box);
  return up;
}

// The user at the running series, acting from whatever event loop runs (a modal box's own
// included). When the "Field Group is full" box comes up, the user either answers OK at once
// and watches three more captures (answering any box that comes), or, with the box still up,
// lets two more captures come (unless the box waits for its answer, which holds the series)
// and stops the series: a click on Abort, or a click into the panel and Escape. Whatever
// still runs at the end is stopped with Abort once no box is up.
class FullGroupUser {
 public:
  enum Act { kAnswerAndWatch, kAbortClick, kEscape };
  FullGroupUser(CDlgControlTimer& panel, Act act) : m_panel(panel), m_act(act) {
    QObject::connect(&m_poll, &QTimer::timeout, [this] { Poll(); });
    m_poll.start(5);
  }

  bool Done() const { return m_phase == kDone; }
  int boxes = 0;               // "Field Group is full" boxes shown
  bool runningAtBox = false;   // the series still ran when the first box came up
  int framesAtBox = 0;         // captures by then
  int framesWhileUp = 0;       // captures while the first box stayed up
  bool stoppedByUser = false;  // the stop, with the box up, ended the series

 private:
  enum Phase { kWaiting, kWatching, kClosing, kDone };

  void Stop(Act how) {
    if (how == kEscape) {
      UserClick(m_panel.Duration());
      QTest::keyClick(m_panel.window()->windowHandle(), Qt::Key_Escape);
      return;
    }
    UserClick(m_panel.AbortButton());
  }

  static void AnswerOk(const std::vector<QMessageBox*>& up) {
    for (QMessageBox* box : up) box->button(QMessageBox::Ok)->click();
  }

  void Poll() {
    const std::vector<QMessageBox*> up = FullBoxesUp();
    for (QMessageBox* box : up) {
      bool known = false;
      for (const QPointer<QMessageBox>& s : m_seen) known |= s == box;
      if (!known) {
        m_seen.emplace_back(box);
        ++boxes;
      }
    }
    const TimeLapse& series = m_panel.Series();
    if (::testing::Test::HasFatalFailure() && m_phase != kDone) {
      // A failed step leaves nothing waiting for a user.
      AnswerOk(up);
      m_panel.OnAbort();
      m_phase = kDone;
    }
    switch (m_phase) {
      case kWaiting:
        if (up.empty()) return;
        runningAtBox = series.Running();
        framesAtBox = series.FramesTaken();
        if (m_act == kAnswerAndWatch) AnswerOk(up);
        m_phase = kWatching;
        [[fallthrough]];
      case kWatching:
        if (m_act == kAnswerAndWatch) {
          AnswerOk(up);
          if (series.Running() && series.FramesTaken() < framesAtBox + 3) return;
        } else {
          const bool held = QApplication::activeModalWidget() != nullptr;
          if (!held && series.Running() && series.FramesTaken() < framesAtBox + 2) return;
          framesWhileUp = series.FramesTaken() - framesAtBox;
          const bool running = series.Running();
          Stop(m_act);
          stoppedByUser = running && !series.Running();
        }
        m_phase = kClosing;
        return;
      case kClosing:
        if (!up.empty()) {
          AnswerOk(up);
          return;
        }
        if (series.Running()) {
          Stop(kAbortClick);
          return;
        }
        m_phase = kDone;
        m_poll.stop();
        return;
      case kDone: return;
    }
  }

  CDlgControlTimer& m_panel;
  Act m_act;
  Phase m_phase = kWaiting;
  QTimer m_poll;
  std::vector<QPointer<QMessageBox>> m_seen;
};

int CapturedFiles() {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(DataFolder() / "Buffer"))
    n += entry.path().filename().string().rfind("Image-", 0) == 0;
  return n;
}

TEST_F(AppFixture, AFullFieldGroupSaysSoOnceAndLeavesTheSeriesToTheUser) {
  struct Case {
    const char* what;
    int family;
    int target;
    FullGroupUser::Act act;
  };
  const Case cases[] = {
      {"Welk, both, OK and three more captures", kFamilyWelk, kCaptureToBoth,
       FullGroupUser::kAnswerAndWatch},
      {"Welk, both, Abort clicked with the box up", kFamilyWelk, kCaptureToBoth,
       FullGroupUser::kAbortClick},
      {"Welk, both, Escape pressed with the box up", kFamilyWelk, kCaptureToBoth,
       FullGroupUser::kEscape},
      {"Welk, Field Group only", kFamilyWelk, kCaptureToFieldGroup, FullGroupUser::kAnswerAndWatch},
      {"Tarn, both, Abort clicked with the box up", kFamilyTarn, kCaptureToBoth,
       FullGroupUser::kAbortClick},
      {"Tarn, Field Group only", kFamilyTarn, kCaptureToFieldGroup, FullGroupUser::kAnswerAndWatch},
      {"Quor, both, Abort clicked with the box up", kFamilyQuor, kCaptureToBoth,
       FullGroupUser::kAbortClick},
      {"Quor, Field Group only", kFamilyQuor, kCaptureToFieldGroup, FullGroupUser::kAnswerAndWatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Help > Settings: one field.
    fs::create_directories(Settings());
    fs::create_directories(DataFolder() / "Buffer");
    for (const auto& entry : fs::directory_iterator(DataFolder() / "Buffer"))
      fs::remove(entry.path());
    SystemSettings system;
    system.m_nFieldCount = 1;
    ASSERT_TRUE(system.SerializeSettings(Settings() / SystemSettings::kName, false));

    auto app = Start(InteractiveOptions());
    ASSERT_TRUE(app->Camera());
    CMainFrame& frame = *app->MainFrame();
    if (app->Camera()->GetFamilyType() != c.family) {
      // File > Select Camera...
      const std::vector<CameraListRow> rows = EnumerateCameras(app->Drivers());
      const auto row = std::find_if(rows.begin(), rows.end(), [&](const CameraListRow& r) {
        return r.type == c.family && !r.inUse;
      });
      ASSERT_NE(row, rows.end());
      ASSERT_TRUE(frame.SelectCamera(*row));
      ASSERT_EQ(app->Camera()->GetFamilyType(), c.family);
    }
    frame.ControlPanel()->SetActivePage(1);  // Imaging Control
    auto* options = dynamic_cast<CDlgControlAcquisition*>(frame.ControlPanel()->GroupContent(5));
    auto* panel = dynamic_cast<CDlgControlTimer*>(frame.ControlPanel()->GroupContent(2));
    ASSERT_TRUE(options && panel);
    frame.ControlPanel()->SetGroupCollapsed(2, false);  // the Time Lapse group opened
    ASSERT_TRUE(WaitFor([&] {
      return Reachable(panel->StartButton()) && Reachable(panel->AbortButton()) &&
             Reachable(panel->Duration());
    }));
    options->Target()->button(c.target)->click();
    // Auto Increment File Name: a file per capture.
    if (!options->Check(1132)->isChecked()) options->Check(1132)->click();
    panel->Duration()->setText(QStringLiteral("60"));
    panel->Interval()->setText(QStringLiteral("0.2"));
    const TimeLapse& series = panel->Series();
    {
      FullGroupUser user(*panel, c.act);
      UserClick(panel->StartButton());
      ASSERT_TRUE(series.Running());
      ASSERT_TRUE(WaitFor([&] { return user.Done(); }));

      EXPECT_EQ(user.boxes, 1) << "the box comes once a series";
      // The first capture filled the group; the second found it full.
      EXPECT_EQ(user.framesAtBox, 2);
      EXPECT_EQ(frame.FieldGroup().ImageCount(), 1);
      if (c.target == kCaptureToBoth) {
        EXPECT_TRUE(user.runningAtBox) << "files are a target: the series goes on";
        if (c.act == FullGroupUser::kAnswerAndWatch) {
          EXPECT_GE(series.FramesTaken(), user.framesAtBox + 3);
        } else {
          EXPECT_GE(user.framesWhileUp, 2) << "captures go on while the box is up";
          EXPECT_TRUE(user.stoppedByUser) << "the panel took the stop while the box was up";
        }
        // Every capture is a file.
        EXPECT_EQ(CapturedFiles(), series.FramesTaken());
      } else {
        EXPECT_FALSE(user.runningAtBox) << "the Field Group was the only target: the series ends";
        EXPECT_EQ(series.FramesTaken(), 2);
        EXPECT_EQ(CapturedFiles(), 0);
      }
    }
    EXPECT_FALSE(series.Running());
    EXPECT_TRUE(panel->StartButton()->isEnabled());
    app->ExitInstance();
  }
}

}  // namespace
}  // namespace tesk
