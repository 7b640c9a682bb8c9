#pragma once
// The live preview window: the camera's worker hands each frame to it through a one-slot
// mailbox (the newest frame wins) and the window paints it on its own thread, with white
// bands around the image. In "Focus" mode a drag moves the image; in pick mode a click
// white-balances the area around the point.
#include <QImage>
#include <QWidget>
#include <atomic>

#include "platform/newest_mailbox.h"
#include "twain_source/ds_camera.h"

namespace tesk::twain {

class CPreviewWnd : public QWidget, public PreviewOwner {
 public:
  explicit CPreviewWnd(const DsFamilyTraits& traits);
  ~CPreviewWnd() override;

  void SetCamera(CDsCamera* camera) { m_camera = camera; }
  void SetPickMode(bool on) { m_pick = on; }
  bool PickMode() const { return m_pick; }
  // Where the window sits: top right, client 1024 x 768.
  void PlaceAtTopRight();

  // PreviewOwner, from any thread.
  void ClientSize(int* width, int* height) const override;
  void LayoutChanged(const std::string& caption) override;
  void Present(const uint8_t* bits, int width, int height, int64_t stride, const DsGeometry& source,
               const DsGeometry& destination) override;

  // Frames painted since creation (tests wait for them).
  uint64_t FramesPainted() const { return m_painted; }
  QImage LastFrame() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void closeEvent(QCloseEvent*) override;

 private:
  void UpdateCursor();

  CDsCamera* m_camera = nullptr;
  std::atomic<int> m_clientWidth{1024}, m_clientHeight{768};
  std::atomic<uint64_t> m_painted{0};
  bool m_pick = false;
  bool m_dragging = false;
  QPoint m_dragMouse;
  int m_dragCentreX = 0, m_dragCentreY = 0;

  struct Frame {
    QImage image;
    QRect target;
  };
  NewestMailbox<Frame> m_mail;  // the worker posts, the window takes
  QImage m_shown;               // window thread only
  QRect m_shownTarget;
};

}  // namespace tesk::twain
