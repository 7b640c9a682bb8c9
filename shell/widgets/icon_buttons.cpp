/*
 * Draws the two dialog button icons in code and keeps them in step with the mouse. SetIconButton
 * sets the starting icon and attaches a HoverIcon filter, which swaps in DialogIcon's coloured or
 * greyed copy on each Enter and Leave.
 */
#include "shell/widgets/icon_buttons.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tesk {

namespace {

constexpr int kSide = 16;

QImage DrawIcon(uint32_t iconId) {
  QImage image(kSide, kSide, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Any id other than the OK one gets the red cross.
  if (iconId == kIconOk) {
    p.setPen(QPen(QColor(0, 150, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(2.5, 8.5);
    tick.lineTo(6.5, 12.5);
    tick.lineTo(13.5, 3.5);
    p.drawPath(tick);
  } else {
    p.setPen(QPen(QColor(200, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
  }
  return image;
}

// Swaps the button's icon as the mouse comes and goes.
class HoverIcon : public QObject {
 public:
  // Parented to the button, so it is deleted along with it.
  HoverIcon(QAbstractButton* button, uint32_t iconId) : QObject(button), m_iconId(iconId) {
    button->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Enter || e->type() == QEvent::Leave)
      static_cast<QAbstractButton*>(watched)->setIcon(DialogIcon(m_iconId, e->type() == QEvent::Leave));
    // Returning false lets the button handle Enter and Leave as usual.
    return false;
  }

 private:
  uint32_t m_iconId;
};

}  // namespace

QIcon DialogIcon(uint32_t iconId, bool greyed) {
  QImage image = DrawIcon(iconId);
  if (greyed) {
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int g = qGray(row[x]);
        // Greys each pixel by qGray's weighted luminance and keeps its alpha, so the transparent
        // background stays transparent.
        row[x] = qRgba(g, g, g, qAlpha(row[x]));
      }
    }
  }
  return QIcon(QPixmap::fromImage(image));
}

void SetIconButton(QAbstractButton* button, uint32_t iconId) {
  button->setIconSize(QSize(kSide, kSide));
  // Starts coloured when the mouse is already over the button, since no Enter event will arrive
  // for it.
  button->setIcon(DialogIcon(iconId, !button->underMouse()));
  new HoverIcon(button, iconId);
}

}  // namespace tesk
