/*
 * Keeps the tone curve's two points in a settings group and sends them to a camera through a
 * sender function. SetPoints stores points only when LutPointsAcceptable passes them. Apply sends
 * the points when turning on, or a default-constructed LutPoints when turning off, and changes the
 * applied flag only from the camera's answer.
 */
#include "shell/panes/lut_curve.h"

#include "camera/ez_usb_camera.h"
#include "shell/core/settings_groups.h"

namespace tesk {

// Every coordinate must lie in [0, 1], and x2 must exceed x1 by more than 0.1: x 0.5 to 0.55 is
// refused, 0.5 to 0.61 accepted.
bool LutPointsAcceptable(float x1, float y1, float x2, float y2) {
  const auto unit = [](float v) { return v >= 0.0f && v <= 1.0f; };
  return unit(x1) && unit(y1) && unit(x2) && unit(y2) && x2 - x1 > 0.1f;
}

LutPoints LutCurveOverSettings::Points() const {
  return {m_settings.m_fX1, m_settings.m_fY1, m_settings.m_fX2, m_settings.m_fY2};
}

bool LutCurveOverSettings::SetPoints(float x1, float y1, float x2, float y2) {
  if (!LutPointsAcceptable(x1, y1, x2, y2)) return false;
  m_settings.m_fX1 = x1;
  m_settings.m_fY1 = y1;
  m_settings.m_fX2 = x2;
  m_settings.m_fY2 = y2;
  return true;
}

bool LutCurveOverSettings::IsApplied() const { return m_settings.m_bApplied != 0; }

LutSender CameraLutSender(std::function<CEzUsbCamera*()> camera) {
  return [camera = std::move(camera)](const LutPoints& p) {
    // An empty camera function counts the same as a null camera: nothing is sent.
    CEzUsbCamera* c = camera ? camera() : nullptr;
    if (!c) return LutSent::kNothing;
    // The driver answers 0 when it took the curve.
    return c->SetLUT(p.x1, p.y1, p.x2, p.y2) == 0 ? LutSent::kAccepted : LutSent::kRefused;
  };
}

LutSent LutCurveOverSettings::Apply(bool on) {
  // An empty sender also counts as no camera.
  const LutSent sent = m_send ? m_send(on ? Points() : LutPoints{}) : LutSent::kNothing;
  // Without a camera the flag stays; a refused curve is not applied.
  if (sent == LutSent::kAccepted) m_settings.m_bApplied = on ? 1 : 0;
  else if (sent == LutSent::kRefused) m_settings.m_bApplied = 0;
  return sent;
}

}  // namespace tesk
