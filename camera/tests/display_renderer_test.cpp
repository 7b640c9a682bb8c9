// The preview's drawing of a frame region into the display rectangle: each display pixel
// shows the frame pixel nearest the centre of its share of the region, frame rows counted
// from the bottom, whether the region is scaled or shown 1:1.
#include "camera/display_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tesk {
namespace {

TEST(DisplayRenderer, EachDisplayPixelShowsItsNearestFramePixel) {
  const struct {
    int fw, fh;
    RECT source;
    int dw, dh;
  } cases[] = {
      {64, 48, {0, 0, 64, 48}, 64, 48},     // whole frame 1:1
      {67, 41, {5, 3, 62, 40}, 57, 37},     // a region 1:1, odd width (the loop's tail)
      {64, 48, {-8, -4, 40, 30}, 48, 34},   // a region reaching past the frame, clipped
      {64, 48, {0, 0, 64, 48}, 20, 15},     // scaled down
      {30, 20, {2, 2, 12, 10}, 45, 33},     // scaled up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fw << "x" << c.fh << " to " << c.dw << "x" << c.dh);
    std::vector<uint8_t> frame(size_t(c.fw) * c.fh * 3);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 2654435761u >> 13);
    CDisplayRenderer renderer;
    renderer.Prepare(c.fw, c.fh, c.fw * 3, c.source, c.dw, c.dh);
    const QImage image = renderer.Render(frame.data());
    ASSERT_EQ(image.size(), QSize(c.dw, c.dh));
    const int l = std::max(c.source.left, 0), t = std::max(c.source.top, 0);
    const int sw = std::min(c.source.right, c.fw) - l, sh = std::min(c.source.bottom, c.fh) - t;
    for (int y = 0; y < c.dh; ++y) {
      const int row = c.fh - 1 - (t + (2 * y + 1) * sh / (2 * c.dh));
      const uint32_t* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
      for (int x = 0; x < c.dw; ++x) {
        const uint8_t* p = &frame[(size_t(row) * c.fw + l + (2 * x + 1) * sw / (2 * c.dw)) * 3];
        ASSERT_EQ(line[x], 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace tesk
