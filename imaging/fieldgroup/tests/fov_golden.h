#pragma once
// ".fov" files and store images assembled byte by byte from the layout, independent of the
// code under test. Also the source of the reader's fuzz seeds.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "imaging/planar_image.h"
#include "imaging/tests/golden_files.h"

namespace tesk::fovgolden {

// golden::Bytes with one FIELDIMAGEHEADER record more.
struct Bytes : golden::Bytes {
  Bytes& i32(int32_t v) {
    golden::Bytes::i32(v);
    return *this;
  }
  Bytes& raw(const void* p, size_t n) {
    golden::Bytes::raw(p, n);
    return *this;
  }
  Bytes& header(int32_t w, int32_t h, int32_t c, int32_t labels, int32_t graphics,
                int32_t reserved, double px, double py, double mag) {
    golden::Bytes::i32(w).i32(h).i32(c).i32(labels).i32(graphics).i32(reserved).f64(px).f64(py).f64(mag);
    return *this;
  }
};

// Image A: colour 2 x 1, R 1 2, G 3 4, B 5 6, a graphics mark on pixel 1, no labels;
// pixel sizes 0.5 and 0.25, magnification 20.
inline CPlanarImage ImageA() {
  CPlanarImage img(2, 1, 3, nullptr, 0.5, 0.25, 20.0);
  const uint8_t v[] = {1, 2, 3, 4, 5, 6};
  std::memcpy(img.GetData(), v, 6);
  img.GetGraphicsPlane()[1] = 9;
  return img;
}

// Image B: grey 1 x 2, values 7 8, label 3 on pixel 0; the default calibration.
inline CPlanarImage ImageB() {
  CPlanarImage img(1, 2, 1);
  img.GetData()[0] = 7;
  img.GetData()[1] = 8;
  img.GetLabelPlane()[0] = 3;
  return img;
}

inline Bytes HeaderA(int32_t reserved = 0) {
  return Bytes{}.header(2, 1, 3, 0, 1, reserved, 0.5, 0.25, 20.0);
}
inline Bytes HeaderB(int32_t reserved = 0) {
  return Bytes{}.header(1, 2, 1, 1, 0, reserved, 1.0, 1.0, 100.0);
}
inline std::vector<uint8_t> PixelsA() { return {1, 2, 3, 4, 5, 6, 0, 9}; }
inline std::vector<uint8_t> PixelsB() { return {7, 8, 3, 0}; }

// The file of A then B, with the reserved words given.
inline std::vector<uint8_t> FovAB(int32_t reservedA = 0, int32_t reservedB = 0) {
  Bytes f;
  f.i32(2);
  f.raw(HeaderA(reservedA).b.data(), 48).raw(HeaderB(reservedB).b.data(), 48);
  const auto a = PixelsA();
  const auto b = PixelsB();
  f.raw(a.data(), a.size()).raw(b.data(), b.size());
  return f.b;
}

}  // namespace tesk::fovgolden
