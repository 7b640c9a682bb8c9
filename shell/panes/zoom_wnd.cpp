/*
 * A non-modal floating magnifier. ZoomAt records the source widget and the point and calls Redraw.
 * Redraw grabs the source's own rendering around the point, enlarges it into the image the picture
 * widget refers to, and repaints that widget. SetZoom, fed by the slider, redraws the same spot at
 * the new factor, and closing the window only hides it.
 */
#include "shell/panes/zoom_wnd.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "shell/widgets/localize.h"

namespace tesk {

// Works in whole steps only: 250 gives 2, and anything below 200 gives 1.
int ZoomFactor(int zoomPercent) { return std::max(1, zoomPercent / 100); }

// A 240 by 200 target at factor 2 around (50, 40) gives a 120 by 100 rectangle from (-10, -10),
// which reaches past the source's edge.
QRect ZoomSourceRect(QSize target, int factor, QPoint point) {
  const int w = target.width() / factor, h = target.height() / factor;
  return QRect(point.x() - w / 2, point.y() - h / 2, w, h);
}

namespace {

// The picture control: draws the magnified picture it is given.
class ZoomPicture : public QWidget {
 public:
  ZoomPicture(const QImage& picture, QWidget* parent) : QWidget(parent), m_picture(picture) {
    setFixedSize(240, 200);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (m_picture.isNull()) p.fillRect(rect(), Qt::white);
    else p.drawImage(0, 0, m_picture);
  }

 private:
  // Refers to the dialog's own image, which the dialog that owns this widget keeps alive, so each
  // Redraw shows through it without a copy.
  const QImage& m_picture;
};

}  // namespace

CZoomWnd::CZoomWnd(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ZoomPreview"));
  setWindowTitle(QStringLiteral("Zoom Preview"));
  setWindowFlag(Qt::Tool);
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  m_pictureWidget = new ZoomPicture(m_picture, this);
  SetControlId(m_pictureWidget, IDC_ZOOM_PICTURE);
  layout->addWidget(m_pictureWidget);
  auto* row = new QHBoxLayout;
  m_slider = new QSlider(Qt::Horizontal, this);
  SetControlId(m_slider, IDC_ZOOM_SLIDER);
  m_slider->setRange(kMinZoom, kMaxZoom);
  m_slider->setSingleStep(1);
  m_slider->setPageStep(100);
  m_slider->setValue(m_zoom);
  m_label = new QLabel(QString::number(m_zoom), this);
  SetControlId(m_label, IDC_ZOOM_LABEL);
  m_label->setMinimumWidth(40);
  row->addWidget(m_slider, 1);
  row->addWidget(m_label);
  layout->addLayout(row);
  connect(m_slider, &QSlider::valueChanged, this, [this](int value) { SetZoom(value); });
}

void CZoomWnd::ShowPreview() {
  if (!m_placed) {
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->geometry();
      // Puts the right edge 20 pixels from the primary screen's right and 50 from its top, only
      // the first time, so later shows keep wherever the window was moved.
      move(area.right() - 20 - frameGeometry().width(), 50);
    }
    m_placed = true;
  }
  show();
  raise();
  m_shown = true;
}

void CZoomWnd::SetZoom(int percent) {
  percent = std::clamp(percent, kMinZoom, kMaxZoom);
  // Stops when nothing changes, which also ends the round trip when setValue below fires
  // valueChanged back into this method.
  if (percent == m_zoom && m_slider->value() == percent) return;
  m_zoom = percent;
  if (m_slider->value() != percent) m_slider->setValue(percent);
  m_label->setText(QString::number(m_zoom));
  Redraw();
}

void CZoomWnd::ZoomAt(QWidget* source, QPoint point) {
  m_source = source;
  m_point = point;
  Redraw();
}

void CZoomWnd::Redraw() {
  if (!m_source) return;
  const QSize target = m_pictureWidget->size();
  const QRect wanted = ZoomSourceRect(target, ZoomFactor(m_zoom), m_point);
  if (wanted.isEmpty()) return;
  // The source draws itself; what lies beyond it stays white.
  QImage part(wanted.size(), QImage::Format_RGB32);
  part.fill(Qt::white);
  const QRect inside = wanted.intersected(m_source->rect());
  if (!inside.isEmpty()) {
    QPainter p(&part);
    // Only the part inside the source is grabbed, and it is drawn at its offset: a rectangle from
    // (-10, -10) lands at (10, 10), and the rest stays white.
    p.drawPixmap(inside.topLeft() - wanted.topLeft(), m_source->grab(inside));
  }
  // Fast transformation repeats pixels, so each source pixel shows as a block about factor pixels
  // wide.
  m_picture = part.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  QPainter cross(&m_picture);
  cross.setPen(QPen(Qt::black, 1));
  cross.drawLine(0, target.height() / 2, target.width() - 1, target.height() / 2);
  cross.drawLine(target.width() / 2, 0, target.width() / 2, target.height() - 1);
  cross.end();
  m_pictureWidget->update();
}

void CZoomWnd::Retext(const LanguageModule& lang) {
  LocalizeDialog(lang, this, IDD_ZOOM_PREVIEW);
  m_label->setText(QString::number(m_zoom));  // the label shows the zoom, whatever the dialog's text
}

void CZoomWnd::closeEvent(QCloseEvent* e) {
  e->ignore();
  hide();
  m_shown = false;
}

}  // namespace tesk
