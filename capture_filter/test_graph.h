#pragma once
// A small filter graph of our own: it creates a source filter by class identifier (from the
// registration file, or through a class-object function already in the process), connects
// a sink to its output pin, runs, pauses and stops it, and pulls the timestamped samples.
// It is what stands in for a capture application in tests and in the command-line tool.
//
// Thread-safe: samples arrive on the filter's worker thread while the owner's thread
// waits for them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture_filter/base_classes.h"
#include "platform/thread_annotations.h"

namespace tesk::vandrel {

using GetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);

struct PulledSample {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME end = 0;
  bool sync = false;
  std::vector<uint8_t> bytes;  // empty unless the graph keeps the data
};

class CSampleSink;

// How long a pull may take. A dead or trickling stream ends it; frames that keep coming at
// the camera's rate never do, however many were asked for.
struct PullLimits {
  std::chrono::milliseconds startup;  // granted the first frame beyond the stall bound
  std::chrono::milliseconds stall;    // the longest time without a frame
  std::chrono::milliseconds total;    // the whole pull, time spent waiting on the target aside
  // For `frames` frames at one per `frameTime` (100-ns units; 0 or less: 30 a second).
  static PullLimits For(size_t frames, REFERENCE_TIME frameTime);
};

struct PullOutcome {
  size_t written = 0;  // whole frames in the target
  bool complete = false;
  std::string reason;  // why the pull ended early; empty when complete
};

class CTestGraph final : public CUnknown, public IMediaEventSink {
 public:
  CTestGraph();
  ~CTestGraph() override;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }
  HRESULT Notify(int32_t code, intptr_t param1, intptr_t param2) override;

  // Loads the server the registration file names for the class and creates the filter.
  HRESULT CreateFromRegistration(const std::filesystem::path& file, REFCLSID clsid, std::string* error);
  // Creates the filter through a class-object function of this process.
  HRESULT Create(GetClassObjectFn getClassObject, REFCLSID clsid, std::string* error = nullptr);

  // Connects the sink to the filter's first pin. keepData: samples keep a copy of their bytes.
  HRESULT Connect(bool keepData);

  // Pulling frames into a target, for an outside reader: the bytes of the next `count`
  // samples go to `target` as they arrive. The target is opened as it is, never replaced:
  // a regular file is created or emptied, a FIFO is written once a reader opens it (this
  // waits for one, or for Interrupt), a device is written to.
  bool OpenTarget(const std::filesystem::path& target, size_t count, std::string* error)
      TESK_EXCLUDES(m_mutex, m_targetLock);
  // Waits until the frames asked for are written, or the pull ends early: no frame within
  // the limits, the filter ends or aborts its stream, a write fails, or Interrupt. False
  // for an early end; FinishPull says why.
  bool WaitForPull(const PullLimits& limits) TESK_EXCLUDES(m_mutex);
  // Ends a pull from another thread (a signal's watcher): the wait returns and writing
  // stops; the reason is what FinishPull reports.
  void Interrupt(std::string reason) TESK_EXCLUDES(m_mutex);
  // After Stop: closes the target, keeping the whole frames written (a regular file loses
  // a frame a failed write left half-way), and says how the pull went.
  PullOutcome FinishPull() TESK_EXCLUDES(m_mutex, m_targetLock);

  // A graph clock: sample times become stream times of it.
  HRESULT UseClock(IReferenceClock* clock);
  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();

  // Waits until `count` samples have arrived in all (each written to the target first, when
  // there is one); the bound only ends a broken stream.
  bool WaitForSamples(size_t count, std::chrono::seconds bound = std::chrono::seconds(300))
      TESK_EXCLUDES(m_mutex);
  size_t SampleCount() const TESK_EXCLUDES(m_mutex);
  std::vector<PulledSample> Samples() const TESK_EXCLUDES(m_mutex);
  std::vector<int32_t> Events() const TESK_EXCLUDES(m_mutex);

  IBaseFilter* Filter() const { return m_filter.Get(); }
  const AM_MEDIA_TYPE& ConnectedType() const { return m_type; }

  // Called by the sink.
  void Received(IMediaSample* sample) TESK_EXCLUDES(m_mutex, m_targetLock);
  void EndOfStream() TESK_EXCLUDES(m_mutex);

 private:
  void* m_library = nullptr;
  ComPtr<IBaseFilter> m_filter;
  ComPtr<IReferenceClock> m_clock;
  CSampleSink* m_sink = nullptr;  // referenced while connected
  AM_MEDIA_TYPE m_type;
  bool m_keep = false;

  // Writes one sample to the target; false when the write failed or was interrupted.
  bool WriteToTarget(const uint8_t* data, size_t length) TESK_EXCLUDES(m_mutex, m_targetLock);
  void EndPull(std::string reason) TESK_REQUIRES(m_mutex);

  mutable Mutex m_mutex;
  CondVar m_arrived;
  std::vector<PulledSample> m_samples TESK_GUARDED_BY(m_mutex);
  size_t m_received TESK_GUARDED_BY(m_mutex) = 0;
  std::vector<int32_t> m_events TESK_GUARDED_BY(m_mutex);
  // The pull: how far it got, when the stream last moved, and why it ended early.
  bool m_pulling TESK_GUARDED_BY(m_mutex) = false;
  size_t m_asked TESK_GUARDED_BY(m_mutex) = 0;
  size_t m_written TESK_GUARDED_BY(m_mutex) = 0;
  bool m_writing TESK_GUARDED_BY(m_mutex) = false;
  std::chrono::steady_clock::time_point m_lastProgress TESK_GUARDED_BY(m_mutex);
  std::chrono::steady_clock::duration m_waitedOnTarget TESK_GUARDED_BY(m_mutex){};
  std::string m_endReason TESK_GUARDED_BY(m_mutex);
  bool m_endOfStream TESK_GUARDED_BY(m_mutex) = false;
  HRESULT m_aborted TESK_GUARDED_BY(m_mutex) = S_OK;
  std::atomic<bool> m_stopWriting{false};

  // Held by the streaming thread while it writes, which may be long for a slow reader.
  Mutex m_targetLock;
  std::filesystem::path m_targetPath TESK_GUARDED_BY(m_targetLock);
  int m_targetFd TESK_GUARDED_BY(m_targetLock) = -1;
  bool m_targetRegular TESK_GUARDED_BY(m_targetLock) = false;
  size_t m_targetLeft TESK_GUARDED_BY(m_targetLock) = 0;
  uint64_t m_targetWhole TESK_GUARDED_BY(m_targetLock) = 0;  // bytes of the whole frames
  bool m_targetFailed TESK_GUARDED_BY(m_targetLock) = false;
};

// The graph's own clock: steady time in 100-nanosecond units.
class CSystemClock final : public CUnknown, public IReferenceClock {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }
  HRESULT GetTime(REFERENCE_TIME* time) override;
};

}  // namespace tesk::vandrel
