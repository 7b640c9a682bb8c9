// The "Camera Control" page: its slider arithmetic and commands over a recording camera
// control, and its window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <cstdlib>
#include <filesystem>

#include "capture_filter/camera_control_page_model.h"
#include "capture_filter/ui/camera_control_page.h"

namespace tesk::vandrel {
namespace {

using Slider = CameraControlPageModel::Slider;
using Triple = CameraControlPageModel::Triple;

// A camera control that returns its Triples from the getters and records the last value each
// setter received, the commands' call counts and whether each command got a non-empty region.
class RecordingControl final : public CUnknown, public ICaptureCameraControl {
 public:
  // Each Triple is value, minimum, maximum, as Read returns them; for example, exposure is 30 ms
  // within 1..100.
  Triple exposure{30, 1, 100}, gain{1.5f, 1, 8}, gamma{1, 0.3f, 8}, saturation{1, 0, 2};
  // A value of -1 means the setter was never called.
  float setExposure = -1, setGain = -1, setGamma = -1, setSaturation = -1;
  int aeTarget = 0, aeCalls = 0, wbCalls = 0, flipH = -1, flipV = -1;
  // These start true, so a later false proves the model passed an empty region, one with left not
  // below right or top not below bottom.
  bool aeRegion = true, wbRegion = true;
  // AutoExposure stores this as the new exposure, so a model that reads the camera again after
  // Auto sees 42.
  float exposureAfterAuto = 42.0f;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_ICaptureCameraControl)
      return GetInterface(static_cast<ICaptureCameraControl*>(this), object);
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }

  static HRESULT Read(const Triple& t, float* v, float* mn, float* mx) {
    *v = t.value;
    *mn = t.min;
    *mx = t.max;
    return S_OK;
  }
  HRESULT GetCameraID(int32_t*, int32_t*, int32_t*) override { return S_OK; }
  HRESULT GetImageFlip(int32_t*, int32_t*) override { return S_OK; }
  HRESULT SetImageFlip(const int32_t* h, const int32_t* v) override {
    flipH = *h;
    flipV = *v;
    return S_OK;
  }
  HRESULT GetExposureTime(float* v, float* mn, float* mx) override { return Read(exposure, v, mn, mx); }
  HRESULT SetExposureTime(const float* v) override {
    setExposure = *v;
    return S_OK;  // a refused value is not stored: the page shows what it asked for
  }
  HRESULT AutoExposure(int32_t target, int32_t l, int32_t t, int32_t r, int32_t b) override {
    aeTarget = target;
    aeRegion = l < r && t < b;
    ++aeCalls;
    exposure.value = exposureAfterAuto;
    return S_OK;
  }
  HRESULT GetGlobalGain(float* v, float* mn, float* mx) override { return Read(gain, v, mn, mx); }
  HRESULT SetGlobalGain(const float* v) override { setGain = *v; return S_OK; }
  HRESULT GetGamma(float* v, float* mn, float* mx) override { return Read(gamma, v, mn, mx); }
  HRESULT SetGamma(const float* v) override { setGamma = *v; return S_OK; }
  HRESULT GetSaturation(float* v, float* mn, float* mx) override { return Read(saturation, v, mn, mx); }
  HRESULT SetSaturation(const float* v) override { setSaturation = *v; return S_OK; }
  HRESULT GetBlueGain(float*, float*, float*) override { return S_OK; }
  HRESULT SetBlueGain(const float*) override { return S_OK; }
  HRESULT GetGreenGain(float*, float*, float*) override { return S_OK; }
  HRESULT SetGreenGain(const float*) override { return S_OK; }
  HRESULT GetRedGain(float*, float*, float*) override { return S_OK; }
  HRESULT SetRedGain(const float*) override { return S_OK; }
  HRESULT GetKelvin(float*, float*, float*) override { return S_OK; }
  HRESULT SetKelvin(const float*) override { return S_OK; }
  HRESULT WhiteBalance(int32_t l, int32_t t, int32_t r, int32_t b) override {
    wbRegion = l < r && t < b;
    ++wbCalls;
    return S_OK;
  }
  HRESULT LUT(float, float, float, float) override { return S_OK; }
};

// Mains sets the largest whole number of half-periods that does not exceed the current exposure,
// clamped to the range. At 60 Hz a half-period is 1000/120 ms, so 30 ms holds three, giving 25 ms;
// at 50 Hz, 34 ms gives 30 ms. With 9.9 ms at 50 Hz no half-period fits, so the minimum is used;
// 95 ms at 50 Hz gives 90 ms, which is cut to the maximum of 85.
TEST(CameraControlPage, MainsButtonsSetWholeHalfPeriodsWithinTheRange) {
  const struct {
    Triple exposure;
    int hertz;
    float set;
  } cases[] = {
      {{30, 1, 100}, 60, 25.0f},      // three half-periods of 60 Hz
      {{34, 1, 100}, 50, 30.0f},      // three of 50 Hz
      {{9.9f, 1, 100}, 50, 1.0f},     // none fits: the minimum
      {{8, 0.1f, 100}, 60, 0.1f},
      {{95, 1, 85}, 50, 85.0f},       // above the maximum: the maximum
      {{49.9f, 1, 100}, 60, 41.666665f},  // five half-periods
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.exposure.value << " ms at " << c.hertz << " Hz");
    ComPtr<RecordingControl> control(new RecordingControl);
    control->exposure = c.exposure;
    CameraControlPageModel model;
    ASSERT_EQ(model.Connect(static_cast<ICaptureCameraControl*>(control.Get())), S_OK);
    ASSERT_EQ(model.Activate(), S_OK);
    model.Mains(c.hertz);
    EXPECT_NEAR(control->setExposure, c.set, 1e-4);
    // The text and position follow the value the model sent, because the recording control does
    // not store set values.
    EXPECT_EQ(model.ValueText(Slider::Exposure), CameraControlPageModel::Format(c.set));
    EXPECT_EQ(model.State(Slider::Exposure).position, CameraControlPageModel::ExposurePosition({c.set, c.exposure.min, c.exposure.max}));
  }
}

// A SliderState is minimum, maximum, position. Exposure maps its range onto 0..100:
// (30-1)/(101-1)*100 gives 29. Gain and gamma are scaled by 10 and saturation by 100. A camera
// range of gamma up to 8 is offered only up to 5, hence a maximum of 50. An empty exposure range
// such as 5..5 gives position 0 rather than a division by zero.
TEST(CameraControlPage, SlidersTakeTheirRangesAndNeverDivideByAnEmptyOne) {
  const struct {
    const char* what;
    Triple exposure, gain, gamma, saturation;
    CameraControlPageModel::SliderState e, g, gm, s;
  } cases[] = {
      {"ordinary", {30, 1, 101}, {1.5f, 1, 8}, {1, 0.3f, 4}, {1, 0, 2}, {0, 100, 29}, {10, 80, 15}, {3, 40, 10}, {0, 200, 100}},
      {"gamma up to 8 is offered up to 5", {30, 1, 101}, {1, 1, 8}, {2.2f, 0.3f, 8}, {1, 0, 2}, {0, 100, 29}, {10, 80, 10}, {3, 50, 22}, {0, 200, 100}},
      {"fixed exposure", {5, 5, 5}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 100, 0}, {10, 10, 10}, {10, 10, 10}, {100, 100, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<RecordingControl> control(new RecordingControl);
    control->exposure = c.exposure;
    control->gain = c.gain;
    control->gamma = c.gamma;
    control->saturation = c.saturation;
    CameraControlPageModel model;
    ASSERT_EQ(model.Connect(static_cast<ICaptureCameraControl*>(control.Get())), S_OK);
    ASSERT_EQ(model.Activate(), S_OK);
    EXPECT_EQ(model.State(Slider::Exposure), c.e);
    EXPECT_EQ(model.State(Slider::Gain), c.g);
    EXPECT_EQ(model.State(Slider::Gamma), c.gm);
    EXPECT_EQ(model.State(Slider::Saturation), c.s);
    // Whatever the camera reports, the model's gamma range never goes above 5.
    EXPECT_LE(model.Values(Slider::Gamma).max, 5.0f);
  }
}

TEST(CameraControlPage, SliderMovesAndButtonsReachTheCamera) {
  ComPtr<RecordingControl> control(new RecordingControl);
  CameraControlPageModel model;
  // A null object is refused, and Activate without a camera control fails.
  EXPECT_EQ(model.Connect(nullptr), E_POINTER);
  EXPECT_EQ(model.Activate(), E_FAIL) << "no camera control to read";
  ASSERT_EQ(model.Connect(static_cast<ICaptureCameraControl*>(control.Get())), S_OK);
  ASSERT_EQ(model.Activate(), S_OK);

  EXPECT_TRUE(model.SliderMoved(Slider::Exposure, 50));
  // Position 50 of 0..100 maps to minimum + (maximum - minimum) * 50/100, which is 1 + 99 * 0.5 =
  // 50.5, shown with two decimals.
  EXPECT_FLOAT_EQ(control->setExposure, 1 + 99 * 0.5f);
  EXPECT_EQ(model.ValueText(Slider::Exposure), "50.50");
  control->setExposure = -1;
  // Moving again to the same position sends nothing to the camera.
  EXPECT_FALSE(model.SliderMoved(Slider::Exposure, 50)) << "the stored position is no move";
  EXPECT_EQ(control->setExposure, -1);

  EXPECT_TRUE(model.SliderMoved(Slider::Gain, 23));
  // Gain position 23 divided by 10 gives 2.3. Gamma below is divided by 10 and saturation by 100.
  EXPECT_FLOAT_EQ(control->setGain, 2.3f);
  EXPECT_TRUE(model.SliderMoved(Slider::Gamma, 18));
  EXPECT_FLOAT_EQ(control->setGamma, 1.8f);
  EXPECT_TRUE(model.SliderMoved(Slider::Saturation, 135));
  EXPECT_FLOAT_EQ(control->setSaturation, 1.35f);
  EXPECT_EQ(model.ValueText(Slider::Saturation), "1.35");

  model.Auto();
  // Auto asks for a target of 60 over an empty region.
  EXPECT_EQ(control->aeTarget, 60);
  EXPECT_FALSE(control->aeRegion);
  EXPECT_EQ(model.ValueText(Slider::Exposure), "42.00");
  // After Auto the model reads the camera again: 42 ms gives (42-1)/99*100 = 41.4, truncated to
  // position 41.
  EXPECT_EQ(model.State(Slider::Exposure).position, 41);
  model.WhiteBalance();
  EXPECT_EQ(control->wbCalls, 1);
  EXPECT_FALSE(control->wbRegion);
  // The flip states reach the camera as 1 and 0.
  model.Flip(true, false);
  EXPECT_EQ(control->flipH, 1);
  EXPECT_EQ(control->flipV, 0);
}

// The page in its window: control ids, texts and the set-up the model made. With
// TESK_SCREENSHOT_DIR set, it leaves a picture of itself there.
TEST(CameraControlPage, WindowShowsTheControlsAndDrivesTheModel) {
  ComPtr<RecordingControl> control(new RecordingControl);
  ComPtr<IPropertyPage> page;
  HRESULT hr = S_OK;
  // The page factory is called with no outer object.
  IUnknown* made = CreateCameraControlPage(nullptr, &hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(made->QueryInterface(IID_IPropertyPage, page.OutVoid()), S_OK);
  std::string title;
  EXPECT_EQ(page->GetTitle(&title), S_OK);
  EXPECT_EQ(title, "Camera Control");
  QWidget frame;
  // Activate fails until SetObjects has given the page a camera control.
  EXPECT_EQ(page->Activate(&frame), E_FAIL) << "not connected";
  // The recording control is the page's only object.
  IUnknown* objects[] = {static_cast<ICaptureCameraControl*>(control.Get())};
  ASSERT_EQ(page->SetObjects(1, objects), S_OK);
  ASSERT_EQ(page->Activate(&frame), S_OK);
  frame.resize(380, 420);
  frame.show();

  auto* exposure = frame.findChild<QSlider*>("1007");
  auto* gamma = frame.findChild<QSlider*>("1011");
  ASSERT_TRUE(exposure && gamma);
  EXPECT_EQ(exposure->maximum(), 100);
  // 30 ms in 1..100 lands at position 29, as in the model test above.
  EXPECT_EQ(exposure->value(), 29);
  // The camera's gamma maximum of 8 is capped at 5, which is 50 on the slider.
  EXPECT_EQ(gamma->maximum(), 50);
  // The ids 1003 and 1004 are the exposure value and maximum edits, shown with two decimals.
  EXPECT_EQ(frame.findChild<QLineEdit*>("1003")->text(), "30.00");
  EXPECT_EQ(frame.findChild<QLineEdit*>("1004")->text(), "100.00");
  const struct {
    const char* id;
    const char* text;
  } buttons[] = {{"1001", "Auto"}, {"1005", "50Hz"}, {"1006", "60Hz"}, {"1019", "White Balance"}};
  for (const auto& b : buttons) {
    auto* button = frame.findChild<QPushButton*>(b.id);
    ASSERT_TRUE(button) << b.id;
    EXPECT_EQ(button->text(), b.text);
  }
  auto* flipV = frame.findChild<QCheckBox*>("1021");
  ASSERT_TRUE(flipV);
  EXPECT_EQ(flipV->text(), "Flip Vertically");
  EXPECT_FALSE(flipV->isChecked());

  // The 60Hz click sets three half-periods of 30 ms, which is 25 ms, and the Refresh that follows
  // updates the value edit.
  frame.findChild<QPushButton*>("1006")->click();
  EXPECT_NEAR(control->setExposure, 25.0f, 1e-4);
  EXPECT_EQ(frame.findChild<QLineEdit*>("1003")->text(), "25.00");
  flipV->click();
  // Checking only the vertical box still sends the horizontal state, which stays 0.
  EXPECT_EQ(control->flipH, 0);
  EXPECT_EQ(control->flipV, 1);
  // Setting the saturation track (1015) from code emits valueChanged. This goes through the page
  // to the model, giving 150/100 = 1.5 and the text 1.50 in the saturation value edit (1017).
  frame.findChild<QSlider*>("1015")->setValue(150);
  EXPECT_FLOAT_EQ(control->setSaturation, 1.5f);
  EXPECT_EQ(frame.findChild<QLineEdit*>("1017")->text(), "1.50");

  if (const char* dir = std::getenv("TESK_SCREENSHOT_DIR")) {
    // Lets pending paint events run before the window is grabbed.
    QApplication::processEvents();
    frame.grab().save(QString::fromStdString((std::filesystem::path(dir) / "camera_control_page.png").string()));
  }
  // Deactivate deletes the window. SetObjects with a count of zero and a null array then
  // disconnects the model.
  EXPECT_EQ(page->Deactivate(), S_OK);
  EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
}

}  // namespace
}  // namespace tesk::vandrel
