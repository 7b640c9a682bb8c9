// How prompt a capture is, counted in frames of the simulated camera: the Welk library's own
// code streams from a bus this test holds, so the test sees when the full-frame stream of a
// capture starts and which of its frames the capture took.
#include <QLineEdit>
#include <QPushButton>
#include <atomic>
#include <thread>

#include "camera/ez_usb_camera.h"
#include "camera/ui/camera_panels.h"
#include "camera/ui/dlg_control_timer.h"
#include "drivers/welk/welk_module.h"
#include "imaging/ui/vis_fields.h"
#include "shell/app/camera_panels_link.h"
#include "shell/app/image_window.h"
#include "shell/app/main_frame.h"
#include "shell/app/tests/sim/welk_bus_fixture.h"
#include "shell/app/tests/support/app_fixture.h"

namespace tesk {
namespace {

using testing::WaitFor;

// Watches the camera's streams from a thread of its own: for each full-frame stream (every
// other start after the first), how many frames it had delivered up to the one a reader took
// last before the stream stopped.
class CaptureFrames {
 public:
  explicit CaptureFrames(sim::SimulatedBus& bus) : m_bus(bus) {
    m_thread = std::thread([this] { Run(); });
  }
  ~CaptureFrames() {
    m_stop = true;
    m_thread.join();
  }
  std::vector<uint64_t> FramesUpToTheCapture() {
    std::lock_guard lock(m_mutex);
    return m_counts;
  }

 private:
  void Run() {
    const int video = m_bus.StartCount(0);
    int seen = video;
    uint64_t atStart = 0;
    while (!m_stop) {
      const auto counts = darv::welk::State().core.Counts();
      const int starts = m_bus.StartCount(0);
      if (starts != seen) {
        // Odd: the full frames' stream began; even: the capture is over and video is back.
        if ((starts - video) % 2 == 1) {
          atStart = counts.published;
        } else {
          std::lock_guard lock(m_mutex);
          m_counts.push_back(m_lastTaken - atStart);
        }
        seen = starts;
      }
      m_lastTaken = counts.lastTaken;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  sim::SimulatedBus& m_bus;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  uint64_t m_lastTaken = 0;
  std::mutex m_mutex;
  std::vector<uint64_t> m_counts;
};

class CapturePace : public testing::WelkBusFixture {};

TEST_F(CapturePace, ATimeLapseCaptureTakesTheFirstFullFrame) {
  UseBus("welk:2b3tq");
  // Frames at the sensor's own pace (about nine a second at full size): a busy machine's
  // pause costs a frame or two, a fixed wait of 0.6 s before the frame would cost six.
  m_bus->SetTimeScale(1.0);
  auto app = Start(WelkOnly());
  CMainFrame& frame = *app->MainFrame();
  ASSERT_TRUE(app->Camera());
  CImageWindow* live = frame.ActiveImageWindow();
  ASSERT_TRUE(live && live->IsPreviewing());
  ASSERT_TRUE(WaitFor([&] { return live->FramesShown() >= 2; }));
  auto* panels = dynamic_cast<CameraPanelsLink*>(frame.CameraPanels());
  ASSERT_TRUE(panels);
  CDlgControlTimer& lapse = panels->Panels().TimeLapse();
  CVisFields& fields = *frame.FieldGroupList();

  // Two captures, 0.1 s apart, into the Field Group (the capture options' start): each
  // takes the first frame its full-frame stream delivers, the first as the second.
  CaptureFrames watch(*m_bus);
  lapse.Duration()->setText(QStringLiteral("0.1"));
  lapse.Interval()->setText(QStringLiteral("0.1"));
  lapse.StartButton()->click();
  ASSERT_TRUE(lapse.Series().Running());
  ASSERT_TRUE(
      WaitFor([&] { return fields.GetCount() == 2 && watch.FramesUpToTheCapture().size() == 2; }));
  const std::vector<uint64_t> frames = watch.FramesUpToTheCapture();
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    // The first frame, or one of the next two where a busy machine made the capture late.
    EXPECT_GE(frames[i], 1u);
    EXPECT_LE(frames[i], 3u);
  }
  app->ExitInstance();
}

}  // namespace
}  // namespace tesk
