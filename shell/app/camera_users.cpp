/*
 * Mirrors the bitmap overlay's settings group into the overlay dialog state and back. Loading and
 * attaching first copy the group's values into that state via OverlayState. Loading, attaching and
 * clearing then copy the state back with StoreOverlayValues, so the group keeps whatever the
 * operation changed.
 */
#include "shell/app/camera_users.h"

#include "camera/ez_usb_camera.h"
#include "shell/app/app_seams.h"
#include "shell/core/settings_groups.h"

namespace tesk {

CBitmapOverlay& CameraUsers::OverlayState() {
  m_dialog.values = BitmapOverlayValues{m_overlay.position, m_overlay.showCrosshairs, m_overlay.applyToPreview,
                                  m_overlay.applyToCapture, m_overlay.filePath};
  return m_dialog;
}

void CameraUsers::StoreOverlayValues() {
  const BitmapOverlayValues& v = m_dialog.values;
  m_overlay.position = v.position;
  m_overlay.showCrosshairs = v.showCrosshairs;
  m_overlay.applyToPreview = v.applyToPreview;
  m_overlay.applyToCapture = v.applyToCapture;
  m_overlay.filePath = v.filePath;
}

bool CameraUsers::LoadOverlayBitmap() {
  const bool loaded = OverlayState().LoadBitmap();
  StoreOverlayValues();
  return loaded;
}

void CameraUsers::AttachOverlay(CEzUsbCamera* camera) {
  OverlayState().AttachCamera(camera);
  StoreOverlayValues();
}

void CameraUsers::ClearOverlay() {
  m_dialog.ClearBitmap();
  StoreOverlayValues();
}

// Until SetLutUser has given a look-up-table user, the camera is not passed on.
void CameraUsers::AttachLut(CEzUsbCamera* camera) {
  if (m_lut) m_lut->AttachCamera(camera);
}

}  // namespace tesk
