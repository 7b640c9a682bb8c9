#include "shell/dialogs/dlg_lut.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "camera/ez_usb_camera.h"

namespace tesk {

namespace {
constexpr float kMinDistance = 0.1f;
// The camera passes on the driver's result: CAM_OK (0) when the curve was taken.
bool Sent(CEzUsbCamera& camera, float x1, float y1, float x2, float y2) { return camera.SetLUT(x1, y1, x2, y2) == 0; }
bool PointsAcceptable(float x1, float y1, float x2, float y2) {
  const auto unit = [](float v) { return v >= 0.0f && v <= 1.0f; };  // false for NaN
  return unit(x1) && unit(y1) && unit(x2) && unit(y2) && x2 - x1 > kMinDistance;
}
}  // namespace

CDlgLUT::CDlgLUT(LutSettings& s, const LanguageModule* lang, QWidget* parent)
    : CTeskDialog(220, QStringLiteral("LUT for Camera"), lang, parent), m_settings(s) {
  AddGroupField(1397, QStringLiteral("x1 [0,1]"), s, s.m_fX1);
  AddGroupField(1398, QStringLiteral("y1 [0,1]"), s, s.m_fY1);
  AddGroupField(1399, QStringLiteral("x2 [0,1]"), s, s.m_fX2);
  AddGroupField(1400, QStringLiteral("y2 [0,1]"), s, s.m_fY2);
  Body()->addWidget(new QLabel(QStringLiteral("x2-x1>0.1"), this));
  AddButtons();
}

bool CDlgLUT::ValidateValues() {
  const auto value = [&](uint32_t id) { return float(FindField(id)->parsed); };
  if (PointsAcceptable(value(1397), value(1398), value(1399), value(1400))) return true;
  Refuse(Edit(1399), QStringLiteral("x2-x1>0.1"));
  return false;
}

void CDlgLUT::AttachCamera(CEzUsbCamera* camera) {
  m_pLutCamera = camera;
  if (camera && IsApplied()) Apply(true);
}

bool CDlgLUT::Apply(bool on) {
  if (!m_pLutCamera) return false;
  const LutSettings& s = m_settings;
  if (on) {
    // A curve that a damaged file or a caller left unusable never goes out.
    const bool sent = PointsAcceptable(s.m_fX1, s.m_fY1, s.m_fX2, s.m_fY2) &&
                      Sent(*m_pLutCamera, s.m_fX1, s.m_fY1, s.m_fX2, s.m_fY2);
    m_settings.m_bApplied = sent ? 1 : 0;
    return sent;
  }
  const bool sent = Sent(*m_pLutCamera, 0.0f, 0.0f, 1.0f, 1.0f);
  if (sent) m_settings.m_bApplied = 0;
  return sent;
}

void CDlgLUT::Reset() {
  m_settings.m_fX1 = m_settings.m_fY1 = 0.0f;
  m_settings.m_fX2 = m_settings.m_fY2 = 1.0f;
  if (m_pLutCamera && IsApplied()) m_pLutCamera->SetLUT(0.0f, 0.0f, 1.0f, 1.0f);
}

bool CDlgLUT::SetPoints(float x1, float y1, float x2, float y2) {
  if (!PointsAcceptable(x1, y1, x2, y2)) return false;
  m_settings.m_fX1 = x1;
  m_settings.m_fY1 = y1;
  m_settings.m_fX2 = x2;
  m_settings.m_fY2 = y2;
  return true;
}

}  // namespace tesk
