/*
 * Holds a colour image as three byte planes in one buffer, V first, then S, then H. It converts
 * from separate R, G, B planes and back, and the edits change those planes in place until ToRgb
 * writes the result out.
 */
#include "imaging/processing/hsv_image.h"

#include <algorithm>

#include "imaging/hsv_planes.h"

namespace tesk {

// Negative sizes become 0, which gives an empty buffer. The converter receives the planes as H, S,
// V because PlaneData(2) is H and PlaneData(0) is V.
CHsvImage::CHsvImage(int width, int height, const uint8_t* r, const uint8_t* g, const uint8_t* b)
    : m_width(std::max(0, width)), m_height(std::max(0, height)) {
  const int64_t n = int64_t(m_width) * m_height;
  m_data = std::make_unique<uint8_t[]>(size_t(3 * n));
  RgbPlanesToHsv(r, g, b, PlaneData(2), PlaneData(1), PlaneData(0), n);
}

void CHsvImage::ToRgb(uint8_t* r, uint8_t* g, uint8_t* b) const {
  HsvPlanesToRgb(PlaneData(2), PlaneData(1), PlaneData(0), r, g, b, int64_t(m_width) * m_height);
}

// The matrix shares this image's buffer, so writes through it change the image, and it is valid
// only while the image lives.
cv::Mat CHsvImage::Plane(int i) {
  if (i < 0 || i > 2 || m_width == 0 || m_height == 0) return {};
  return cv::Mat(m_height, m_width, CV_8U, PlaneData(i));
}

std::unique_ptr<CImageMatrix> CHsvImage::GetPlaneMatrix(int i) const {
  if (i < 0 || i > 2) return nullptr;
  return std::make_unique<CImageMatrix>(m_width, m_height, PlaneData(i));
}

void CHsvImage::SetPlaneFromMatrix(const CImageMatrix& bytes, int i) {
  if (i < 0 || i > 2 || bytes.IsFloat() || bytes.GetWidth() != m_width ||
      bytes.GetHeight() != m_height)
    return;
  bytes.GetDataCopy(PlaneData(i));
}

void CHsvImage::Shift(int dV, int dS, int dH) {
  const int64_t n = int64_t(m_width) * m_height;
  auto offset = [n](uint8_t* p, int d) {
    if (d == 0) return;
    for (int64_t k = 0; k < n; ++k) p[k] = static_cast<uint8_t>(std::clamp(p[k] + d, 0, 255));
  };
  offset(PlaneData(0), dV);
  offset(PlaneData(1), dS);
  // Hue wraps instead of clamping: 250 + 10 gives 4, and 250 - 300 gives -50 % 256 = -50, plus 256
  // = 206. Offsets that are multiples of 256 skip the loop.
  if (dH % 256 != 0) {
    uint8_t* h = PlaneData(2);
    for (int64_t k = 0; k < n; ++k) h[k] = static_cast<uint8_t>(((h[k] + dH) % 256 + 256) % 256);
  }
}

void CHsvImage::ApplyLut(const uint8_t* table) {
  uint8_t* v = PlaneData(0);
  const int64_t n = int64_t(m_width) * m_height;
  for (int64_t k = 0; k < n; ++k) v[k] = table[v[k]];
}

}  // namespace tesk
