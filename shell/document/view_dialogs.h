#pragma once
// The option and processing dialogs that the image view runs. They are built with the other
// dialogs of the program; the view reaches them through IDocumentHost::ViewDialogs and keeps
// the previews they draw into.
#include <functional>

namespace tesk {

class CEzUsbCamera;
class CPalettePreview;
struct DeblurSettings;

class IViewDialogs {
 public:
  virtual ~IViewDialogs() = default;

  // Interactive Adjustment and Image Gamma on live video: bound to the open camera, which they
  // change directly. False when the dialog could not be bound (it did not run).
  virtual bool RunInteractive(CEzUsbCamera& camera) = 0;
  virtual bool RunImageGamma(CEzUsbCamera& camera) = 0;

  // The same on a still image: bound to the preview the view shows while they run. After
  // changing the preview they call redraw. True on OK; the view then applies the preview's
  // last shifts, or the gamma given back, to the image as one undo step.
  virtual bool RunInteractive(CPalettePreview& preview, const std::function<void()>& redraw, int hueStep,
                              int saturationStep, int intensityStep) = 0;
  virtual bool RunImageGamma(CPalettePreview& preview, const std::function<void()>& redraw, float* gamma) = 0;

  // View > Image Window Size: the client width and height in and, on OK (true), out.
  virtual bool RunWindowSize(int* width, int* height) = 0;
  // Enhance > Spherical Aberration Correction Options: edits the strength in place.
  virtual void RunDeblurOptions(DeblurSettings& settings) = 0;
};

}  // namespace tesk
