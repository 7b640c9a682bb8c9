#include "annotation/device_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tesk {

DeviceDraw::DeviceDraw(QPainter& dc) : m_dc(dc), m_t(dc.worldTransform()) {
  m_dc.save();
  QPen pen = m_dc.pen();
  if (pen.style() != Qt::NoPen && !pen.isCosmetic()) {
    const double scale = std::sqrt(std::abs(m_t.determinant()));
    pen.setWidthF(pen.widthF() * scale);
    m_thin = pen.widthF() <= 1.0;
    if (m_thin) pen.setCapStyle(Qt::SquareCap);
    m_dc.setPen(pen);
  }
  m_dc.resetTransform();
}

DeviceDraw::~DeviceDraw() { m_dc.restore(); }

QPoint DeviceDraw::Map(POINT p) const { return m_t.map(QPointF(p.x, p.y)).toPoint(); }

void DeviceDraw::Line(POINT a, POINT b) {
  const QPoint da = Map(a), db = Map(b);
  if (!m_thin) {
    // Through the pixel centres, so an odd width covers whole pixels on both sides; a flat end
    // reaches half a pixel on, so both end pixels are covered whole.
    QPointF a = QPointF(da) + QPointF(0.5, 0.5), b = QPointF(db) + QPointF(0.5, 0.5);
    const QPointF d = b - a;
    const double len = std::hypot(d.x(), d.y());
    if (len > 0 && m_dc.pen().capStyle() == Qt::FlatCap) {
      const QPointF h = d * (0.5 / len);
      a -= h;
      b += h;
    }
    m_dc.drawLine(a, b);
    return;
  }
  // A one-pixel line covers its start pixel and stops one pixel short of its end, in every
  // direction, so that joined segments and dash steps count each pixel once.
  const QPoint d = db - da;
  const int n = std::max(std::abs(d.x()), std::abs(d.y()));
  if (n == 0) return;
  const QPoint last(da.x() + static_cast<int>(std::lround(double(d.x()) * (n - 1) / n)),
                    da.y() + static_cast<int>(std::lround(double(d.y()) * (n - 1) / n)));
  m_dc.drawLine(da, last);
}

void DeviceDraw::Polygon(const QPolygon& pts, Qt::FillRule rule) {
  QPolygon d;
  d.reserve(pts.size());
  for (const QPoint& p : pts) d << Map(POINT{p.x(), p.y()});
  m_dc.drawPolygon(d, rule);
}

}  // namespace tesk
