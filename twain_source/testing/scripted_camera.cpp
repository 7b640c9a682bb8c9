/*
 * Implements a camera whose pixels come from tesk_scripted_pixel. Its size and presence come from
 * a shared ScriptedCameraState, which also counts opens, closes and cameras open at the moment.
 * SnapFrame gives frames only after a successful Open, and each successful Open restarts the frame
 * numbers at 0.
 */
#include "twain_source/testing/scripted_camera.h"

namespace tesk::twain::testing {

std::vector<uint8_t> ScriptedFrame(int n, int width, int height) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x)
      tesk_scripted_pixel(n, x, row, &frame[(static_cast<size_t>(row) * width + x) * 3]);
  return frame;
}

bool ScriptedCamera::Open(bool showPreview) {
  // Every attempt is counted and its preview flag kept, even when no camera is attached.
  ++m_state->opens;
  m_state->lastShowPreview = showPreview;
  if (!m_state->attached) return false;
  m_open = true;
  ++m_state->openCameras;
  m_state->snaps = 0;
  return true;
}

void ScriptedCamera::Close() {
  // A second Close, such as the destructor's after an explicit one, changes no counts.
  if (!m_open) return;
  m_open = false;
  ++m_state->closes;
  --m_state->openCameras;
}

bool ScriptedCamera::SnapFrame(BITMAPINFOHEADER* header, std::vector<uint8_t>* pixels) {
  if (!m_open) return false;
  *header = BITMAPINFOHEADER{};
  header->biWidth = m_state->width;
  header->biHeight = m_state->height;
  header->biBitCount = 24;
  // Rows are unpadded, so 161 x 43 gives 161 * 3 * 43 = 20769 bytes.
  header->biSizeImage = static_cast<uint32_t>(m_state->width * 3 * m_state->height);
  *pixels = ScriptedFrame(m_state->snaps++, m_state->width, m_state->height);
  return true;
}

}  // namespace tesk::twain::testing
