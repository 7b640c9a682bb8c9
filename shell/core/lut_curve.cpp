#include "shell/core/lut_curve.h"

#include "shell/core/settings_groups.h"

namespace tesk {

bool LutPointsAcceptable(float x1, float y1, float x2, float y2) {
  const auto unit = [](float v) { return v >= 0.0f && v <= 1.0f; };  // false for NaN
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

LutSent LutCurveOverSettings::Apply(bool on) {
  if (!m_send) return LutSent::kNothing;
  const LutPoints p = on ? Points() : LutPoints{};
  if (!LutPointsAcceptable(p.x1, p.y1, p.x2, p.y2)) {
    m_settings.m_bApplied = 0;
    return LutSent::kRefused;
  }
  const LutSent sent = m_send(p);
  // Without a camera the flag stays. A refused curve is not applied; a refused identity
  // leaves the curve on the camera, so it stays applied.
  if (sent == LutSent::kAccepted) m_settings.m_bApplied = on ? 1 : 0;
  else if (sent == LutSent::kRefused && on) m_settings.m_bApplied = 0;
  return sent;
}

void LutCurveOverSettings::Reset() {
  m_settings.m_fX1 = m_settings.m_fY1 = 0.0f;
  m_settings.m_fX2 = m_settings.m_fY2 = 1.0f;
  if (IsApplied() && m_send) m_send(LutPoints{});
}

}  // namespace tesk
