#pragma once
// "Screen Gamma" (174): a slider from 1 to 400 percent whose every move sets the screen's
// gamma ramp at once; Cancel (or closing the window) puts back the value it opened with.
#include "shell/dialogs/tesk_dialog.h"

class QSlider;

namespace tesk {

// The display's gamma ramp, as the program sets it.
class IScreenRamp {
 public:
  virtual ~IScreenRamp() = default;
  // False when the display does not allow it.
  virtual bool Apply(int percent) = 0;
};

class CDlgGammaScreen : public CTeskDialog {
 public:
  CDlgGammaScreen(IScreenRamp* ramp, const LanguageModule* lang, QWidget* parent = nullptr);

  // Accepted only within min..max; it becomes the current, the opening and the slider value.
  bool SetGamma(int value);
  int GetGamma() const { return m_nGamma; }
  // The value clamped to min..max goes to the screen.
  void ApplyGammaRamp(int value);
  void OnInitDialog() override;
  void OnCancel() override;
  QSlider* Slider() const { return m_slider; }

  int m_nGamma = 100;
  int m_nGammaMax = 400;
  int m_nGammaMin = 1;
  int m_nGammaOpening = 100;

 private:
  void OnSlider(int value);
  void ShowValues();

  IScreenRamp* m_ramp;
  QSlider* m_slider;
};

}  // namespace tesk
