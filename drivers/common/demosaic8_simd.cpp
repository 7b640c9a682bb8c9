#include "drivers/common/demosaic8_simd.h"

#include <immintrin.h>

#include <cstddef>

namespace tesk::darv {
namespace {

// Per-site sources: which of the neighbour means gives blue, green and red.
enum Source { kOwn, kDiag, kCross, kAcross, kUpDown, kGreenMean };

struct SiteSources {
  Source b, g, r;
};

SiteSources SourcesAt(const std::array<uint8_t, 4>& bayer, int row, int column) {
  const uint8_t c = bayer[(row & 1) * 2 + (column & 1)];
  if (c == 0) return {kDiag, kCross, kOwn};
  if (c == 2) return {kOwn, kCross, kDiag};
  const bool redAcross = bayer[(row & 1) * 2 + ((column + 1) & 1)] == 0;
  return redAcross ? SiteSources{kUpDown, kGreenMean, kAcross}
                   : SiteSources{kAcross, kGreenMean, kUpDown};
}

// The pixel finish: saturation and the contrast curve.
struct Finish {
  int S = 256;
  const int32_t* curve = nullptr;
  void operator()(int* b, int* g, int* r) const {
    if (S != 256) {
      const int m = (*b + *g + *r) / 3;
      const int L = m - ((S * m) >> 8);
      for (int* v : {b, g, r}) {
        const int x = ((S * *v) >> 8) + L;
        *v = x < 0 ? 0 : x > 255 ? 255 : x;
      }
    }
    if (curve) {
      *b = curve[*b];
      *g = curve[*g];
      *r = curve[*r];
    }
  }
};

// One pixel by the rules, columns mirrored at the borders.
inline void Pixel(const uint8_t* U, const uint8_t* C, const uint8_t* D, int x, int w,
                  const SiteSources& s, const Finish& finish, uint8_t* out) {
  const int l = x == 0 ? 1 : x - 1, rt = x == w - 1 ? w - 2 : x + 1;
  const int diag = (U[l] + U[rt] + D[l] + D[rt]) >> 2;
  const int values[6] = {C[x],
                         diag,
                         (C[l] + C[rt] + U[x] + D[x]) >> 2,
                         (C[l] + C[rt]) >> 1,
                         (U[x] + D[x]) >> 1,
                         (C[x] + diag) >> 1};
  int b = values[s.b], g = values[s.g], r = values[s.r];
  finish(&b, &g, &r);
  out[0] = static_cast<uint8_t>(b);
  out[1] = static_cast<uint8_t>(g);
  out[2] = static_cast<uint8_t>(r);
}

// (S·x) >> 8 for 16-bit lanes x <= 255 and S <= 511, whose product needs 17 bits.
__attribute__((target("ssse3"))) inline __m128i ScaleLanes(__m128i x, __m128i S) {
  const __m128i lo = _mm_mullo_epi16(x, S), hi = _mm_mulhi_epu16(x, S);
  return _mm_or_si128(_mm_slli_epi16(hi, 8), _mm_srli_epi16(lo, 8));
}

// Saturation of eight pixels in 16-bit lanes; the results may lie outside 0..255.
__attribute__((target("ssse3"))) inline void SaturateLanes(__m128i* b, __m128i* g, __m128i* r,
                                                           __m128i S) {
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(*b, *g), *r);
  const __m128i m = _mm_mulhi_epu16(sum, _mm_set1_epi16(21846));  // sum div 3 for sum <= 765
  const __m128i L = _mm_sub_epi16(m, ScaleLanes(m, S));
  *b = _mm_add_epi16(ScaleLanes(*b, S), L);
  *g = _mm_add_epi16(ScaleLanes(*g, S), L);
  *r = _mm_add_epi16(ScaleLanes(*r, S), L);
}

__attribute__((target("ssse3"))) inline void Saturate16(__m128i* b, __m128i* g, __m128i* r, int S) {
  const __m128i zero = _mm_setzero_si128(), s = _mm_set1_epi16(static_cast<short>(S));
  __m128i bl = _mm_unpacklo_epi8(*b, zero), gl = _mm_unpacklo_epi8(*g, zero), rl = _mm_unpacklo_epi8(*r, zero);
  __m128i bh = _mm_unpackhi_epi8(*b, zero), gh = _mm_unpackhi_epi8(*g, zero), rh = _mm_unpackhi_epi8(*r, zero);
  SaturateLanes(&bl, &gl, &rl, s);
  SaturateLanes(&bh, &gh, &rh, s);
  // Signed 16 to unsigned 8 with saturation is exactly the clamp to 0..255.
  *b = _mm_packus_epi16(bl, bh);
  *g = _mm_packus_epi16(gl, gh);
  *r = _mm_packus_epi16(rl, rh);
}

__attribute__((target("ssse3"))) inline __m128i Mean2(__m128i a, __m128i b) {
  // floor((a + b) / 2) on bytes: avg rounds up, so correct by the low bit of a ^ b.
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

__attribute__((target("ssse3"))) inline __m128i Mean4(__m128i a, __m128i b, __m128i c, __m128i d) {
  // floor((a + b + c + d) / 4) exactly, through 16-bit sums.
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                    _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero))),
      2);
  const __m128i hi = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                    _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero))),
      2);
  return _mm_packus_epi16(lo, hi);
}

__attribute__((target("ssse3"))) inline __m128i Pick(const __m128i* values, Source even, Source odd) {
  const __m128i oddLanes = _mm_set1_epi16(static_cast<short>(0xFF00));
  return _mm_or_si128(_mm_andnot_si128(oddLanes, values[even]), _mm_and_si128(oddLanes, values[odd]));
}

// Writes 16 pixels of planes b, g, r as 48 interleaved bytes (reversed when mirrored).
__attribute__((target("ssse3"))) inline void Store48(__m128i b, __m128i g, __m128i r, bool reverse,
                                                     uint8_t* out) {
  if (reverse) {
    const __m128i rev = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    b = _mm_shuffle_epi8(b, rev);
    g = _mm_shuffle_epi8(g, rev);
    r = _mm_shuffle_epi8(r, rev);
  }
  const char z = -128;  // a shuffle index with the top bit set writes 0
  const __m128i b0 = _mm_setr_epi8(0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z, z, 5);
  const __m128i g0 = _mm_setr_epi8(z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z, z);
  const __m128i r0 = _mm_setr_epi8(z, z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z);
  const __m128i b1 = _mm_setr_epi8(z, z, 6, z, z, 7, z, z, 8, z, z, 9, z, z, 10, z);
  const __m128i g1 = _mm_setr_epi8(5, z, z, 6, z, z, 7, z, z, 8, z, z, 9, z, z, 10);
  const __m128i r1 = _mm_setr_epi8(z, 5, z, z, 6, z, z, 7, z, z, 8, z, z, 9, z, z);
  const __m128i b2 = _mm_setr_epi8(z, 11, z, z, 12, z, z, 13, z, z, 14, z, z, 15, z, z);
  const __m128i g2 = _mm_setr_epi8(z, z, 11, z, z, 12, z, z, 13, z, z, 14, z, z, 15, z);
  const __m128i r2 = _mm_setr_epi8(10, z, z, 11, z, z, 12, z, z, 13, z, z, 14, z, z, 15);
  auto* o = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(o, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, b0), _mm_shuffle_epi8(g, g0)),
                                   _mm_shuffle_epi8(r, r0)));
  _mm_storeu_si128(o + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, b1), _mm_shuffle_epi8(g, g1)),
                                       _mm_shuffle_epi8(r, r1)));
  _mm_storeu_si128(o + 2, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, b2), _mm_shuffle_epi8(g, g2)),
                                       _mm_shuffle_epi8(r, r2)));
}

__attribute__((target("ssse3"))) void Row(const uint8_t* U, const uint8_t* C, const uint8_t* D,
                                          int w, const SiteSources& even, const SiteSources& odd,
                                          bool flipH, const Finish& finish, uint8_t* out) {
  auto at = [&](int x) { return out + static_cast<size_t>(flipH ? w - 1 - x : x) * 3; };
  // Sixteen pixels from an even column x0 with x0 - 1 >= 0 and x0 + 16 <= w - 1.
  int x = 2;
  for (; x + 17 <= w; x += 16) {
    auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i um = load(U + x - 1), u0 = load(U + x), up = load(U + x + 1);
    const __m128i cm = load(C + x - 1), c0 = load(C + x), cp = load(C + x + 1);
    const __m128i dm = load(D + x - 1), d0 = load(D + x), dp = load(D + x + 1);
    __m128i v[6];
    v[kOwn] = c0;
    v[kDiag] = Mean4(um, up, dm, dp);
    v[kCross] = Mean4(cm, cp, u0, d0);
    v[kAcross] = Mean2(cm, cp);
    v[kUpDown] = Mean2(u0, d0);
    v[kGreenMean] = Mean2(c0, v[kDiag]);
    __m128i b = Pick(v, even.b, odd.b), g = Pick(v, even.g, odd.g), r = Pick(v, even.r, odd.r);
    if (finish.S != 256) Saturate16(&b, &g, &r, finish.S);
    if (finish.curve) {
      alignas(16) uint8_t lanes[3][16];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), b);
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), g);
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), r);
      for (auto& plane : lanes)
        for (uint8_t& value : plane) value = static_cast<uint8_t>(finish.curve[value]);
      b = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[0]));
      g = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[1]));
      r = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[2]));
    }
    Store48(b, g, r, flipH, flipH ? at(x + 15) : at(x));
  }
  for (int c : {0, 1}) Pixel(U, C, D, c, w, c & 1 ? odd : even, finish, at(c));
  for (; x < w; ++x) Pixel(U, C, D, x, w, x & 1 ? odd : even, finish, at(x));
}

}  // namespace

bool DemosaicSimd8(const uint8_t* raw, int w, int h, const std::array<uint8_t, 4>& bayer,
                   bool flipH, bool flipV, uint8_t* bgr, int S, const int32_t* contrastCurve) {
  if (!__builtin_cpu_supports("ssse3")) return false;
  const Finish finish{S, contrastCurve};
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  for (int y = 0; y < h; ++y) {
    const uint8_t* C = raw + static_cast<size_t>(y) * w;
    const uint8_t* U = raw + static_cast<size_t>(y == 0 ? 1 : y - 1) * w;
    const uint8_t* D = raw + static_cast<size_t>(y == h - 1 ? h - 2 : y + 1) * w;
    Row(U, C, D, w, SourcesAt(bayer, y, 0), SourcesAt(bayer, y, 1), flipH, finish,
        bgr + static_cast<size_t>(flipV ? h - 1 - y : y) * rowBytes);
  }
  return true;
}

}  // namespace tesk::darv
