#pragma once
// The demosaic of all three families, over 8-bit or 16-bit samples: one output pixel per
// sample, rows mirrored by the flip flags, each pixel handed to a Store that finishes it
// (plain, saturation, tone) and writes its three bytes. Borders read the mirrored
// neighbour; every average rounds down.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tesk::darv {

// Colours of the 2 x 2 Bayer cell: [even row even column, even row odd column, odd row
// even column, odd row odd column]; 0 red, 1 green, 2 blue.
using BayerCell = std::array<uint8_t, 4>;

namespace demosaic {

// Site kinds: red, blue, and green with red (or blue) left and right of it.
enum Site { kRed, kBlue, kGreenRedRow, kGreenBlueRow };

inline Site KindOf(const BayerCell& bayer, int row, int column) {
  const uint8_t c = bayer[(row & 1) * 2 + (column & 1)];
  if (c == 0) return kRed;
  if (c == 2) return kBlue;
  return bayer[(row & 1) * 2 + ((column + 1) & 1)] == 0 ? kGreenRedRow : kGreenBlueRow;
}

// Halving and quartering of sums, rounding down: the rule below is written over any lane
// type that has + and these (the vector loops give their 16-bit lanes both).
[[gnu::always_inline]] inline int Half(int x) { return x >> 1; }
[[gnu::always_inline]] inline int Quarter(int x) { return x >> 2; }

// The rule of one site, from its own sample and the sums around it: h = C[l] + C[r],
// v = U[x] + D[x], d = U[l] + U[r] + D[l] + D[r]. Red and blue sites take green from the
// cross and the other colour from the diagonals; green sites average with the diagonals
// and take the other colours across and up-down. Always inlined: the vector loops call it
// with registers of their own instruction set, which a function built for the baseline
// processor cannot take or hand on.
template <Site kind, typename L>
[[gnu::always_inline]] inline void Rule(const L& own, const L& h, const L& v, const L& d, L* b, L* g,
                                        L* r) {
  if constexpr (kind == kRed || kind == kBlue) {
    *g = Quarter(h + v);
    *(kind == kRed ? r : b) = own;
    *(kind == kRed ? b : r) = Quarter(d);
  } else {
    *g = Half(own + Quarter(d));
    *(kind == kGreenRedRow ? r : b) = Half(h);
    *(kind == kGreenRedRow ? b : r) = Half(v);
  }
}

// One output pixel from the site at x of row C with rows U and D above and below and
// columns l and r left and right (mirrored at the borders).
template <Site kind, typename T>
inline void At(const T* U, const T* C, const T* D, int x, int l, int r, int* b, int* g, int* rd) {
  Rule<kind>(int{C[x]}, C[l] + C[r], U[x] + D[x], U[l] + U[r] + D[l] + D[r], b, g, rd);
}

template <typename T>
inline void AtAny(Site kind, const T* U, const T* C, const T* D, int x, int l, int r, int* b,
                  int* g, int* rd) {
  switch (kind) {
    case kRed: return At<kRed>(U, C, D, x, l, r, b, g, rd);
    case kBlue: return At<kBlue>(U, C, D, x, l, r, b, g, rd);
    case kGreenRedRow: return At<kGreenRedRow>(U, C, D, x, l, r, b, g, rd);
    case kGreenBlueRow: return At<kGreenBlueRow>(U, C, D, x, l, r, b, g, rd);
  }
}

template <Site even, Site odd, typename T, typename Store>
void Row(const T* U, const T* C, const T* D, int w, uint8_t* out, int step, const Store& store) {
  int b, g, r;
  // Interior pairs: x odd then x + 1 even, no mirroring needed.
  int x = 1;
  uint8_t* dst = out + step;
  for (; x + 1 < w - 1; x += 2, dst += 2 * step) {
    At<odd>(U, C, D, x, x - 1, x + 1, &b, &g, &r);
    store(dst, b, g, r);
    At<even>(U, C, D, x + 1, x, x + 2, &b, &g, &r);
    store(dst + step, b, g, r);
  }
  for (; x < w - 1; ++x, dst += step) {
    AtAny((x & 1) ? odd : even, U, C, D, x, x - 1, x + 1, &b, &g, &r);
    store(dst, b, g, r);
  }
  // Borders read the mirrored column.
  At<even>(U, C, D, 0, 1, 1, &b, &g, &r);
  store(out, b, g, r);
  AtAny(((w - 1) & 1) ? odd : even, U, C, D, w - 1, w - 2, w - 2, &b, &g, &r);
  store(out + static_cast<ptrdiff_t>(w - 1) * step, b, g, r);
}

// Demosaics rows [y0, y1) of a w x h frame into bgr (w x h x 3 bytes, top-down).
template <typename T, typename Store>
void Rows(const T* raw, int w, int h, int y0, int y1, const BayerCell& bayer, bool flipH,
          bool flipV, uint8_t* bgr, const Store& store) {
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  const int step = flipH ? -3 : 3;
  for (int y = y0; y < y1; ++y) {
    const T* C = raw + static_cast<size_t>(y) * w;
    const T* U = raw + static_cast<size_t>(y == 0 ? 1 : y - 1) * w;
    const T* D = raw + static_cast<size_t>(y == h - 1 ? h - 2 : y + 1) * w;
    uint8_t* out = bgr + static_cast<size_t>(flipV ? h - 1 - y : y) * rowBytes;
    if (flipH) out += rowBytes - 3;
    const Site even = KindOf(bayer, y, 0), odd = KindOf(bayer, y, 1);
    if (even == kGreenRedRow && odd == kRed) Row<kGreenRedRow, kRed>(U, C, D, w, out, step, store);
    else if (even == kRed && odd == kGreenRedRow) Row<kRed, kGreenRedRow>(U, C, D, w, out, step, store);
    else if (even == kBlue && odd == kGreenBlueRow) Row<kBlue, kGreenBlueRow>(U, C, D, w, out, step, store);
    else Row<kGreenBlueRow, kBlue>(U, C, D, w, out, step, store);
  }
}

template <typename T, typename Store>
void Frame(const T* raw, int w, int h, const BayerCell& bayer, bool flipH, bool flipV,
           uint8_t* bgr, const Store& store) {
  Rows(raw, w, h, 0, h, bayer, flipH, flipV, bgr, store);
}

}  // namespace demosaic
}  // namespace tesk::darv
