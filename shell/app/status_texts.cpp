/*
 * Fills the twelve pane texts. Slots 0 to 8 are shared by the pixel readout and the camera state,
 * so whichever was set last shows. Slots 9 to 11 hold the calibration.
 */
#include "shell/app/status_texts.h"

namespace tesk {
namespace {
constexpr int kPaneChars[12] = {6, 6, 6, 6, 6, 6, 6, 6, 8, 9, 10, 10};
}

int StatusPaneWidth(int pane) {
  if (pane < 1 || pane > 12) return 0;
  // The width is the pane's character count × 7.2, truncated: pane 10 has 9 characters, giving
  // 64.8, so 64 pixels.
  return static_cast<int>(kPaneChars[pane - 1] * 7.2);
}

StatusTexts BareStatusTexts() {
  return {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("R"), QStringLiteral("G"),
          QStringLiteral("B"), QStringLiteral("H"), QStringLiteral("S"), QStringLiteral("I"),
          QStringLiteral("P"), QStringLiteral("M"), QStringLiteral("W"), QStringLiteral("H")};
}

void SetPixelInfoTexts(StatusTexts& t, const PixelInfo& p, const QString& linearUnit) {
  // Slot index is pane number minus one.
  t[0] = QStringLiteral("x=%1").arg(p.x);
  t[1] = QStringLiteral("y=%1").arg(p.y);
  t[2] = QStringLiteral("R=%1").arg(p.r);
  t[3] = QStringLiteral("G=%1").arg(p.g);
  t[4] = QStringLiteral("B=%1").arg(p.b);
  t[5] = QStringLiteral("H=%1").arg(p.h);
  t[6] = QStringLiteral("S=%1").arg(p.s);
  t[7] = QStringLiteral("I=%1").arg(p.i);
  t[8] = linearUnit;
}

void SetCalibrationTexts(StatusTexts& t, double magnification, double widthMicrons,
                         double heightMicrons, double micronsPerUnit, int widthPixels,
                         int heightPixels) {
  // Two decimals: a magnification of 10 shows as "10.00X".
  t[9] = QStringLiteral("%1X").arg(magnification, 0, 'f', 2);
  // Sizes are divided by micronsPerUnit only when it is positive; otherwise the pixel counts are
  // shown.
  if (micronsPerUnit > 0.0) {
    t[10] = QStringLiteral("W=%1").arg(widthMicrons / micronsPerUnit, 0, 'f', 2);
    t[11] = QStringLiteral("H=%1").arg(heightMicrons / micronsPerUnit, 0, 'f', 2);
  } else {
    t[10] = QStringLiteral("W=%1px").arg(widthPixels);
    t[11] = QStringLiteral("H=%1px").arg(heightPixels);
  }
}

void SetCameraStateTexts(StatusTexts& t, const CameraState& c) {
  t[0] = QString::number(c.roiLeft);
  t[1] = QString::number(c.roiTop);
  t[2] = QString::number(c.frameWidth);
  t[3] = QString::number(c.frameHeight);
  t[4] = QString::number(c.videoWidth);
  t[5] = QString::number(c.videoHeight);
  t[6] = QString::number(double(c.gain), 'f', 1);
  t[7] = QString::number(double(c.exposure), 'f', 1);
  // Gain, exposure and frame rate all show with one decimal.
  t[8] = QStringLiteral("%1fps").arg(double(c.fps), 0, 'f', 1);
}

}  // namespace tesk
