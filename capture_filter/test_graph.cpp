#include "capture_filter/test_graph.h"

#include <dlfcn.h>

namespace tesk::vandrel {

// The input pin the graph connects: it takes what the filter offers and hands every
// sample to the graph.
class CSampleSink final : public CUnknown, public IPin, public IMemInputPin {
 public:
  explicit CSampleSink(CTestGraph* graph) : m_graph(graph) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IPin) return GetInterface(static_cast<IPin*>(this), object);
    if (iid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), object);
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }

  HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override {
    if (!connector || !type) return E_POINTER;
    if (m_connector) return VFW_E_ALREADY_CONNECTED;
    if (type->majortype != MEDIATYPE_Video || !type->VideoInfo()) return VFW_E_TYPE_NOT_ACCEPTED;
    m_connector = connector;
    m_type = *type;
    return S_OK;
  }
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
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override { return type && type->VideoInfo() ? S_OK : S_FALSE; }
  HRESULT EndOfStream() override { return S_OK; }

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
  // The server stays loaded: objects it made may still be on their way out.
}

HRESULT CTestGraph::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), object);
  return E_NOINTERFACE;
}

HRESULT CTestGraph::Notify(int32_t code, intptr_t, intptr_t) {
  {
    MutexLock lock(m_mutex);
    m_events.push_back(code);
  }
  m_arrived.NotifyAll();
  return S_OK;
}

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

bool CTestGraph::WriteSamplesTo(const std::filesystem::path& file, size_t count) {
  MutexLock lock(m_mutex);
  m_raw = std::make_unique<AtomicFile>(file);
  m_rawLeft = count;
  if (m_raw->Open()) return true;
  m_raw.reset();
  return false;
}

bool CTestGraph::FinishWriting(std::string* error) {
  MutexLock lock(m_mutex);
  if (!m_raw) return false;
  const bool ok = m_raw->Commit();
  if (!ok && error) *error = m_raw->error();
  m_raw.reset();
  return ok;
}

HRESULT CTestGraph::UseClock(IReferenceClock* clock) {
  m_clock = clock;
  return m_filter ? m_filter->SetSyncSource(clock) : E_UNEXPECTED;
}

HRESULT CTestGraph::Run() {
  if (!m_filter) return E_UNEXPECTED;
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
  const auto length = static_cast<size_t>(sample->GetActualDataLength());
  {
    MutexLock lock(m_mutex);
    if (m_raw && data && m_rawLeft > 0) {
      m_raw->Write(data, length);  // a failure shows when the file is finished
      --m_rawLeft;
    }
    if (m_keep && data) pulled.bytes.assign(data, data + length);
    if (m_keep || !m_raw) m_samples.push_back(std::move(pulled));
    ++m_received;
  }
  m_arrived.NotifyAll();
}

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

HRESULT CSystemClock::GetTime(REFERENCE_TIME* time) {
  if (!time) return E_POINTER;
  *time = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count() / 100;
  return S_OK;
}

}  // namespace tesk::vandrel
