#pragma once
// The view's mouse outside the measurements and the drawing tools: dragging the picture at
// 1:1 (mode 0), a double click that keeps the image in the Field Group or captures from live
// video, and the white-balance and exposure areas (modes 11 and 12) that the capture panel
// and Adjust > Area Based White Balance start.
#include "imaging/image_history.h"  // before Qt: the history has a member named like a Qt macro

#include <QPoint>

#include "platform/win_types.h"
#include "shell/document/tesk_view.h"

namespace tesk {

enum : int { kModeWhiteBalanceArea = 11, kModeExposureArea = 12 };

// The camera region of an area click at video pixel (x, y): a square of the given side around
// it, with rows counted from the bottom of a video frame of the given height.
RECT CameraAreaRegion(int x, int y, int side, int videoHeight);

class CViewMouse : public IViewMouseTool {
 public:
  explicit CViewMouse(CTeskView& view) : m_view(view) {}

  // Adjust > Area Based White Balance.
  void BuildCommands(CommandMap& map);
  // Modes 11 and 12; false (nothing changes) without a still image or an open preview camera.
  bool BeginArea(int mode);
  bool IsPanning() const { return m_bPanning; }

  // IViewMouseTool.
  void OnButtonDown(CTeskView& view, QPoint client, Qt::MouseButton button) override;
  void OnMouseMove(CTeskView& view, QPoint client) override;
  void OnButtonUp(CTeskView& view, QPoint client, Qt::MouseButton button) override;
  void OnDoubleClick(CTeskView& view, QPoint client, Qt::MouseButton button) override;
  void OnModeEnded(CTeskView& view) override;
  void DrawPending(CTeskView&, QPainter&) override {}

 private:
  bool CanTakeArea() const;
  // The centre moves by m_ptLast - client, kept on the picture.
  void PanTo(QPoint client);
  void StopPanning();
  void WhiteBalanceAt(QPoint client);
  void CameraArea(QPoint client);

  CTeskView& m_view;
  bool m_bPanning = false;
  QPoint m_ptLast;
};

}  // namespace tesk
