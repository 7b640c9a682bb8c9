#pragma once
// The program's side of the image view's dialogs: Interactive Adjustment and Image Gamma on
// the live camera or on the view's palette preview, the window size and the spherical
// aberration options, each re-texted in the current language.
#include <functional>

#include "shell/document/view_dialogs.h"

namespace tesk {

class CTeskApp;
class CTeskDialog;

class ViewDialogsLink : public IViewDialogs {
 public:
  explicit ViewDialogsLink(CTeskApp& app);

  bool RunInteractive(CEzUsbCamera& camera) override;
  bool RunImageGamma(CEzUsbCamera& camera) override;
  bool RunInteractive(CPalettePreview& preview, const std::function<void()>& redraw, int hueStep,
                      int saturationStep, int intensityStep) override;
  bool RunImageGamma(CPalettePreview& preview, const std::function<void()>& redraw, float* gamma) override;
  bool RunWindowSize(int* width, int* height) override;
  void RunDeblurOptions(DeblurSettings& settings) override;

  // Shows a dialog modally and returns its result; tests play the user in its place.
  std::function<int(CTeskDialog&)> run;

 private:
  // After OK on the camera the panels that show its values read them again.
  void CameraValuesChanged();
  // The dialog bound to the camera, which it changes directly; Cancel puts the values back.
  template <typename Dialog>
  bool RunOnCamera(CEzUsbCamera& camera);

  CTeskApp& m_app;
};

}  // namespace tesk
