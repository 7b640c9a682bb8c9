#include "drivers/common/demosaic8_simd.h"

#include <immintrin.h>

#include <cstddef>
#include <type_traits>

#include "drivers/common/demosaic.h"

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

// The contrast computed instead of looked up: with |b| = A·mean + B (B < mean) and
// ad = |x − mean|, d = ad·|b| div mean = ad·A + (ad·B) div mean, and the last quotient is
// exactly the high half of ad · M with M = ceil(65536·B / mean): its error stays below
// 255/65536, under the 1/mean by which a fraction of ad·B/mean stays short of the next
// integer. Raising, or lowering, with or without whole means in |b| (A > 0).
enum ContrastKind { kNoContrast, kRaise, kRaiseWhole, kLower, kLowerWhole };

ContrastKind KindOf(const ContrastStep* c) {
  if (!c) return kNoContrast;
  const bool whole = (c->b < 0 ? -c->b : c->b) >= c->mean;
  return c->b < 0 ? (whole ? kLowerWhole : kLower) : (whole ? kRaiseWhole : kRaise);
}

constexpr bool Lowering(ContrastKind kind) { return kind == kLower || kind == kLowerWhole; }

struct ContrastMagic {
  int mean, A, M;
};

ContrastMagic MagicOf(const ContrastStep& c) {
  const int absB = c.b < 0 ? -c.b : c.b;
  return {c.mean, absB / c.mean, (65536 * (absB % c.mean) + c.mean - 1) / c.mean};
}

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

struct ContrastLanes128 {
  __m128i mean, A, M, cap;  // cap: 255 raising; lowering stops at the mean (cap = ad)
};

__attribute__((target("ssse3"))) inline ContrastLanes128 MakeContrastLanes128(const ContrastStep* c) {
  const ContrastMagic m = c ? MagicOf(*c) : ContrastMagic{1, 0, 0};
  return {_mm_set1_epi16(static_cast<short>(m.mean)), _mm_set1_epi16(static_cast<short>(m.A)),
          _mm_set1_epi16(static_cast<short>(m.M)), _mm_set1_epi16(255)};
}

// The curve on 16-bit lanes: x ± min(d, cap), toward the mean when lowering (x in 0..255),
// away from it when raising, where the pack's clamp to 0..255 finishes it. Raising also
// takes saturated values outside 0..255 as they are: they only move further out, as the
// curve at 0 and 255 keeps them, and d wrapping past 16 bits is capped to 0..255 anyway.
template <ContrastKind kKind>
__attribute__((target("ssse3"))) inline __m128i Contrast128(__m128i x, const ContrastLanes128& c) {
  const __m128i diff = _mm_sub_epi16(x, c.mean), ad = _mm_abs_epi16(diff);
  __m128i d = _mm_mulhi_epu16(ad, c.M);
  // Without whole means d < ad, which neither clamp can reach.
  if constexpr (kKind == kRaiseWhole || kKind == kLowerWhole) {
    d = _mm_add_epi16(d, _mm_mullo_epi16(ad, c.A));
    d = _mm_sub_epi16(d, _mm_subs_epu16(d, Lowering(kKind) ? ad : c.cap));  // unsigned min
  }
  d = _mm_sign_epi16(d, diff);
  return Lowering(kKind) ? _mm_sub_epi16(x, d) : _mm_add_epi16(x, d);
}

// Saturation (S other than 256) and contrast of sixteen pixels in 16-bit lanes.
template <ContrastKind kKind>
__attribute__((target("ssse3"))) inline void Finish16(__m128i* b, __m128i* g, __m128i* r, int S,
                                                      const ContrastLanes128& c) {
  const __m128i zero = _mm_setzero_si128(), s = _mm_set1_epi16(static_cast<short>(S));
  __m128i lanes[2][3] = {{_mm_unpacklo_epi8(*b, zero), _mm_unpacklo_epi8(*g, zero), _mm_unpacklo_epi8(*r, zero)},
                         {_mm_unpackhi_epi8(*b, zero), _mm_unpackhi_epi8(*g, zero), _mm_unpackhi_epi8(*r, zero)}};
  for (auto& v : lanes) {
    if (S != 256) {
      SaturateLanes(&v[0], &v[1], &v[2], s);
      // Lowering needs 0..255 to start from.
      if constexpr (Lowering(kKind))
        for (__m128i& x : v) x = _mm_min_epi16(_mm_max_epi16(x, zero), _mm_set1_epi16(255));
    }
    if constexpr (kKind != kNoContrast)
      for (__m128i& x : v) x = Contrast128<kKind>(x, c);
  }
  // Signed 16 to unsigned 8 with saturation is exactly the clamp to 0..255.
  *b = _mm_packus_epi16(lanes[0][0], lanes[1][0]);
  *g = _mm_packus_epi16(lanes[0][1], lanes[1][1]);
  *r = _mm_packus_epi16(lanes[0][2], lanes[1][2]);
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

template <ContrastKind kKind>
__attribute__((target("ssse3"))) void Row(const uint8_t* U, const uint8_t* C, const uint8_t* D,
                                          int w, const SiteSources& even, const SiteSources& odd,
                                          bool flipH, const Finish& finish,
                                          const ContrastLanes128& contrast, uint8_t* out) {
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
    if (kKind != kNoContrast || finish.S != 256) Finish16<kKind>(&b, &g, &r, finish.S, contrast);
    Store48(b, g, r, flipH, flipH ? at(x + 15) : at(x));
  }
  for (int c : {0, 1}) Pixel(U, C, D, c, w, c & 1 ? odd : even, finish, at(c));
  for (; x < w; ++x) Pixel(U, C, D, x, w, x & 1 ? odd : even, finish, at(x));
}

// ---- AVX-512: sixty-four pixels a step, in 16-bit lanes split by column parity ----
//
// Lane i of an "even" vector holds column x + 2i, of an "odd" one column x + 2i + 1. With
// V = U + D per column every rule reads only C and V: diag = (V[l] + V[r]) >> 2, cross =
// (C[l] + C[r] + V[x]) >> 2, across = (C[l] + C[r]) >> 1, upDown = V[x] >> 1.

#define TESK_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

using demosaic::Site;

// Byte positions for the interleave of three packed planes into 192 bytes of
// B, G, R. A packed plane (packus of the even and odd lanes) holds, in each 16-byte lane L,
// columns 16L, 16L + 2 .. 16L + 14 then 16L + 1 .. 16L + 15.
struct InterleaveTable {
  uint8_t blueGreen[2][3][64];  // [reversed][output vector] -> index into (blue, green)
  uint8_t red[2][3][64];        // -> index into red
  uint64_t redMask[3];          // the red bytes of each output vector
};

constexpr int PackedPosition(int column) {
  return 16 * (column / 16) + (column % 16) / 2 + (column & 1) * 8;
}

constexpr InterleaveTable MakeInterleaveTable() {
  InterleaveTable t{};
  for (int reversed = 0; reversed < 2; ++reversed)
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 64; ++j) {
        const int q = 64 * k + j, pixel = q / 3, channel = q % 3;
        const int column = reversed ? 63 - pixel : pixel;
        const int at = PackedPosition(column);
        t.blueGreen[reversed][k][j] = static_cast<uint8_t>(channel == 0 ? at : channel == 1 ? 64 + at : 0);
        t.red[reversed][k][j] = static_cast<uint8_t>(channel == 2 ? at : 0);
        if (channel == 2 && reversed == 0) t.redMask[k] |= uint64_t{1} << j;
      }
  return t;
}

constexpr InterleaveTable kInterleave = MakeInterleaveTable();

struct Avx512Finish {
  int S;
  const uint8_t* curve;  // 256 bytes or null
};

TESK_AVX512 inline __m512i Lookup256(__m512i x, const __m512i* t) {
  const __m512i lo = _mm512_permutex2var_epi8(t[0], x, t[1]);
  const __m512i hi = _mm512_permutex2var_epi8(t[2], x, t[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), lo, hi);
}

// (S·x) >> 8 for x <= 255 and S <= 511: (x << 7)·(2S) >> 16.
TESK_AVX512 inline __m512i Scale512(__m512i x, __m512i twiceS) {
  return _mm512_mulhi_epu16(_mm512_slli_epi16(x, 7), twiceS);
}

TESK_AVX512 inline void Saturate512(__m512i* b, __m512i* g, __m512i* r, __m512i twiceS) {
  const __m512i sum = _mm512_add_epi16(_mm512_add_epi16(*b, *g), *r);
  const __m512i m = _mm512_mulhi_epu16(sum, _mm512_set1_epi16(21846));  // sum div 3, sum <= 765
  const __m512i L = _mm512_sub_epi16(m, Scale512(m, twiceS));
  *b = _mm512_add_epi16(Scale512(*b, twiceS), L);
  *g = _mm512_add_epi16(Scale512(*g, twiceS), L);
  *r = _mm512_add_epi16(Scale512(*r, twiceS), L);
}

// One parity of sites: own sample, h = C[l] + C[r], v = V[x], d = V[l] + V[r].
template <Site kind>
TESK_AVX512 inline void Sites512(__m512i own, __m512i h, __m512i v, __m512i d, __m512i* b,
                                 __m512i* g, __m512i* r) {
  if constexpr (kind == demosaic::kRed || kind == demosaic::kBlue) {
    const __m512i diag = _mm512_srli_epi16(d, 2);
    *g = _mm512_srli_epi16(_mm512_add_epi16(h, v), 2);
    *(kind == demosaic::kRed ? r : b) = own;
    *(kind == demosaic::kRed ? b : r) = diag;
  } else {
    *g = _mm512_srli_epi16(_mm512_add_epi16(own, _mm512_srli_epi16(d, 2)), 1);
    *(kind == demosaic::kGreenRedRow ? r : b) = _mm512_srli_epi16(h, 1);
    *(kind == demosaic::kGreenRedRow ? b : r) = _mm512_srli_epi16(v, 1);
  }
}

template <Site even, Site odd, bool kSaturate, bool kCurve>
TESK_AVX512 void Row512(const uint8_t* U, const uint8_t* C, const uint8_t* D, int w, bool flipH,
                        const Avx512Finish& finish, uint8_t* out) {
  const __m512i low = _mm512_set1_epi16(0x00FF);
  const __m512i twiceS = _mm512_set1_epi16(static_cast<short>(2 * finish.S));
  __m512i table[4];
  if constexpr (kCurve)
    for (int i = 0; i < 4; ++i) table[i] = _mm512_loadu_si512(finish.curve + 64 * i);
  const int reversed = flipH ? 1 : 0;
  __m512i bg[3], rd[3];
  for (int k = 0; k < 3; ++k) {
    bg[k] = _mm512_loadu_si512(kInterleave.blueGreen[reversed][k]);
    rd[k] = _mm512_loadu_si512(kInterleave.red[reversed][k]);
  }
  // Blocks of columns [x, x + 64) with x even, 2 <= x and x + 64 <= w - 1; the last block
  // is moved back to end there, overlapping the one before (same values, written twice).
  const int last = (w - 65) & ~1;
  for (int x = 2;; x += 64) {
    if (x > last) x = last;
    const __m512i u0 = _mm512_loadu_si512(U + x), d0 = _mm512_loadu_si512(D + x);
    const __m512i c0 = _mm512_loadu_si512(C + x);
    const __m512i ue = _mm512_and_si512(u0, low), uo = _mm512_srli_epi16(u0, 8);
    const __m512i de = _mm512_and_si512(d0, low), dO = _mm512_srli_epi16(d0, 8);
    // Columns x + 2i - 1 (low bytes one back) and x + 2i + 2 (high bytes one on).
    const __m512i um = _mm512_and_si512(_mm512_loadu_si512(U + x - 1), low);
    const __m512i dm = _mm512_and_si512(_mm512_loadu_si512(D + x - 1), low);
    const __m512i cm = _mm512_and_si512(_mm512_loadu_si512(C + x - 1), low);
    const __m512i un = _mm512_srli_epi16(_mm512_loadu_si512(U + x + 1), 8);
    const __m512i dn = _mm512_srli_epi16(_mm512_loadu_si512(D + x + 1), 8);
    const __m512i cn = _mm512_srli_epi16(_mm512_loadu_si512(C + x + 1), 8);
    const __m512i ce = _mm512_and_si512(c0, low), co = _mm512_srli_epi16(c0, 8);
    const __m512i ve = _mm512_add_epi16(ue, de), vo = _mm512_add_epi16(uo, dO);
    const __m512i vm = _mm512_add_epi16(um, dm), vn = _mm512_add_epi16(un, dn);
    __m512i be, ge, re, bo, go, ro;
    Sites512<even>(ce, _mm512_add_epi16(cm, co), ve, _mm512_add_epi16(vm, vo), &be, &ge, &re);
    Sites512<odd>(co, _mm512_add_epi16(ce, cn), vo, _mm512_add_epi16(ve, vn), &bo, &go, &ro);
    if constexpr (kSaturate) {
      Saturate512(&be, &ge, &re, twiceS);
      Saturate512(&bo, &go, &ro, twiceS);
    }
    // Signed 16 to unsigned 8 with saturation is exactly the clamp to 0..255.
    __m512i b = _mm512_packus_epi16(be, bo), g = _mm512_packus_epi16(ge, go),
            r = _mm512_packus_epi16(re, ro);
    if constexpr (kCurve) {
      b = Lookup256(b, table);
      g = Lookup256(g, table);
      r = Lookup256(r, table);
    }
    uint8_t* dst = out + static_cast<size_t>(flipH ? w - 64 - x : x) * 3;
    for (int k = 0; k < 3; ++k) {
      const __m512i blueGreen = _mm512_permutex2var_epi8(b, bg[k], g);
      _mm512_storeu_si512(dst + 64 * k,
                          _mm512_mask_permutexvar_epi8(blueGreen, kInterleave.redMask[k], rd[k], r));
    }
    if (x == last) break;
  }
}

TESK_AVX512 void Row512Any(const uint8_t* U, const uint8_t* C, const uint8_t* D, int w,
                           Site even, bool flipH, const Avx512Finish& f, uint8_t* out) {
  // Each row is one of four kinds, fixed by its first site.
  auto run = [&](auto evenTag, auto oddTag) {
    constexpr Site e = decltype(evenTag)::value, o = decltype(oddTag)::value;
    const bool saturate = f.S != 256, curve = f.curve != nullptr;
    if (saturate && curve) Row512<e, o, true, true>(U, C, D, w, flipH, f, out);
    else if (saturate) Row512<e, o, true, false>(U, C, D, w, flipH, f, out);
    else if (curve) Row512<e, o, false, true>(U, C, D, w, flipH, f, out);
    else Row512<e, o, false, false>(U, C, D, w, flipH, f, out);
  };
  using demosaic::kBlue, demosaic::kGreenBlueRow, demosaic::kGreenRedRow, demosaic::kRed;
  switch (even) {
    case kRed: return run(std::integral_constant<Site, kRed>{}, std::integral_constant<Site, kGreenRedRow>{});
    case kGreenRedRow: return run(std::integral_constant<Site, kGreenRedRow>{}, std::integral_constant<Site, kRed>{});
    case kBlue: return run(std::integral_constant<Site, kBlue>{}, std::integral_constant<Site, kGreenBlueRow>{});
    case kGreenBlueRow: return run(std::integral_constant<Site, kGreenBlueRow>{}, std::integral_constant<Site, kBlue>{});
  }
}


// ---- AVX2: thirty-two pixels a step, the same parity split as above ----
//
// Without a byte permute a 256-entry lookup costs more than computing the curve, so the
// contrast runs on the 16-bit lanes, as in the SSSE3 loop.

#define TESK_AVX2 __attribute__((target("avx2")))

// In-lane shuffles from a packed 16-column group to 48 bytes of B, G, R.
struct Interleave16Table {
  uint8_t mask[2][3][3][32];  // [reversed][output chunk][plane] -> shuffle of that plane
};

constexpr Interleave16Table MakeInterleave16Table() {
  Interleave16Table t{};
  for (int reversed = 0; reversed < 2; ++reversed)
    for (int k = 0; k < 3; ++k)
      for (int plane = 0; plane < 3; ++plane)
        for (int j = 0; j < 32; ++j) {
          const int q = 16 * k + j % 16, pixel = q / 3, column = reversed ? 15 - pixel : pixel;
          t.mask[reversed][k][plane][j] =
              static_cast<uint8_t>(q % 3 == plane ? PackedPosition(column) : 0x80);
        }
  return t;
}

constexpr Interleave16Table kInterleave16 = MakeInterleave16Table();

struct ContrastLanes {
  __m256i mean, A, M, cap;  // cap: 255 raising; lowering stops at the mean (cap = ad)
};

TESK_AVX2 inline ContrastLanes MakeContrastLanes(const ContrastStep& c) {
  const ContrastMagic m = MagicOf(c);
  return {_mm256_set1_epi16(static_cast<short>(m.mean)), _mm256_set1_epi16(static_cast<short>(m.A)),
          _mm256_set1_epi16(static_cast<short>(m.M)), _mm256_set1_epi16(255)};
}

// As Contrast128, sixteen lanes at a time.
template <ContrastKind kKind>
TESK_AVX2 inline __m256i Contrast256(__m256i x, const ContrastLanes& c) {
  const __m256i diff = _mm256_sub_epi16(x, c.mean), ad = _mm256_abs_epi16(diff);
  __m256i d = _mm256_mulhi_epu16(ad, c.M);
  if constexpr (kKind == kRaiseWhole || kKind == kLowerWhole)
    d = _mm256_min_epu16(_mm256_add_epi16(d, _mm256_mullo_epi16(ad, c.A)), Lowering(kKind) ? ad : c.cap);
  d = _mm256_sign_epi16(d, diff);
  return Lowering(kKind) ? _mm256_sub_epi16(x, d) : _mm256_add_epi16(x, d);
}

TESK_AVX2 inline __m256i Load256(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TESK_AVX2 inline __m256i Scale256(__m256i x, __m256i twiceS) {
  return _mm256_mulhi_epu16(_mm256_slli_epi16(x, 7), twiceS);
}

template <bool kClamp>
TESK_AVX2 inline void Saturate256(__m256i* b, __m256i* g, __m256i* r, __m256i twiceS) {
  const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(*b, *g), *r);
  const __m256i m = _mm256_mulhi_epu16(sum, _mm256_set1_epi16(21846));  // sum div 3, sum <= 765
  const __m256i L = _mm256_sub_epi16(m, Scale256(m, twiceS));
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(255);
  for (__m256i* v : {b, g, r}) {
    *v = _mm256_add_epi16(Scale256(*v, twiceS), L);
    // Otherwise the pack clamps.
    if constexpr (kClamp) *v = _mm256_min_epi16(_mm256_max_epi16(*v, zero), top);
  }
}

template <Site kind>
TESK_AVX2 inline void Sites256(__m256i own, __m256i h, __m256i v, __m256i d, __m256i* b,
                               __m256i* g, __m256i* r) {
  if constexpr (kind == demosaic::kRed || kind == demosaic::kBlue) {
    const __m256i diag = _mm256_srli_epi16(d, 2);
    *g = _mm256_srli_epi16(_mm256_add_epi16(h, v), 2);
    *(kind == demosaic::kRed ? r : b) = own;
    *(kind == demosaic::kRed ? b : r) = diag;
  } else {
    *g = _mm256_srli_epi16(_mm256_add_epi16(own, _mm256_srli_epi16(d, 2)), 1);
    *(kind == demosaic::kGreenRedRow ? r : b) = _mm256_srli_epi16(h, 1);
    *(kind == demosaic::kGreenRedRow ? b : r) = _mm256_srli_epi16(v, 1);
  }
}

template <Site even, Site odd, bool kSaturate, ContrastKind kContrast>
TESK_AVX2 void Row256(const uint8_t* U, const uint8_t* C, const uint8_t* D, int w, bool flipH,
                      int S, const ContrastStep* contrast, uint8_t* out) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  const __m256i twiceS = _mm256_set1_epi16(static_cast<short>(2 * S));
  ContrastLanes lanes{};
  if constexpr (kContrast != kNoContrast) lanes = MakeContrastLanes(*contrast);
  const int reversed = flipH ? 1 : 0;
  __m256i mask[3][3];
  for (int k = 0; k < 3; ++k)
    for (int plane = 0; plane < 3; ++plane)
      mask[k][plane] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kInterleave16.mask[reversed][k][plane]));
  // Blocks of columns [x, x + 32), as for sixty-four above.
  const int last = (w - 33) & ~1;
  for (int x = 2;; x += 32) {
    if (x > last) x = last;
    const __m256i u0 = Load256(U + x), d0 = Load256(D + x), c0 = Load256(C + x);
    const __m256i ue = _mm256_and_si256(u0, low), uo = _mm256_srli_epi16(u0, 8);
    const __m256i de = _mm256_and_si256(d0, low), dO = _mm256_srli_epi16(d0, 8);
    const __m256i um = _mm256_and_si256(Load256(U + x - 1), low);
    const __m256i dm = _mm256_and_si256(Load256(D + x - 1), low);
    const __m256i cm = _mm256_and_si256(Load256(C + x - 1), low);
    const __m256i un = _mm256_srli_epi16(Load256(U + x + 1), 8);
    const __m256i dn = _mm256_srli_epi16(Load256(D + x + 1), 8);
    const __m256i cn = _mm256_srli_epi16(Load256(C + x + 1), 8);
    const __m256i ce = _mm256_and_si256(c0, low), co = _mm256_srli_epi16(c0, 8);
    const __m256i ve = _mm256_add_epi16(ue, de), vo = _mm256_add_epi16(uo, dO);
    const __m256i vm = _mm256_add_epi16(um, dm), vn = _mm256_add_epi16(un, dn);
    __m256i e[3], o[3];  // b, g, r of the even and the odd columns
    Sites256<even>(ce, _mm256_add_epi16(cm, co), ve, _mm256_add_epi16(vm, vo), &e[0], &e[1], &e[2]);
    Sites256<odd>(co, _mm256_add_epi16(ce, cn), vo, _mm256_add_epi16(ve, vn), &o[0], &o[1], &o[2]);
    if constexpr (kSaturate) {
      // Lowering needs 0..255 to start from.
      constexpr bool kClamp = Lowering(kContrast);
      Saturate256<kClamp>(&e[0], &e[1], &e[2], twiceS);
      Saturate256<kClamp>(&o[0], &o[1], &o[2], twiceS);
    }
    __m256i plane[3];
    for (int c = 0; c < 3; ++c) {
      if constexpr (kContrast != kNoContrast) {
        e[c] = Contrast256<kContrast>(e[c], lanes);
        o[c] = Contrast256<kContrast>(o[c], lanes);
      }
      plane[c] = _mm256_packus_epi16(e[c], o[c]);
    }
    __m256i chunk[3];
    for (int k = 0; k < 3; ++k)
      chunk[k] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(plane[0], mask[k][0]),
                                                 _mm256_shuffle_epi8(plane[1], mask[k][1])),
                                 _mm256_shuffle_epi8(plane[2], mask[k][2]));
    // Each 128-bit lane now holds its sixteen columns' three chunks; mirrored, the high
    // lane's columns come first.
    auto* dst = reinterpret_cast<__m256i*>(out + static_cast<size_t>(flipH ? w - 32 - x : x) * 3);
    if (!flipH) {
      _mm256_storeu_si256(dst, _mm256_permute2x128_si256(chunk[0], chunk[1], 0x20));
      _mm256_storeu_si256(dst + 1, _mm256_permute2x128_si256(chunk[2], chunk[0], 0x30));
      _mm256_storeu_si256(dst + 2, _mm256_permute2x128_si256(chunk[1], chunk[2], 0x31));
    } else {
      _mm256_storeu_si256(dst, _mm256_permute2x128_si256(chunk[0], chunk[1], 0x31));
      _mm256_storeu_si256(dst + 1, _mm256_permute2x128_si256(chunk[2], chunk[0], 0x21));
      _mm256_storeu_si256(dst + 2, _mm256_permute2x128_si256(chunk[1], chunk[2], 0x20));
    }
    if (x == last) break;
  }
}

template <Site e, Site o, bool kSaturate>
TESK_AVX2 void Row256Kind(const uint8_t* U, const uint8_t* C, const uint8_t* D, int w, bool flipH,
                          int S, const ContrastStep* contrast, uint8_t* out) {
  switch (KindOf(contrast)) {
    case kNoContrast: return Row256<e, o, kSaturate, kNoContrast>(U, C, D, w, flipH, S, contrast, out);
    case kRaise: return Row256<e, o, kSaturate, kRaise>(U, C, D, w, flipH, S, contrast, out);
    case kRaiseWhole: return Row256<e, o, kSaturate, kRaiseWhole>(U, C, D, w, flipH, S, contrast, out);
    case kLower: return Row256<e, o, kSaturate, kLower>(U, C, D, w, flipH, S, contrast, out);
    case kLowerWhole: return Row256<e, o, kSaturate, kLowerWhole>(U, C, D, w, flipH, S, contrast, out);
  }
}

TESK_AVX2 void Row256Any(const uint8_t* U, const uint8_t* C, const uint8_t* D, int w, Site even,
                         bool flipH, int S, const ContrastStep* contrast, uint8_t* out) {
  auto run = [&](auto evenTag, auto oddTag) {
    constexpr Site e = decltype(evenTag)::value, o = decltype(oddTag)::value;
    if (S != 256) return Row256Kind<e, o, true>(U, C, D, w, flipH, S, contrast, out);
    return Row256Kind<e, o, false>(U, C, D, w, flipH, S, contrast, out);
  };
  using demosaic::kBlue, demosaic::kGreenBlueRow, demosaic::kGreenRedRow, demosaic::kRed;
  switch (even) {
    case kRed: return run(std::integral_constant<Site, kRed>{}, std::integral_constant<Site, kGreenRedRow>{});
    case kGreenRedRow: return run(std::integral_constant<Site, kGreenRedRow>{}, std::integral_constant<Site, kRed>{});
    case kBlue: return run(std::integral_constant<Site, kBlue>{}, std::integral_constant<Site, kGreenBlueRow>{});
    case kGreenBlueRow: return run(std::integral_constant<Site, kGreenBlueRow>{}, std::integral_constant<Site, kBlue>{});
  }
}

TESK_AVX2 void ApplyContrast256(uint8_t* p, size_t n, const ContrastStep& contrast) {
  const ContrastLanes lanes = MakeContrastLanes(contrast);
  const __m256i zero = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i lo = _mm256_unpacklo_epi8(x, zero), hi = _mm256_unpackhi_epi8(x, zero);
    switch (KindOf(&contrast)) {
      case kNoContrast: break;
      case kRaise: lo = Contrast256<kRaise>(lo, lanes), hi = Contrast256<kRaise>(hi, lanes); break;
      case kRaiseWhole: lo = Contrast256<kRaiseWhole>(lo, lanes), hi = Contrast256<kRaiseWhole>(hi, lanes); break;
      case kLower: lo = Contrast256<kLower>(lo, lanes), hi = Contrast256<kLower>(hi, lanes); break;
      case kLowerWhole: lo = Contrast256<kLowerWhole>(lo, lanes), hi = Contrast256<kLowerWhole>(hi, lanes); break;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), _mm256_packus_epi16(lo, hi));
  }
  for (; i < n; ++i) p[i] = static_cast<uint8_t>(contrast.curve[p[i]]);
}

}  // namespace

namespace {

bool Supports(SimdLevel level) {
  switch (level) {
    case SimdLevel::kNone: return false;
    case SimdLevel::kSsse3: return __builtin_cpu_supports("ssse3");
    case SimdLevel::kAvx2: return __builtin_cpu_supports("avx2");
    case SimdLevel::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi");
  }
  return false;
}

// Every row: the vector columns at `level`, then the columns they leave to the per-pixel
// rules (rows too narrow for a wide block take the SSSE3 loop).
void Rows(SimdLevel level, const uint8_t* raw, int w, int h, const std::array<uint8_t, 4>& bayer,
          bool flipH, bool flipV, uint8_t* bgr, int S, const ContrastStep* contrast) {
  const Finish finish{S, contrast ? contrast->curve : nullptr};
  uint8_t curve8[256];
  if (contrast)
    for (int i = 0; i < 256; ++i) curve8[i] = static_cast<uint8_t>(contrast->curve[i]);
  // Blocks of 64 (32) columns from column 2 to at least column w - 3.
  const int block = level == SimdLevel::kAvx512 ? 64 : level == SimdLevel::kAvx2 ? 32 : 0;
  const bool wide = block && w >= block + 3;
  const int tail = wide ? ((w - block - 1) & ~1) + block : w;
  const ContrastKind kind = KindOf(contrast);
  const ContrastLanes128 lanes = MakeContrastLanes128(contrast);
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  for (int y = 0; y < h; ++y) {
    const uint8_t* C = raw + static_cast<size_t>(y) * w;
    const uint8_t* U = raw + static_cast<size_t>(y == 0 ? 1 : y - 1) * w;
    const uint8_t* D = raw + static_cast<size_t>(y == h - 1 ? h - 2 : y + 1) * w;
    uint8_t* out = bgr + static_cast<size_t>(flipV ? h - 1 - y : y) * rowBytes;
    const SiteSources even = SourcesAt(bayer, y, 0), odd = SourcesAt(bayer, y, 1);
    if (!wide) {
      switch (kind) {
        case kNoContrast: Row<kNoContrast>(U, C, D, w, even, odd, flipH, finish, lanes, out); break;
        case kRaise: Row<kRaise>(U, C, D, w, even, odd, flipH, finish, lanes, out); break;
        case kRaiseWhole: Row<kRaiseWhole>(U, C, D, w, even, odd, flipH, finish, lanes, out); break;
        case kLower: Row<kLower>(U, C, D, w, even, odd, flipH, finish, lanes, out); break;
        case kLowerWhole: Row<kLowerWhole>(U, C, D, w, even, odd, flipH, finish, lanes, out); break;
      }
      continue;
    }
    const demosaic::Site first = demosaic::KindOf(bayer, y, 0);
    if (block == 64) Row512Any(U, C, D, w, first, flipH, Avx512Finish{S, contrast ? curve8 : nullptr}, out);
    else Row256Any(U, C, D, w, first, flipH, S, contrast, out);
    auto at = [&](int x) { return out + static_cast<size_t>(flipH ? w - 1 - x : x) * 3; };
    for (int x : {0, 1}) Pixel(U, C, D, x, w, x & 1 ? odd : even, finish, at(x));
    for (int x = tail; x < w; ++x) Pixel(U, C, D, x, w, x & 1 ? odd : even, finish, at(x));
  }
}

}  // namespace

SimdLevel BestSimdLevel() {
  if (Supports(SimdLevel::kAvx512)) return SimdLevel::kAvx512;
  if (Supports(SimdLevel::kAvx2)) return SimdLevel::kAvx2;
  if (Supports(SimdLevel::kSsse3)) return SimdLevel::kSsse3;
  return SimdLevel::kNone;
}

bool DemosaicSimd8At(SimdLevel level, const uint8_t* raw, int w, int h,
                     const std::array<uint8_t, 4>& bayer, bool flipH, bool flipV, uint8_t* bgr,
                     int S, const ContrastStep* contrast) {
  // Every level above kNone includes SSSE3, which serves narrow rows.
  if (level == SimdLevel::kNone || !Supports(level) || !Supports(SimdLevel::kSsse3)) return false;
  Rows(level, raw, w, h, bayer, flipH, flipV, bgr, S, contrast);
  return true;
}

bool DemosaicSimd8(const uint8_t* raw, int w, int h, const std::array<uint8_t, 4>& bayer,
                   bool flipH, bool flipV, uint8_t* bgr, int S, const int32_t* contrastCurve) {
  const SimdLevel level = BestSimdLevel();
  if (!DemosaicSimd8At(level, raw, w, h, bayer, flipH, flipV, bgr, S)) return false;
  // A bare curve (without its mean and slope) can only be looked up, over the whole image.
  if (contrastCurve) {
    uint8_t curve8[256];
    for (int i = 0; i < 256; ++i) curve8[i] = static_cast<uint8_t>(contrastCurve[i]);
    MapAndSumBytes(bgr, static_cast<size_t>(w) * h * 3, curve8, false, level);
  }
  return true;
}

namespace {

// The vector part of MapAndSumBytes: maps and sums whole vectors, adds to *total and
// returns how many bytes it did.
TESK_AVX512 size_t MapAndSum512(uint8_t* p, size_t n, const uint8_t* table, bool sum, uint64_t* total) {
  __m512i t[4];
  if (table)
    for (int i = 0; i < 4; ++i) t[i] = _mm512_loadu_si512(table + 64 * i);
  __m512i sums = _mm512_setzero_si512();
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m512i x = _mm512_loadu_si512(p + i);
    if (table) {
      x = Lookup256(x, t);
      _mm512_storeu_si512(p + i, x);
    }
    if (sum) sums = _mm512_add_epi64(sums, _mm512_sad_epu8(x, _mm512_setzero_si512()));
  }
  alignas(64) uint64_t lanes[8];
  _mm512_store_si512(lanes, sums);
  for (uint64_t v : lanes) *total += v;
  return i;
}

// 32 bytes through a 256-entry table: the sixteen 16-entry pieces by their low nibble, then
// a tree of blends on the high nibble's bits (each moved into the top bit that blendv reads).
TESK_AVX2 inline __m256i Lookup256Avx2(__m256i x, const __m256i* pieces) {
  const __m256i lowNibble = _mm256_and_si256(x, _mm256_set1_epi8(0x0F));
  __m256i v[16];
  for (int k = 0; k < 16; ++k) v[k] = _mm256_shuffle_epi8(pieces[k], lowNibble);
  for (int bit = 4, count = 16; bit < 8; ++bit, count /= 2) {
    const __m256i select = _mm256_slli_epi16(x, 7 - bit);
    for (int k = 0; k < count / 2; ++k) v[k] = _mm256_blendv_epi8(v[2 * k], v[2 * k + 1], select);
  }
  return v[0];
}

TESK_AVX2 size_t MapAndSum256(uint8_t* p, size_t n, const uint8_t* table, bool sum, uint64_t* total) {
  __m256i pieces[16];
  if (table)
    for (int k = 0; k < 16; ++k)
      pieces[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * k)));
  __m256i sums = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i x = Load256(p + i);
    if (table) {
      x = Lookup256Avx2(x, pieces);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), x);
    }
    if (sum) sums = _mm256_add_epi64(sums, _mm256_sad_epu8(x, _mm256_setzero_si256()));
  }
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
  *total += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  return i;
}

// Sums of absolute differences against zero: eight bytes to a 64-bit lane (SSE2, which
// every x86-64 processor has).
size_t Sum128(const uint8_t* p, size_t n, uint64_t* total) {
  __m128i sums = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16)
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                            _mm_setzero_si128()));
  *total += static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
            static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  return i;
}

}  // namespace

uint64_t MapAndSumBytes(uint8_t* p, size_t n, const uint8_t* table, bool sum, SimdLevel level) {
  if (!table && !sum) return 0;
  uint64_t total = 0;
  size_t done = 0;
  if (level == SimdLevel::kAvx512 && Supports(level)) {
    done = MapAndSum512(p, n, table, sum, &total);
  } else if (level == SimdLevel::kAvx2 && Supports(level)) {
    done = MapAndSum256(p, n, table, sum, &total);
  } else {
    if (table)
      for (size_t i = 0; i < n; ++i) p[i] = table[p[i]];
    table = nullptr;
    if (sum) done = Sum128(p, n, &total);
  }
  // The bytes short of a whole vector.
  for (size_t i = done; i < n; ++i) {
    if (table) p[i] = table[p[i]];
    total += p[i];
  }
  return sum ? total : 0;
}

void ApplyContrast8(uint8_t* p, size_t n, const ContrastStep& contrast, SimdLevel level) {
  // Computing the curve beats the AVX2 lookup; elsewhere it is looked up.
  if (level == SimdLevel::kAvx2 && Supports(level)) return ApplyContrast256(p, n, contrast);
  uint8_t curve8[256];
  for (int i = 0; i < 256; ++i) curve8[i] = static_cast<uint8_t>(contrast.curve[i]);
  MapAndSumBytes(p, n, curve8, false, level);
}

}  // namespace tesk::darv
