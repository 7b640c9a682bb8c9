/*
 * Draws a clipped source region of a 24-bit bottom-up frame into a display-sized 32-bit image,
 * nearest pixel. Prepare builds tables holding the byte offset of the frame pixel sampled for each
 * display column and row. Render walks those tables on each call and fills one of three cached
 * images. Render trusts the tables, so Prepare must run after any change of frame size, stride,
 * region or display size. An empty clip or an empty display sets the width to zero, and Render
 * then returns a null image.
 */
#include "camera/display_renderer.h"

#include <algorithm>

#include "platform/hot_loop.h"

namespace tesk {

namespace {

// A run of adjacent frame pixels (1:1 display) as 32-bit pixels: a loop the compiler
// vectorises, where the general mapping has to gather pixel by pixel.
TESK_HOT_LOOP void ExpandRow(const uint8_t* __restrict src, uint32_t* __restrict dst, int n) {
  // Frame bytes come blue, green, red, and each pixel is packed as opaque 0xFFRRGGBB.
  for (int x = 0; x < n; ++x)
    dst[x] = 0xFF000000u | (uint32_t(src[3 * x + 2]) << 16) | (uint32_t(src[3 * x + 1]) << 8) | src[3 * x];
}

}  // namespace

void CDisplayRenderer::Prepare(int frameWidth, int frameHeight, int64_t rowStride,
                               const RECT& source, int displayWidth, int displayHeight) {
  const int l = std::max(source.left, 0);
  const int t = std::max(source.top, 0);
  const int r = std::min(source.right, frameWidth);
  const int b = std::min(source.bottom, frameHeight);
  m_columns.clear();
  m_rows.clear();
  // An empty clipped region or display leaves both tables empty and the width zero, which makes
  // Render return a null image.
  if (l >= r || t >= b || displayWidth <= 0 || displayHeight <= 0) {
    m_width = m_height = 0;
    return;
  }
  m_width = displayWidth;
  m_height = displayHeight;
  const int64_t sw = r - l, sh = b - t;
  // Only the columns can take the straight copy. Rows still go through m_rows, because they are
  // flipped and may be scaled.
  m_unscaledColumns = sw == displayWidth;
  m_columns.resize(size_t(displayWidth));
  // Each display column samples the frame column under its centre, (2x+1)·sw/(2·dw). For example,
  // sw=100 and dw=50 give column 1 for x=0 and column 99 for x=49; the result is then multiplied
  // by 3 for bytes.
  for (int x = 0; x < displayWidth; ++x)
    m_columns[size_t(x)] = static_cast<int32_t>((l + (2 * int64_t(x) + 1) * sw / (2 * displayWidth)) * 3);
  m_rows.resize(size_t(displayHeight));
  for (int y = 0; y < displayHeight; ++y) {
    // Rows are sampled at their centres in the same way, counted from the top of the picture.
    const int64_t top = t + (2 * int64_t(y) + 1) * sh / (2 * displayHeight);
    m_rows[size_t(y)] = (frameHeight - 1 - top) * rowStride;  // frame rows are bottom-up
  }
}

QImage& CDisplayRenderer::FreeImage() {
  // The first choice is an image of the right size that no one else shares, so it can be written
  // in place.
  for (QImage& image : m_images)
    if (image.width() == m_width && image.height() == m_height && image.isDetached()) return image;
  // Otherwise a slot that is null, unshared or of another size is replaced with a new image.
  // Replacing a shared image only drops this reference, and the view keeps its own.
  for (QImage& image : m_images)
    if (image.isNull() || image.isDetached() || image.size() != QSize(m_width, m_height)) {
      image = QImage(m_width, m_height, QImage::Format_RGB32);
      return image;
    }
  // The view holds all three: start a fresh one rather than write under it.
  m_images[0] = QImage(m_width, m_height, QImage::Format_RGB32);
  return m_images[0];
}

QImage CDisplayRenderer::Render(const uint8_t* pixels) {
  if (m_width <= 0 || !pixels) return QImage();
  QImage& image = FreeImage();
  const int32_t* columns = m_columns.data();
  for (int y = 0; y < m_height; ++y) {
    const uint8_t* src = pixels + m_rows[size_t(y)];
    uint32_t* dst = reinterpret_cast<uint32_t*>(image.scanLine(y));
    if (m_unscaledColumns) {
      // Unscaled columns are consecutive from columns[0], so each row is one contiguous run.
      ExpandRow(src + columns[0], dst, m_width);
      continue;
    }
    for (int x = 0; x < m_width; ++x) {
      const uint8_t* p = src + columns[x];
      dst[x] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
  }
  // The returned image shares its data with the slot. While the view holds it, the slot is not
  // detached and FreeImage passes it over.
  return image;
}

}  // namespace tesk
