#pragma once
// Lines and polygons drawn in device pixels: the points are mapped through the painter's world
// transform and rounded first, because Qt's thin-line rasteriser shifts end pixels by one under
// a transform that flips y. A geometric pen keeps its width scaled by the transform; a
// one-pixel line covers its start pixel but not its end pixel, as the platform's lines did.
#include <QPainter>
#include <QPolygon>

#include "platform/win_types.h"

namespace tesk {

class DeviceDraw {
 public:
  explicit DeviceDraw(QPainter& dc);
  ~DeviceDraw();
  DeviceDraw(const DeviceDraw&) = delete;
  DeviceDraw& operator=(const DeviceDraw&) = delete;

  QPoint Map(POINT p) const;
  void Line(POINT a, POINT b);
  void Polygon(const QPolygon& imagePoints, Qt::FillRule rule);

 private:
  QPainter& m_dc;
  QTransform m_t;
  bool m_thin = false;
};

}  // namespace tesk
