#pragma once
// The live-capture source filters, one per camera family: each opens its family's driver
// library when it is made, offers one output pin with one RGB24 format, and delivers the
// driver's newest frame into every sample. A filter object exists only while its camera
// is open.
//
// Threading: the pin's worker thread fills samples (blocking in the driver until the next
// frame); the application's threads call the filter, the pin and the camera control. The
// filter lock guards format negotiation, the sample lock one fill; GetCameraID takes the
// filter's own lock and the other camera-control calls rely on the driver's locking.
#include <atomic>
#include <vector>

#include "capture_filter/base_classes.h"
#include "capture_filter/camera_control.h"
#include "capture_filter/family_driver.h"
#include "capture_filter/media_types.h"

namespace tesk::vandrel {

class CCaptureFilter;

// The output pin, "Capture".
class CCaptureStream : public CSourceStream,
                       public IKsPropertySet,
                       public IAMStreamConfig,
                       public CBaseStreamControl {
 public:
  // How long the camera settles between opening and the frame-rate reading.
  static constexpr int kSettleMs = 1991;
  // Used as the frame rate while the driver has not measured one.
  static constexpr float kFallbackFrameRate = 30.0f;
  static constexpr uint32_t kCapsBitRate = 300'000'000;

  CCaptureStream(HRESULT* hr, CCaptureFilter* filter, const FamilyDriver& family);
  ~CCaptureStream() override;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return CSourceStream::AddRef(); }
  ULONG Release() override { return CSourceStream::Release(); }

  HRESULT GetMediaType(AM_MEDIA_TYPE* type) TESK_REQUIRES(m_filter->StateLock()) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props)
      TESK_REQUIRES(m_filter->StateLock()) override;
  // FillBuffer's answer when the driver gave no frame: the sample is not delivered.
  static constexpr HRESULT kNoFrame = static_cast<HRESULT>(0x00040001);
  HRESULT FillBuffer(IMediaSample* sample) override;

  HRESULT Notify(IBaseFilter* self, Quality quality) override;

  HRESULT Set(REFGUID set, uint32_t id, void* instance, uint32_t instanceBytes, void* data,
              uint32_t dataBytes) override;
  HRESULT Get(REFGUID set, uint32_t id, void* instance, uint32_t instanceBytes, void* data,
              uint32_t dataBytes, uint32_t* returned) override;
  HRESULT QuerySupported(REFGUID set, uint32_t id, uint32_t* support) override;

  HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
  HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
  HRESULT GetNumberOfCapabilities(int* count, int* size) override;
  HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, uint8_t* caps) override;

  // The graph's clock, or none; kept referenced.
  void SetClock(IReferenceClock* clock) TESK_EXCLUDES(m_clockLock);
  // Stops the filter and closes the camera, for a process that ends with the filter still
  // running; the pin then answers as one whose camera did not open.
  void CloseCamera();
  bool Opened() const { return m_opened; }
  REFERENCE_TIME FrameTime() const { return m_frameTime; }
  const BITMAPINFOHEADER& Header() const { return m_header; }
  uint32_t FrameCount() const { return m_frameCount.load(); }
  const FamilyDriver& Driver() const { return m_family; }

 protected:
  HRESULT DoBufferProcessingLoop() override;

 private:
  void FillFormat(AM_MEDIA_TYPE* type, bool forCaps) const;

  const FamilyDriver& m_family;
  const darv::DriverTable& m_driver;
  CCaptureFilter* const m_captureFilter;
  // Set at construction; cleared by CloseCamera at the end of the process, while an
  // application's thread may still ask the pin for its format.
  std::atomic<bool> m_opened{false};
  REFERENCE_TIME m_frameTime = 0;
  std::atomic<uint32_t> m_frameCount{0};
  Mutex m_clockLock;
  ComPtr<IReferenceClock> m_clock TESK_GUARDED_BY(m_clockLock);
  BITMAPINFOHEADER m_header;
  Mutex m_sampleLock;
};

class CCaptureFilter : public CSource, public ICaptureCameraControl, public ISpecifyPropertyPages {
 public:
  CCaptureFilter(const FamilyDriver& driver, HRESULT* hr, std::unique_ptr<CCaptureStream> (*makePin)(HRESULT*, CCaptureFilter*));
  ~CCaptureFilter() override;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return CSource::AddRef(); }
  ULONG Release() override { return CSource::Release(); }

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(uint32_t timeoutMs, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT JoinFilterGraph(IUnknown* graph, const char* name) override;

  HRESULT GetPages(CAUUID* pages) override;

  HRESULT GetCameraID(int32_t* model, int32_t* high, int32_t* low) override;
  HRESULT GetImageFlip(int32_t* horizontal, int32_t* vertical) override;
  HRESULT SetImageFlip(const int32_t* horizontal, const int32_t* vertical) override;
  HRESULT GetExposureTime(float* ms, float* min, float* max) override;
  HRESULT SetExposureTime(const float* ms) override;
  HRESULT AutoExposure(int32_t target, int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  HRESULT GetGlobalGain(float* value, float* min, float* max) override;
  HRESULT SetGlobalGain(const float* value) override;
  HRESULT GetGamma(float* value, float* min, float* max) override;
  HRESULT SetGamma(const float* value) override;
  HRESULT GetSaturation(float* value, float* min, float* max) override;
  HRESULT SetSaturation(const float* value) override;
  HRESULT GetBlueGain(float* value, float* min, float* max) override;
  HRESULT SetBlueGain(const float* value) override;
  HRESULT GetGreenGain(float* value, float* min, float* max) override;
  HRESULT SetGreenGain(const float* value) override;
  HRESULT GetRedGain(float* value, float* min, float* max) override;
  HRESULT SetRedGain(const float* value) override;
  HRESULT GetKelvin(float* value, float* min, float* max) override;
  HRESULT SetKelvin(const float* value) override;
  HRESULT WhiteBalance(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  HRESULT LUT(float x1, float y1, float x2, float y2) override;

  CCaptureStream* CapturePin() const { return m_pin; }
  const FamilyDriver& Driver() const { return m_family; }

 protected:
  // The family's creation function: the filter, or null with E_OUTOFMEMORY when the
  // camera cannot be opened.
  template <typename Filter>
  static IUnknown* Create(HRESULT* hr) {
    HRESULT result = S_OK;
    auto* filter = new Filter(&result);
    if (FAILED(result)) {
      delete filter;
      if (hr) *hr = result;
      return nullptr;
    }
    if (hr) *hr = S_OK;
    return static_cast<IBaseFilter*>(filter);
  }

 private:
  HRESULT GetRange(DarvGetFloatFn* get, float* value, float* min, float* max);
  HRESULT SetValue(DarvSetFloatFn* set, const float* value);

  const FamilyDriver& m_family;
  const darv::DriverTable& m_driver;
  CCaptureStream* m_pin = nullptr;  // owned by the base
  Mutex m_cameraLock;               // the filter's own critical section
};

// The families' pins and filters.
class CTarnCapturePin final : public CCaptureStream {
 public:
  CTarnCapturePin(HRESULT* hr, CCaptureFilter* filter) : CCaptureStream(hr, filter, kTarnDriver) {}
};
class CWelkCapturePin final : public CCaptureStream {
 public:
  CWelkCapturePin(HRESULT* hr, CCaptureFilter* filter) : CCaptureStream(hr, filter, kWelkDriver) {}
};
class CQuorCapturePin final : public CCaptureStream {
 public:
  CQuorCapturePin(HRESULT* hr, CCaptureFilter* filter) : CCaptureStream(hr, filter, kQuorDriver) {}
};

template <typename Pin>
std::unique_ptr<CCaptureStream> MakeCapturePin(HRESULT* hr, CCaptureFilter* filter) {
  return std::make_unique<Pin>(hr, filter);
}

class CTarnCaptureFilter final : public CCaptureFilter {
 public:
  explicit CTarnCaptureFilter(HRESULT* hr) : CCaptureFilter(kTarnDriver, hr, &MakeCapturePin<CTarnCapturePin>) {}
  static IUnknown* CreateInstance(IUnknown*, HRESULT* hr) { return Create<CTarnCaptureFilter>(hr); }
};
class CWelkCaptureFilter final : public CCaptureFilter {
 public:
  explicit CWelkCaptureFilter(HRESULT* hr) : CCaptureFilter(kWelkDriver, hr, &MakeCapturePin<CWelkCapturePin>) {}
  static IUnknown* CreateInstance(IUnknown*, HRESULT* hr) { return Create<CWelkCaptureFilter>(hr); }
};
class CQuorCaptureFilter final : public CCaptureFilter {
 public:
  explicit CQuorCaptureFilter(HRESULT* hr) : CCaptureFilter(kQuorDriver, hr, &MakeCapturePin<CQuorCapturePin>) {}
  static IUnknown* CreateInstance(IUnknown*, HRESULT* hr) { return Create<CQuorCaptureFilter>(hr); }
};

// The three filters' entries of the server's table, in the order Tarn, Welk, Quor.
inline constexpr CFactoryTemplate kFilterTemplates[3] = {
    {"Tarn", CLSID_TarnCaptureFilter, &CTarnCaptureFilter::CreateInstance},
    {"Welk", CLSID_WelkCaptureFilter, &CWelkCaptureFilter::CreateInstance},
    {"Quor", CLSID_QuorCaptureFilter, &CQuorCaptureFilter::CreateInstance},
};

// The class objects of the three filters (without the page, which needs a window system):
// what a process that links the filters uses in place of loading the server.
HRESULT GetFilterClassObject(REFCLSID clsid, REFIID iid, void** object);

}  // namespace tesk::vandrel
