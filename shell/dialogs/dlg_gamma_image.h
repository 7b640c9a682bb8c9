#pragma once
// "Image Gamma" (172): a live gamma either on an open camera (set at every move, put back
// by Cancel) or on the palette preview of an image, whose final gamma the view then
// applies to the image as one undo step. Slider position v is gamma 100 / (200 - v) above
// 100 and v / 100 up to it, so 100 is 1.0, 150 is 2.0 and 175 is 4.0.
#include <functional>

#include "shell/dialogs/tesk_dialog.h"

class QSlider;

namespace tesk {

class CEzUsbCamera;
class CPalettePreview;

class CDlgGammaImage : public CTeskDialog {
 public:
  explicit CDlgGammaImage(const LanguageModule* lang, QWidget* parent = nullptr);

  static double GammaOfPosition(int position);
  static int PositionOfGamma(double gamma);

  // False without an open camera that reports its gamma.
  bool AttachCamera(CEzUsbCamera* camera);
  // False without a preview; redraw shows the preview after each change.
  bool AttachPreview(CPalettePreview* preview, std::function<void()> redraw);

  void OnInitDialog() override;
  void OnCancel() override;
  void OnOK() override;
  // A slider move to the position.
  void OnSlider(int position);
  // Text typed into the gamma edit: a number is clamped to min..max and applied; anything
  // else (also "nan" and "inf") is ignored.
  void OnGammaTyped(const QString& text);

  float GetGamma() const { return m_fGamma; }
  int GetPosition() const { return m_nPosition; }
  QSlider* Slider() const { return m_slider; }
  // With a camera, after OK: the panels that show the camera's values read them again.
  std::function<void()> m_onCameraChanged;

  float m_fInitial = 1.0f, m_fMin = 0.1f, m_fMax = 4.0f, m_fGamma = 1.0f;
  int m_nPosition = 100;

 private:
  void ApplyGamma(float gamma);
  void ShowValues();

  CEzUsbCamera* m_camera = nullptr;
  CPalettePreview* m_preview = nullptr;
  std::function<void()> m_redraw;
  QSlider* m_slider;
};

}  // namespace tesk
