#include "camera/time_lapse.h"

#include <cmath>
#include <limits>

#include "platform/archive.h"

namespace tesk {

namespace {

// Sixteen bytes and nothing more.
constexpr uint64_t kMaxSettingsFileBytes = 64;

}  // namespace

bool TimeLapseValues::Usable() const {
  if (!std::isfinite(duration) || !std::isfinite(interval)) return false;
  if (interval <= 0.0 || duration < 0.0) return false;
  // The timer period in milliseconds must be at least one and fit an int.
  const double periodMs = interval * 1000.0;
  if (periodMs < 1.0 || periodMs > std::numeric_limits<int>::max()) return false;
  // Captures in the series, and the seconds left shown with them, must fit an int.
  const double frames = std::floor(duration / interval) + 1.0;
  return frames < std::numeric_limits<int>::max() && frames * interval < std::numeric_limits<int>::max();
}

bool TimeLapseValues::Read(ArchiveReader& ar) {
  TimeLapseValues v;
  if (!ar.ReadDouble(v.duration) || !ar.ReadDouble(v.interval)) return false;
  if (!v.Usable()) {
    ar.Fail("time-lapse values out of range");
    return false;
  }
  *this = v;
  return true;
}

void TimeLapseValues::Write(ArchiveWriter& ar) const {
  ar.WriteDouble(duration);
  ar.WriteDouble(interval);
}

TimeLapse::TimeLapse(std::filesystem::path settingsFile, ITimeLapseTimer& timer,
                     std::function<TimeLapseShot()> capture,
                     std::function<std::string(uint32_t)> text,
                     std::function<void(const std::string&)> tell)
    : m_settingsFile(std::move(settingsFile)),
      m_timer(timer),
      m_capture(std::move(capture)),
      m_text(std::move(text)),
      m_tell(std::move(tell)) {}

bool TimeLapse::SaveSettings() const {
  ArchiveWriter w;
  m_values.Write(w);
  return w.SaveTo(m_settingsFile);
}

bool TimeLapse::LoadSettings() {
  ArchiveReader r = ArchiveReader::FromFile(m_settingsFile, kMaxSettingsFileBytes);
  return r.ok() && m_values.Read(r);
}

void TimeLapse::StopTimer() {
  if (m_running) m_timer.Stop();
  m_running = false;
}

void TimeLapse::ResetForCamera(bool cameraOpen) {
  m_enabled = true;
  StopTimer();
  m_framesTaken = m_framesInSeries = 0;
  if (cameraOpen) {
    m_startEnabled = true;
    m_abortEnabled = false;
    // Without a saved series the values zeroed while no camera was open would be no
    // series at all: the panel offers its first values again.
    if (!LoadSettings() && !m_values.Usable()) m_values = TimeLapseValues{};
  } else {
    m_startEnabled = m_abortEnabled = true;
    m_values.duration = m_values.interval = 0.0;
    m_status.clear();
    m_enabled = false;
  }
}

bool TimeLapse::Start(double duration, double interval, std::string* refusal) {
  if (refusal) refusal->clear();
  if (m_running) return false;
  const TimeLapseValues typed{duration, interval};
  // An interval of zero or less, or one no timer holds, would divide by zero or
  // overflow: such a series does not start and the values stay as they were.
  if (!typed.Usable()) {
    if (refusal) *refusal = m_text(kBadValuesText);
    return false;
  }
  m_values = typed;
  SaveSettings();
  if (!m_timer.Start(static_cast<int>(m_values.interval * 1000.0))) {
    if (refusal) *refusal = m_text(kNoTimerText);
    return false;
  }
  m_running = true;
  m_framesInSeries = static_cast<int>(m_values.duration / m_values.interval) + 1;
  m_framesTaken = 0;
  m_toldFull = false;
  m_startEnabled = false;
  m_abortEnabled = true;
  return true;
}

void TimeLapse::Abort(double duration, double interval) {
  const TimeLapseValues typed{duration, interval};
  // Values a series could not run with are not saved over good ones.
  if (typed.Usable()) m_values = typed;
  SaveSettings();
  if (!m_running) return;
  StopTimer();
  m_startEnabled = true;
  m_abortEnabled = false;
  m_status.clear();
}

void TimeLapse::OnTick() {
  if (!m_running) return;
  if (m_framesTaken >= m_framesInSeries) {
    Abort(m_values.duration, m_values.interval);
    return;
  }
  ++m_framesTaken;
  const TimeLapseShot shot = m_capture();
  const int toGo = static_cast<int>((m_framesInSeries - m_framesTaken + 1) * m_values.interval);
  m_status = TimeLapseStatus(m_framesTaken, m_framesInSeries, toGo, m_text(kCompletedText), m_text(kToGoText));
  if (shot.fieldGroupFull.empty()) return;
  // With nowhere left to keep its pictures the series ends before it says why.
  if (!shot.toFile) Abort(m_values.duration, m_values.interval);
  if (m_toldFull) return;
  m_toldFull = true;
  if (m_tell) m_tell(shot.fieldGroupFull);
}

std::string TimeLapseStatus(int taken, int total, int secondsToGo, const std::string& completed,
                            const std::string& toGo) {
  return std::to_string(taken) + "/" + std::to_string(total) + " " + completed + std::to_string(secondsToGo) + "s " +
         toGo;
}

}  // namespace tesk
