#pragma once
// The streaming interfaces a capture filter meets and small look-alikes of the source-filter
// base classes: samples and their allocator, the source filter with its state, an output
// pin with a worker thread that fills and delivers samples, and stream control.
//
// Threading: a filter's state changes (Stop, Pause, Run) and connections are made on the
// application's threads and serialised by the filter lock; each output pin has one worker
// thread, started by Pause and ended by Stop, which talks to the pin through commands.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture_filter/com_basics.h"
#include "capture_filter/media_types.h"
#include "platform/thread_annotations.h"

namespace tesk::vandrel {

inline constexpr HRESULT VFW_S_CANT_CUE = MakeResult(0x00040268);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = MakeResult(0x80040209);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = MakeResult(0x80040204);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = MakeResult(0x80040211);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = MakeResult(0x8004022A);
inline constexpr HRESULT VFW_E_NOT_STOPPED = MakeResult(0x80040224);
inline constexpr HRESULT E_PROP_SET_UNSUPPORTED = MakeResult(0x80070492);
inline constexpr HRESULT E_PROP_ID_UNSUPPORTED = MakeResult(0x80070490);

// Event codes a filter raises to its graph.
inline constexpr int32_t EC_COMPLETE = 0x01;
inline constexpr int32_t EC_ERRORABORT = 0x03;
inline constexpr int32_t EC_STREAM_CONTROL_STARTED = 0x1B;
inline constexpr int32_t EC_STREAM_CONTROL_STOPPED = 0x1A;

inline constexpr IID IID_IBaseFilter{0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IPin{0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IReferenceClock{0x56A86897, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaSample{0x56A8689A, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMemAllocator{0x56A8689C, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMemInputPin{0x56A8689D, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEventSink{0x56A868A2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IQualityControl{0x56A868A5, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IKsPropertySet{0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};
inline constexpr IID IID_IAMStreamConfig{0xC6E13340, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr IID IID_IAMStreamControl{0x36B73881, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr IID IID_ISpecifyPropertyPages{0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

enum FILTER_STATE : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION : int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

struct ALLOCATOR_PROPERTIES {
  int32_t cBuffers = 0;
  int32_t cbBuffer = 0;
  int32_t cbAlign = 0;
  int32_t cbPrefix = 0;
};

class IReferenceClock : public IUnknown {
 public:
  virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;

 protected:
  ~IReferenceClock() = default;
};

class IMediaEventSink : public IUnknown {
 public:
  virtual HRESULT Notify(int32_t code, intptr_t param1, intptr_t param2) = 0;

 protected:
  ~IMediaEventSink() = default;
};

class IMediaSample : public IUnknown {
 public:
  virtual HRESULT GetPointer(uint8_t** buffer) = 0;
  virtual int32_t GetSize() = 0;
  virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  virtual HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* end) = 0;
  virtual HRESULT IsSyncPoint() = 0;  // S_OK or S_FALSE
  virtual HRESULT SetSyncPoint(bool sync) = 0;
  virtual int32_t GetActualDataLength() = 0;
  virtual HRESULT SetActualDataLength(int32_t length) = 0;

 protected:
  ~IMediaSample() = default;
};

class IMemAllocator : public IUnknown {
 public:
  virtual HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
  virtual HRESULT Commit() = 0;
  virtual HRESULT Decommit() = 0;
  // Waits for a free buffer; VFW_E_NOT_COMMITTED once decommitted.
  virtual HRESULT GetBuffer(IMediaSample** sample) = 0;

 protected:
  ~IMemAllocator() = default;
};

class IPin;

class IMemInputPin : public IUnknown {
 public:
  virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
  virtual HRESULT NotifyAllocator(IMemAllocator* allocator, bool readOnly) = 0;
  virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
  virtual HRESULT Receive(IMediaSample* sample) = 0;

 protected:
  ~IMemInputPin() = default;
};

class IPin : public IUnknown {
 public:
  // Output pins: connects to `receiver` with `type` or with a type of their own (null).
  virtual HRESULT Connect(IPin* receiver, const AM_MEDIA_TYPE* type) = 0;
  // Input pins: accepts a connection from `connector`.
  virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
  virtual HRESULT QueryId(std::string* id) = 0;
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT EndOfStream() = 0;

 protected:
  ~IPin() = default;
};

class IBaseFilter : public IUnknown {
 public:
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  virtual HRESULT GetState(uint32_t timeoutMs, FILTER_STATE* state) = 0;
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
  virtual int GetPinCount() = 0;
  virtual HRESULT GetPin(int index, IPin** pin) = 0;
  // The graph is not referenced (it owns the filter); its IMediaEventSink receives events.
  virtual HRESULT JoinFilterGraph(IUnknown* graph, const char* name) = 0;

 protected:
  ~IBaseFilter() = default;
};

struct Quality {
  int32_t type = 0;
  int32_t proportion = 1000;
  REFERENCE_TIME late = 0;
  REFERENCE_TIME timestamp = 0;
};

class IQualityControl : public IUnknown {
 public:
  virtual HRESULT Notify(IBaseFilter* self, Quality quality) = 0;
  virtual HRESULT SetSink(IQualityControl* sink) = 0;

 protected:
  ~IQualityControl() = default;
};

inline constexpr uint32_t KSPROPERTY_SUPPORT_GET = 1;
inline constexpr uint32_t AMPROPERTY_PIN_CATEGORY = 0;

class IKsPropertySet : public IUnknown {
 public:
  virtual HRESULT Set(REFGUID set, uint32_t id, void* instance, uint32_t instanceBytes, void* data,
                      uint32_t dataBytes) = 0;
  virtual HRESULT Get(REFGUID set, uint32_t id, void* instance, uint32_t instanceBytes, void* data,
                      uint32_t dataBytes, uint32_t* returned) = 0;
  virtual HRESULT QuerySupported(REFGUID set, uint32_t id, uint32_t* support) = 0;

 protected:
  ~IKsPropertySet() = default;
};

class IAMStreamConfig : public IUnknown {
 public:
  virtual HRESULT SetFormat(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT GetFormat(AM_MEDIA_TYPE** type) = 0;
  virtual HRESULT GetNumberOfCapabilities(int* count, int* size) = 0;
  // caps points to `size` bytes (a VIDEO_STREAM_CONFIG_CAPS); *type is freed with DeleteMediaType.
  virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, uint8_t* caps) = 0;

 protected:
  ~IAMStreamConfig() = default;
};

inline constexpr uint32_t AM_STREAM_INFO_START_DEFINED = 0x1;
inline constexpr uint32_t AM_STREAM_INFO_STOP_DEFINED = 0x2;
inline constexpr uint32_t AM_STREAM_INFO_DISCARDING = 0x4;
inline constexpr uint32_t AM_STREAM_INFO_STOP_SEND_EXTRA = 0x10;

struct AM_STREAM_INFO {
  REFERENCE_TIME tStart = 0;
  REFERENCE_TIME tStop = 0;
  uint32_t dwStartCookie = 0;
  uint32_t dwStopCookie = 0;
  uint32_t dwFlags = 0;
};

class IAMStreamControl : public IUnknown {
 public:
  // Null: at once; the largest time: never (cancels).
  virtual HRESULT StartAt(const REFERENCE_TIME* time, uint32_t cookie) = 0;
  virtual HRESULT StopAt(const REFERENCE_TIME* time, bool sendExtra, uint32_t cookie) = 0;
  virtual HRESULT GetInfo(AM_STREAM_INFO* info) = 0;

 protected:
  ~IAMStreamControl() = default;
};

// A counted array of identifiers; pElems is freed with CoTaskMemFree.
struct CAUUID {
  uint32_t cElems = 0;
  GUID* pElems = nullptr;
};
void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* block);

class ISpecifyPropertyPages : public IUnknown {
 public:
  virtual HRESULT GetPages(CAUUID* pages) = 0;

 protected:
  ~ISpecifyPropertyPages() = default;
};

inline constexpr IID IID_IPropertyPage{0xB196B28D, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// A property page as a property frame drives it: given the objects it edits, shown inside
// the frame's window (a QWidget, passed untyped so that this layer needs no window system).
class IPropertyPage : public IUnknown {
 public:
  // count 0 disconnects.
  virtual HRESULT SetObjects(uint32_t count, IUnknown** objects) = 0;
  virtual HRESULT Activate(void* parentWidget) = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT GetTitle(std::string* title) = 0;
  virtual HRESULT IsPageDirty() = 0;
  virtual HRESULT Apply() = 0;

 protected:
  ~IPropertyPage() = default;
};

// ---------------------------------------------------------------------------------------

class CMemAllocator;

// One buffer of an allocator; going back to its allocator when the last reference goes.
class CMediaSample final : public IMediaSample {
 public:
  CMediaSample(CMemAllocator* owner, int32_t size);
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetPointer(uint8_t** buffer) override;
  int32_t GetSize() override { return static_cast<int32_t>(m_buffer.size()); }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* end) override;
  HRESULT IsSyncPoint() override { return m_sync ? S_OK : S_FALSE; }
  HRESULT SetSyncPoint(bool sync) override;
  int32_t GetActualDataLength() override { return m_actual; }
  HRESULT SetActualDataLength(int32_t length) override;

  void Reset();

 private:
  CMemAllocator* m_owner;
  std::atomic<ULONG> m_refs{0};
  std::vector<uint8_t> m_buffer;
  bool m_timeValid = false;
  REFERENCE_TIME m_start = 0, m_end = 0;
  bool m_sync = false;
  int32_t m_actual = 0;
};

// A pool of equal buffers; GetBuffer waits for one to come back.
class CMemAllocator final : public CUnknown, public IMemAllocator {
 public:
  CMemAllocator() = default;
  ~CMemAllocator() override;
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }
  HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  HRESULT GetBuffer(IMediaSample** sample) override;

  // From a sample whose last reference went.
  void ReleaseBuffer(CMediaSample* sample);

  // Largest buffer an allocator hands out.
  static constexpr int32_t kMaxBufferBytes = 256 << 20;

 private:
  Mutex m_mutex;
  CondVar m_returned;
  ALLOCATOR_PROPERTIES m_props TESK_GUARDED_BY(m_mutex);
  bool m_committed TESK_GUARDED_BY(m_mutex) = false;
  int m_outstanding TESK_GUARDED_BY(m_mutex) = 0;
  std::vector<std::unique_ptr<CMediaSample>> m_all TESK_GUARDED_BY(m_mutex);
  std::vector<CMediaSample*> m_free TESK_GUARDED_BY(m_mutex);
};

// Stream control of an output pin: start and stop times asked for by the application,
// and the filter's state, clock and event sink passed on by the filter.
class CBaseStreamControl : public IAMStreamControl {
 public:
  HRESULT StartAt(const REFERENCE_TIME* time, uint32_t cookie) override;
  HRESULT StopAt(const REFERENCE_TIME* time, bool sendExtra, uint32_t cookie) override;
  HRESULT GetInfo(AM_STREAM_INFO* info) override;

  void NotifyFilterState(FILTER_STATE state, REFERENCE_TIME start = 0);
  void SetSyncSource(IReferenceClock* clock);
  void SetFilterGraph(IMediaEventSink* sink);

  static constexpr REFERENCE_TIME kNever = INT64_MAX;

 protected:
  ~CBaseStreamControl() = default;

 private:
  Mutex m_mutex;
  AM_STREAM_INFO m_info TESK_GUARDED_BY(m_mutex) = {kNever, kNever, 0, 0, 0};
  FILTER_STATE m_state TESK_GUARDED_BY(m_mutex) = State_Stopped;
  REFERENCE_TIME m_runStart TESK_GUARDED_BY(m_mutex) = 0;
  ComPtr<IReferenceClock> m_clock TESK_GUARDED_BY(m_mutex);
  // The graph's, not referenced (the graph owns us).
  IMediaEventSink* m_sink TESK_GUARDED_BY(m_mutex) = nullptr;
};

class CSourceStream;

// A source filter: its lock, its state and its output pins.
class CSource : public CUnknown, public IBaseFilter {
 public:
  CSource(const CLSID& clsid);
  ~CSource() override;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }

  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(uint32_t timeoutMs, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;
  int GetPinCount() override;
  HRESULT GetPin(int index, IPin** pin) override;
  HRESULT JoinFilterGraph(IUnknown* graph, const char* name) override;

  // Raises an event to the graph, if there is one.
  HRESULT NotifyEvent(int32_t code, intptr_t param1, intptr_t param2);
  FILTER_STATE State() const { return m_state.load(); }
  REFERENCE_TIME StreamStart() const { return m_start.load(); }
  // The filter lock: state changes, the clock and the pins' connections. Not re-entrant.
  Mutex& StateLock() TESK_RETURN_CAPABILITY(m_lock) { return m_lock; }

 protected:
  void AddPin(std::unique_ptr<CSourceStream> pin);
  CSourceStream* Pin(size_t index) const { return m_pins.at(index).get(); }
  void RemovePins() TESK_EXCLUDES(m_lock);

  Mutex m_lock;

 private:
  HRESULT PauseLocked() TESK_REQUIRES(m_lock);

  const CLSID m_clsid;
  std::atomic<FILTER_STATE> m_state{State_Stopped};
  std::atomic<REFERENCE_TIME> m_start{0};
  ComPtr<IReferenceClock> m_clock TESK_GUARDED_BY(m_lock);
  // Not referenced: the graph owns the filter. Read by the workers without the filter lock,
  // which a stopping filter holds while it waits for them.
  std::atomic<IMediaEventSink*> m_events{nullptr};
  std::vector<std::unique_ptr<CSourceStream>> m_pins;
};

// An output pin with a worker thread that fills samples and delivers them downstream.
// The pin's references are the filter's.
class CSourceStream : public IPin, public IQualityControl {
 public:
  CSourceStream(std::string name, HRESULT* hr, CSource* filter);
  virtual ~CSourceStream();

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return m_filter->AddRef(); }
  ULONG Release() override { return m_filter->Release(); }

  HRESULT Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT QueryId(std::string* id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT EndOfStream() override { return E_UNEXPECTED; }

  HRESULT Notify(IBaseFilter* self, Quality quality) override;
  HRESULT SetSink(IQualityControl* sink) override;

  // What a source pin decides; the first two while connecting, under the filter lock.
  virtual HRESULT GetMediaType(AM_MEDIA_TYPE* type) TESK_REQUIRES(m_filter->StateLock()) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props)
      TESK_REQUIRES(m_filter->StateLock()) = 0;
  virtual HRESULT FillBuffer(IMediaSample* sample) = 0;

  // Called by the filter, under its lock, on Pause from stopped and on Stop.
  HRESULT Active() TESK_REQUIRES(m_filter->StateLock());
  HRESULT Inactive() TESK_REQUIRES(m_filter->StateLock());
  // The filter that owns the pin holds `held`, its own lock: the one this pin's annotations
  // name as its filter's (checked).
  void FilterHolds(const Mutex& held) const TESK_REQUIRES(held)
      TESK_ASSERT_CAPABILITY(m_filter->StateLock());
  bool IsConnected() const TESK_EXCLUDES(m_filter->StateLock());
  const AM_MEDIA_TYPE& ConnectedType() const TESK_REQUIRES(m_filter->StateLock()) { return m_mt; }

 protected:
  enum class Command { None, Init, Pause, Run, Stop, Exit };

  // The worker's loop while paused or running; returns when a stop or exit is asked.
  virtual HRESULT DoBufferProcessingLoop();
  virtual HRESULT OnThreadCreate() { return S_OK; }
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  virtual HRESULT OnThreadStartPlay() { return S_OK; }

  HRESULT GetDeliveryBuffer(IMediaSample** sample);
  HRESULT Deliver(IMediaSample* sample);
  HRESULT DeliverEndOfStream();
  // Worker side of the command channel: peek without taking, wait and take, answer.
  bool CheckRequest(Command* command) TESK_EXCLUDES(m_commandMutex);
  Command GetRequest() TESK_EXCLUDES(m_commandMutex);
  void Reply(HRESULT hr) TESK_EXCLUDES(m_commandMutex);

  CSource* const m_filter;

 private:
  HRESULT CallWorker(Command command) TESK_EXCLUDES(m_callMutex, m_commandMutex);
  void ThreadProc();

  const std::string m_name;
  ComPtr<IPin> m_connected TESK_GUARDED_BY(m_filter->StateLock());
  ComPtr<IMemInputPin> m_input TESK_GUARDED_BY(m_filter->StateLock());
  ComPtr<IMemAllocator> m_allocator TESK_GUARDED_BY(m_filter->StateLock());
  AM_MEDIA_TYPE m_mt TESK_GUARDED_BY(m_filter->StateLock());

  // The connection as the worker uses it, without the filter lock (which a stopping filter
  // holds while it waits for the worker): set before the worker starts and cleared after it
  // ends, both under the filter lock; the connection above changes only while stopped.
  struct Stream {
    ComPtr<IPin> connected;
    ComPtr<IMemInputPin> input;
    ComPtr<IMemAllocator> allocator;
  } m_stream;

  std::thread m_thread TESK_GUARDED_BY(m_filter->StateLock());
  Mutex m_commandMutex;
  CondVar m_commandChanged;
  Command m_command TESK_GUARDED_BY(m_commandMutex) = Command::None;  // asked and not yet taken
  bool m_replied TESK_GUARDED_BY(m_commandMutex) = false;
  HRESULT m_reply TESK_GUARDED_BY(m_commandMutex) = S_OK;
  Mutex m_callMutex;  // one caller at a time
};

}  // namespace tesk::vandrel
