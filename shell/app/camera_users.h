#pragma once
// Those that hold the current camera besides the main frame: the bitmap overlay (whose
// pictures the camera stamps into video and captures) and the look-up-table dialog. The
// frame and the application hand each new camera (or none) to them here.
#include <memory>

#include "camera/bitmap_overlay.h"
#include "camera/camera_frame.h"

namespace tesk {

class CEzUsbCamera;
class ICameraUser;
struct BitmapOverlaySettings;

class CameraUsers {
 public:
  explicit CameraUsers(BitmapOverlaySettings& overlay) : m_overlay(overlay) {}

  // The overlay's values from its settings group reach the camera, with its pictures
  // loaded from the file when none are loaded yet. A camera of null, or an empty path,
  // changes nothing on the camera.
  void AttachOverlay(CEzUsbCamera* camera);
  // Switches, position and path cleared; the pictures let go. The camera keeps its own
  // references until it is given others, so nothing is freed while it may draw them.
  void ClearOverlay();
  // False when the file is no picture of at least 32 by 32 pixels.
  bool LoadOverlayBitmap();
  const std::shared_ptr<const OverlayBitmap>& Overlay(int index) const { return m_dialog.Bitmap(index & 1); }
  // The Bitmap Overlay dialog's state, with the values of the settings group; after the
  // dialog, StoreOverlayValues puts them back into the group.
  CBitmapOverlay& OverlayState();
  void StoreOverlayValues();

  // The look-up-table dialog, once it exists; until then nobody.
  void SetLutUser(ICameraUser* lut) { m_lut = lut; }
  void AttachLut(CEzUsbCamera* camera);

 private:
  BitmapOverlaySettings& m_overlay;
  CBitmapOverlay m_dialog;
  ICameraUser* m_lut = nullptr;
};

}  // namespace tesk
