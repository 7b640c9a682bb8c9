#pragma once
// The texts of the twelve information panes of the status bar (pane 0 is the message pane).
#include <array>

#include <QString>

namespace tesk {

using StatusTexts = std::array<QString, 12>;  // panes 1 to 12

// The string ids that size panes 1 to 12, and their widths in pixels.
inline constexpr uint32_t kFirstStatusPaneString = 36148;
int StatusPaneWidth(int pane);  // pane 1..12; 0 outside

// The bare labels.
StatusTexts BareStatusTexts();

struct PixelInfo {
  int x = 0, y = 0, r = 0, g = 0, b = 0, h = 0, s = 0, i = 0;
};
// Panes 1 to 9 for the pixel under the mouse; the others keep what they show.
void SetPixelInfoTexts(StatusTexts& texts, const PixelInfo& p, const QString& linearUnit);

// Panes 10 to 12: magnification and the size in the linear unit. A micrometres-per-unit
// value that is not above 0 has no unit to convert to: the size then shows in pixels.
void SetCalibrationTexts(StatusTexts& texts, double magnification, double widthMicrons,
                         double heightMicrons, double micronsPerUnit, int widthPixels,
                         int heightPixels);

struct CameraState {
  float fps = 0, exposure = 0, gain = 0;
  int videoWidth = 0, videoHeight = 0, frameWidth = 0, frameHeight = 0, roiLeft = 0, roiTop = 0;
};
// Panes 1 to 9 while live video runs.
void SetCameraStateTexts(StatusTexts& texts, const CameraState& c);

}  // namespace tesk
