#pragma once
// "LUT for Camera" (220): the camera's two-point tone curve over the group "LUT". The
// curve is marked applied only when the camera took it, and no curve with x2 - x1 <= 0.1
// ever reaches a camera (the camera's table would divide by that distance).
#include "shell/core/lut_curve.h"
#include "shell/core/settings_groups.h"
#include "shell/dialogs/tesk_dialog.h"

namespace tesk {

class CEzUsbCamera;

// The sender for the camera `camera` returns when asked (null: none).
LutSender CameraLutSender(std::function<CEzUsbCamera*()> camera);

class CDlgLUT : public CTeskDialog {
 public:
  CDlgLUT(LutSettings& settings, const LanguageModule* lang, QWidget* parent = nullptr);

  // Remembers the camera (or none); an applied curve goes to a new camera at once.
  void AttachCamera(CEzUsbCamera* camera);
  CEzUsbCamera* Camera() const { return m_pLutCamera; }
  // Without a camera nothing happens. On: the curve goes to the camera and is applied when
  // the camera takes it. Off: the identity goes to the camera; the curve stays applied when
  // the camera refuses it. True when the camera took what it was sent.
  bool Apply(bool on) { return m_curve.Apply(on) == LutSent::kAccepted; }
  // The points back to (0, 0) and (1, 1); a camera with the curve applied gets the identity.
  void Reset() { m_curve.Reset(); }
  // Accepted only when all four lie in [0, 1] and x2 - x1 > 0.1.
  bool SetPoints(float x1, float y1, float x2, float y2) { return m_curve.SetPoints(x1, y1, x2, y2); }
  bool IsApplied() const { return m_curve.IsApplied(); }
  const LutSettings& Settings() const { return m_settings; }

 protected:
  bool ValidateValues() override;

 private:
  LutSettings& m_settings;
  CEzUsbCamera* m_pLutCamera = nullptr;
  LutCurveOverSettings m_curve;
};

}  // namespace tesk
