// The 12-bit vector demosaic, unpacking and sample sum, written once over the register
// width.
//
// Included by demosaic8_simd.cpp once per instruction set right after
// demosaic8_kernel.h (whose V, Lane and WithSites it uses), inside that set's namespace
// and under its target pragma; no include guard for that reason, and no includes of its own.
//
// A block is Isa::kBytes / 2 columns from an odd column x, one 16-bit lane per column in
// order: the even lanes hold odd columns and take the rule of the row's odd site, the odd
// lanes the even site's. Samples are at most 4095, so every sum of the rule (at most
// 4 · 4095) fits a lane.

inline V Load16(const uint16_t* p) { return Isa::Load(reinterpret_cast<const uint8_t*>(p)); }

// (S·x) >> 12 for x <= 4095 and S <= 8191: (x << 4)·S >> 16.
inline V Scale12(V x, V S) { return Isa::MulhiU16(Isa::Slli16(x, 4), S); }

// Columns [x, x + kBytes / 2) of a row for every block with x odd, 1 <= x and
// x + kBytes / 2 <= w - 1, the last block moved back to end there (odd x kept, so it may
// stop one column short of w - 1). Each value is saturated (kSaturate) and clamped to
// 0..4095, then looked up in the table (4096 entries of 0..255; `bytes` holds the same as
// bytes) and written as B, G, R.
template <Site even, Site odd, bool kSaturate, typename I = Isa>  // I: the gather is looked up late
__attribute__((flatten)) void Row12(const uint16_t* U, const uint16_t* C, const uint16_t* D, int w,
                                    bool flipH, int S, const int32_t* table, const uint8_t* bytes, uint8_t* out) {
  constexpr int kN = Isa::kBytes / 2;
  const V scale = Isa::Set1_16(S), third = Isa::Set1_16(21846), top = Isa::Set1_16(4095);
  alignas(64) uint16_t lanes[3][kN];
  const typename Isa::Interleave12 interleave(flipH);
  const ptrdiff_t step = flipH ? -3 : 3;
  const int last = (w - 1 - kN) & 1 ? w - 1 - kN : w - 2 - kN;
  for (int x = 1;; x += kN) {
    if (x > last) x = last;
    const V c = Load16(C + x);
    const V h = Isa::Add16(Load16(C + x - 1), Load16(C + x + 1));
    const V v = Isa::Add16(Load16(U + x), Load16(D + x));
    const V d = Isa::Add16(Isa::Add16(Load16(U + x - 1), Load16(D + x - 1)),
                           Isa::Add16(Load16(U + x + 1), Load16(D + x + 1)));
    Lane e[3], o[3];  // b, g, r by the even and by the odd site's rule
    demosaic::Rule<even>(Lane{c}, Lane{h}, Lane{v}, Lane{d}, &e[0], &e[1], &e[2]);
    demosaic::Rule<odd>(Lane{c}, Lane{h}, Lane{v}, Lane{d}, &o[0], &o[1], &o[2]);
    V ch[3];
    for (int k = 0; k < 3; ++k) ch[k] = Isa::BlendOdd16(o[k].v, e[k].v);
    if constexpr (kSaturate) {
      // m = (B + G + R) div 3 as the high half of sum · 21846 (exact below 32768).
      const V m = Isa::MulhiU16(Isa::Add16(Isa::Add16(ch[0], ch[1]), ch[2]), third);
      const V L = Isa::Sub16(m, Scale12(m, scale));
      for (V& value : ch)
        value = Isa::Min16(Isa::Max16(Isa::Add16(Scale12(value, scale), L), Isa::Zero()), top);
    }
    if constexpr (Isa::kGather) {
      I::StoreThrough(ch, table, bytes, interleave, out + static_cast<ptrdiff_t>(flipH ? w - kN - x : x) * 3);
    } else {
      for (int k = 0; k < 3; ++k) Isa::Store1(reinterpret_cast<uint8_t*>(lanes[k]), ch[k]);
      uint8_t* dst = out + static_cast<ptrdiff_t>(flipH ? w - 1 - x : x) * 3;
      for (int i = 0; i < kN; ++i, dst += step) {
        dst[0] = static_cast<uint8_t>(table[lanes[0][i]]);
        dst[1] = static_cast<uint8_t>(table[lanes[1][i]]);
        dst[2] = static_cast<uint8_t>(table[lanes[2][i]]);
      }
    }
    if (x == last) break;
  }
}

// One row's vector columns, by the row's kind (fixed by its first site).
inline void Row12Any(const uint16_t* U, const uint16_t* C, const uint16_t* D, int w, Site even,
                     bool flipH, int S, const int32_t* table, const uint8_t* bytes, uint8_t* out) {
  WithSites(even, [&](auto evenTag, auto oddTag) {
    constexpr Site e = decltype(evenTag)::value, o = decltype(oddTag)::value;
    if (S != 4096) return Row12<e, o, true>(U, C, D, w, flipH, S, table, bytes, out);
    return Row12<e, o, false>(U, C, D, w, flipH, S, table, bytes, out);
  });
}

// Unpacks whole vectors of samples (two in three bytes, as UnpackTwelveBit); returns the
// samples done. Lanes come as b0 << 8 | b1 (even) and b2 << 8 | b1 (odd): the odd sample
// is that shifted down by four, the even one takes its low nibble from b1 instead.
inline size_t Unpack12(const uint8_t* packed, size_t count, uint16_t* samples) {
  constexpr size_t kN = Isa::kBytes / 2;
  const V high = Isa::Set1_32(static_cast<int>(0xFFFF0FF0u)), low = Isa::Set1_32(0x0000000F);
  const size_t bytes = count / 2 * 3;
  size_t i = 0;
  for (; i + kN <= count && (i + kN) / 2 * 3 + Isa::kSpreadOverread <= bytes; i += kN) {
    const V x = Isa::Spread12(packed + i / 2 * 3);
    const V value = Isa::Or(Isa::And(Isa::Srli16(x, 4), high), Isa::And(x, low));
    Isa::Store1(reinterpret_cast<uint8_t*>(samples + i), value);
  }
  return i;
}

// The sum of whole vectors of samples (each at most 4095) added to *total; returns the
// samples done. 32-bit lanes gather pairs; they are emptied before they could overflow.
inline size_t Sum12(const uint16_t* samples, size_t n, uint64_t* total) {
  constexpr size_t kN = Isa::kBytes / 2;
  const V ones = Isa::Set1_16(1);
  size_t i = 0;
  while (i + kN <= n) {
    V sums = Isa::Zero();
    // Each lane gains at most 2 · 4095 a vector: 2^18 vectors stay below 2^32.
    const size_t end = i + std::min<size_t>((n - i) / kN, size_t{1} << 18) * kN;
    for (; i < end; i += kN) sums = Isa::Add32(sums, Isa::Madd16(Load16(samples + i), ones));
    alignas(64) uint32_t lanes[Isa::kBytes / 4];
    Isa::Store1(reinterpret_cast<uint8_t*>(lanes), sums);
    for (uint32_t v : lanes) *total += v;
  }
  return i;
}
