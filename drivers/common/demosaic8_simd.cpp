#include "drivers/common/demosaic8_simd.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <type_traits>

#include "drivers/common/demosaic.h"
#include "drivers/common/demosaic12_simd.h"

namespace tesk::darv {
namespace {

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
// integer. Raising, or lowering, with or without whole means in |b| (A > 0); kLookup looks
// the curve up on bytes instead, where the instruction set has a fast byte lookup.
enum ContrastKind { kNoContrast, kRaise, kRaiseWhole, kLower, kLowerWhole, kLookup };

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

using demosaic::Site;

// One pixel by the rules, columns mirrored at the borders.
inline void Pixel(const uint8_t* U, const uint8_t* C, const uint8_t* D, int x, int w, Site kind,
                  const Finish& finish, uint8_t* out) {
  int b = 0, g = 0, r = 0;
  demosaic::AtAny(kind, U, C, D, x, x == 0 ? 1 : x - 1, x == w - 1 ? w - 2 : x + 1, &b, &g, &r);
  finish(&b, &g, &r);
  out[0] = static_cast<uint8_t>(b);
  out[1] = static_cast<uint8_t>(g);
  out[2] = static_cast<uint8_t>(r);
}

// Byte positions for the interleave of three packed planes of kColumns into 3 · kColumns
// bytes of B, G, R. A packed plane (packus of the even and odd lanes) holds, in each 16-byte
// lane L, columns 16L, 16L + 2 .. 16L + 14 then 16L + 1 .. 16L + 15.
template <int kColumns>
struct InterleaveTable {
  uint8_t blueGreen[2][3][kColumns];  // [reversed][output vector] -> index into (blue, green)
  uint8_t red[2][3][kColumns];        // -> index into red
  uint64_t redMask[3];                // the red bytes of each output vector
};

constexpr int PackedPosition(int column) {
  return 16 * (column / 16) + (column % 16) / 2 + (column & 1) * 8;
}

template <int kColumns>
constexpr InterleaveTable<kColumns> MakeInterleaveTable() {
  InterleaveTable<kColumns> t{};
  for (int reversed = 0; reversed < 2; ++reversed)
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < kColumns; ++j) {
        const int q = kColumns * k + j, pixel = q / 3, channel = q % 3;
        const int column = reversed ? kColumns - 1 - pixel : pixel;
        const int at = PackedPosition(column);
        t.blueGreen[reversed][k][j] =
            static_cast<uint8_t>(channel == 0 ? at : channel == 1 ? kColumns + at : 0);
        t.red[reversed][k][j] = static_cast<uint8_t>(channel == 2 ? at : 0);
        if (channel == 2 && reversed == 0) t.redMask[k] |= uint64_t{1} << j;
      }
  return t;
}

constexpr InterleaveTable<64> kInterleave = MakeInterleaveTable<64>();

// In-lane shuffles from a packed 16-column group to 48 bytes of B, G, R.
struct Interleave16Table {
  uint8_t mask[2][3][3][32];  // [reversed][output chunk][plane] -> shuffle of that plane
};

// `packed`: the planes come as packus of even and odd lanes; else in column order.
constexpr Interleave16Table MakeInterleave16Table(bool packed) {
  Interleave16Table t{};
  for (int reversed = 0; reversed < 2; ++reversed)
    for (int k = 0; k < 3; ++k)
      for (int plane = 0; plane < 3; ++plane)
        for (int j = 0; j < 32; ++j) {
          const int q = 16 * k + j % 16, pixel = q / 3, column = reversed ? 15 - pixel : pixel;
          t.mask[reversed][k][plane][j] =
              static_cast<uint8_t>(q % 3 != plane ? 0x80 : packed ? PackedPosition(column) : column);
        }
  return t;
}

constexpr Interleave16Table kInterleave16 = MakeInterleave16Table(true);
constexpr Interleave16Table kInterleave16InOrder = MakeInterleave16Table(false);

// Byte permutes from 32 columns to 96 bytes of B, G, R: [reversed][output vector]. Blue
// and green come in one register, red in the other, each 16-byte lane holding eight
// columns of blue (red) then eight of green (zeros).
struct Interleave32Table {
  uint8_t index[2][2][64];
};

constexpr Interleave32Table MakeInterleave32Table() {
  Interleave32Table t{};
  for (int reversed = 0; reversed < 2; ++reversed)
    for (int q = 0; q < 96; ++q) {
      const int pixel = q / 3, channel = q % 3, column = reversed ? 31 - pixel : pixel;
      const int at = 16 * (column / 8) + column % 8;
      t.index[reversed][q / 64][q % 64] = static_cast<uint8_t>(channel == 2 ? 64 + at : at + 8 * channel);
    }
  return t;
}

constexpr Interleave32Table kInterleave32 = MakeInterleave32Table();

// Two-source 16-bit permutes of kLanes lanes that shift a block's lanes by one, taking the
// lane that comes in from the block before (`before`) or after (`after`).
template <int kLanes>
struct LaneShiftTable {
  uint16_t before[kLanes], after[kLanes];
};

template <int kLanes>
constexpr LaneShiftTable<kLanes> MakeLaneShiftTable() {
  LaneShiftTable<kLanes> t{};
  for (int i = 0; i < kLanes; ++i) {
    t.before[i] = static_cast<uint16_t>(i == 0 ? kLanes - 1 : kLanes + i - 1);
    t.after[i] = static_cast<uint16_t>(i < kLanes - 1 ? i + 1 : kLanes);
  }
  return t;
}

template <int kLanes>
constexpr LaneShiftTable<kLanes> kLaneShift = MakeLaneShiftTable<kLanes>();

constexpr int InverseOf3Modulo(int n) {
  int inverse = 1;
  while (3 * inverse % n != 1) ++inverse;
  return inverse;
}

// The first even column x >= 2 of a row whose block of kN columns is written at an address
// that is a multiple of kN bytes, so that every block from there on is (3 kN bytes a block)
// and no store straddles two cache lines: such stores cost the output stream half its
// speed. 2 where no even column does (an odd row address) or none fits before `last`.
template <int kN>
inline int AlignedStart(const uint8_t* out, int w, bool flipH, int last) {
  constexpr int inverse3 = InverseOf3Modulo(kN);
  // Block x is written at out + 3x, mirrored at out + 3(w - kN - x).
  const uintptr_t base =
      reinterpret_cast<uintptr_t>(out) + (flipH ? 3 * static_cast<uintptr_t>(w - kN) : 0);
  const int offset = static_cast<int>(base % static_cast<uintptr_t>(kN));
  int x = (flipH ? offset : kN - offset) * inverse3 % kN;
  if (x < 2) x += kN;
  return x % 2 == 0 && x <= last ? x : 2;
}

// ---- The instruction sets: each names its vector, includes the operations spelled alike
// at every width and adds those that differ; the kernels follow, once per set ----

// Byte positions of the 12-bit unpacking within 16 bytes: lane j of the pair k = j / 2
// takes b1 low and b0 (even j) or b2 (odd j) high, the bytes of pair k at 3k .. 3k + 2.
struct SpreadTable {
  uint8_t bytes[64];
};

constexpr SpreadTable MakeSpreadTable(int pairsPerRun, int runBytes) {
  SpreadTable t{};
  for (int j = 0; j < 32; ++j) {
    const int k = j / 2, base = (k / pairsPerRun) * runBytes + 3 * (k % pairsPerRun);
    t.bytes[2 * j] = static_cast<uint8_t>(base + 1);
    t.bytes[2 * j + 1] = static_cast<uint8_t>(base + (j & 1 ? 2 : 0));
  }
  return t;
}

// In-lane shuffles (four pairs from each 16-byte lane's own 12 bytes) and the whole
// register's byte permute (32 pairs from 48 bytes).
constexpr SpreadTable kSpreadInLane = MakeSpreadTable(4, 16);
constexpr SpreadTable kSpreadWhole = MakeSpreadTable(32, 96);

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif
namespace ssse3 {

struct Isa {
  using V = __m128i;
#define TESK_SIMD_PREFIX _mm
#define TESK_SIMD_WHOLE si128
#include "drivers/common/simd_common_ops.h"
  static constexpr int kBytes = 16;
  static constexpr bool kFastLookup = false;
  static constexpr int kStorePrefetch = 0;
  static constexpr bool kCarry = false;  // the lane shifts cost two shuffles here
  static V Broadcast16(const uint8_t* p) { return Load(p); }
  static V MinU16(V a, V b) { return _mm_sub_epi16(a, _mm_subs_epu16(a, b)); }  // no pminuw
  static V Sign16(V a, V s) { return _mm_sign_epi16(a, s); }
  static V BlendTop(V a, V b, V select) {  // no pblendvb
    const V take = _mm_cmplt_epi8(select, Zero());
    return _mm_or_si128(_mm_and_si128(take, b), _mm_andnot_si128(take, a));
  }
  static V BlendOdd16(V a, V b) {  // no pblendw
    const V odd = _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
    return _mm_or_si128(_mm_and_si128(odd, b), _mm_andnot_si128(odd, a));
  }
  // Eight 12-bit samples from the first 12 of 16 bytes.
  static constexpr size_t kSpreadOverread = 4;
  static V Spread12(const uint8_t* p) { return Shuffle8(Load(p), Load(kSpreadInLane.bytes)); }
  // No gather: the 12-bit loops look their values up one at a time.
  static constexpr bool kGather = false;
  struct Interleave12 {
    explicit Interleave12(bool) {}
  };

  // Sixteen packed columns to 48 bytes of B, G, R (the shuffles mirror them when reversed).
  struct Interleave {
    V mask[3][3];
    explicit Interleave(bool reversed) {
      for (int k = 0; k < 3; ++k)
        for (int plane = 0; plane < 3; ++plane) mask[k][plane] = Load(kInterleave16.mask[reversed][k][plane]);
    }
  };
  static void Store(const V* plane, const Interleave& il, bool, uint8_t* dst) {
    for (int k = 0; k < 3; ++k)
      Store1(dst + 16 * k, _mm_or_si128(_mm_or_si128(Shuffle8(plane[0], il.mask[k][0]),
                                                     Shuffle8(plane[1], il.mask[k][1])),
                                        Shuffle8(plane[2], il.mask[k][2])));
  }
};

#include "drivers/common/demosaic8_kernel.h"
#include "drivers/common/demosaic12_kernel.h"

}  // namespace ssse3
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {

struct Isa {
  using V = __m256i;
#define TESK_SIMD_PREFIX _mm256
#define TESK_SIMD_WHOLE si256
#include "drivers/common/simd_common_ops.h"
  static constexpr int kBytes = 32;
  // Without a byte permute a 256-entry lookup costs more than computing the curve.
  static constexpr bool kFastLookup = false;
  static constexpr int kStorePrefetch = 0;
  static constexpr bool kCarry = false;  // the lane shifts cost two shuffles here
  static V Broadcast16(const uint8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static V MinU16(V a, V b) { return _mm256_min_epu16(a, b); }
  static V Sign16(V a, V s) { return _mm256_sign_epi16(a, s); }
  static V BlendTop(V a, V b, V select) { return _mm256_blendv_epi8(a, b, select); }
  static V BlendOdd16(V a, V b) { return _mm256_blend_epi16(a, b, 0xAA); }
  // Sixteen 12-bit samples: 12 bytes into each 128-bit lane, then the in-lane shuffle.
  static constexpr size_t kSpreadOverread = 4;
  static V Spread12(const uint8_t* p) {
    const V both = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    return Shuffle8(both, Broadcast16(kSpreadInLane.bytes));
  }

  // Sixteen columns of 12-bit values (in order) through a table of 4096 int32 entries of
  // 0..255 to 48 bytes of B, G, R, mirrored when the shuffles are.
  static constexpr bool kGather = true;
  struct Interleave12 {
    __m128i mask[3][3];
    explicit Interleave12(bool reversed) {
      for (int k = 0; k < 3; ++k)
        for (int plane = 0; plane < 3; ++plane)
          mask[k][plane] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kInterleave16InOrder.mask[reversed][k][plane]));
    }
  };
  static void StoreThrough(const V* values, const int32_t* table, const uint8_t*, const Interleave12& il,
                           uint8_t* dst) {
    __m128i bytes[3];
    for (int k = 0; k < 3; ++k) {
      const V lo = _mm256_i32gather_epi32(table, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(values[k])), 4);
      const V hi = _mm256_i32gather_epi32(table, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(values[k], 1)), 4);
      const V words = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
      bytes[k] = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    }
    for (int k = 0; k < 3; ++k)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * k),
                       _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(bytes[0], il.mask[k][0]),
                                                 _mm_shuffle_epi8(bytes[1], il.mask[k][1])),
                                    _mm_shuffle_epi8(bytes[2], il.mask[k][2])));
  }

  // Each 128-bit lane interleaves its sixteen columns into three chunks; the lanes' chunks
  // are then put in order, the high lane's first when mirrored.
  struct Interleave {
    V mask[3][3];
    explicit Interleave(bool reversed) {
      for (int k = 0; k < 3; ++k)
        for (int plane = 0; plane < 3; ++plane) mask[k][plane] = Load(kInterleave16.mask[reversed][k][plane]);
    }
  };
  static void Store(const V* plane, const Interleave& il, bool reversed, uint8_t* dst) {
    V chunk[3];
    for (int k = 0; k < 3; ++k)
      chunk[k] = _mm256_or_si256(_mm256_or_si256(Shuffle8(plane[0], il.mask[k][0]),
                                                 Shuffle8(plane[1], il.mask[k][1])),
                                 Shuffle8(plane[2], il.mask[k][2]));
    if (!reversed) {
      Store1(dst, _mm256_permute2x128_si256(chunk[0], chunk[1], 0x20));
      Store1(dst + 32, _mm256_permute2x128_si256(chunk[2], chunk[0], 0x30));
      Store1(dst + 64, _mm256_permute2x128_si256(chunk[1], chunk[2], 0x31));
    } else {
      Store1(dst, _mm256_permute2x128_si256(chunk[0], chunk[1], 0x31));
      Store1(dst + 32, _mm256_permute2x128_si256(chunk[2], chunk[0], 0x21));
      Store1(dst + 64, _mm256_permute2x128_si256(chunk[1], chunk[2], 0x20));
    }
  }
};

#include "drivers/common/demosaic8_kernel.h"
#include "drivers/common/demosaic12_kernel.h"

}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vbmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi")
#endif
namespace avx512 {

struct Isa {
  using V = __m512i;
#define TESK_SIMD_PREFIX _mm512
#define TESK_SIMD_WHOLE si512
#include "drivers/common/simd_common_ops.h"
  static constexpr int kBytes = 64;
  static constexpr bool kFastLookup = true;
  // The output lines are fetched for writing a page ahead: without it a camera-size
  // frame's 64-byte stores wait on lines not yet in cache, and these rows were slower than
  // 32-byte ones.
  static constexpr int kStorePrefetch = 4096;
  // Runs of adjacent blocks shift their neighbour lanes in with one permute each.
  static constexpr bool kCarry = true;
  static V Permute16(V a, V index, V b) { return _mm512_permutex2var_epi16(a, index, b); }
  static V MinU16(V a, V b) { return _mm512_min_epu16(a, b); }
  static V Sign16(V a, V s) {  // no vpsignw: negate where s < 0, zero where s = 0
    const V negated = _mm512_mask_sub_epi16(a, _mm512_cmplt_epi16_mask(s, Zero()), Zero(), a);
    return _mm512_maskz_mov_epi16(_mm512_test_epi16_mask(s, s), negated);
  }
  static V BlendOdd16(V a, V b) { return _mm512_mask_blend_epi16(0xAAAAAAAAu, a, b); }
  static V Permute256(V x, const V* t) {
    const V lo = _mm512_permutex2var_epi8(t[0], x, t[1]);
    const V hi = _mm512_permutex2var_epi8(t[2], x, t[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), lo, hi);
  }
  // Thirty-two 12-bit samples from 48 bytes (a masked load reads no further).
  static constexpr size_t kSpreadOverread = 0;
  static V Spread12(const uint8_t* p) {
    // (The two-source permute: GCC 12 warns falsely on the one-source form's undefined
    // pass-through.)
    const V bytes = _mm512_maskz_loadu_epi8((uint64_t{1} << 48) - 1, p);
    return _mm512_permutex2var_epi8(bytes, Load(kSpreadWhole.bytes), bytes);
  }

  // Thirty-two columns of 12-bit values (in order) through a table of 4096 int32 entries
  // of 0..255 to 96 bytes of B, G, R, mirrored when the permutes are.
  static constexpr bool kGather = true;
  struct Interleave12 {
    V index[2];
    explicit Interleave12(bool reversed) {
      for (int k = 0; k < 2; ++k) index[k] = Load(kInterleave32.index[reversed][k]);
    }
  };
  // Values that all lie within 256 of the first one's window are looked up from that
  // window of the byte table by permutes; the others are gathered. Either way each
  // 128-bit lane ends with eight columns of a colour in its low bytes (the gathers widen
  // and narrow within lanes: unpack, then pack back in order).
  static V Look12(V values, const int32_t* table, const uint8_t* bytes) {
    const int first = _mm512_cvtsi512_si32(values) & 0xFFFF;
    const int base = std::clamp(first - 128, 0, 4096 - 256);
    const V offset = Sub16(values, Set1_16(base));
    if (_mm512_cmplt_epu16_mask(offset, Set1_16(256)) == 0xFFFFFFFFu) {
      const V window[4] = {Load(bytes + base), Load(bytes + base + 64), Load(bytes + base + 128),
                           Load(bytes + base + 192)};
      return Permute256(PackUs16(offset, Zero()), window);
    }
    const V lo = _mm512_mask_i32gather_epi32(Zero(), 0xFFFF, _mm512_unpacklo_epi16(values, Zero()), table, 4);
    const V hi = _mm512_mask_i32gather_epi32(Zero(), 0xFFFF, _mm512_unpackhi_epi16(values, Zero()), table, 4);
    return PackUs16(_mm512_packus_epi32(lo, hi), Zero());
  }
  static void StoreThrough(const V* values, const int32_t* table, const uint8_t* bytes,
                           const Interleave12& il, uint8_t* dst) {
    const V blueGreen = _mm512_maskz_unpacklo_epi64(0xFF, Look12(values[0], table, bytes), Look12(values[1], table, bytes));
    const V red = Look12(values[2], table, bytes);
    Store1(dst, _mm512_permutex2var_epi8(blueGreen, il.index[0], red));
    _mm512_mask_storeu_epi8(dst + 64, 0xFFFFFFFFu, _mm512_permutex2var_epi8(blueGreen, il.index[1], red));
  }

  // Three packed planes to 192 bytes of B, G, R through byte permutes.
  struct Interleave {
    V blueGreen[3], red[3];
    explicit Interleave(bool reversed) {
      for (int k = 0; k < 3; ++k) {
        blueGreen[k] = Load(kInterleave.blueGreen[reversed][k]);
        red[k] = Load(kInterleave.red[reversed][k]);
      }
    }
  };
  static void Store(const V* plane, const Interleave& il, bool, uint8_t* dst) {
    for (int k = 0; k < 3; ++k) {
      const V blueGreen = _mm512_permutex2var_epi8(plane[0], il.blueGreen[k], plane[1]);
      Store1(dst + 64 * k, _mm512_mask_permutexvar_epi8(blueGreen, kInterleave.redMask[k], il.red[k], plane[2]));
    }
  }
};

#include "drivers/common/demosaic8_kernel.h"
#include "drivers/common/demosaic12_kernel.h"

}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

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

// Columns of one block at each level.
constexpr int BlockOf(SimdLevel level) {
  return level == SimdLevel::kAvx512 ? 64 : level == SimdLevel::kAvx2 ? 32 : 16;
}

// Every row: the vector columns at the widest level up to `level` whose block fits the row
// (from column 2 to at least column w - 3), then the columns left to the per-pixel rules.
void Rows(SimdLevel level, const uint8_t* raw, int w, int h, const std::array<uint8_t, 4>& bayer,
          bool flipH, bool flipV, uint8_t* bgr, int S, const ContrastStep* contrast) {
  const Finish finish{S, contrast ? contrast->curve : nullptr};
  uint8_t curve8[256];
  if (contrast)
    for (int i = 0; i < 256; ++i) curve8[i] = static_cast<uint8_t>(contrast->curve[i]);
  while (level > SimdLevel::kSsse3 && w < BlockOf(level) + 3)
    level = static_cast<SimdLevel>(static_cast<int>(level) - 1);
  const int block = BlockOf(level);
  const bool wide = w >= block + 3;
  const int tail = wide ? ((w - block - 1) & ~1) + block : 2;
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  for (int y = 0; y < h; ++y) {
    const uint8_t* C = raw + static_cast<size_t>(y) * w;
    const uint8_t* U = raw + static_cast<size_t>(y == 0 ? 1 : y - 1) * w;
    const uint8_t* D = raw + static_cast<size_t>(y == h - 1 ? h - 2 : y + 1) * w;
    uint8_t* out = bgr + static_cast<size_t>(flipV ? h - 1 - y : y) * rowBytes;
    const Site even = demosaic::KindOf(bayer, y, 0), odd = demosaic::KindOf(bayer, y, 1);
    const uint8_t* curve = contrast ? curve8 : nullptr;
    // The raw row two below, which the next row starts to read, fetched while this one
    // computes: the frame's rows otherwise reach the loads late (a fifth of the time of a
    // camera-size frame).
    if (y + 2 < h) {
      const uint8_t* ahead = raw + static_cast<size_t>(y + 2) * w;
      for (int k = 0; k < w; k += 64) __builtin_prefetch(ahead + k, 0, 3);
    }
    if (wide) {
      switch (level) {
        case SimdLevel::kAvx512:
          avx512::RowAny(U, C, D, w, even, flipH, S, contrast, curve, out);
          break;
        case SimdLevel::kAvx2: avx2::RowAny(U, C, D, w, even, flipH, S, contrast, curve, out); break;
        default: ssse3::RowAny(U, C, D, w, even, flipH, S, contrast, curve, out); break;
      }
    }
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
    done = avx512::MapAndSum(p, n, table, sum, &total);
  } else if (level == SimdLevel::kAvx2 && Supports(level)) {
    done = avx2::MapAndSum(p, n, table, sum, &total);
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
  if (level == SimdLevel::kAvx2 && Supports(level)) {
    for (size_t i = avx2::ApplyContrast(p, n, contrast); i < n; ++i)
      p[i] = static_cast<uint8_t>(contrast.curve[p[i]]);
    return;
  }
  uint8_t curve8[256];
  for (int i = 0; i < 256; ++i) curve8[i] = static_cast<uint8_t>(contrast.curve[i]);
  MapAndSumBytes(p, n, curve8, false, level);
}

}  // namespace tesk::darv

namespace tesk::darv {
namespace {

// One 12-bit pixel by the rules, columns mirrored at the borders, then saturation and the
// table.
void Pixel12(const uint16_t* U, const uint16_t* C, const uint16_t* D, int x, int w, Site kind,
             int S, const int32_t* table, uint8_t* out) {
  int v[3] = {};
  demosaic::AtAny(kind, U, C, D, x, x == 0 ? 1 : x - 1, x == w - 1 ? w - 2 : x + 1, &v[0], &v[1], &v[2]);
  if (S != 4096) {
    const int m = (v[0] + v[1] + v[2]) / 3, L = m - ((S * m) >> 12);
    for (int& value : v) value = std::clamp(((S * value) >> 12) + L, 0, 4095);
  }
  for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(table[v[k]]);
}

}  // namespace

bool DemosaicSimd12At(SimdLevel level, const uint16_t* samples, int w, int h, const BayerCell& bayer,
                      bool flipH, bool flipV, int S, const int32_t* table, uint8_t* bgr) {
  if (level == SimdLevel::kNone || !Supports(level) || !Supports(SimdLevel::kSsse3)) return false;
  // The widest level whose block (half its bytes in columns) fits from column 1 to w - 2.
  while (level > SimdLevel::kSsse3 && w < BlockOf(level) / 2 + 3)
    level = static_cast<SimdLevel>(static_cast<int>(level) - 1);
  const int block = BlockOf(level) / 2;
  const bool wide = w >= block + 3;
  // The first column the vector blocks leave: the last block starts odd.
  const int lastStart = (w - 1 - block) & 1 ? w - 1 - block : w - 2 - block;
  const int tail = wide ? lastStart + block : 1;
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  uint8_t bytes[4096];
  for (int i = 0; i < 4096; ++i) bytes[i] = static_cast<uint8_t>(table[i]);
  for (int y = 0; y < h; ++y) {
    const uint16_t* C = samples + static_cast<size_t>(y) * w;
    const uint16_t* U = samples + static_cast<size_t>(y == 0 ? 1 : y - 1) * w;
    const uint16_t* D = samples + static_cast<size_t>(y == h - 1 ? h - 2 : y + 1) * w;
    uint8_t* out = bgr + static_cast<size_t>(flipV ? h - 1 - y : y) * rowBytes;
    const Site even = demosaic::KindOf(bayer, y, 0), odd = demosaic::KindOf(bayer, y, 1);
    if (wide) {
      switch (level) {
        case SimdLevel::kAvx512: avx512::Row12Any(U, C, D, w, even, flipH, S, table, bytes, out); break;
        case SimdLevel::kAvx2: avx2::Row12Any(U, C, D, w, even, flipH, S, table, bytes, out); break;
        default: ssse3::Row12Any(U, C, D, w, even, flipH, S, table, bytes, out); break;
      }
    }
    auto at = [&](int x) { return out + static_cast<size_t>(flipH ? w - 1 - x : x) * 3; };
    Pixel12(U, C, D, 0, w, even, S, table, at(0));
    for (int x = tail; x < w; ++x) Pixel12(U, C, D, x, w, x & 1 ? odd : even, S, table, at(x));
  }
  return true;
}

void UnpackTwelveBitAt(SimdLevel level, const uint8_t* packed, size_t count, uint16_t* samples) {
  size_t done = 0;
  if (level >= SimdLevel::kAvx512 && Supports(SimdLevel::kAvx512)) done = avx512::Unpack12(packed, count, samples);
  else if (level >= SimdLevel::kAvx2 && Supports(SimdLevel::kAvx2)) done = avx2::Unpack12(packed, count, samples);
  else if (level >= SimdLevel::kSsse3 && Supports(SimdLevel::kSsse3)) done = ssse3::Unpack12(packed, count, samples);
  for (size_t i = done; i + 1 < count; i += 2) UnpackTwelveBitPair(packed + i / 2 * 3, samples + i);
}

uint64_t SumSamples12(const uint16_t* samples, size_t n, SimdLevel level) {
  uint64_t total = 0;
  size_t done = 0;
  if (level >= SimdLevel::kAvx512 && Supports(SimdLevel::kAvx512)) done = avx512::Sum12(samples, n, &total);
  else if (level >= SimdLevel::kAvx2 && Supports(SimdLevel::kAvx2)) done = avx2::Sum12(samples, n, &total);
  else if (level >= SimdLevel::kSsse3 && Supports(SimdLevel::kSsse3)) done = ssse3::Sum12(samples, n, &total);
  for (size_t i = done; i < n; ++i) total += samples[i];
  return total;
}

}  // namespace tesk::darv
