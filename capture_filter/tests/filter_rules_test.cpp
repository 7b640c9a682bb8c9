// The rules the capture filter applies itself, over a recording fake of a camera family:
// its format, its pin's property set and stream capabilities, its sample times, and what
// the camera control passes to the driver.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <algorithm>
#include <limits>

#include "capture_filter/tests/fake_camera.h"

namespace tesk::vandrel::testing {
namespace {

// The capture pin is handed out as a plain IPin, so that the interface queries below go through
// the pin's own QueryInterface.
IPin* PinOf(CCaptureFilter* filter) { return filter->CapturePin(); }

// On failure, Query records a non-fatal test failure and returns an empty pointer.
template <typename I>
ComPtr<I> Query(IUnknown* object, REFIID iid) {
  ComPtr<I> result;
  EXPECT_EQ(object->QueryInterface(iid, result.OutVoid()), S_OK);
  return result;
}

// The 88-byte format of a 7 x 5 frame at 25 frames a second, byte for byte: empty
// rectangles, bit rate 0, 400,000 units a frame, and a bottom-up 24-bit header whose image
// size counts the rows as the driver pads them (24 bytes, not 21).
constexpr uint8_t kGoldenFormat[88] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // rcSource
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // rcTarget
    0, 0, 0, 0, 0, 0, 0, 0,                                      // bit rate, error rate
    0x80, 0x1A, 0x06, 0, 0, 0, 0, 0,                             // AvgTimePerFrame 400000
    40, 0, 0, 0, 7, 0, 0, 0, 5, 0, 0, 0, 1, 0, 24, 0,            // size, width, height, planes, bits
    0, 0, 0, 0, 120, 0, 0, 0,                                    // BI_RGB, image size
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};             // resolution, colours

// The fake's 7 x 5 frame has 21 bytes of pixels a row, padded to 24. The sample size is therefore
// 24 × 5 = 120, both in lSampleSize and in the header's image size.
TEST(CaptureFilterRules, OutputFormatIsTheGoldenVideoInfo) {
  ResetFake();
  auto filter = MakeFakeFilter();
  ASSERT_TRUE(filter);
  AM_MEDIA_TYPE mt;
  ASSERT_EQ(filter->CapturePin()->GetMediaType(&mt), S_OK);
  EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB24);
  EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
  EXPECT_TRUE(mt.bFixedSizeSamples);
  EXPECT_FALSE(mt.bTemporalCompression);
  EXPECT_EQ(mt.lSampleSize, 120u);
  ASSERT_EQ(mt.format.size(), 88u);
  EXPECT_EQ(std::vector<uint8_t>(mt.format.begin(), mt.format.end()),
            std::vector<uint8_t>(std::begin(kGoldenFormat), std::end(kGoldenFormat)));
  // GetMediaType rejects a null destination instead of writing through it.
  EXPECT_EQ(filter->CapturePin()->GetMediaType(nullptr), E_POINTER);
  // IAMStreamConfig reports the same type.
  auto config = Query<IAMStreamConfig>(PinOf(filter.Get()), IID_IAMStreamConfig);
  // GetFormat allocates the type it returns, which is why it is freed with DeleteMediaType after
  // the comparison.
  AM_MEDIA_TYPE* format = nullptr;
  ASSERT_EQ(config->GetFormat(&format), S_OK);
  EXPECT_EQ(*format, mt);
  DeleteMediaType(format);
  EXPECT_EQ(config->GetFormat(nullptr), E_POINTER);
}

// The frame time is 10,000,000 divided by the driver's rate, truncated: 25 gives 400000, and 7
// gives 1428571.43, which becomes 1428571. A zero, negative or NaN rate falls back to 333333,
// which is 30 a second truncated.
TEST(CaptureFilterRules, FrameTimeFollowsTheRateAndNeverDividesByNothing) {
  const struct {
    float fps;
    REFERENCE_TIME frameTime;
  } cases[] = {
      {25.0f, 400000},
      {7.0f, 1428571},
      {0.0f, 333333},  // not measured yet: the fallback rate
      {-4.0f, 333333},
      {std::numeric_limits<float>::quiet_NaN(), 333333},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fps);
    ResetFake();
    Fake().frameRate = c.fps;
    auto filter = MakeFakeFilter();
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->CapturePin()->FrameTime(), c.frameTime);
  }
}

// When the driver's Initialize fails, construction reports E_OUTOFMEMORY and nothing but
// Initialize reaches the driver. A filter that does open issues its calls in a fixed order, and
// releasing it at the end of the block closes the camera exactly once.
TEST(CaptureFilterRules, FilterExistsOnlyWhileItsCameraIsOpen) {
  ResetFake();
  Fake().initializeResult = CAM_E_NO_CAMERA;
  HRESULT hr = S_OK;
  EXPECT_FALSE(MakeFakeFilter(kFakeWithGreen, &hr));
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(Fake().CountCalls("Uninitialize"), 0) << "a camera that did not open is not closed";
  EXPECT_EQ(Fake().CallNames(), std::vector<std::string>{"Initialize"});

  ResetFake();
  {
    auto filter = MakeFakeFilter();
    ASSERT_TRUE(filter);
    // Opened with the flips at which the data source shows the picture unflipped.
    EXPECT_EQ(Fake().CallNames(), (std::vector<std::string>{"Initialize", "Prepare", "SetImageFlip",
                                                            "GetFrameRate", "GetBitmap"}));
    EXPECT_EQ(Fake().flip[0], 1);
    EXPECT_EQ(Fake().flip[1], 0);
  }
  EXPECT_EQ(Fake().CountCalls("Uninitialize"), 1);
}

// Each row of the table says whether a buffer and a size pointer are passed, the HRESULT expected,
// the size reported back, and whether the GUID lands in the buffer. 16 is the size of a GUID. A
// 15-byte buffer is refused but still learns the 16 it needs, and a 64-byte buffer with no size
// pointer is still filled.
TEST(CaptureFilterRules, PinPropertySetAnswersOnlyThePinCategory) {
  ResetFake();
  auto filter = MakeFakeFilter();
  ASSERT_TRUE(filter);
  auto props = Query<IKsPropertySet>(PinOf(filter.Get()), IID_IKsPropertySet);
  constexpr uint32_t kUnset = 0xDEADu;
  const struct {
    const char* what;
    GUID set;
    uint32_t id;
    bool buffer;
    uint32_t bytes;
    bool sizePointer;
    HRESULT hr;
    uint32_t returned;
    bool written;
  } cases[] = {
      {"category", AMPROPSETID_Pin, 0, true, 16, true, S_OK, 16, true},
      {"larger buffer", AMPROPSETID_Pin, 0, true, 64, false, S_OK, kUnset, true},
      {"size only", AMPROPSETID_Pin, 0, false, 0, true, S_OK, 16, false},
      {"small buffer", AMPROPSETID_Pin, 0, true, 15, true, E_UNEXPECTED, 16, false},
      {"nothing to fill", AMPROPSETID_Pin, 0, false, 0, false, E_POINTER, kUnset, false},
      {"other property", AMPROPSETID_Pin, 1, true, 16, true, E_PROP_ID_UNSUPPORTED, kUnset, false},
      {"other set", FORMAT_VideoInfo, 0, true, 16, true, E_PROP_SET_UNSUPPORTED, kUnset, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The buffer is zeroed for every case, so the category check below sees only what this call
    // wrote.
    uint8_t buffer[64] = {};
    uint32_t returned = kUnset;
    EXPECT_EQ(props->Get(c.set, c.id, nullptr, 0, c.buffer ? buffer : nullptr, c.bytes,
                         c.sizePointer ? &returned : nullptr),
              c.hr);
    if (c.sizePointer) {
      EXPECT_EQ(returned, c.returned);
    }
    // The first 16 bytes of the buffer are compared with the capture category to tell whether the
    // property was written.
    GUID written;
    std::memcpy(&written, buffer, sizeof written);
    EXPECT_EQ(written == PIN_CATEGORY_CAPTURE, c.written);
  }
  // Property 0 of the pin set is reported as get-only; any other id or set is unsupported. Set is
  // not implemented, and the pin's quality control refuses notifications with E_FAIL.
  uint32_t support = 0;
  EXPECT_EQ(props->QuerySupported(AMPROPSETID_Pin, 0, &support), S_OK);
  EXPECT_EQ(support, KSPROPERTY_SUPPORT_GET);
  EXPECT_EQ(props->QuerySupported(AMPROPSETID_Pin, 2, &support), E_PROP_ID_UNSUPPORTED);
  EXPECT_EQ(props->QuerySupported(PIN_CATEGORY_CAPTURE, 0, &support), E_PROP_SET_UNSUPPORTED);
  uint8_t data[16] = {};
  EXPECT_EQ(props->Set(AMPROPSETID_Pin, 0, nullptr, 0, data, 16), E_NOTIMPL);
  auto quality = Query<IQualityControl>(PinOf(filter.Get()), IID_IQualityControl);
  EXPECT_EQ(quality->Notify(filter.Get(), Quality{}), E_FAIL);
}

TEST(CaptureFilterRules, StreamCapabilitiesDescribeTheOneFormat) {
  ResetFake();
  auto filter = MakeFakeFilter();
  ASSERT_TRUE(filter);
  auto config = Query<IAMStreamConfig>(PinOf(filter.Get()), IID_IAMStreamConfig);
  int count = 0, size = 0;
  // The pin offers exactly one capability, and its caps structure is 128 bytes.
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(size, 128);
  EXPECT_EQ(config->GetNumberOfCapabilities(nullptr, &size), E_POINTER);

  uint8_t raw[128];
  AM_MEDIA_TYPE* type = nullptr;
  // Only index 0 is valid; 1, -1 and 7 are all refused with E_INVALIDARG.
  for (int index : {1, -1, 7}) EXPECT_EQ(config->GetStreamCaps(index, &type, raw), E_INVALIDARG) << index;
  EXPECT_EQ(config->GetStreamCaps(0, nullptr, raw), E_POINTER);
  EXPECT_EQ(config->GetStreamCaps(0, &type, nullptr), E_POINTER);

  // Filling the buffer with 0xCC means any field the call leaves unwritten cannot pass the zero
  // checks below by accident.
  std::memset(raw, 0xCC, sizeof raw);
  ASSERT_EQ(config->GetStreamCaps(0, &type, raw), S_OK);
  ASSERT_TRUE(type && type->VideoInfo());
  const VIDEOINFOHEADER& info = *type->VideoInfo();
  EXPECT_EQ(info.rcSource, (RECT{0, 0, 7, 5}));
  EXPECT_EQ(info.rcTarget, (RECT{0, 0, 7, 5}));
  EXPECT_EQ(info.dwBitRate, 300'000'000u);
  EXPECT_EQ(info.AvgTimePerFrame, 400000);
  EXPECT_EQ(info.bmiHeader.biSizeImage, 120u);
  DeleteMediaType(type);

  VIDEO_STREAM_CONFIG_CAPS caps;
  std::memcpy(&caps, raw, sizeof caps);
  EXPECT_EQ(caps.guid, FORMAT_VideoInfo);
  // The input, cropping and output sizes all equal the one 7 x 5 frame, and every granularity,
  // alignment and tap count is 0. Together they describe a single format that cannot be cropped or
  // scaled.
  for (const SIZE& s : {caps.InputSize, caps.MinCroppingSize, caps.MaxCroppingSize, caps.MinOutputSize, caps.MaxOutputSize}) {
    EXPECT_EQ(s.cx, 7);
    EXPECT_EQ(s.cy, 5);
  }
  for (int32_t v : {caps.CropGranularityX, caps.CropGranularityY, caps.CropAlignX, caps.CropAlignY,
                    caps.OutputGranularityX, caps.OutputGranularityY, caps.StretchTapsX, caps.StretchTapsY,
                    caps.ShrinkTapsX, caps.ShrinkTapsY})
    EXPECT_EQ(v, 0);
  // The minimum and maximum frame intervals both equal the fake's 400000 units a frame at 25
  // frames a second.
  EXPECT_EQ(caps.MinFrameInterval, 400000);
  EXPECT_EQ(caps.MaxFrameInterval, 400000);
  EXPECT_EQ(caps.MinBitsPerSecond, 300'000'000);
  EXPECT_EQ(caps.MaxBitsPerSecond, 300'000'000);
  EXPECT_EQ(config->SetFormat(type), S_OK);  // accepted, without effect
}

// A paused filter reports VFW_S_CANT_CUE, while a stopped or running one reports S_OK. The filter
// names exactly one property page, and the caller frees the page list with CoTaskMemFree.
TEST(CaptureFilterRules, FilterStateAndPropertyPages) {
  ResetFake();
  auto filter = MakeFakeFilter();
  ASSERT_TRUE(filter);
  FILTER_STATE state;
  EXPECT_EQ(filter->GetState(0, nullptr), E_POINTER);
  EXPECT_EQ(filter->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  ASSERT_EQ(filter->Pause(), S_OK);
  EXPECT_EQ(filter->GetState(0, &state), VFW_S_CANT_CUE) << "a paused live source has nothing to cue";
  EXPECT_EQ(state, State_Paused);
  ASSERT_EQ(filter->Run(0), S_OK);
  EXPECT_EQ(filter->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Running);
  ASSERT_EQ(filter->Stop(), S_OK);

  auto pages = Query<ISpecifyPropertyPages>(static_cast<IBaseFilter*>(filter.Get()), IID_ISpecifyPropertyPages);
  EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
  CAUUID list;
  ASSERT_EQ(pages->GetPages(&list), S_OK);
  ASSERT_EQ(list.cElems, 1u);
  EXPECT_EQ(list.pElems[0], CLSID_CameraControlPage);
  CoTaskMemFree(list.pElems);
}

// An input pin whose allocator gives at most `cap` bytes a buffer.
class CappingInput final : public CUnknown, public IPin, public IMemInputPin {
 public:
  // A bare input pin that accepts any media type and any connection. `connected` lets the test see
  // whether the output pin left it connected.
  explicit CappingInput(int32_t cap) : m_cap(cap) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IPin) return GetInterface(static_cast<IPin*>(this), object);
    if (iid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), object);
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }
  HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { connected = true; return S_OK; }
  HRESULT Disconnect() override { connected = false; return S_OK; }
  HRESULT ConnectedTo(IPin**) override { return E_NOTIMPL; }
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT QueryDirection(PIN_DIRECTION* d) override { *d = PINDIR_INPUT; return S_OK; }
  HRESULT QueryId(std::string*) override { return E_NOTIMPL; }
  HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT EndOfStream() override { return S_OK; }
  // Each call hands out a new capped allocator, carrying the one reference the caller releases.
  HRESULT GetAllocator(IMemAllocator** allocator) override {
    *allocator = new Capped(m_cap);
    (*allocator)->AddRef();
    return S_OK;
  }
  HRESULT NotifyAllocator(IMemAllocator*, bool) override { return S_OK; }
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* p) override { *p = {}; return S_OK; }
  HRESULT Receive(IMediaSample*) override { return S_OK; }
  bool connected = false;

 private:
  class Capped final : public CUnknown, public IMemAllocator {
   public:
    explicit Capped(int32_t cap) : m_cap(cap) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return NonDelegatingAddRef(); }
    ULONG Release() override { return NonDelegatingRelease(); }
    // The allocator grants every requested property except the buffer size, which is cut to m_cap.
    // This is how the output pin learns that its buffers would be smaller than it asked for.
    HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
      *actual = *request;
      actual->cbBuffer = std::min(request->cbBuffer, m_cap);
      return S_OK;
    }
    HRESULT GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT Commit() override { return S_OK; }
    HRESULT Decommit() override { return S_OK; }
    // No buffer can ever be obtained, because the test exercises only connecting, never streaming.
    HRESULT GetBuffer(IMediaSample**) override { return VFW_E_NOT_COMMITTED; }

   private:
    int32_t m_cap;
  };
  int32_t m_cap;
};

// The fake's frame is 120 bytes. A 119-byte cap is refused with E_FAIL, while 120 bytes or 1 MiB
// connect. After a refusal, neither the input nor the pin counts itself connected.
TEST(CaptureFilterRules, PinConnectsOnlyWithBuffersOfAWholeFrame) {
  ResetFake();
  auto filter = MakeFakeFilter();
  ASSERT_TRUE(filter);
  CCaptureStream* pin = filter->CapturePin();
  const struct {
    int32_t cap;
    HRESULT hr;
  } cases[] = {{119, E_FAIL}, {120, S_OK}, {1 << 20, S_OK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cap);
    ComPtr<CappingInput> input(new CappingInput(c.cap));
    EXPECT_EQ(pin->Connect(input.Get(), nullptr), c.hr);
    EXPECT_EQ(input->connected, c.hr == S_OK);
    EXPECT_EQ(pin->IsConnected(), c.hr == S_OK);
    if (c.hr == S_OK) {
      EXPECT_EQ(pin->Disconnect(), S_OK);
    }
  }
  ALLOCATOR_PROPERTIES props;
  // Both streaming entry points reject null arguments with E_POINTER.
  EXPECT_EQ(pin->DecideBufferSize(nullptr, &props), E_POINTER);
  EXPECT_EQ(pin->FillBuffer(nullptr), E_POINTER);
}

// ---------------------------------------------------------------------------------------
// Camera control

TEST(CaptureFilterRules, AutoExposureAndWhiteBalanceTakeARegionOnlyWhenItIsOne) {
  // The target is clamped to 1..99: 0, -7 and 1 all send 1, while 100 and 150 send 99. A region
  // goes to the driver only when left < right and top < bottom, so (1,2)-(3,4) is the only region
  // here. An equal or reversed edge means the whole frame.
  ResetFake();
  auto filter = MakeFakeFilter();
  ASSERT_TRUE(filter);
  const struct {
    int target, left, top, right, bottom;
    int sentTarget;
    bool region;
  } cases[] = {
      {0, 0, 0, 0, 0, 1, false},     {-7, 0, 0, 0, 0, 1, false},   {1, 0, 0, 0, 0, 1, false},
      {60, 0, 0, 0, 0, 60, false},   {99, 0, 0, 0, 0, 99, false},  {100, 0, 0, 0, 0, 99, false},
      {150, 0, 0, 0, 0, 99, false},  {50, 10, 10, 10, 20, 50, false},  // left = right: whole frame
      {50, 10, 20, 30, 20, 50, false}, {50, 30, 0, 10, 9, 50, false},  {50, 1, 2, 3, 4, 50, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.target << " (" << c.left << "," << c.top << ")-(" << c.right << "," << c.bottom << ")");
    EXPECT_EQ(filter->AutoExposure(c.target, c.left, c.top, c.right, c.bottom), S_OK);
    // The fake records every auto-exposure it receives, so back() is the call just made.
    const auto ae = Fake().AutoExposures();
    ASSERT_FALSE(ae.empty());
    EXPECT_EQ(ae.back().target, c.sentTarget);
    EXPECT_EQ(ae.back().given, c.region);
    EXPECT_EQ(filter->WhiteBalance(c.left, c.top, c.right, c.bottom), S_OK);
    const auto wb = Fake().WhiteBalances();
    ASSERT_FALSE(wb.empty());
    EXPECT_EQ(wb.back().given, c.region);
    if (c.region) {
      EXPECT_EQ(ae.back().rect.left, c.left);
      EXPECT_EQ(ae.back().rect.bottom, c.bottom);
      EXPECT_EQ(wb.back().rect.top, c.top);
      EXPECT_EQ(wb.back().rect.right, c.right);
    }
  }
}

TEST(CaptureFilterRules, ToneCurvePointsMustLieInTheUnitSquareAndApart) {
  ResetFake();
  auto filter = MakeFakeFilter();
  ASSERT_TRUE(filter);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float x1, y1, x2, y2;
    HRESULT hr;
  } cases[] = {
      {0.0f, 0.0f, 1.0f, 1.0f, S_OK},          {0.2f, 0.1f, 0.8f, 0.9f, S_OK},
      {0.5f, 0.0f, 0.52f, 1.0f, S_OK},         {0.5f, 0.0f, 0.505f, 1.0f, E_INVALIDARG},
      {0.8f, 0.0f, 0.2f, 1.0f, E_INVALIDARG},  {-0.1f, 0.0f, 1.0f, 1.0f, E_INVALIDARG},
      {0.0f, 0.0f, 1.1f, 1.0f, E_INVALIDARG},  {0.0f, -0.5f, 1.0f, 1.0f, E_INVALIDARG},
      {0.0f, 0.0f, 1.0f, 1.5f, E_INVALIDARG},  {nan, 0.0f, 1.0f, 1.0f, E_INVALIDARG},
      {0.0f, 0.0f, nan, 1.0f, E_INVALIDARG},   {0.0f, nan, 1.0f, 1.0f, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x1 << " " << c.y1 << " " << c.x2 << " " << c.y2);
    // Clearing the record first lets a refused curve be shown never to reach the driver.
    Fake().ClearCalls();
    EXPECT_EQ(filter->LUT(c.x1, c.y1, c.x2, c.y2), c.hr);
    if (c.hr == S_OK) {
      ASSERT_EQ(Fake().CallNames(), std::vector<std::string>{"LUT"});
      // lut[0] and lut[3] are checked against x1 and y2 as they were passed.
      EXPECT_EQ(Fake().lut[0], c.x1);
      EXPECT_EQ(Fake().lut[3], c.y2);
    } else {
      EXPECT_TRUE(Fake().Calls().empty()) << "a refused curve never reaches the driver";
    }
  }
}

// Without a green gain, the filter reports 1 in 1..1, accepts only 1 and refuses anything else,
// and calls the driver for none of it. With one, it reports the fake's 2.5 in 0.5..8 and passes
// both values on.
TEST(CaptureFilterRules, GreenGainOfAFamilyWithoutOneIsUnityAndNeverReachesTheDriver) {
  const struct {
    const char* what;
    const FamilyDriver* driver;
    float value, min, max;
    HRESULT setOne, setOther;
    bool driverCalled;
  } cases[] = {
      {"without green gain", &kFakeWithoutGreen, 1.0f, 1.0f, 1.0f, S_OK, E_INVALIDARG, false},
      {"with green gain", &kFakeWithGreen, 2.5f, 0.5f, 8.0f, S_OK, S_OK, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetFake();
    auto filter = MakeFakeFilter(*c.driver);
    ASSERT_TRUE(filter);
    FakeDriver& fake = Fake(c.driver->exports.family);
    // Clearing after construction leaves only the green-gain calls in the record.
    fake.ClearCalls();
    float v = 0, mn = 0, mx = 0;
    EXPECT_EQ(filter->GetGreenGain(&v, &mn, &mx), S_OK);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(mn, c.min);
    EXPECT_EQ(mx, c.max);
    const float one = 1.0f, other = 1.5f;
    EXPECT_EQ(filter->SetGreenGain(&one), c.setOne);
    EXPECT_EQ(filter->SetGreenGain(&other), c.setOther);
    EXPECT_EQ(!fake.Calls().empty(), c.driverCalled);
  }
}

// Each lambda passes exactly one null pointer. Every call must return E_POINTER before anything
// reaches the driver, which the empty record afterwards confirms.
TEST(CaptureFilterRules, NullPointersFailBeforeAnythingHappensAndDriverRefusalsAreInvisible) {
  ResetFake();
  auto filter = MakeFakeFilter();
  ASSERT_TRUE(filter);
  ICaptureCameraControl* c = filter.Get();
  float f = 1.0f;
  int32_t i = 0;
  using Call = std::function<HRESULT()>;
  const struct {
    const char* name;
    Call call;
  } nulls[] = {
      {"GetCameraID", [&] { return c->GetCameraID(&i, nullptr, &i); }},
      {"GetImageFlip", [&] { return c->GetImageFlip(nullptr, &i); }},
      {"SetImageFlip", [&] { return c->SetImageFlip(&i, nullptr); }},
      {"GetExposureTime", [&] { return c->GetExposureTime(&f, &f, nullptr); }},
      {"SetExposureTime", [&] { return c->SetExposureTime(nullptr); }},
      {"GetGlobalGain", [&] { return c->GetGlobalGain(nullptr, &f, &f); }},
      {"SetGlobalGain", [&] { return c->SetGlobalGain(nullptr); }},
      {"GetGamma", [&] { return c->GetGamma(&f, nullptr, &f); }},
      {"SetGamma", [&] { return c->SetGamma(nullptr); }},
      {"GetSaturation", [&] { return c->GetSaturation(&f, &f, nullptr); }},
      {"SetSaturation", [&] { return c->SetSaturation(nullptr); }},
      {"GetBlueGain", [&] { return c->GetBlueGain(nullptr, &f, &f); }},
      {"SetBlueGain", [&] { return c->SetBlueGain(nullptr); }},
      {"GetGreenGain", [&] { return c->GetGreenGain(&f, nullptr, &f); }},
      {"SetGreenGain", [&] { return c->SetGreenGain(nullptr); }},
      {"GetRedGain", [&] { return c->GetRedGain(&f, &f, nullptr); }},
      {"SetRedGain", [&] { return c->SetRedGain(nullptr); }},
      {"GetKelvin", [&] { return c->GetKelvin(nullptr, &f, &f); }},
      {"SetKelvin", [&] { return c->SetKelvin(nullptr); }},
  };
  Fake().ClearCalls();
  for (const auto& n : nulls) EXPECT_EQ(n.call(), E_POINTER) << n.name;
  EXPECT_TRUE(Fake().Calls().empty());

  // Every setter's driver refuses: the caller still hears S_OK, and the value went out.
  Fake().setResult = CAM_E_OUT_OF_RANGE;
  const float asked = 123.5f;
  const struct {
    HRESULT (ICaptureCameraControl::*set)(const float*);
    darv::testing::Param param;
  } setters[] = {
      {&ICaptureCameraControl::SetExposureTime, darv::testing::kExposure},
      {&ICaptureCameraControl::SetGlobalGain, darv::testing::kGain},
      {&ICaptureCameraControl::SetGamma, darv::testing::kGamma},
      {&ICaptureCameraControl::SetSaturation, darv::testing::kSaturation},
      {&ICaptureCameraControl::SetBlueGain, darv::testing::kBlue},
      {&ICaptureCameraControl::SetGreenGain, darv::testing::kGreen},
      {&ICaptureCameraControl::SetRedGain, darv::testing::kRed},
      {&ICaptureCameraControl::SetKelvin, darv::testing::kKelvin},
  };
  for (const auto& s : setters) {
    SCOPED_TRACE(s.param);
    EXPECT_EQ((c->*s.set)(&asked), S_OK);
    EXPECT_EQ(Fake().ValuesSet(s.param), std::vector<float>{asked});
  }
  // Flips are told from the picture the data source shows, for which the Welk driver
  // mirrors the rows: the user's horizontal flip takes the driver's away.
  int32_t h = 1, v = 0;
  EXPECT_EQ(c->SetImageFlip(&h, &v), S_OK);
  EXPECT_EQ(Fake().flip[0], 0);
  EXPECT_EQ(Fake().flip[1], 0);
  // GetImageFlip answers in the user's terms (1, 0), not the driver's (0, 0) that was just sent.
  EXPECT_EQ(c->GetImageFlip(&h, &v), S_OK);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(v, 0);
  int32_t model = 0, high = 0, low = 0;
  // These are the model and id halves that ResetFake gave the fake: 0x2B3, 11 and 22.
  EXPECT_EQ(c->GetCameraID(&model, &high, &low), S_OK);
  EXPECT_EQ(model, 0x2B3);
  EXPECT_EQ(high, 11);
  EXPECT_EQ(low, 22);
}

// ---------------------------------------------------------------------------------------
// Sample times

// A clock that moves 100 units each time it is read.
class SteppingClock final : public CUnknown, public IReferenceClock {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid != IID_IUnknown && iid != IID_IReferenceClock) return E_NOINTERFACE;
    return GetInterface(static_cast<IReferenceClock*>(this), object);
  }
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }
  // The nth reading, counting from 0, is 50,000,000 + 100n. The counter is atomic because the
  // streaming thread and the run can read the clock on different threads.
  HRESULT GetTime(REFERENCE_TIME* time) override {
    *time = 50'000'000 + 100 * m_reads++;
    return S_OK;
  }

 private:
  std::atomic<int64_t> m_reads{0};
};

// Connecting with keepData copies each sample's bytes. Without a clock, sample n spans 400000n to
// 400000(n+1). With the stepping clock, the run takes reading 0 as its start and each fill takes
// the next two readings: sample 0 spans 100 to 200 and sample 1 spans 300 to 400.
TEST(CaptureFilterRules, SamplesCarryFrameNumberTimesWithoutAClockAndStreamTimesWithOne) {
  for (const bool withClock : {false, true}) {
    SCOPED_TRACE(withClock ? "graph clock" : "no clock");
    ResetFake();
    ComPtr<CTestGraph> graph(new CTestGraph);
    ASSERT_EQ(graph->Create(&FakeGetClassObject, kFakeClsid), S_OK);
    ASSERT_EQ(graph->Connect(true), S_OK);
    if (withClock) {
      // The temporary pointer releases its reference at the end of this statement, so the clock
      // lives on only through the graph's own m_clock.
      ASSERT_EQ(graph->UseClock(ComPtr<IReferenceClock>(new SteppingClock).Get()), S_OK);
    }
    ASSERT_EQ(graph->Run(), S_OK);
    // More than six samples may arrive before Stop, and the loop checks every one that did.
    ASSERT_TRUE(graph->WaitForSamples(6));
    ASSERT_EQ(graph->Stop(), S_OK);
    const auto samples = graph->Samples();
    ASSERT_GE(samples.size(), 6u);
    for (size_t n = 0; n < samples.size(); ++n) {
      SCOPED_TRACE(n);
      // With the clock: the run started at its first reading, each fill reads it twice.
      const REFERENCE_TIME start = withClock ? static_cast<REFERENCE_TIME>(200 * n + 100) : 400000 * static_cast<REFERENCE_TIME>(n);
      const REFERENCE_TIME end = withClock ? start + 100 : start + 400000;
      EXPECT_EQ(samples[n].start, start);
      EXPECT_EQ(samples[n].end, end);
      EXPECT_TRUE(samples[n].sync);
      // Sample n holds frame n as the driver wrote it, padded rows and all, under the
      // format's positive height: its first row (the picture's bottom) is the driver's first.
      ASSERT_EQ(samples[n].bytes.size(), 120u);
      // The fake fills frame k's byte i, padding included, with (k + i) mod 256. For example,
      // sample 2, row 1, byte 3 sits at index 27 and must hold 29.
      for (size_t row = 0; row < 5; ++row)
        for (size_t i = 0; i < 24; ++i)
          ASSERT_EQ(samples[n].bytes[row * 24 + i], static_cast<uint8_t>(n + row * 24 + i))
              << row << " " << i;
    }
  }
}

}  // namespace
}  // namespace tesk::vandrel::testing
