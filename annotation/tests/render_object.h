#pragma once
// An annotation object drawn on a white image, one image pixel per device pixel.
#include <QImage>
#include <QPainter>

#include "annotation/draw_obj.h"

namespace tesk {

inline QImage Render(const CDrawObj& o, int w = 40, int h = 40) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setWorldTransform(ImageToDevice());
  o.Draw(p);
  return img;
}

}  // namespace tesk
