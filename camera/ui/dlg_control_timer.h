#pragma once
// The Time Lapse panel: duration and interval, Start and Abort, and the status of a running
// series. The series is TimeLapse's; its timer is a QTimer of the panel unless a test gives
// one of its own.
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "camera/time_lapse.h"
#include "camera/ui/dlg_control_camera.h"

class QLineEdit;
class QPushButton;

namespace tesk {

// The panel's timer: each timeout ticks the series.
class PanelTimer : public ITimeLapseTimer {
 public:
  explicit PanelTimer(std::function<void()> tick);
  bool Start(int periodMs) override;
  void Stop() override;

 private:
  QTimer m_timer;
};

class CDlgControlTimer : public CameraPanel {
 public:
  static constexpr uint32_t kDialogId = 185;

  // settingsFile: "Settings/Control-TimeLapse"; capture: the Capture Options panel's
  // capture command. timer: null for the panel's own.
  CDlgControlTimer(ICameraPanelsHost& host, std::filesystem::path settingsFile,
                   std::function<TimeLapseShot()> capture, ITimeLapseTimer* timer = nullptr,
                   QWidget* parent = nullptr);

  void ResetForCamera(CEzUsbCamera* camera);
  void OnStart();
  void OnAbort();
  void OnTick();

  TimeLapse& Series() { return *m_series; }
  QLineEdit* Duration() const { return m_duration; }
  QLineEdit* Interval() const { return m_interval; }
  QLineEdit* Status() const { return m_status; }
  QPushButton* StartButton() const { return m_start; }
  QPushButton* AbortButton() const { return m_abort; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  // The typed values; a text that is no number counts as NaN, which no series takes.
  double Typed(QLineEdit* edit) const;
  void Show();

  ICameraPanelsHost& m_host;
  std::unique_ptr<PanelTimer> m_ownTimer;
  std::unique_ptr<TimeLapse> m_series;
  QLineEdit* m_duration;
  QLineEdit* m_interval;
  QLineEdit* m_status;
  QPushButton* m_start;
  QPushButton* m_abort;
};

}  // namespace tesk
