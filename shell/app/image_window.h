#pragma once
// An image window in the workspace: a still image (a history the window owns) or, without
// an image, the live-video window. The full document and view of the image come later;
// this window shows the image and live video and answers what the frame asks of it.
#include <memory>

#include <QImage>
#include <QString>
#include <QWidget>

#include "camera/camera_events.h"
#include "camera/ez_usb_camera.h"

namespace tesk {

class CImageHistory;

class CTeskApp;

class CImageWindow : public QWidget, public ICameraView {
 public:
  // Null history: the live-video window.
  CImageWindow(CTeskApp& app, std::unique_ptr<CImageHistory> history, QWidget* parent = nullptr);
  ~CImageWindow() override;

  bool IsLiveView() const { return !m_history; }
  bool IsPreviewing() const { return m_previewing; }
  // Starts (TRUE) or stops live video of the application's camera in this window.
  void EnablePreview(bool on);

  CImageHistory* History() const { return m_history.get(); }
  const QString& PathName() const { return m_path; }
  void SetPathName(const QString& path) { m_path = path; }
  bool IsModified() const { return m_modified; }
  void SetModified(bool on) { m_modified = on; }
  const QString& DatabaseCaption() const { return m_dbCaption; }
  void SetDatabaseCaption(const QString& caption) { m_dbCaption = caption; }

  // Frames shown since live video started (the user-interface thread's count).
  int FramesShown() const { return m_framesShown; }

  // ICameraView.
  int ClientWidth() const override { return width(); }
  int ClientHeight() const override { return height(); }
  void Repaint(bool erase) override;
  void PresentFrame(const QImage& frame, const RECT& displayRect) override;
  void PostCameraValue(int wParam, int lParam) override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void TakeFrame();

  CTeskApp& m_app;
  std::unique_ptr<CImageHistory> m_history;
  QString m_path;
  QString m_dbCaption;
  bool m_modified = false;
  bool m_previewing = false;
  CPreviewMailbox m_mailbox;
  QImage m_frame;
  RECT m_frameRect{};
  int m_framesShown = 0;
  QImage m_still;  // the current image rendered
};

}  // namespace tesk
