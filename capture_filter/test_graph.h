#pragma once
// A small filter graph of our own: it creates a source filter by class identifier (from the
// registration file, or through a class-object function already in the process), connects
// a sink to its output pin, runs, pauses and stops it, and pulls the timestamped samples.
// It is what stands in for a capture application in tests and in the command-line tool.
//
// Thread-safe: samples arrive on the filter's worker thread while the owner's thread
// waits for them.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture_filter/base_classes.h"
#include "platform/atomic_file.h"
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
  // The bytes of the first `count` samples from now on go to this file, raw frames for an
  // outside reader; FinishWriting puts the file in place (atomically) and reports failure.
  bool WriteSamplesTo(const std::filesystem::path& file, size_t count = SIZE_MAX)
      TESK_EXCLUDES(m_mutex);
  bool FinishWriting(std::string* error) TESK_EXCLUDES(m_mutex);

  // A graph clock: sample times become stream times of it.
  HRESULT UseClock(IReferenceClock* clock);
  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();

  // Waits until `count` samples have arrived in all; the bound only ends a broken stream.
  bool WaitForSamples(size_t count, std::chrono::seconds bound = std::chrono::seconds(300))
      TESK_EXCLUDES(m_mutex);
  size_t SampleCount() const TESK_EXCLUDES(m_mutex);
  std::vector<PulledSample> Samples() const TESK_EXCLUDES(m_mutex);
  std::vector<int32_t> Events() const TESK_EXCLUDES(m_mutex);

  IBaseFilter* Filter() const { return m_filter.Get(); }
  const AM_MEDIA_TYPE& ConnectedType() const { return m_type; }

  // Called by the sink.
  void Received(IMediaSample* sample) TESK_EXCLUDES(m_mutex);

 private:
  void* m_library = nullptr;
  ComPtr<IBaseFilter> m_filter;
  ComPtr<IReferenceClock> m_clock;
  CSampleSink* m_sink = nullptr;  // referenced while connected
  AM_MEDIA_TYPE m_type;
  bool m_keep = false;

  mutable Mutex m_mutex;
  CondVar m_arrived;
  std::unique_ptr<AtomicFile> m_raw TESK_GUARDED_BY(m_mutex);
  size_t m_rawLeft TESK_GUARDED_BY(m_mutex) = 0;
  std::vector<PulledSample> m_samples TESK_GUARDED_BY(m_mutex);
  size_t m_received TESK_GUARDED_BY(m_mutex) = 0;
  std::vector<int32_t> m_events TESK_GUARDED_BY(m_mutex);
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
