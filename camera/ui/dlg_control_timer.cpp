/*
 * Builds the Time Lapse panel over a TimeLapse series and drives the series from the buttons, the
 * keys and timer ticks. When no timer is given, the constructor makes a PanelTimer whose timeouts
 * come back to OnTick; the series gets that timer, the capture command, a text lookup through the
 * host and a sink for notices. Start and Abort pass the typed duration and interval to the series,
 * with NaN for text that is no number. Show then rewrites the edits, the status and both buttons'
 * states from the series, so the series and not the edits holds the values.
 */
#include "camera/ui/dlg_control_timer.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <limits>

#include "camera/ez_usb_camera.h"
#include "camera/panel_scales.h"
#include "camera/ui/camera_panels_host.h"

namespace tesk {

PanelTimer::PanelTimer(std::function<void()> tick) {
  // A series is timed in seconds: the coarse default would let captures drift by 5 %.
  m_timer.setTimerType(Qt::PreciseTimer);
  // The tick is connected without a context object, so it runs for as long as the QTimer member
  // lives, which ends with this PanelTimer.
  QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
}

bool PanelTimer::Start(int periodMs) {
  // A zero or negative period is refused rather than started; a QTimer with period 0 would fire on
  // every pass of the event loop.
  if (periodMs <= 0) return false;
  m_timer.start(periodMs);
  // The result is whether the timer really runs, which the series gets back from Start.
  return m_timer.isActive();
}

void PanelTimer::Stop() { m_timer.stop(); }

CDlgControlTimer::CDlgControlTimer(ICameraPanelsHost& host, std::filesystem::path settingsFile,
                                   std::function<TimeLapseShot()> capture, ITimeLapseTimer* timer,
                                   QWidget* parent)
    : CameraPanel(parent), m_host(host) {
  if (!timer) {
    // m_ownTimer is declared before m_series, so the series, which keeps a reference to this
    // timer, is destroyed first.
    m_ownTimer = std::make_unique<PanelTimer>([this] { OnTick(); });
    timer = m_ownTimer.get();
  }
  // The text lookup and the notice sink call m_host, which therefore has to outlive the panel and
  // its series.
  m_series = std::make_unique<TimeLapse>(
      std::move(settingsFile), *timer, std::move(capture),
      [this](uint32_t id) { return m_host.Text(id).toStdString(); },
      [this](const std::string& text) { m_host.Notice(QString::fromStdString(text)); });
  auto* grid = new QGridLayout(this);
  // An id of 0 leaves the label without a control id, as the two "(s)" unit labels are.
  auto label = [this](const char* text, uint32_t id) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    if (id) SetControlId(l, id);
    return l;
  };
  m_duration = new QLineEdit(this);
  m_interval = new QLineEdit(this);
  m_status = new QLineEdit(this);
  m_status->setReadOnly(true);
  SetControlId(m_duration, 1108);
  SetControlId(m_interval, 1107);
  SetControlId(m_status, 1071);
  m_start = new QPushButton(QStringLiteral("Start"), this);
  m_abort = new QPushButton(QStringLiteral("Abort"), this);
  SetControlId(m_start, 1);
  SetControlId(m_abort, 2);
  grid->addWidget(label("Duration", 1225), 0, 0);
  grid->addWidget(m_duration, 0, 1);
  grid->addWidget(label("(s)", 0), 0, 2);
  grid->addWidget(m_start, 0, 3);
  grid->addWidget(label("Interval", 1224), 1, 0);
  grid->addWidget(m_interval, 1, 1);
  grid->addWidget(label("(s)", 0), 1, 2);
  grid->addWidget(m_abort, 1, 3);
  grid->addWidget(m_status, 2, 0, 1, 4);
  connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });
  connect(m_abort, &QPushButton::clicked, this, [this] { OnAbort(); });
  // Runs last because Show writes to every edit and button made above; the panel starts bound to
  // no camera.
  ResetForCamera(nullptr);
}

double CDlgControlTimer::Typed(QLineEdit* edit) const {
  const std::optional<double> v = ParseTypedNumber(edit->text().trimmed().toStdString());
  // A missing number becomes a quiet NaN rather than a default, so the series itself refuses it
  // instead of running with a made-up value.
  return v ? *v : std::numeric_limits<double>::quiet_NaN();
}

void CDlgControlTimer::Show() {
  const TimeLapse& s = *m_series;
  m_duration->setText(QString::number(s.Values().duration));
  m_interval->setText(QString::number(s.Values().interval));
  m_status->setText(QString::fromStdString(s.Status()));
  m_start->setEnabled(s.StartEnabled());
  m_abort->setEnabled(s.AbortEnabled());
}

void CDlgControlTimer::ResetForCamera(CEzUsbCamera* camera) {
  m_camera = camera;
  setEnabled(true);
  // The panel is enabled while the series resets and Show runs, then takes the series' own enabled
  // state.
  m_series->ResetForCamera(CameraOpen());
  Show();
  setEnabled(m_series->Enabled());
}

void CDlgControlTimer::OnStart() {
  std::string refusal;
  if (!m_series->Start(Typed(m_duration), Typed(m_interval), &refusal)) {
    // Only a non-empty refusal is shown to the user; the host shows the text as given.
    if (!refusal.empty()) m_host.Message(QString::fromStdString(refusal));
    // Values no series runs with show what stays.
    if (!m_series->Running()) Show();
    return;
  }
  Show();
}

void CDlgControlTimer::OnAbort() {
  // Abort also gets the typed values, so the series decides what the edits show after it.
  m_series->Abort(Typed(m_duration), Typed(m_interval));
  Show();
}

void CDlgControlTimer::OnTick() {
  m_series->OnTick();
  m_status->setText(QString::fromStdString(m_series->Status()));
  // The status changes on every tick, but the full Show runs only once the series has stopped,
  // which re-enables Start.
  if (!m_series->Running()) Show();
}

void CDlgControlTimer::keyPressEvent(QKeyEvent* e) {
  // Enter starts, Escape aborts; the panel stays.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    OnStart();
    // Both keys are accepted here, so they reach neither CameraPanel's handling nor the main
    // window's accelerators.
    e->accept();
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    OnAbort();
    e->accept();
    return;
  }
  CameraPanel::keyPressEvent(e);
}

}  // namespace tesk
