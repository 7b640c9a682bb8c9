/*
 * Builds the camera tone-curve dialog: four range-checked point fields over the LUT settings, a
 * cross-field check on OK, and a sender that gives curves to whichever camera is attached. The
 * dialog holds no curve logic of its own. Apply, Reset and SetPoints pass through the curve
 * object, whose sender looks up the camera pointer on every send.
 */
#include "shell/dialogs/dlg_lut.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "camera/ez_usb_camera.h"

namespace tesk {

LutSender CameraLutSender(std::function<CEzUsbCamera*()> camera) {
  // The getter is called on every send, so a camera attached later is used without rebuilding the
  // sender. An empty getter or a null camera gives kNothing.
  return [camera = std::move(camera)](const LutPoints& p) {
    CEzUsbCamera* c = camera ? camera() : nullptr;
    if (!c) return LutSent::kNothing;
    // The driver answers 0 (CAM_OK) when it took the curve.
    return c->SetLUT(p.x1, p.y1, p.x2, p.y2) == 0 ? LutSent::kAccepted : LutSent::kRefused;
  };
}

CDlgLUT::CDlgLUT(LutSettings& s, const LanguageModule* lang, QWidget* parent)
    : CTeskDialog(220, QStringLiteral("LUT for Camera"), lang, parent),
      m_settings(s),
      m_curve(s, CameraLutSender([this] { return m_pLutCamera; })) {
  AddGroupField(1397, QStringLiteral("x1 [0,1]"), s, s.m_fX1);
  AddGroupField(1398, QStringLiteral("y1 [0,1]"), s, s.m_fY1);
  AddGroupField(1399, QStringLiteral("x2 [0,1]"), s, s.m_fX2);
  AddGroupField(1400, QStringLiteral("y2 [0,1]"), s, s.m_fY2);
  Body()->addWidget(new QLabel(QStringLiteral("x2-x1>0.1"), this));
  AddButtons();
}

bool CDlgLUT::ValidateValues() {
  // These are the parsed values, not yet stored. For example, x1 0.5 and x2 0.55 each pass their
  // own range but fail here.
  const auto value = [&](uint32_t id) { return float(FindField(id)->parsed); };
  if (LutPointsAcceptable(value(1397), value(1398), value(1399), value(1400))) return true;
  Refuse(Edit(1399), QStringLiteral("x2-x1>0.1"));
  return false;
}

void CDlgLUT::AttachCamera(CEzUsbCamera* camera) {
  m_pLutCamera = camera;
  // Only a curve that is already applied is pushed. Otherwise attaching sends nothing.
  if (camera && IsApplied()) Apply(true);
}

}  // namespace tesk
