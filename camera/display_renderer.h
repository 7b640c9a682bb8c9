#pragma once
// Draws the displayed region of a 24-bit bottom-up frame into a 32-bit image of the display
// rectangle's size, nearest pixel, as a blit to the window would. The mapping is prepared
// once per geometry change; images are reused once the view has let go of them.
#include <QImage>
#include <cstdint>
#include <vector>

#include "platform/win_types.h"

namespace tesk {

class CDisplayRenderer {
 public:
  // source: the region drawn, rows counted from the top; it is clipped to the frame.
  void Prepare(int frameWidth, int frameHeight, int64_t rowStride, const RECT& source,
               int displayWidth, int displayHeight);
  // Null image when there is nothing to draw.
  QImage Render(const uint8_t* pixels);

 private:
  QImage& FreeImage();

  int m_width = 0;
  int m_height = 0;
  std::vector<int32_t> m_columns;  // byte offset of each display column in a frame row
  std::vector<int64_t> m_rows;     // byte offset of each display row's frame row
  bool m_unscaledColumns = false;  // display columns are adjacent frame columns
  QImage m_images[3];
};

}  // namespace tesk
