/*
 * Hosts one capture filter for tests: it loads the server named in the registration file (or takes
 * a class-object function), creates the filter, makes itself the filter's event sink and connects
 * the filter's first pin to an in-process sink pin. Every sample the sink receives is counted,
 * optionally kept, and during a pull written to a target file or FIFO. A pull runs OpenTarget,
 * then WaitForPull, then FinishPull, and Interrupt may end it from another thread. m_targetLock
 * guards the target descriptor and its bookkeeping, m_mutex the counters, events and end reason;
 * WriteToTarget takes m_targetLock before m_mutex, and no path takes them in the other order.
 */
#include "capture_filter/test_graph.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <thread>

namespace tesk::vandrel {

// The input pin the graph connects: it takes what the filter offers and hands every
// sample to the graph.
class CSampleSink final : public CUnknown, public IPin, public IMemInputPin {
 public:
  // Keeps a plain pointer to the graph with no reference; the graph holds the one reference it
  // adds in Connect and drops it in its destructor.
  explicit CSampleSink(CTestGraph* graph) : m_graph(graph) {}

  // IUnknown is answered through the IPin base, so both queries yield the same pointer.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IPin) return GetInterface(static_cast<IPin*>(this), object);
    if (iid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), object);
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }

  // Only the filter's output pin connects: it calls ReceiveConnection here, so an attempt to
  // connect from this side is refused.
  HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override {
    if (!connector || !type) return E_POINTER;
    if (m_connector) return VFW_E_ALREADY_CONNECTED;
    // The format block must be FORMAT_VideoInfo and at least 88 bytes, or VideoInfo() is null and
    // the type is refused.
    if (type->majortype != MEDIATYPE_Video || !type->VideoInfo()) return VFW_E_TYPE_NOT_ACCEPTED;
    m_connector = connector;
    m_type = *type;
    return S_OK;
  }
  // The stored media type is kept after disconnecting; ConnectionMediaType still copies it but
  // reports VFW_E_NOT_CONNECTED.
  HRESULT Disconnect() override {
    m_connector.Reset();
    return S_OK;
  }
  HRESULT ConnectedTo(IPin** pin) override {
    if (!pin) return E_POINTER;
    *pin = m_connector.Get();
    if (!*pin) return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
  }
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override {
    if (!type) return E_POINTER;
    *type = m_type;
    return m_connector ? S_OK : VFW_E_NOT_CONNECTED;
  }
  HRESULT QueryDirection(PIN_DIRECTION* direction) override {
    if (!direction) return E_POINTER;
    *direction = PINDIR_INPUT;
    return S_OK;
  }
  HRESULT QueryId(std::string* id) override {
    if (!id) return E_POINTER;
    *id = "In";
    return S_OK;
  }
  // Looser than ReceiveConnection: the major type is not checked here.
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override { return type && type->VideoInfo() ? S_OK : S_FALSE; }
  HRESULT EndOfStream() override {
    m_graph->EndOfStream();
    return S_OK;
  }

  HRESULT GetAllocator(IMemAllocator** allocator) override {
    if (!allocator) return E_POINTER;
    *allocator = nullptr;
    return MakeResult(0x8004020D);  // VFW_E_NO_ALLOCATOR: the filter brings its own
  }
  HRESULT NotifyAllocator(IMemAllocator*, bool) override { return S_OK; }
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override {
    if (!props) return E_POINTER;
    *props = ALLOCATOR_PROPERTIES{};
    return S_OK;
  }
  // Returns S_OK even when writing to the target failed, so the filter keeps streaming; the
  // failure reaches the caller through the end reason that WaitForPull reports.
  HRESULT Receive(IMediaSample* sample) override {
    if (!sample) return E_POINTER;
    m_graph->Received(sample);
    return S_OK;
  }

 private:
  CTestGraph* m_graph;
  ComPtr<IPin> m_connector;
  AM_MEDIA_TYPE m_type;
};

CTestGraph::CTestGraph() = default;

// Derives time limits from the frame time, taking 1/30 s when it is zero or negative. Example:
// 333333 units (30 fps) and 300 frames give a period of about 0.0333 s, a stall of max(10, 0.67) =
// 10 s and a total of 20 + 10 + 2 × 300 × 0.0333 = 50 s.
PullLimits PullLimits::For(size_t frames, REFERENCE_TIME frameTime) {
  using Seconds = std::chrono::duration<double>;
  const Seconds period(frameTime > 0 ? static_cast<double>(frameTime) / kUnitsPerSecond : 1.0 / 30);
  // A busy machine may lag behind the camera's rate, never by half; a slow camera gets
  // twenty frame times before it counts as stalled.
  const Seconds startup(20);
  const Seconds stall = std::max(Seconds(10), 20 * period);
  // The 366-day cap keeps a huge frame count from producing a duration that overflows in
  // milliseconds.
  const Seconds total = std::min(startup + stall + 2 * static_cast<double>(frames) * period,
                                 Seconds(std::chrono::hours(24 * 366)));
  const auto ms = [](Seconds s) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(s);
  };
  return PullLimits{ms(startup), ms(stall), ms(total)};
}

// Stops the filter, disconnects its output pin and detaches it from this graph and from the clock
// before the filter reference is dropped; the sink is released only after that.
CTestGraph::~CTestGraph() {
  if (m_filter) {
    m_filter->Stop();
    ComPtr<IPin> pin;
    if (m_filter->GetPinCount() > 0 && SUCCEEDED(m_filter->GetPin(0, pin.Out()))) pin->Disconnect();
    m_filter->JoinFilterGraph(nullptr, nullptr);
    m_filter->SetSyncSource(nullptr);
  }
  m_filter.Reset();
  if (m_sink) m_sink->Release();
  MutexLock lock(m_targetLock);
  if (m_targetFd >= 0) ::close(m_targetFd);
  // The server stays loaded: objects it made may still be on their way out.
}

HRESULT CTestGraph::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), object);
  return E_NOINTERFACE;
}

// Records every event code; an abort whose parameter is not a failure code is recorded as E_FAIL
// so WaitForPull still treats it as a failure. Waiters are woken after the lock is released.
HRESULT CTestGraph::Notify(int32_t code, intptr_t param1, intptr_t) {
  {
    MutexLock lock(m_mutex);
    m_events.push_back(code);
    if (code == EC_ERRORABORT)
      m_aborted = FAILED(static_cast<HRESULT>(param1)) ? static_cast<HRESULT>(param1) : E_FAIL;
  }
  m_arrived.NotifyAll();
  return S_OK;
}

// Missing servers are dropped from the loaded registry first; when one of the notes they leave
// names this class, that note becomes the error instead of the generic one.
HRESULT CTestGraph::CreateFromRegistration(const std::filesystem::path& file, REFCLSID clsid, std::string* error) {
  RegistrationFile registry;
  if (!registry.Load(file, error)) return REGDB_E_CLASSNOTREG;
  std::vector<std::string> gone;
  registry.DropMissingServers(&gone);
  const RegisteredClass* entry = registry.FindClass(clsid);
  if (!entry) {
    if (error) *error = "class " + GuidToString(clsid) + " is not registered in " + file.string();
    for (const auto& note : gone)
      if (error && note.find(GuidToString(clsid)) != std::string::npos) *error = note;
    return REGDB_E_CLASSNOTREG;
  }
  // Only an absolute path: a bare name would be looked for along the library path.
  if (!std::filesystem::path(entry->server).is_absolute()) {
    if (error) *error = "the registered server is not an absolute path: " + entry->server;
    return REGDB_E_CLASSNOTREG;
  }
  // RTLD_NOW resolves every symbol at load, so a server with unresolved symbols fails here rather
  // than mid-stream. The handle is kept and not closed.
  m_library = ::dlopen(entry->server.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_library) {
    if (error) *error = std::string("cannot load the server: ") + ::dlerror();
    return REGDB_E_CLASSNOTREG;
  }
  auto fn = reinterpret_cast<GetClassObjectFn>(::dlsym(m_library, "DllGetClassObject"));
  if (!fn) {
    if (error) *error = "the server exports no DllGetClassObject";
    return REGDB_E_CLASSNOTREG;
  }
  return Create(fn, clsid, error);
}

// The factory reference lasts only for this call; the filter is held in m_filter and joins this
// graph under the name "Capture".
HRESULT CTestGraph::Create(GetClassObjectFn getClassObject, REFCLSID clsid, std::string* error) {
  if (!getClassObject) return E_POINTER;
  ComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject(clsid, IID_IClassFactory, factory.OutVoid());
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, IID_IBaseFilter, m_filter.OutVoid());
  if (FAILED(hr)) {
    if (error) {
      // A server that says why has the word.
      *error = CreationErrorOf(factory.Get());
      if (error->empty()) *error = "the class factory failed: " + std::to_string(hr);
    }
    return hr;
  }
  return m_filter->JoinFilterGraph(static_cast<IMediaEventSink*>(this), "Capture");
}

// The sink is created once and reused by later calls. m_keep decides whether Received copies
// sample bytes. A null media type lets the output pin choose, and the type it settles on is read
// back into m_type.
HRESULT CTestGraph::Connect(bool keepData) {
  if (!m_filter) return E_UNEXPECTED;
  m_keep = keepData;
  ComPtr<IPin> output;
  HRESULT hr = m_filter->GetPin(0, output.Out());
  if (FAILED(hr)) return hr;
  if (!m_sink) {
    m_sink = new CSampleSink(this);
    m_sink->AddRef();
  }
  hr = output->Connect(m_sink, nullptr);
  if (SUCCEEDED(hr)) output->ConnectionMediaType(&m_type);
  return hr;
}

bool CTestGraph::OpenTarget(const std::filesystem::path& target, size_t count, std::string* error) {
  {
    MutexLock lock(m_mutex);
    // An Interrupt that came before the pull began leaves its reason, which ends the pull here.
    if (!m_endReason.empty()) {  // interrupted before the pull began
      if (error) *error = m_endReason;
      return false;
    }
  }
  // Non-blocking: a FIFO opens only once it has a reader, which is waited for here, and a
  // write that must wait for the reader stays interruptible.
  int fd = -1;
  // Opening a FIFO write-only without blocking fails with ENXIO until a reader opens it, so that
  // case retries every 50 ms until a reader appears or Interrupt sets m_stopWriting; any other
  // error ends the loop.
  for (;;) {
    fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != ENXIO || m_stopWriting) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (fd < 0) {
    const std::string why = std::strerror(errno);
    MutexLock lock(m_mutex);
    if (error)
      *error = m_stopWriting ? m_endReason : "cannot write " + target.string() + ": " + why;
    return false;
  }
  struct stat info {};
  // Only a regular file gets cut back to whole frames in FinishPull; a FIFO cannot be.
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  {
    MutexLock lock(m_targetLock);
    if (m_targetFd >= 0) ::close(m_targetFd);
    m_targetFd = fd;
    m_targetPath = target;
    m_targetRegular = regular;
    // m_targetLeft counts frames still to write, so frames beyond the requested count are skipped
    // by WriteToTarget.
    m_targetLeft = count;
    m_targetWhole = 0;
    m_targetFailed = false;
  }
  MutexLock lock(m_mutex);
  m_pulling = true;
  m_asked = count;
  m_written = 0;
  m_writing = false;
  // Stall time is counted from the moment the target opened.
  m_lastProgress = std::chrono::steady_clock::now();
  m_waitedOnTarget = {};
  m_endReason.clear();
  m_endOfStream = false;
  m_aborted = S_OK;
  return true;
}

namespace {

// A reader that goes away must fail the write, not end the process: SIGPIPE is held back
// on this thread while it writes, and one the write raised is taken away again.
class NoBrokenPipeSignal {
 public:
  // Whether SIGPIPE was already pending is recorded before blocking, so the destructor removes
  // only a signal that this write raised.
  NoBrokenPipeSignal() {
    sigemptyset(&m_pipe);
    sigaddset(&m_pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    m_wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
  }
  ~NoBrokenPipeSignal() {
    if (m_raised && !m_wasPending) {
      const timespec none{0, 0};
      // A zero timeout removes the pending SIGPIPE without waiting, retrying on EINTR; it must
      // happen before the old mask returns, or the signal would be delivered then.
      while (sigtimedwait(&m_pipe, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }
  NoBrokenPipeSignal(const NoBrokenPipeSignal&) = delete;
  NoBrokenPipeSignal& operator=(const NoBrokenPipeSignal&) = delete;
  void Raised() { m_raised = true; }

 private:
  sigset_t m_pipe;
  sigset_t m_old;
  bool m_wasPending = false;
  bool m_raised = false;
};

}  // namespace

// Returns true when there is nothing to write: no target, the count already reached, an earlier
// failure or no data. Example: with a count of 3, the fourth frame writes nothing and returns
// true. Only a failed or interrupted write returns false.
bool CTestGraph::WriteToTarget(const uint8_t* data, size_t length) {
  MutexLock target(m_targetLock);
  if (m_targetFd < 0 || m_targetLeft == 0 || m_targetFailed || !data) return true;
  // An interrupted pull writes not one byte of a new frame.
  if (m_stopWriting) return false;
  const auto begun = std::chrono::steady_clock::now();
  {
    MutexLock lock(m_mutex);
    m_writing = true;
  }
  size_t done = 0;
  int err = 0;
  NoBrokenPipeSignal noSignal;
  // Partial writes resume at done. When the FIFO is full, the stop flag is checked and poll waits
  // at most 100 ms for room, so Interrupt ends a blocked write within about that time.
  while (done < length) {
    const ssize_t n = ::write(m_targetFd, data + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The reader has not taken the last frame yet.
      if (m_stopWriting) break;
      pollfd p{m_targetFd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      // A write that returns 0 counts as EIO.
      err = n < 0 ? errno : EIO;
      if (err == EPIPE) noSignal.Raised();
      break;
    }
  }
  // A write stopped by m_stopWriting leaves err at 0: the target is marked failed, but no new
  // reason is given, so the interrupt's reason stands.
  const bool whole = done == length;
  std::string why;
  if (whole) {
    m_targetWhole += length;
    --m_targetLeft;
  } else {
    m_targetFailed = true;
    if (err == EPIPE) why = "the reader of " + m_targetPath.string() + " closed it";
    else if (err != 0) why = "cannot write " + m_targetPath.string() + ": " + std::strerror(err);
  }
  const auto now = std::chrono::steady_clock::now();
  MutexLock lock(m_mutex);
  m_writing = false;
  // Time spent inside writes is summed; WaitForPull extends its total limit by it.
  m_waitedOnTarget += now - begun;
  m_lastProgress = now;
  if (whole) ++m_written;
  if (!why.empty()) EndPull(std::move(why));
  return whole;
}

// Callers hold m_mutex and wake the waiters themselves. The first reason is kept and later ones
// are dropped.
void CTestGraph::EndPull(std::string reason) {
  if (m_endReason.empty()) m_endReason = std::move(reason);
  m_stopWriting = true;
}

void CTestGraph::Interrupt(std::string reason) {
  {
    MutexLock lock(m_mutex);
    EndPull(std::move(reason));
  }
  m_arrived.NotifyAll();
}

void CTestGraph::EndOfStream() {
  {
    MutexLock lock(m_mutex);
    m_endOfStream = true;
  }
  m_arrived.NotifyAll();
}

// Checks in order: enough frames, an end reason, an abort event, end of stream, a stall, the total
// limit. Until a sample arrives during this call, the stall clock starts no earlier than begun +
// startup. Example: with startup 20 s and stall 10 s, no frame at all fails at 30 s; a frame at 5
// s and then silence fails at 15 s.
bool CTestGraph::WaitForPull(const PullLimits& limits) {
  using std::chrono::steady_clock;
  const auto begun = steady_clock::now();
  MutexLock lock(m_mutex);
  const size_t before = m_received;
  for (;;) {
    if (m_written >= m_asked) return true;
    if (!m_endReason.empty()) return false;
    if (FAILED(m_aborted)) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08" PRIX32, static_cast<uint32_t>(m_aborted));
      EndPull(std::string("the capture filter stopped streaming (") + code + ")");
      return false;
    }
    if (m_endOfStream) {
      EndPull("the capture filter ended its stream");
      return false;
    }
    const auto now = steady_clock::now();
    // Time spent waiting for the target's reader is not the camera's.
    const auto lastMoved =
        m_received > before ? m_lastProgress : std::max(m_lastProgress, begun + limits.startup);
    const auto stalledAt = lastMoved + limits.stall;
    const auto overAt = begun + limits.total + m_waitedOnTarget;
    const auto seconds = [](steady_clock::duration d) {
      return std::chrono::duration<double>(d).count();
    };
    char text[160];
    // Neither timeout fires while a write waits on the reader; the loop instead wakes every 200 ms
    // to look again.
    if (!m_writing && now >= stalledAt) {
      std::snprintf(text, sizeof text, "no frame came for %.1f s", seconds(now - lastMoved));
      EndPull(text);
      return false;
    }
    if (!m_writing && now >= overAt) {
      std::snprintf(text, sizeof text, "the frames came too slowly: %zu of %zu in %.0f s",
                    m_written, m_asked, seconds(now - begun));
      EndPull(text);
      return false;
    }
    // While a write waits for the reader, look again now and then.
    const auto wake =
        m_writing ? now + std::chrono::milliseconds(200) : std::min(stalledAt, overAt);
    m_arrived.WaitUntil(m_mutex, wake);
  }
}

PullOutcome CTestGraph::FinishPull() {
  PullOutcome outcome;
  std::string closeError;
  {
    MutexLock target(m_targetLock);
    if (m_targetFd >= 0) {
      // A frame a failed write left half-way would shift every frame a reader finds after it.
      if (m_targetRegular && m_targetFailed &&
          ::ftruncate(m_targetFd, static_cast<off_t>(m_targetWhole)) != 0)
        closeError = "cannot shorten " + m_targetPath.string() +
                     " to its whole frames: " + std::strerror(errno);
      if (::close(m_targetFd) != 0 && closeError.empty())
        closeError = "cannot write " + m_targetPath.string() + ": " + std::strerror(errno);
      m_targetFd = -1;
    }
  }
  MutexLock lock(m_mutex);
  outcome.written = m_written;
  // A pull is complete only with enough frames and a clean close; a close error counts even when
  // every frame was written.
  outcome.complete = m_written >= m_asked && closeError.empty();
  if (!outcome.complete)
    outcome.reason = !m_endReason.empty()  ? m_endReason
                     : !closeError.empty() ? closeError
                                           : "the pull was stopped";
  // Ready for another pull.
  m_pulling = false;
  m_endReason.clear();
  // Clearing the stop flag and the reason lets the next OpenTarget begin; an Interrupt made before
  // this point is forgotten.
  m_stopWriting = false;
  return outcome;
}

HRESULT CTestGraph::UseClock(IReferenceClock* clock) {
  // The clock is stored even when there is no filter yet, so Run still reads its time.
  m_clock = clock;
  return m_filter ? m_filter->SetSyncSource(clock) : E_UNEXPECTED;
}

HRESULT CTestGraph::Run() {
  if (!m_filter) return E_UNEXPECTED;
  // The filter runs from the clock's current time, or from 0 when no clock was given.
  REFERENCE_TIME start = 0;
  if (m_clock) m_clock->GetTime(&start);
  return m_filter->Run(start);
}

HRESULT CTestGraph::Pause() { return m_filter ? m_filter->Pause() : E_UNEXPECTED; }
HRESULT CTestGraph::Stop() { return m_filter ? m_filter->Stop() : E_UNEXPECTED; }

void CTestGraph::Received(IMediaSample* sample) {
  PulledSample pulled;
  sample->GetTime(&pulled.start, &pulled.end);
  pulled.sync = sample->IsSyncPoint() == S_OK;
  uint8_t* data = nullptr;
  sample->GetPointer(&data);
  // Sample details are read before any lock is taken.
  const auto length = static_cast<size_t>(sample->GetActualDataLength());
  // Outside the graph's lock: a reader that is slow to take a frame holds up the stream,
  // not the graph.
  WriteToTarget(data, length);
  {
    MutexLock lock(m_mutex);
    if (m_keep && data) pulled.bytes.assign(data, data + length);
    // Without m_keep, metadata is kept only outside a pull, so a long pull does not grow
    // m_samples. The count and the progress time advance for every sample.
    if (m_keep || !m_pulling) m_samples.push_back(std::move(pulled));
    ++m_received;
    m_lastProgress = std::chrono::steady_clock::now();
  }
  m_arrived.NotifyAll();
}

// Counts samples received since the graph was created, not since this call; when the wait times
// out, the count is checked one last time.
bool CTestGraph::WaitForSamples(size_t count, std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  MutexLock lock(m_mutex);
  while (m_received < count)
    if (!m_arrived.WaitUntil(m_mutex, until)) return m_received >= count;
  return true;
}

size_t CTestGraph::SampleCount() const {
  MutexLock lock(m_mutex);
  return m_received;
}

std::vector<PulledSample> CTestGraph::Samples() const {
  MutexLock lock(m_mutex);
  return m_samples;
}

std::vector<int32_t> CTestGraph::Events() const {
  MutexLock lock(m_mutex);
  return m_events;
}

HRESULT CSystemClock::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), object);
  return E_NOINTERFACE;
}

// Steady-clock nanoseconds divided by 100 give 100-nanosecond units; the value never goes back,
// but its epoch is arbitrary.
HRESULT CSystemClock::GetTime(REFERENCE_TIME* time) {
  if (!time) return E_POINTER;
  *time = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count() / 100;
  return S_OK;
}

}  // namespace tesk::vandrel
