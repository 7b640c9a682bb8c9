// Annotation objects drawn into a bitmap of the image's own size, their hit tests, handles,
// moves and clones.
#include "annotation/draw_obj.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <set>
#include <utility>

#include "annotation/dashed_line.h"

namespace tesk {
namespace {

using Pixel = std::pair<int, int>;  // column, row

ANNOTATIONDEFAULTS Plain() {
  ANNOTATIONDEFAULTS d;
  d.noFill = 1;
  d.startArrowType = 0;
  return d;
}

QImage Render(const CDrawObj& o, int w = 40, int h = 40) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setWorldTransform(ImageToDevice());
  o.Draw(p);
  return img;
}

[[maybe_unused]] std::set<Pixel> Inked(const QImage& img) {
  std::set<Pixel> s;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != qRgb(255, 255, 255)) s.insert({x, y});
  return s;
}

void Dump(const QImage& img) {
  for (int y = 0; y < img.height(); ++y) {
    std::string row;
    for (int x = 0; x < img.width(); ++x) row += img.pixel(x, y) == qRgb(255, 255, 255) ? '.' : '#';
    printf("%2d %s\n", y, row.c_str());
  }
}

TEST(DrawObjProbe, Dump) {
  CDrawRect r(RECT{2, -2, 22, -22}, Plain());
  Dump(Render(r, 26, 26));
  auto d = Plain(); d.lineWidth = 3;
  CDrawRect l(RECT{2, -2, 22, -12}, d); l.shape = kLine;
  Dump(Render(l, 26, 26));
  d.lineWidth = 1; d.lineStyle = 1;
  CDrawRect dl(RECT{0, -2, 39, -2}, d); dl.shape = kLine;
  Dump(Render(dl, 40, 4));
}

}  // namespace
}  // namespace tesk
