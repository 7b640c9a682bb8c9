#pragma once
// Native and "Voderadadire" files assembled byte by byte from their layouts, independent of
// the writers under test. Also the source of the readers' fuzz seeds.
#include <cstdint>
#include <cstring>
#include <vector>

namespace tesk::golden {

struct Bytes {
  std::vector<uint8_t> b;
  Bytes& i32(int32_t v) { return raw(&v, 4); }
  Bytes& f64(double v) { return raw(&v, 8); }
  Bytes& u8(std::initializer_list<uint8_t> v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  Bytes& raw(const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
    return *this;
  }
};

// A 3 x 2 colour image: R, G, B planes, a label plane and a graphics plane; pixel sizes
// 0.25 and 0.5, magnification 40.
inline std::vector<uint8_t> Tkf3x2() {
  return Bytes{}
      .i32(3).i32(2).i32(3)
      .f64(0.25).f64(0.5).f64(40.0)
      .u8({10, 11, 12, 13, 14, 15})   // R
      .u8({20, 21, 22, 23, 24, 25})   // G
      .u8({30, 31, 32, 33, 34, 35})   // B
      .u8({0, 5, 0, 0, 0, 9})         // labels
      .u8({1, 0, 0, 0, 0, 255})       // graphics
      .b;
}

// A 2 x 1 colour image, pure red and mid grey, with labels 5 and 0; pixel sizes 2 and 4
// micrometres, magnification 20.
inline std::vector<uint8_t> Meg2x1() {
  return Bytes{}
      .f64(20.0).i32(2).i32(1).i32(3).i32(1)
      .f64(0.002).f64(0.004)
      .u8({255, 128})  // V
      .u8({255, 0})    // S
      .u8({0, 0})      // H
      .i32(5).i32(0)   // labels
      .b;
}

// A 2 x 2 grey image without labels.
inline std::vector<uint8_t> MegGrey2x2() {
  return Bytes{}.f64(10.0).i32(2).i32(2).i32(1).i32(0).f64(0.001).f64(0.001)
      .u8({0, 64, 128, 255}).b;
}

}  // namespace tesk::golden
