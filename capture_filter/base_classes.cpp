/*
 * Implements the source-filter look-alikes: a pool of samples, stream-control bookkeeping, a
 * filter that moves between stopped, paused and running, and an output pin whose worker thread
 * fills and delivers samples. A sample goes from CMemAllocator::GetBuffer to the worker, through
 * FillBuffer and Deliver, and back to the free list when its last reference is released. The
 * filter drives its pins under its own lock. Pause from stopped calls Active, which commits the
 * allocator and starts the worker. Stop calls Inactive, which decommits, stops and joins it. Pin
 * and worker talk through a one-slot command channel, and each call waits for the worker's reply.
 */
#include "capture_filter/base_classes.h"

#include <cstdlib>

namespace tesk::vandrel {

// These map to malloc and free, so a block from one must go back through the other.
void* CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes); }
void CoTaskMemFree(void* block) { std::free(block); }

// ---------------------------------------------------------------------------------------
// Samples and allocator

CMediaSample::CMediaSample(CMemAllocator* owner, int32_t size)
    : m_owner(owner), m_buffer(static_cast<size_t>(size)), m_actual(size) {}

// Only IUnknown and IMediaSample are answered. *object is cleared first, so a failed query leaves
// it null.
HRESULT CMediaSample::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IMediaSample) return GetInterface(static_cast<IMediaSample*>(this), object);
  return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return m_refs.fetch_add(1) + 1; }

// A count reaching zero does not delete the sample, because the allocator owns it through m_all.
// The sample goes back to the free list instead. Counts start at 0, and GetBuffer adds the first
// reference.
ULONG CMediaSample::Release() {
  const ULONG left = m_refs.fetch_sub(1) - 1;
  if (left == 0) m_owner->ReleaseBuffer(this);
  return left;
}

HRESULT CMediaSample::GetPointer(uint8_t** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = m_buffer.data();
  return S_OK;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (!start || !end) return E_POINTER;
  // Fails until SetTime has been given a start.
  if (!m_timeValid) return MakeResult(0x80040249);  // VFW_E_SAMPLE_TIME_NOT_SET
  *start = m_start;
  *end = m_end;
  return S_OK;
}

// A null start marks the time unset and stores 0. A null end becomes start + 1, so a start of 400
// gives an end of 401.
HRESULT CMediaSample::SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* end) {
  m_timeValid = start != nullptr;
  m_start = start ? *start : 0;
  m_end = end ? *end : m_start + 1;
  return S_OK;
}

HRESULT CMediaSample::SetSyncPoint(bool sync) {
  m_sync = sync;
  return S_OK;
}

HRESULT CMediaSample::SetActualDataLength(int32_t length) {
  // The length must stay within 0..GetSize(). For a 100-byte buffer, 100 is accepted and 101 gives
  // E_INVALIDARG.
  if (length < 0 || length > GetSize()) return E_INVALIDARG;
  m_actual = length;
  return S_OK;
}

// GetBuffer calls this before handing a sample out. It drops what the previous user set and makes
// the whole buffer count as data.
void CMediaSample::Reset() {
  m_timeValid = false;
  m_start = m_end = 0;
  m_sync = false;
  m_actual = GetSize();
}

CMemAllocator::~CMemAllocator() = default;

HRESULT CMemAllocator::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), object);
  return E_NOINTERFACE;
}

// Properties change only while decommitted and with no buffer out, and only for 1..64 buffers of
// up to kMaxBufferBytes each. Alignment is forced to 1 and prefix to 0, and *actual reports what
// was granted.
HRESULT CMemAllocator::SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  MutexLock lock(m_mutex);
  if (m_committed) return MakeResult(0x80040227);  // VFW_E_ALREADY_COMMITTED
  if (m_outstanding) return MakeResult(0x80040226);  // VFW_E_BUFFERS_OUTSTANDING
  if (request->cBuffers <= 0 || request->cbBuffer <= 0 || request->cBuffers > 64 ||
      request->cbBuffer > kMaxBufferBytes)
    return E_INVALIDARG;
  m_props = *request;
  m_props.cbAlign = 1;
  m_props.cbPrefix = 0;
  *actual = m_props;
  return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (!props) return E_POINTER;
  MutexLock lock(m_mutex);
  *props = m_props;
  return S_OK;
}

HRESULT CMemAllocator::Commit() {
  MutexLock lock(m_mutex);
  // Fails until SetProperties has set a count. Buffers are created only on the first commit; a
  // commit after Decommit reuses them.
  if (m_props.cBuffers <= 0) return MakeResult(0x8004020A);  // VFW_E_SIZENOTSET
  if (m_committed) return S_OK;
  if (m_all.empty()) {
    for (int i = 0; i < m_props.cBuffers; ++i) {
      m_all.push_back(std::make_unique<CMediaSample>(this, m_props.cbBuffer));
      m_free.push_back(m_all.back().get());
    }
  }
  m_committed = true;
  return S_OK;
}

// The flag is cleared under the lock, then every waiter in GetBuffer is woken. They then return
// VFW_E_NOT_COMMITTED instead of waiting for a buffer that may never come. Buffers are kept.
HRESULT CMemAllocator::Decommit() {
  {
    MutexLock lock(m_mutex);
    m_committed = false;
  }
  m_returned.NotifyAll();
  return S_OK;
}

// Blocks while committed with no free buffer. Each sample handed out adds a reference to the
// allocator, and the sample starts with one reference, held by the caller.
HRESULT CMemAllocator::GetBuffer(IMediaSample** sample) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  MutexLock lock(m_mutex);
  while (m_committed && m_free.empty()) m_returned.Wait(m_mutex);
  if (!m_committed) return VFW_E_NOT_COMMITTED;
  CMediaSample* s = m_free.back();
  m_free.pop_back();
  ++m_outstanding;
  // A handed-out buffer keeps its allocator.
  NonDelegatingAddRef();
  s->Reset();
  s->AddRef();
  *sample = s;
  return S_OK;
}

// The sample is on the free list before a waiter is woken. The allocator reference taken in
// GetBuffer is dropped last, after the lock is released.
void CMemAllocator::ReleaseBuffer(CMediaSample* sample) {
  {
    MutexLock lock(m_mutex);
    m_free.push_back(sample);
    --m_outstanding;
  }
  m_returned.NotifyOne();
  NonDelegatingRelease();
}

// ---------------------------------------------------------------------------------------
// Stream control

HRESULT CBaseStreamControl::StartAt(const REFERENCE_TIME* time, uint32_t cookie) {
  // kNever cancels the start: the flag is cleared and the cookie set to 0. A null time means at
  // once and is stored as 0.
  MutexLock lock(m_mutex);
  if (time && *time == kNever) {
    m_info.dwFlags &= ~AM_STREAM_INFO_START_DEFINED;
    m_info.tStart = kNever;
    m_info.dwStartCookie = 0;
    return S_OK;
  }
  m_info.tStart = time ? *time : 0;
  m_info.dwStartCookie = cookie;
  m_info.dwFlags |= AM_STREAM_INFO_START_DEFINED;
  return S_OK;
}

// Same as StartAt for the stop time. Each defining call also sets or clears the send-extra flag
// from sendExtra.
HRESULT CBaseStreamControl::StopAt(const REFERENCE_TIME* time, bool sendExtra, uint32_t cookie) {
  MutexLock lock(m_mutex);
  if (time && *time == kNever) {
    m_info.dwFlags &= ~(AM_STREAM_INFO_STOP_DEFINED | AM_STREAM_INFO_STOP_SEND_EXTRA);
    m_info.tStop = kNever;
    m_info.dwStopCookie = 0;
    return S_OK;
  }
  m_info.tStop = time ? *time : 0;
  m_info.dwStopCookie = cookie;
  m_info.dwFlags |= AM_STREAM_INFO_STOP_DEFINED;
  if (sendExtra) m_info.dwFlags |= AM_STREAM_INFO_STOP_SEND_EXTRA;
  else m_info.dwFlags &= ~AM_STREAM_INFO_STOP_SEND_EXTRA;
  return S_OK;
}

// Returns a copy, adding DISCARDING when stopped. It also adds it when a start is defined, a clock
// answers, and stream time (clock minus run start) is still before tStart. With run start 1000,
// now 1500 and tStart 800, 500 < 800, so it is discarding. Without a clock, only the stopped state
// counts.
HRESULT CBaseStreamControl::GetInfo(AM_STREAM_INFO* info) {
  if (!info) return E_POINTER;
  MutexLock lock(m_mutex);
  *info = m_info;
  // Discarding while stopped, or before a start time still to come.
  REFERENCE_TIME now = 0;
  const bool haveClock = m_clock && SUCCEEDED(m_clock->GetTime(&now));
  const bool beforeStart = (m_info.dwFlags & AM_STREAM_INFO_START_DEFINED) && haveClock &&
                           now - m_runStart < m_info.tStart;
  if (m_state == State_Stopped || beforeStart) info->dwFlags |= AM_STREAM_INFO_DISCARDING;
  return S_OK;
}

// The run start is taken only on entering Running; pausing keeps the last one.
void CBaseStreamControl::NotifyFilterState(FILTER_STATE state, REFERENCE_TIME start) {
  MutexLock lock(m_mutex);
  m_state = state;
  if (state == State_Running) m_runStart = start;
}

void CBaseStreamControl::SetSyncSource(IReferenceClock* clock) {
  MutexLock lock(m_mutex);
  m_clock = clock;
}

void CBaseStreamControl::SetFilterGraph(IMediaEventSink* sink) {
  MutexLock lock(m_mutex);
  m_sink = sink;
}

// ---------------------------------------------------------------------------------------
// Source filter

CSource::CSource(const CLSID& clsid) : m_clsid(clsid) {}

CSource::~CSource() { RemovePins(); }

// Each pin's worker is stopped under the filter lock, as Inactive requires. The pins are destroyed
// only after the lock is released.
void CSource::RemovePins() {
  {
    // A filter released while running stops its workers first.
    MutexLock lock(m_lock);
    for (auto& pin : m_pins) {
      pin->FilterHolds(m_lock);
      pin->Inactive();
    }
  }
  m_pins.clear();
}

HRESULT CSource::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), object);
  return E_NOINTERFACE;
}

HRESULT CSource::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = m_clsid;
  return S_OK;
}

// An already stopped filter returns at once. Otherwise every pin is made inactive even after one
// fails, the first failure is returned, and the state becomes Stopped anyway.
HRESULT CSource::Stop() {
  MutexLock lock(m_lock);
  if (m_state == State_Stopped) return S_OK;
  HRESULT result = S_OK;
  for (auto& pin : m_pins) {
    pin->FilterHolds(m_lock);
    const HRESULT hr = pin->Inactive();
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  m_state = State_Stopped;
  return result;
}

HRESULT CSource::Pause() {
  MutexLock lock(m_lock);
  return PauseLocked();
}

// Pins are activated only when leaving Stopped; going from Running to Paused just changes the
// state. The first failing pin ends the loop with the state unchanged, and pins before it stay
// active.
HRESULT CSource::PauseLocked() {
  if (m_state == State_Stopped) {
    for (auto& pin : m_pins) {
      pin->FilterHolds(m_lock);
      const HRESULT hr = pin->Active();
      if (FAILED(hr)) return hr;
    }
  }
  m_state = State_Paused;
  return S_OK;
}

// Starting from stopped goes through PauseLocked first so the workers exist. The start time is
// kept for StreamStart.
HRESULT CSource::Run(REFERENCE_TIME start) {
  MutexLock lock(m_lock);
  if (m_state == State_Stopped) {
    const HRESULT hr = PauseLocked();
    if (FAILED(hr)) return hr;
  }
  m_start = start;
  m_state = State_Running;
  return S_OK;
}

// The timeout is ignored, and the atomic state is read without the lock.
HRESULT CSource::GetState(uint32_t, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = m_state.load();
  return S_OK;
}

HRESULT CSource::SetSyncSource(IReferenceClock* clock) {
  MutexLock lock(m_lock);
  m_clock = clock;
  return S_OK;
}

// The clock comes back with a reference added, for the caller to release, or null when none is
// set.
HRESULT CSource::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  MutexLock lock(m_lock);
  *clock = m_clock.Get();
  if (*clock) (*clock)->AddRef();
  return S_OK;
}

int CSource::GetPinCount() { return static_cast<int>(m_pins.size()); }

// Valid indices run from 0 to GetPinCount() - 1; with two pins, 0 and 1.
HRESULT CSource::GetPin(int index, IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = nullptr;
  if (index < 0 || index >= GetPinCount()) return E_INVALIDARG;
  return GetInterface(static_cast<IPin*>(m_pins[static_cast<size_t>(index)].get()), reinterpret_cast<void**>(pin));
}

// The sink is found through QueryInterface but stored as a plain pointer, so the ComPtr releases
// its reference at the end of scope. A null graph, or one without a sink, clears it.
HRESULT CSource::JoinFilterGraph(IUnknown* graph, const char*) {
  MutexLock lock(m_lock);
  IMediaEventSink* events = nullptr;
  if (graph) {
    ComPtr<IMediaEventSink> sink;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, sink.OutVoid()))) events = sink.Get();
  }
  m_events = events;
  return S_OK;
}

// Reads the atomic without the filter lock, so workers can raise events while a stopping filter
// holds it. Returns E_NOTIMPL without a sink.
HRESULT CSource::NotifyEvent(int32_t code, intptr_t param1, intptr_t param2) {
  IMediaEventSink* sink = m_events.load();
  return sink ? sink->Notify(code, param1, param2) : E_NOTIMPL;
}

void CSource::AddPin(std::unique_ptr<CSourceStream> pin) { m_pins.push_back(std::move(pin)); }

// ---------------------------------------------------------------------------------------
// Source pin

CSourceStream::CSourceStream(std::string name, HRESULT* hr, CSource* filter)
    : m_filter(filter), m_name(std::move(name)) {
  if (hr) *hr = S_OK;
}

// A worker still alive is sent Exit and joined before the members it uses are destroyed.
CSourceStream::~CSourceStream() {
  if (m_thread.joinable()) {
    CallWorker(Command::Exit);
    m_thread.join();
  }
}

HRESULT CSourceStream::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IPin) return GetInterface(static_cast<IPin*>(this), object);
  if (iid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), object);
  return E_NOINTERFACE;
}

// Connecting happens under the filter lock, only while stopped and unconnected. A requested type
// with null major and subtype matches anything; otherwise both must equal the pin's. The receiver
// must accept the type and then expose IMemInputPin, or it is disconnected again.
HRESULT CSourceStream::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
  if (!receiver) return E_POINTER;
  MutexLock lock(m_filter->StateLock());
  if (m_connected) return VFW_E_ALREADY_CONNECTED;
  if (m_filter->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  AM_MEDIA_TYPE mt;
  HRESULT hr = GetMediaType(&mt);
  if (FAILED(hr)) return hr;
  if (type && (type->majortype != GUID_NULL || type->subtype != GUID_NULL) &&
      (type->majortype != mt.majortype || type->subtype != mt.subtype))
    return VFW_E_TYPE_NOT_ACCEPTED;
  hr = receiver->ReceiveConnection(this, &mt);
  if (FAILED(hr)) return hr;
  ComPtr<IMemInputPin> input;
  if (FAILED(receiver->QueryInterface(IID_IMemInputPin, input.OutVoid()))) {
    receiver->Disconnect();
    return E_NOINTERFACE;
  }
  m_mt = mt;
  // The receiver's allocator when it offers one, else one of ours.
  ComPtr<IMemAllocator> allocator;
  if (FAILED(input->GetAllocator(allocator.Out())) || !allocator)
    allocator = ComPtr<IMemAllocator>(new CMemAllocator);
  ALLOCATOR_PROPERTIES props;
  // The receiver's requirements seed props for DecideBufferSize. Any failure there or in
  // NotifyAllocator undoes the connection and the type.
  input->GetAllocatorRequirements(&props);
  hr = DecideBufferSize(allocator.Get(), &props);
  if (SUCCEEDED(hr)) hr = input->NotifyAllocator(allocator.Get(), false);
  if (FAILED(hr)) {
    receiver->Disconnect();
    m_mt = AM_MEDIA_TYPE{};
    return hr;
  }
  // Stored only once every step has succeeded, so a failed Connect leaves the pin unconnected.
  m_connected = receiver;
  m_input = input;
  m_allocator = allocator;
  return S_OK;
}

// An output pin never accepts a connection.
HRESULT CSourceStream::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

// Only while stopped. Returns S_FALSE when unconnected, and also disconnects the peer.
HRESULT CSourceStream::Disconnect() {
  MutexLock lock(m_filter->StateLock());
  if (m_filter->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (!m_connected) return S_FALSE;
  m_connected->Disconnect();
  m_connected.Reset();
  m_input.Reset();
  m_allocator.Reset();
  m_mt = AM_MEDIA_TYPE{};
  return S_OK;
}

HRESULT CSourceStream::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  MutexLock lock(m_filter->StateLock());
  *pin = m_connected.Get();
  if (!*pin) return VFW_E_NOT_CONNECTED;
  (*pin)->AddRef();
  return S_OK;
}

HRESULT CSourceStream::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  MutexLock lock(m_filter->StateLock());
  if (!m_connected) return VFW_E_NOT_CONNECTED;
  *type = m_mt;
  return S_OK;
}

HRESULT CSourceStream::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = PINDIR_OUTPUT;
  return S_OK;
}

HRESULT CSourceStream::QueryId(std::string* id) {
  if (!id) return E_POINTER;
  *id = m_name;
  return S_OK;
}

// The whole type is compared with the pin's own, outside the lock. A failing GetMediaType counts
// as not accepted.
HRESULT CSourceStream::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  AM_MEDIA_TYPE mt;
  {
    MutexLock lock(m_filter->StateLock());
    if (FAILED(GetMediaType(&mt))) return S_FALSE;
  }
  return mt == *type ? S_OK : S_FALSE;
}

HRESULT CSourceStream::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }
HRESULT CSourceStream::SetSink(IQualityControl*) { return S_OK; }

bool CSourceStream::IsConnected() const {
  MutexLock lock(m_filter->StateLock());
  return static_cast<bool>(m_connected);
}

// Addresses are compared, and a different mutex aborts the process.
void CSourceStream::FilterHolds(const Mutex& held) const {
  // Only the filter's own lock stands for the one the annotations name.
  if (&held != &m_filter->StateLock()) std::abort();
}

// Does nothing for an unconnected pin or one whose worker is already running. The connection is
// copied into m_stream before the thread starts, so the worker never needs the filter lock. If
// Init fails the worker has already returned, so it is joined, m_stream cleared and the allocator
// decommitted.
HRESULT CSourceStream::Active() {
  if (!m_connected) return S_OK;
  if (m_thread.joinable()) return S_OK;
  HRESULT hr = m_allocator->Commit();
  if (FAILED(hr)) return hr;
  m_stream = Stream{m_connected, m_input, m_allocator};
  m_thread = std::thread([this] { ThreadProc(); });
  hr = CallWorker(Command::Init);
  if (FAILED(hr)) {
    m_thread.join();
    m_stream = Stream{};
    m_allocator->Decommit();
    return hr;
  }
  return CallWorker(Command::Pause);
}

HRESULT CSourceStream::Inactive() {
  if (!m_thread.joinable()) return S_OK;
  // Decommitting first wakes a worker waiting for a buffer.
  if (m_allocator) m_allocator->Decommit();
  // Stop takes the worker out of its buffer loop; Exit then ends ThreadProc so the join can
  // return.
  CallWorker(Command::Stop);
  CallWorker(Command::Exit);
  m_thread.join();
  m_stream = Stream{};
  return S_OK;
}

// m_callMutex keeps one command in flight. The caller waits until Reply sets m_replied and returns
// the worker's result.
HRESULT CSourceStream::CallWorker(Command command) {
  MutexLock call(m_callMutex);
  MutexLock lock(m_commandMutex);
  m_command = command;
  m_replied = false;
  m_commandChanged.NotifyAll();
  while (!m_replied) m_commandChanged.Wait(m_commandMutex);
  return m_reply;
}

bool CSourceStream::CheckRequest(Command* command) {
  MutexLock lock(m_commandMutex);
  if (m_command == Command::None) return false;
  if (command) *command = m_command;
  return true;
}

// Blocks until a command arrives. It leaves the command set, and only Reply clears it.
CSourceStream::Command CSourceStream::GetRequest() {
  MutexLock lock(m_commandMutex);
  while (m_command == Command::None) m_commandChanged.Wait(m_commandMutex);
  return m_command;
}

// The waiting caller is woken after the lock is released.
void CSourceStream::Reply(HRESULT hr) {
  {
    MutexLock lock(m_commandMutex);
    m_command = Command::None;
    m_reply = hr;
    m_replied = true;
  }
  m_commandChanged.NotifyAll();
}

// Until Init arrives, every command is answered with E_UNEXPECTED. If OnThreadCreate fails,
// OnThreadDestroy runs, the failure is replied and the worker ends. Pause and Run are answered
// before streaming starts, so callers don't wait on the buffer loop.
void CSourceStream::ThreadProc() {
  Command command;
  while ((command = GetRequest()) != Command::Init) Reply(E_UNEXPECTED);
  const HRESULT created = OnThreadCreate();
  if (FAILED(created)) {
    OnThreadDestroy();
    Reply(created);
    return;
  }
  Reply(S_OK);
  do {
    command = GetRequest();
    switch (command) {
      case Command::Exit:
        Reply(S_OK);
        break;
      case Command::Pause:
      case Command::Run:
        Reply(S_OK);
        DoBufferProcessingLoop();
        break;
      case Command::Stop:
        Reply(S_OK);
        break;
      default:
        Reply(E_NOTIMPL);
        break;
    }
  } while (command != Command::Exit);
  OnThreadDestroy();
}

// Samples are filled while no command is pending, and a failed GetBuffer just tries again. S_OK
// from FillBuffer delivers the sample. Any other result, including S_FALSE, sends end of stream
// and returns. A delivery other than S_OK ends the loop quietly. A pending Run or Pause is
// answered and filling goes on. Stop is left unanswered, for ThreadProc to reply.
HRESULT CSourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  Command command = Command::None;
  do {
    while (!CheckRequest(&command)) {
      IMediaSample* sample = nullptr;
      if (FAILED(GetDeliveryBuffer(&sample))) continue;
      const HRESULT hr = FillBuffer(sample);
      if (hr == S_OK) {
        const HRESULT delivered = Deliver(sample);
        sample->Release();
        if (delivered != S_OK) return S_OK;
      } else {
        sample->Release();
        DeliverEndOfStream();
        return hr;
      }
    }
    if (command == Command::Run || command == Command::Pause) Reply(S_OK);
    else if (command != Command::Stop) Reply(E_UNEXPECTED);
  } while (command != Command::Stop);
  return S_FALSE;
}

// These three use the m_stream copies, which the worker reads without the filter lock.
HRESULT CSourceStream::GetDeliveryBuffer(IMediaSample** sample) {
  if (!m_stream.allocator) return VFW_E_NOT_CONNECTED;
  return m_stream.allocator->GetBuffer(sample);
}

HRESULT CSourceStream::Deliver(IMediaSample* sample) {
  if (!m_stream.input) return VFW_E_NOT_CONNECTED;
  return m_stream.input->Receive(sample);
}

HRESULT CSourceStream::DeliverEndOfStream() {
  if (!m_stream.connected) return VFW_E_NOT_CONNECTED;
  return m_stream.connected->EndOfStream();
}

}  // namespace tesk::vandrel
