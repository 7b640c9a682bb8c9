/*
 * Keeps what the page shows for four settings (exposure, gain, gamma, saturation) as
 * value/minimum/maximum triples read through a connected ICaptureCameraControl, and maps them to
 * integer slider states and back. Connect must come before Activate, which reads all four and sets
 * up every slider; the commands and SliderMoved do nothing without a connection. Exposure always
 * maps onto 0..100 within its range, gain and gamma onto tenths, saturation onto hundredths. After
 * a write the stored value is the one sent; only the exposure is read back from the camera, after
 * Auto.
 */
#include "capture_filter/camera_control_page_model.h"

#include <cmath>
#include <cstdio>

namespace tesk::vandrel {

std::string CameraControlPageModel::Format(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  return text;
}

HRESULT CameraControlPageModel::Connect(IUnknown* object) {
  if (!object) return E_POINTER;
  // The previous control is released first, so a query that fails leaves the model disconnected
  // rather than tied to the old object.
  m_control.Reset();
  return object->QueryInterface(IID_ICaptureCameraControl, m_control.OutVoid());
}

void CameraControlPageModel::Disconnect() { m_control.Reset(); }

int CameraControlPageModel::ExposurePosition(const Triple& e) {
  const float range = e.max - e.min;
  // A camera reporting one fixed exposure has nothing to slide over.
  if (!(range > 0)) return 0;
  // Truncates toward zero: min 0.1, max 100.1, value 50.1 gives 50 / 100 * 100 = 50.
  return static_cast<int>((e.value - e.min) / range * 100.0f);
}

float CameraControlPageModel::MainsExposure(const Triple& e, int hertz) {
  // At 60 Hz one half-period is 8.333 ms: 20 ms gives trunc(2.4) = 2, so 16.67 ms. At 50 Hz, 27 ms
  // gives trunc(2.7) = 2, so 20 ms. The clamp below can still move the result off a whole
  // half-period.
  float value = hertz == 60 ? std::trunc(e.value * 0.12f) * 8.333333f : std::trunc(e.value * 0.1f) * 10.0f;
  if (value < e.min) value = e.min;
  if (value > e.max) value = e.max;
  return value;
}

void CameraControlPageModel::ReadExposure() {
  Triple& e = m_values[static_cast<int>(Slider::Exposure)];
  m_control->GetExposureTime(&e.value, &e.min, &e.max);
}

void CameraControlPageModel::SetUp(Slider slider) {
  const Triple& t = Values(slider);
  SliderState& s = m_sliders[static_cast<int>(slider)];
  switch (slider) {
    case Slider::Exposure:
      s = {0, 100, ExposurePosition(t)};
      break;
    case Slider::Gain:
    case Slider::Gamma:
      // Tenths, truncated by the casts: a gain of 0.5..8 at 1.25 becomes 5..80 at position 12.
      s = {static_cast<int>(t.min * 10), static_cast<int>(t.max * 10), static_cast<int>(t.value * 10)};
      break;
    case Slider::Saturation:
      s = {static_cast<int>(t.min * 100), static_cast<int>(t.max * 100), static_cast<int>(t.value * 100)};
      break;
  }
}

HRESULT CameraControlPageModel::Activate() {
  if (!m_control) return E_FAIL;
  ReadExposure();
  Triple& gain = m_values[static_cast<int>(Slider::Gain)];
  Triple& gamma = m_values[static_cast<int>(Slider::Gamma)];
  Triple& saturation = m_values[static_cast<int>(Slider::Saturation)];
  m_control->GetGlobalGain(&gain.value, &gain.min, &gain.max);
  m_control->GetGamma(&gamma.value, &gamma.min, &gamma.max);
  // Capped before SetUp, so the gamma slider's top is 50 whatever the camera reports.
  if (gamma.max > kGammaLimit) gamma.max = kGammaLimit;
  m_control->GetSaturation(&saturation.value, &saturation.min, &saturation.max);
  for (Slider s : {Slider::Exposure, Slider::Gain, Slider::Gamma, Slider::Saturation}) SetUp(s);
  return S_OK;
}

void CameraControlPageModel::Auto() {
  if (!m_control) return;
  // Target 60 and an empty rectangle, which the filter turns into the whole frame.
  m_control->AutoExposure(60, 0, 0, 0, 0);
  ReadExposure();
  SetUp(Slider::Exposure);
}

void CameraControlPageModel::Mains(int hertz) {
  if (!m_control) return;
  ReadExposure();
  Triple& e = m_values[static_cast<int>(Slider::Exposure)];
  e.value = MainsExposure(e, hertz);
  // The rounded value is what the camera is sent and what the fields then show.
  m_control->SetExposureTime(&e.value);
  SetUp(Slider::Exposure);
}

void CameraControlPageModel::WhiteBalance() {
  if (m_control) m_control->WhiteBalance(0, 0, 0, 0);
}

void CameraControlPageModel::Flip(bool horizontal, bool vertical) {
  if (!m_control) return;
  const int32_t h = horizontal ? 1 : 0, v = vertical ? 1 : 0;
  m_control->SetImageFlip(&h, &v);
}

bool CameraControlPageModel::SliderMoved(Slider slider, int position) {
  SliderState& s = m_sliders[static_cast<int>(slider)];
  // The stored position is compared before being replaced, so a repeated notification sends
  // nothing to the camera.
  if (!m_control || position == s.position) return false;
  s.position = position;
  Triple& t = m_values[static_cast<int>(slider)];
  switch (slider) {
    case Slider::Exposure:
      t.value = t.min + (t.max - t.min) * static_cast<float>(position) * 0.01f;
      m_control->SetExposureTime(&t.value);
      break;
    case Slider::Gain:
      // The position is absolute tenths, not an offset from the minimum, matching SetUp's min * 10
      // scale.
      t.value = static_cast<float>(position) * 0.1f;
      m_control->SetGlobalGain(&t.value);
      break;
    case Slider::Gamma:
      t.value = static_cast<float>(position) * 0.1f;
      m_control->SetGamma(&t.value);
      break;
    case Slider::Saturation:
      t.value = static_cast<float>(position) * 0.01f;
      m_control->SetSaturation(&t.value);
      break;
  }
  return true;
}

}  // namespace tesk::vandrel
