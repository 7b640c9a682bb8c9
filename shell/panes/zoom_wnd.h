#pragma once
// The Zoom Preview: a small floating window that magnifies the picture of the view under
// the mouse. It takes the view's own rendering (grabbing the screen works neither on
// Wayland nor offscreen). Closing it only hides it; it keeps its zoom.
#include <QDialog>
#include <QImage>
#include <QPointer>

class QLabel;
class QSlider;

namespace tesk {

class LanguageModule;

inline constexpr uint32_t IDD_ZOOM_PREVIEW = 136;
inline constexpr uint32_t IDC_ZOOM_PICTURE = 1039;
inline constexpr uint32_t IDC_ZOOM_SLIDER = 1041;
inline constexpr uint32_t IDC_ZOOM_LABEL = 1043;

// The magnification of a zoom value in percent, in whole steps: 250 gives 2.
int ZoomFactor(int zoomPercent);
// The source rectangle of a picture of `target` size at `factor`, centred on `point`.
QRect ZoomSourceRect(QSize target, int factor, QPoint point);

class CZoomWnd : public QDialog {
 public:
  static constexpr int kMinZoom = 100;
  static constexpr int kMaxZoom = 1000;
  static constexpr int kInitialZoom = 200;

  explicit CZoomWnd(QWidget* parent = nullptr);

  // Shows the window (placed near the screen's top right the first time) and marks it shown.
  void ShowPreview();
  bool IsShown() const { return m_shown; }
  int Zoom() const { return m_zoom; }
  void SetZoom(int percent);
  // Magnifies source's picture around point (source coordinates), remembering both.
  void ZoomAt(QWidget* source, QPoint point);
  const QImage& Picture() const { return m_picture; }
  void Retext(const LanguageModule& lang);
  void reject() override {}  // Escape leaves it open

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void Redraw();

  QWidget* m_pictureWidget;
  QSlider* m_slider;
  QLabel* m_label;
  QImage m_picture;
  int m_zoom = kInitialZoom;
  bool m_shown = false;
  bool m_placed = false;
  QPointer<QWidget> m_source;
  QPoint m_point;
};

}  // namespace tesk
