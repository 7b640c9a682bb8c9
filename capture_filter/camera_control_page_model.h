#pragma once
// What the "Camera Control" property page shows and does, without a window: the sliders'
// ranges and positions, the texts of its read-only fields, and its commands. The page's
// widgets are a thin layer over it.
//
// Thread-bound: the page's thread (its property frame's) owns it.
#include <string>

#include "capture_filter/camera_control.h"

namespace tesk::vandrel {

class CameraControlPageModel {
 public:
  enum class Slider { Exposure, Gain, Gamma, Saturation };
  struct SliderState {
    int min = 0;
    int max = 0;
    int position = 0;
    bool operator==(const SliderState&) const = default;
  };
  // A setting as read: value, minimum, maximum.
  struct Triple {
    float value = 0, min = 0, max = 0;
  };

  // Queries the object's camera control; E_POINTER for null, E_NOINTERFACE without one.
  HRESULT Connect(IUnknown* object);
  void Disconnect();
  // Reads the four settings and sets up the sliders; E_FAIL without a connection.
  HRESULT Activate();

  // Buttons.
  void Auto();
  void Mains(int hertz);  // 50 or 60: whole mains half-periods
  void WhiteBalance();
  void Flip(bool horizontal, bool vertical);
  // A slider moved; a position equal to the stored one is ignored (false).
  bool SliderMoved(Slider slider, int position);

  const SliderState& State(Slider slider) const { return m_sliders[static_cast<int>(slider)]; }
  const Triple& Values(Slider slider) const { return m_values[static_cast<int>(slider)]; }
  // Texts of the minimum, current and maximum fields ("%.2f").
  std::string MinText(Slider slider) const { return Format(Values(slider).min); }
  std::string ValueText(Slider slider) const { return Format(Values(slider).value); }
  std::string MaxText(Slider slider) const { return Format(Values(slider).max); }
  bool Connected() const { return static_cast<bool>(m_control); }

  static std::string Format(float value);
  // Exposure position 0..100 in its range; 0 when the range is empty.
  static int ExposurePosition(const Triple& exposure);
  // The exposure as a whole number of mains half-periods, kept in the range.
  static float MainsExposure(const Triple& exposure, int hertz);

  // The largest gamma the page offers.
  static constexpr float kGammaLimit = 5.0f;

 private:
  void ReadExposure();
  void SetUp(Slider slider);

  ComPtr<ICaptureCameraControl> m_control;
  Triple m_values[4];
  SliderState m_sliders[4];
};

}  // namespace tesk::vandrel
