#pragma once
// The image view's dialogs: Interactive Adjustment and Image Gamma (live on the camera of
// the live-video window, or on a palette preview of a still image whose result becomes one
// undo step), the spherical aberration options, the window size, and printing.
#include <QDialog>
#include <functional>

#include "shell/core/commands.h"

class QPainter;
class QPrinter;
class QRect;

namespace tesk {

class CDlgGammaImage;
class CDlgInteractive;
class CPalettePreview;
class CTeskDialog;
class CTeskView;

// Shows a dialog modally and returns its result; tests answer in its place.
using DialogRunner = std::function<int(CTeskDialog& dialog)>;
int RunModal(CTeskDialog& dialog);

// The commands into the view's message map.
void InstallViewDialogCommands(CTeskView& view, CommandMap& map);

// Adjust > Interactive and Adjust > Image Gamma. True when the dialog ran.
bool RunInteractiveAdjustment(CTeskView& view, const DialogRunner& run = RunModal);
bool RunImageGamma(CTeskView& view, const DialogRunner& run = RunModal);
bool CanAdjust(const CTeskView& view);
// View > Image Window Size: true when the frame was resized.
bool RunWindowSize(CTeskView& view, const DialogRunner& run = RunModal);

// The still images of every open window in window order (the view's own when the program
// lists none), and printing the view's job on the printer.
bool PrintViewOn(CTeskView& view, QPrinter& printer, QString* error = nullptr);

// The palette preview painted over the client area while an adjustment dialog is open.
void PaintAdjustPreview(const CPalettePreview& preview, QPainter& painter, const QRect& client);

}  // namespace tesk
