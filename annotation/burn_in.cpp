/*
 * Builds the burn-in picture and hands it to the image. BurnAnnotations asks the image history for
 * the current picture as B, G, R rows, and RenderAnnotations copies those rows into a Qt image and
 * paints every object over them under the image-to-device transform. The finished 24-bit rows then
 * go to the history's BurnIn as a bitmap.
 */
#include "annotation/burn_in.h"

#include <QPainter>
#include <cstring>

namespace tesk {

QImage RenderAnnotations(const uint8_t* bgr, int width, int height, const std::vector<const CDrawObj*>& objects) {
  QImage img(width, height, QImage::Format_BGR888);
  if (img.isNull()) return img;
  // The rows are copied one at a time because a QImage scan line can be longer than width times 3
  // bytes.
  for (int y = 0; y < height; ++y)
    std::memcpy(img.scanLine(y), bgr + static_cast<size_t>(y) * static_cast<size_t>(width) * 3,
                static_cast<size_t>(width) * 3);
  QPainter p(&img);
  p.setWorldTransform(ImageToDevice());
  for (const CDrawObj* o : objects) o->Draw(p);
  return img;
}

int BurnAnnotations(CImageHistory& history, const std::vector<const CDrawObj*>& objects,
                    const OverlayPalette& colors) {
  int w = 0, h = 0;
  const uint8_t* bgr = history.RenderRgb(&w, &h, colors);
  if (!bgr || w <= 0 || h <= 0) return 0;
  const QImage img = RenderAnnotations(bgr, w, h, objects);
  if (img.isNull()) return 0;
  BURNBITMAP bm;
  bm.width = w;
  bm.height = h;
  bm.bitsPerPixel = 24;
  // The stride comes from the image, not from width times 3. A 5-pixel row holds 15 bytes of
  // colour but takes 16 bytes in the image.
  bm.rowStride = img.bytesPerLine();
  bm.bits = img.constBits();
  return history.BurnIn(bm);
}

}  // namespace tesk
