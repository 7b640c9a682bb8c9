/*
 * Provides a capture source in the DirectShow filter model: CCaptureFilter owns one CCaptureStream
 * pin, which opens a camera through a family's driver exports, offers one fixed RGB24 format and,
 * on its worker thread, fills each sample with one live frame stamped from the graph's clock. The
 * filter passes state changes and the sync clock to the pin before its base class acts on them.
 * Its ICaptureCameraControl methods hand settings to the driver, with flips counted from the
 * family's unflipped orientation. A module-wide list of pins whose camera is open lets teardown
 * stop workers and close cameras before the driver libraries end.
 */
#include "capture_filter/capture_filter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <thread>

#include "drivers/records/why_no_camera.h"

namespace tesk::vandrel {
namespace {

// The pins whose camera is open. A host that ends with a filter still running never stops
// or releases it: when the process ends (or the server is unloaded) each worker is stopped
// and each camera closed here, before the driver libraries end. Made when the server is
// loaded, after the driver libraries it needs, so that it ends before them.
class OpenPins {
 public:
  OpenPins() = default;
  OpenPins(const OpenPins&) = delete;
  OpenPins& operator=(const OpenPins&) = delete;
  // The list is taken out under the lock and worked through outside it, so no CloseCamera runs
  // while m_mutex is held and a concurrent Remove is not blocked by it.
  ~OpenPins() TESK_EXCLUDES(m_mutex) {
    std::vector<CCaptureStream*> pins;
    {
      MutexLock lock(m_mutex);
      pins.swap(m_pins);
    }
    for (CCaptureStream* pin : pins) pin->CloseCamera();
  }
  void Add(CCaptureStream* pin) TESK_EXCLUDES(m_mutex) {
    MutexLock lock(m_mutex);
    m_pins.push_back(pin);
  }
  void Remove(CCaptureStream* pin) TESK_EXCLUDES(m_mutex) {
    MutexLock lock(m_mutex);
    // Erase-remove drops every occurrence of the pin; a pin not in the list leaves it unchanged.
    m_pins.erase(std::remove(m_pins.begin(), m_pins.end(), pin), m_pins.end());
  }

 private:
  Mutex m_mutex;
  std::vector<CCaptureStream*> m_pins TESK_GUARDED_BY(m_mutex);
};

OpenPins g_openPins;

}  // namespace

// ---------------------------------------------------------------------------------------
// Pin

CCaptureStream::CCaptureStream(HRESULT* hr, CCaptureFilter* filter, const FamilyDriver& family)
    : CSourceStream("Capture", hr, filter),
      m_family(family),
      m_driver(family.exports),
      m_captureFilter(filter) {
  // On failure m_opened stays false and the pin is never listed, so neither the destructor nor
  // teardown uninitializes a driver that did not start.
  if (const CAM_RESULT r = m_driver.Initialize(0); r != CAM_OK) {
    SetCreationError(darv::WhyNoCamera(m_driver, r));
    if (hr) *hr = E_FAIL;
    return;
  }
  m_opened = true;
  g_openPins.Add(this);
  m_family.prepareStream(m_driver);
  // Opened with the flips at which the family's data source shows the picture when its user
  // has flipped nothing, so that one camera shows one picture the same way round in both;
  // the camera control speaks of flips from that picture, as the data source's dialog does.
  const darv::Flips unflipped = m_driver.Unflipped();
  m_driver.SetImageFlip(&unflipped.horizontal, &unflipped.vertical);
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
  float fps = 0;
  m_driver.GetFrameRate(&fps);
  // A camera that has not reported its rate yet must not give an endless frame time.
  if (!(fps > 0) || !std::isfinite(fps)) fps = kFallbackFrameRate;
  // Truncated division: a rate of 25 gives a frame time of kUnitsPerSecond / 25.
  m_frameTime = static_cast<REFERENCE_TIME>(static_cast<double>(kUnitsPerSecond) / fps);
  DARV_BITMAPINFOHEADER driverHeader{};
  // Called with no buffer, so only the header comes back; the size of the format is taken from it.
  m_driver.LiveBitmap()(&driverHeader, nullptr);
  m_header.biSize = 40;
  m_header.biWidth = driverHeader.biWidth;
  // The driver's rows are top-down (negative height); the format announces them positive.
  m_header.biHeight = -driverHeader.biHeight;
  m_header.biPlanes = 1;
  m_header.biBitCount = 24;
  m_header.biCompression = BI_RGB;
  // Rows are padded to four bytes, as the driver writes them.
  m_header.biSizeImage =
      RowStride24(m_header.biWidth) * static_cast<uint32_t>(std::abs(m_header.biHeight));
}

// The clock is dropped under m_clockLock, so a fill copying it sees either the clock or none; the
// pin leaves g_openPins before the driver is uninitialized so teardown cannot close it a second
// time.
CCaptureStream::~CCaptureStream() {
  {
    MutexLock lock(m_clockLock);
    m_clock.Reset();
  }
  g_openPins.Remove(this);
  if (m_opened) m_driver.Uninitialize();
}

// The filter is stopped first so the worker is no longer reading frames when the driver goes;
// clearing m_opened makes later format and fill calls fail and stops the destructor uninitializing
// again.
void CCaptureStream::CloseCamera() {
  m_captureFilter->Stop();  // ends the worker
  if (m_opened) m_driver.Uninitialize();
  m_opened = false;
}

HRESULT CCaptureStream::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Interfaces the pin adds are matched before the base class handles the rest.
  if (iid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), object);
  if (iid == IID_IAMStreamControl) return GetInterface(static_cast<IAMStreamControl*>(this), object);
  if (iid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), object);
  return CSourceStream::QueryInterface(iid, object);
}

void CCaptureStream::FillFormat(AM_MEDIA_TYPE* type, bool forCaps) const {
  VIDEOINFOHEADER info;
  info.AvgTimePerFrame = m_frameTime;
  info.bmiHeader = m_header;
  info.bmiHeader.biSizeImage =
      RowStride24(m_header.biWidth) * static_cast<uint32_t>(std::abs(m_header.biHeight));
  if (forCaps) {
    // Source and target rectangles and the bit rate are set only for the capabilities answer.
    info.rcSource = info.rcTarget = RECT{0, 0, m_header.biWidth, std::abs(m_header.biHeight)};
    info.dwBitRate = kCapsBitRate;
  }
  type->majortype = MEDIATYPE_Video;
  type->subtype = MEDIASUBTYPE_RGB24;  // the only subtype of a 24-bit header
  type->formattype = FORMAT_VideoInfo;
  type->bFixedSizeSamples = true;
  type->bTemporalCompression = false;
  type->lSampleSize = info.bmiHeader.biSizeImage;
  type->format.resize(sizeof info);
  std::memcpy(type->format.data(), &info, sizeof info);
}

HRESULT CCaptureStream::GetMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  if (!m_opened) return E_FAIL;
  FillFormat(type, false);
  return S_OK;
}

HRESULT CCaptureStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
  if (!m_opened) return E_FAIL;
  if (!allocator || !props) return E_POINTER;
  const VIDEOINFOHEADER* info = ConnectedType().VideoInfo();
  if (!info) return E_FAIL;
  // Two buffers when the caller asked for none; each holds one whole frame, and an allocator that
  // grants less than that is refused.
  if (props->cBuffers == 0) props->cBuffers = 2;
  props->cbBuffer = static_cast<int32_t>(info->bmiHeader.biSizeImage);
  ALLOCATOR_PROPERTIES actual;
  const HRESULT hr = allocator->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
}

void CCaptureStream::SetClock(IReferenceClock* clock) {
  MutexLock lock(m_clockLock);
  m_clock = clock;
}

HRESULT CCaptureStream::FillBuffer(IMediaSample* sample) {
  if (!m_opened) return E_FAIL;
  if (!sample) return E_POINTER;
  // m_sampleLock serialises fills of this pin.
  MutexLock lock(m_sampleLock);
  uint8_t* buffer = nullptr;
  sample->GetPointer(&buffer);
  // The driver writes a whole frame: a buffer too small for it is never handed over.
  if (!buffer || sample->GetSize() < static_cast<int32_t>(m_header.biSizeImage)) return E_FAIL;
  ComPtr<IReferenceClock> clock;
  {
    MutexLock clockLock(m_clockLock);
    // The clock is copied under its lock and used outside it, so SetClock is never held up by
    // GetTime.
    clock = m_clock;
  }
  // Sample times are stream times: the clock's time since the graph started to run.
  const REFERENCE_TIME streamStart = m_filter->StreamStart();
  // Without a clock the stamp is frame count times frame time: the 10th frame at a frame time of
  // 400000 starts at 4000000. With a clock it is the clock's time minus the stream's start.
  REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_frameCount.load()) * m_frameTime;
  REFERENCE_TIME now = 0;
  if (clock && SUCCEEDED(clock->GetTime(&now))) start = now - streamStart;
  DARV_BITMAPINFOHEADER header{};
  // The driver's rows go into the sample as they come, under the format's positive height.
  // A read that failed (time-out, camera gone) left the buffer as it was: an old or empty
  // frame that must not go out as a new one.
  if (m_driver.LiveBitmap()(&header, buffer) != CAM_OK) return kNoFrame;
  REFERENCE_TIME end = start + m_frameTime;
  // Read again after the frame arrived, so with a clock the interval covers the wait for it;
  // without one it is a single frame time.
  if (clock && SUCCEEDED(clock->GetTime(&now))) end = now - streamStart;
  sample->SetTime(&start, &end);
  sample->SetSyncPoint(true);
  sample->SetActualDataLength(static_cast<int32_t>(m_header.biSizeImage));
  // Counts only frames that were filled, so a missed frame leaves a gap in clockless stamps.
  m_frameCount.fetch_add(1);
  return S_OK;
}

HRESULT CCaptureStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  Command command = Command::None;
  do {
    while (!CheckRequest(&command)) {
      FILTER_STATE state = State_Stopped;
      // Any state but running, including paused (reported as VFW_S_CANT_CUE with the state still
      // set), idles for 3 ms and rechecks for commands.
      m_captureFilter->GetState(0, &state);
      if (state != State_Running) {
        // Paused: nothing flows, which is why the filter cannot cue.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        continue;
      }
      IMediaSample* sample = nullptr;
      // No free buffer yet: retry after 1 ms without leaving the loop, so commands are still seen.
      if (FAILED(GetDeliveryBuffer(&sample))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const HRESULT filled = FillBuffer(sample);
      if (filled == kNoFrame) {
        // No frame this time: the stream goes on, and the consumer sees a gap, not a copy.
        sample->Release();
        // Frame time over 10 as microseconds sets units of 100 ns: 333333 gives 33333 µs; a 2 fps
        // camera's 5000000 gives 500000 µs, clamped to 100 ms, and anything under 1 ms is raised
        // to 1 ms.
        const auto frameTime = std::chrono::microseconds(m_frameTime / 10);
        std::this_thread::sleep_for(std::clamp(frameTime, std::chrono::microseconds(1000),
                                               std::chrono::microseconds(100'000)));
        continue;
      }
      // S_FALSE ends the stream quietly; any other failure also posts EC_ERRORABORT with the
      // fill's result.
      if (filled != S_OK) {
        sample->Release();
        DeliverEndOfStream();
        if (filled == S_FALSE) return S_OK;
        m_filter->NotifyEvent(EC_ERRORABORT, filled, 0);
        return filled;
      }
      const HRESULT delivered = Deliver(sample);
      sample->Release();
      // A refused delivery ends the worker with that result.
      if (delivered != S_OK) return delivered;
    }
    // Run and Pause are acknowledged, unknown commands get E_UNEXPECTED, and Stop gets no reply
    // here: the loop ends and returns S_FALSE.
    if (command == Command::Run || command == Command::Pause) Reply(S_OK);
    else if (command != Command::Stop) Reply(E_UNEXPECTED);
  } while (command != Command::Stop);
  return S_FALSE;
}

// Quality messages are refused.
HRESULT CCaptureStream::Notify(IBaseFilter*, Quality) { return E_FAIL; }

// Only reading is supported, and only of the pin category.
HRESULT CCaptureStream::Set(REFGUID, uint32_t, void*, uint32_t, void*, uint32_t) { return E_NOTIMPL; }

HRESULT CCaptureStream::Get(REFGUID set, uint32_t id, void*, uint32_t, void* data, uint32_t dataBytes,
                            uint32_t* returned) {
  if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  // With no data buffer but a size pointer, only the size is reported, for a caller sizing its
  // buffer first.
  if (!data && !returned) return E_POINTER;
  if (returned) *returned = sizeof(GUID);
  if (!data) return S_OK;
  // A buffer shorter than a GUID is refused.
  if (dataBytes < sizeof(GUID)) return E_UNEXPECTED;
  std::memcpy(data, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
  return S_OK;
}

HRESULT CCaptureStream::QuerySupported(REFGUID set, uint32_t id, uint32_t* support) {
  if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (support) *support = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

// Accepts any format and changes nothing, since the pin offers a single format.
HRESULT CCaptureStream::SetFormat(AM_MEDIA_TYPE*) { return S_OK; }

HRESULT CCaptureStream::GetFormat(AM_MEDIA_TYPE** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  auto copy = std::make_unique<AM_MEDIA_TYPE>();
  HRESULT hr;
  {
    // The media type is built under the filter's state lock; it fails with E_FAIL once the camera
    // is closed.
    MutexLock lock(m_filter->StateLock());
    hr = GetMediaType(copy.get());
  }
  if (FAILED(hr)) return hr;
  *type = copy.release();
  return S_OK;
}

// A single capability, whose structure size the caller needs for GetStreamCaps.
HRESULT CCaptureStream::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  *count = 1;
  *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT CCaptureStream::GetStreamCaps(int index, AM_MEDIA_TYPE** type, uint8_t* caps) {
  if (index != 0) return E_INVALIDARG;
  if (!type || !caps) return E_POINTER;
  *type = nullptr;
  if (!m_opened) return E_FAIL;
  auto copy = std::make_unique<AM_MEDIA_TYPE>();
  {
    MutexLock lock(m_filter->StateLock());
    FillFormat(copy.get(), true);
  }
  // The one size is every input, cropping and output size, and the minimum and maximum frame
  // interval are the same.
  const SIZE size{m_header.biWidth, std::abs(m_header.biHeight)};
  VIDEO_STREAM_CONFIG_CAPS c;
  c.guid = FORMAT_VideoInfo;
  c.InputSize = c.MinCroppingSize = c.MaxCroppingSize = c.MinOutputSize = c.MaxOutputSize = size;
  c.MinFrameInterval = c.MaxFrameInterval = m_frameTime;
  c.MinBitsPerSecond = c.MaxBitsPerSecond = static_cast<int32_t>(kCapsBitRate);
  std::memcpy(caps, &c, sizeof c);
  *type = copy.release();
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Filter

CCaptureFilter::CCaptureFilter(const FamilyDriver& driver, HRESULT* hr,
                               std::unique_ptr<CCaptureStream> (*makePin)(HRESULT*,
                                                                          CCaptureFilter*))
    : CSource(driver.clsid), m_family(driver), m_driver(driver.exports) {
  HRESULT result = S_OK;
  auto pin = makePin(&result, this);
  if (FAILED(result)) {
    pin.reset();  // closes what the pin opened
    // Any pin failure is reported as E_OUTOFMEMORY, whatever error the pin gave.
    if (hr) *hr = E_OUTOFMEMORY;
    return;
  }
  // The raw pointer is kept for forwarding; ownership passes to the base class through AddPin.
  m_pin = pin.get();
  AddPin(std::move(pin));
  if (hr) *hr = S_OK;
}

// The worker is stopped and the pin (closing the camera) goes while the filter is whole.
CCaptureFilter::~CCaptureFilter() { RemovePins(); }

HRESULT CCaptureFilter::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_ICaptureCameraControl) return GetInterface(static_cast<ICaptureCameraControl*>(this), object);
  if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  return CSource::QueryInterface(iid, object);
}

HRESULT CCaptureFilter::Stop() {
  // The pin learns the new state before the base class changes it.
  if (m_pin) m_pin->NotifyFilterState(State_Stopped);
  return CSource::Stop();
}

HRESULT CCaptureFilter::Pause() {
  if (m_pin) m_pin->NotifyFilterState(State_Paused);
  return CSource::Pause();
}

HRESULT CCaptureFilter::Run(REFERENCE_TIME start) {
  if (m_pin) m_pin->NotifyFilterState(State_Running, start);
  return CSource::Run(start);
}

HRESULT CCaptureFilter::GetState(uint32_t timeoutMs, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  const HRESULT hr = CSource::GetState(timeoutMs, state);
  // Paused delivers nothing, so the filter reports that it cannot cue.
  if (SUCCEEDED(hr) && *state == State_Paused) return VFW_S_CANT_CUE;
  return hr;
}

HRESULT CCaptureFilter::SetSyncSource(IReferenceClock* clock) {
  if (m_pin) {
    // The clock goes both to the stream-control base and to the pin's own copy that FillBuffer
    // stamps with.
    m_pin->CBaseStreamControl::SetSyncSource(clock);
    m_pin->SetClock(clock);
  }
  return CSource::SetSyncSource(clock);
}

HRESULT CCaptureFilter::JoinFilterGraph(IUnknown* graph, const char* name) {
  const HRESULT hr = CSource::JoinFilterGraph(graph, name);
  if (SUCCEEDED(hr) && m_pin) {
    ComPtr<IMediaEventSink> sink;
    // The sink stays null when the graph is null or has no event sink, which detaches the pin from
    // events.
    if (graph) graph->QueryInterface(IID_IMediaEventSink, sink.OutVoid());
    m_pin->SetFilterGraph(sink.Get());
  }
  return hr;
}

HRESULT CCaptureFilter::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 0;
  // The list comes from CoTaskMemAlloc for the caller to free; cElems stays 0 unless the
  // allocation succeeds.
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) return E_OUTOFMEMORY;
  pages->cElems = 1;
  pages->pElems[0] = CLSID_CameraControlPage;
  return S_OK;
}

HRESULT CCaptureFilter::GetCameraID(int32_t* model, int32_t* high, int32_t* low) {
  if (!model || !high || !low) return E_POINTER;
  // Only this call takes m_cameraLock.
  MutexLock lock(m_cameraLock);
  m_driver.GetCameraID(model, high, low);
  return S_OK;
}

HRESULT CCaptureFilter::GetImageFlip(int32_t* horizontal, int32_t* vertical) {
  if (!horizontal || !vertical) return E_POINTER;
  int h = 0, v = 0;
  m_driver.GetImageFlip(&h, &v);
  const darv::Flips unflipped = m_driver.Unflipped();
  *horizontal = (h != 0) != (unflipped.horizontal != 0);
  *vertical = (v != 0) != (unflipped.vertical != 0);
  return S_OK;
}

HRESULT CCaptureFilter::SetImageFlip(const int32_t* horizontal, const int32_t* vertical) {
  if (!horizontal || !vertical) return E_POINTER;
  const darv::Flips unflipped = m_driver.Unflipped();
  // The reverse of GetImageFlip: a requested horizontal 1 becomes 1 at the driver when unflipped
  // horizontal is 0, and 0 when it is 1.
  const int h = (*horizontal != 0) != (unflipped.horizontal != 0);
  const int v = (*vertical != 0) != (unflipped.vertical != 0);
  m_driver.SetImageFlip(&h, &v);
  return S_OK;
}

HRESULT CCaptureFilter::GetRange(DarvGetFloatFn* get, float* value, float* min, float* max) {
  if (!value || !min || !max) return E_POINTER;
  get(value, min, max);
  return S_OK;
}

HRESULT CCaptureFilter::SetValue(DarvSetFloatFn* set, const float* value) {
  if (!value) return E_POINTER;
  set(value);
  return S_OK;
}

HRESULT CCaptureFilter::GetExposureTime(float* ms, float* min, float* max) {
  // Exposure goes through accessor functions that return the driver's function, where the other
  // settings use the exports directly.
  return GetRange(m_driver.GetLiveExposure(), ms, min, max);
}
HRESULT CCaptureFilter::SetExposureTime(const float* ms) {
  return SetValue(m_driver.SetLiveExposure(), ms);
}

namespace {

// The region when it is one, else none (the whole frame).
const DARV_RECT* Region(DARV_RECT* rect, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // An empty or inverted rectangle, such as (0, 0, 0, 0), means the whole frame.
  if (left >= right || top >= bottom) return nullptr;
  *rect = DARV_RECT{left, top, right, bottom};
  return rect;
}

}  // namespace

HRESULT CCaptureFilter::AutoExposure(int32_t target, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Out-of-range targets are brought in: 0 or -5 becomes 1, 150 becomes 99.
  if (target <= 0) target = 1;
  if (target >= 100) target = 99;
  // The rectangle lives only for this call, which is as long as the driver receives it.
  DARV_RECT rect;
  m_driver.AutoExposure(target, Region(&rect, left, top, right, bottom));
  return S_OK;
}

HRESULT CCaptureFilter::GetGlobalGain(float* v, float* min, float* max) {
  return GetRange(m_driver.GetGlobalGain, v, min, max);
}
HRESULT CCaptureFilter::SetGlobalGain(const float* v) {
  return SetValue(m_driver.SetGlobalGain, v);
}
HRESULT CCaptureFilter::GetGamma(float* v, float* min, float* max) {
  return GetRange(m_driver.GetGamma, v, min, max);
}
HRESULT CCaptureFilter::SetGamma(const float* v) { return SetValue(m_driver.SetGamma, v); }
HRESULT CCaptureFilter::GetSaturation(float* v, float* min, float* max) {
  return GetRange(m_driver.GetSaturation, v, min, max);
}
HRESULT CCaptureFilter::SetSaturation(const float* v) {
  return SetValue(m_driver.SetSaturation, v);
}
HRESULT CCaptureFilter::GetBlueGain(float* v, float* min, float* max) {
  return GetRange(m_driver.GetBlueGain, v, min, max);
}
HRESULT CCaptureFilter::SetBlueGain(const float* v) { return SetValue(m_driver.SetBlueGain, v); }
HRESULT CCaptureFilter::GetRedGain(float* v, float* min, float* max) {
  return GetRange(m_driver.GetRedGain, v, min, max);
}
HRESULT CCaptureFilter::SetRedGain(const float* v) { return SetValue(m_driver.SetRedGain, v); }
HRESULT CCaptureFilter::GetKelvin(float* v, float* min, float* max) {
  return GetRange(m_driver.GetKelvin, v, min, max);
}
HRESULT CCaptureFilter::SetKelvin(const float* v) { return SetValue(m_driver.SetKelvin, v); }

HRESULT CCaptureFilter::GetGreenGain(float* value, float* min, float* max) {
  if (!value || !min || !max) return E_POINTER;
  // The green-gain exports are optional and may be null.
  if (!m_driver.GetGreenGain) {
    // A camera without a green gain has it fixed at unity.
    *value = *min = *max = 1.0f;
    return S_OK;
  }
  m_driver.GetGreenGain(value, min, max);
  return S_OK;
}

HRESULT CCaptureFilter::SetGreenGain(const float* value) {
  if (!value) return E_POINTER;
  // Without a green gain only 1.0 is accepted, matching the fixed value reported above.
  if (!m_driver.SetGreenGain) return *value == 1.0f ? S_OK : E_INVALIDARG;
  m_driver.SetGreenGain(value);
  return S_OK;
}

HRESULT CCaptureFilter::WhiteBalance(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  DARV_RECT rect;
  m_driver.WhiteBalance(Region(&rect, left, top, right, bottom));
  return S_OK;
}

HRESULT CCaptureFilter::LUT(float x1, float y1, float x2, float y2) {
  // The comparisons are written so that a value that is not a number fails them.
  const auto unit = [](float v) { return v >= 0.0f && v <= 1.0f; };
  // x1 0.5 and x2 0.505 differ by 0.005 and are refused, as is any point outside 0..1.
  if (!unit(x1) || !unit(y1) || !unit(x2) || !unit(y2) || !(x2 - x1 >= 0.01f)) return E_INVALIDARG;
  m_driver.LUT(x1, y1, x2, y2);
  return S_OK;
}


HRESULT GetFilterClassObject(REFCLSID clsid, REFIID iid, void** object) {
  // The class object is looked up by class identifier in kFilterTemplates.
  return GetClassObjectFromTable(kFilterTemplates, std::size(kFilterTemplates), clsid, iid, object);
}

}  // namespace tesk::vandrel
