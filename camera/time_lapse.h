#pragma once
// The time-lapse series without its window: Start sets a timer of the interval, each tick
// runs the capture command, and the tick after the last capture ends the series. The timer
// is an interface so that tests drive the ticks themselves.
//
// Thread-bound: the user-interface thread owns it; ticks come on that thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tesk {

class ArchiveReader;
class ArchiveWriter;

class ITimeLapseTimer {
 public:
  virtual ~ITimeLapseTimer() = default;
  // False when no timer can be had.
  virtual bool Start(int periodMs) = 0;
  virtual void Stop() = 0;
};

// "Settings/Control-TimeLapse": duration and interval in seconds.
struct TimeLapseValues {
  double duration = 10.0;
  double interval = 1.0;

  // A series must have a positive interval that a timer period holds and that divides the
  // duration into a count of captures an int holds.
  bool Usable() const;
  // Read keeps the values unless the file holds usable ones.
  bool Read(ArchiveReader& ar);
  void Write(ArchiveWriter& ar) const;
};

// What one capture of a series tells the series.
struct TimeLapseShot {
  // The Field Group took no picture because it is full: the text that says so; else empty.
  std::string fieldGroupFull;
  // Files are a target too, so the series still keeps its pictures.
  bool toFile = false;
};

class TimeLapse {
 public:
  static constexpr const char* kSettingsName = "Control-TimeLapse";
  static constexpr uint32_t kNoTimerText = 37077;    // "System has no timer available. ..."
  static constexpr uint32_t kCompletedText = 37133;  // "completed. "
  static constexpr uint32_t kToGoText = 37134;       // "to go."
  static constexpr uint32_t kBadValuesText = 37540;  // what a series needs

  // capture: the Capture Options panel's capture command, which leaves telling of a full
  // Field Group to the series. text: a string of the language. tell: shows a message without
  // waiting for the user, so that ticks, Abort and Escape go on while it is up.
  TimeLapse(std::filesystem::path settingsFile, ITimeLapseTimer& timer,
            std::function<TimeLapseShot()> capture, std::function<std::string(uint32_t)> text,
            std::function<void(const std::string&)> tell);

  // A running series ends; with a camera the saved values come back, without one they are
  // zero.
  void ResetForCamera(bool cameraOpen);
  // Start with the values typed. False, and idle, when the values are no usable series or
  // no timer could be had; *refusal is then the message to show.
  bool Start(double duration, double interval, std::string* refusal = nullptr);
  // Abort: the values typed are saved; a running series stops and its status empties.
  void Abort(double duration, double interval);
  // One capture. A full Field Group is told once a series; the series goes on while files
  // keep its pictures, and ends when the Field Group was its only target.
  void OnTick();

  bool Running() const { return m_running; }
  int FramesTaken() const { return m_framesTaken; }
  int FramesInSeries() const { return m_framesInSeries; }
  const std::string& Status() const { return m_status; }
  const TimeLapseValues& Values() const { return m_values; }
  bool StartEnabled() const { return m_startEnabled; }
  bool AbortEnabled() const { return m_abortEnabled; }
  bool Enabled() const { return m_enabled; }

  bool SaveSettings() const;
  bool LoadSettings();

 private:
  void StopTimer();

  std::filesystem::path m_settingsFile;
  ITimeLapseTimer& m_timer;
  std::function<TimeLapseShot()> m_capture;
  std::function<std::string(uint32_t)> m_text;
  std::function<void(const std::string&)> m_tell;
  TimeLapseValues m_values;
  bool m_running = false;
  int m_framesTaken = 0;
  int m_framesInSeries = 0;
  bool m_toldFull = false;  // this series has said that the Field Group is full
  std::string m_status;
  bool m_startEnabled = true;
  bool m_abortEnabled = true;
  bool m_enabled = false;
};

// "3/11 completed. 9s to go.": the numbers and the language's texts put side by side, so a
// text holding '%' shows as it stands.
std::string TimeLapseStatus(int taken, int total, int secondsToGo, const std::string& completed,
                            const std::string& toGo);

}  // namespace tesk
