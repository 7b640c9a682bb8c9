#pragma once
// "Interactive Adjustment" (142): intensity, saturation and hue, live on an open camera
// (gain, saturation, hue; put back by Cancel) or on the palette preview of an image, whose
// last shifts the view then applies to the image as one undo step.
#include <array>
#include <functional>

#include "shell/dialogs/tesk_dialog.h"

class QSlider;

namespace tesk {

class CEzUsbCamera;
class CPalettePreview;

class CDlgInteractive : public CTeskDialog {
 public:
  enum Param { kIntensity = 0, kSaturation = 1, kHue = 2 };
  struct Adjust {
    int position = 0;
    float initial = 0;
    int available = 0;
    int page = 10;
    float value = 0, min = 0, max = 0;
  };

  explicit CDlgInteractive(const LanguageModule* lang, QWidget* parent = nullptr);

  // False when the camera is not open or reports none of the three.
  bool AttachCamera(CEzUsbCamera* camera);
  // All three, from 0 within -255..255, paged by the given steps.
  bool AttachPreview(CPalettePreview* preview, int hueStep, int saturationStep, int intensityStep,
                     std::function<void()> redraw);

  void OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnSlider(Param p, int position);
  // Typed text: a number is clamped to the range shown and applied; other text is ignored.
  void OnValueTyped(Param p, const QString& text);

  const Adjust& Get(Param p) const { return m_adjust[p]; }
  QSlider* Slider(Param p) const { return m_sliders[p]; }
  std::function<void()> m_onCameraChanged;

 private:
  double Scale(Param p) const;
  void SendToCamera(Param p, int position);
  void ShiftPreview();
  void ShowValue(Param p);

  std::array<Adjust, 3> m_adjust;
  std::array<QSlider*, 3> m_sliders{};
  std::array<int, 3> m_shown{};  // slider positions the preview was last shifted by
  CEzUsbCamera* m_camera = nullptr;
  CPalettePreview* m_preview = nullptr;
  std::function<void()> m_redraw;
};

}  // namespace tesk
