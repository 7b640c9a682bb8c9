#pragma once
// A colour image held as byte HSV planes (V, S, H), through which the intensity
// algorithms treat colour images: they change V and convert back.
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>

#include "imaging/image_matrix.h"

namespace tesk {

class CHsvImage {
 public:
  // Converts width x height pixels of the R, G, B planes.
  CHsvImage(int width, int height, const uint8_t* r, const uint8_t* g, const uint8_t* b);

  // Converts back into the R, G, B planes given.
  void ToRgb(uint8_t* r, uint8_t* g, uint8_t* b) const;

  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  // Plane i (0 = V, 1 = S, 2 = H) as an 8-bit matrix over the image's own bytes; null
  // matrix for another index.
  cv::Mat Plane(int i);
  // An 8-bit copy of plane i (null for another index), and its return (a matrix of
  // another size or kind is ignored).
  std::unique_ptr<CImageMatrix> GetPlaneMatrix(int i) const;
  void SetPlaneFromMatrix(const CImageMatrix& bytes, int i);

  // V + dV and S + dS clamped to 0..255 (a zero offset leaves its plane), H + dH modulo 256.
  void Shift(int dV, int dS, int dH);
  // V through a 256-entry table.
  void ApplyLut(const uint8_t* table);

 private:
  uint8_t* PlaneData(int i) const { return m_data.get() + int64_t(i) * m_width * m_height; }

  std::unique_ptr<uint8_t[]> m_data;  // V, S, H planes
  int32_t m_width = 0;
  int32_t m_height = 0;
};

}  // namespace tesk
