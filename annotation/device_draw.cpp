#include "annotation/device_draw.h"

#include <cmath>

namespace tesk {

DeviceDraw::DeviceDraw(QPainter& dc) : m_dc(dc), m_t(dc.worldTransform()) {
  m_dc.save();
  QPen pen = m_dc.pen();
  if (pen.style() != Qt::NoPen && !pen.isCosmetic()) {
    const double scale = std::sqrt(std::abs(m_t.determinant()));
    pen.setWidthF(pen.widthF() * scale);
    // A one-pixel line covers both end pixels whatever its direction, so outlines close.
    if (pen.widthF() <= 1.0) pen.setCapStyle(Qt::SquareCap);
    m_dc.setPen(pen);
  }
  m_dc.resetTransform();
}

DeviceDraw::~DeviceDraw() { m_dc.restore(); }

QPoint DeviceDraw::Map(POINT p) const { return m_t.map(QPointF(p.x, p.y)).toPoint(); }

void DeviceDraw::Line(POINT a, POINT b) { m_dc.drawLine(Map(a), Map(b)); }

void DeviceDraw::Polygon(const QPolygon& pts, Qt::FillRule rule) {
  QPolygon d;
  d.reserve(pts.size());
  for (const QPoint& p : pts) d << Map(POINT{p.x(), p.y()});
  m_dc.drawPolygon(d, rule);
}

}  // namespace tesk
