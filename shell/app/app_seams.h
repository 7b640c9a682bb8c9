#pragma once
// What the main frame needs of the windows and panes that other parts of the program
// build: each is a small interface here, with a plain stand-in until its window lands.
#include <cstdint>
#include <memory>
#include <string>

#include <QString>

#include "imaging/fieldgroup/field_group_target.h"

namespace tesk {

class CPlanarImage;

class CEzUsbCamera;

// The six camera panels of the control panel (capture, time lapse, camera, geometry,
// acquisition, camera extended), re-bound whenever the camera changes.
class ICameraPanels {
 public:
  virtual ~ICameraPanels() = default;
  virtual void ResetForCamera(CEzUsbCamera* camera) = 0;
  // File > Capture and a double click on live video: the capture command.
  virtual void Capture() {}
  // File > Export Presets, offered while the camera has presets of its own.
  virtual void ExportPresets() {}
  virtual bool HasPresetsForCamera() const { return false; }
  // The panels' texts in the current language.
  virtual void Localize() {}
  // WM_CAMERA_VALUE from the previewing view: the focus value (wParam 1) for the focus
  // meter, or the exposure continuous auto exposure chose (wParam 0, ms).
  virtual void CameraValue(int /*wParam*/, int /*lParam*/) {}
  // The camera changed a setting the panels show (a mirror or rotation from the view): they
  // read it again, and the selected preset can be updated.
  virtual void CameraSettingsChanged() {}
};

// The camera's look-up-table dialog and the bitmap overlay dialog hold the camera too.
class ICameraUser {
 public:
  virtual ~ICameraUser() = default;
  virtual void AttachCamera(CEzUsbCamera* camera) = 0;
};

}  // namespace tesk

namespace tesk {

// The program's TWAIN application side: the source manager is opened by the main frame at
// creation and released at close; images arrive as packed bitmaps.
class ITwainSession {
 public:
  virtual ~ITwainSession() = default;
  // False when there is no source manager: the TWAIN commands then do nothing.
  virtual bool OpenSourceManager() = 0;
  virtual void ReleaseSourceManager() = 0;
  virtual bool SelectSource() = 0;
  virtual bool Acquire(int images) = 0;
  // While a source is open, the frame's own keys and accelerators wait.
  virtual bool SourceOpen() const = 0;
};


}  // namespace tesk
