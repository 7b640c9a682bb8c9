// The 8-bit vector demosaic and byte loops, written once over the register width.
//
// Included by demosaic8_simd.cpp once per instruction set, inside that set's namespace,
// after the struct `Isa` that names its vector type and operations and under a target
// pragma for that set; no include guard for that reason, and no includes of its own.
//
// A block is Isa::kBytes columns from an even column x: in 16-bit lanes split by column
// parity, lane i of an "even" vector holds column x + 2i, of an "odd" one column x + 2i + 1.
// With V = U + D per column every sum of the per-pixel rule reads only C and V:
// h = C[l] + C[r], v = V[x], d = V[l] + V[r].

using V = Isa::V;

// 16-bit lanes as the operand of the per-pixel rule.
struct Lane {
  V v;
};
inline Lane operator+(Lane a, Lane b) { return {Isa::Add16(a.v, b.v)}; }
inline Lane Half(Lane a) { return {Isa::Srli16(a.v, 1)}; }
inline Lane Quarter(Lane a) { return {Isa::Srli16(a.v, 2)}; }

// Bytes through a 256-entry table: a byte permute where the set has one, else the sixteen
// 16-entry pieces by the low nibble and a tree of blends on the high nibble's bits (each
// moved into the top bit that the blend reads). No table: nothing loaded.
template <typename I = Isa>
struct ByteTable {
  V t[I::kFastLookup ? 4 : 16]{};
  explicit ByteTable(const uint8_t* table) {
    if (!table) return;
    if constexpr (I::kFastLookup)
      for (int i = 0; i < 4; ++i) t[i] = I::Load(table + 64 * i);
    else
      for (int k = 0; k < 16; ++k) t[k] = I::Broadcast16(table + 16 * k);
  }
  V operator()(V x) const {
    if constexpr (I::kFastLookup) {
      return I::Permute256(x, t);
    } else {
      const V lowNibble = I::And(x, I::Set1_8(0x0F));
      V v[16];
      for (int k = 0; k < 16; ++k) v[k] = I::Shuffle8(t[k], lowNibble);
      for (int bit = 4, count = 16; bit < 8; ++bit, count /= 2) {
        const V select = I::Slli16(x, 7 - bit);
        for (int k = 0; k < count / 2; ++k) v[k] = I::BlendTop(v[2 * k], v[2 * k + 1], select);
      }
      return v[0];
    }
  }
};

struct ContrastLanes {
  V mean, A, M, cap;  // cap: 255 raising; lowering stops at the mean (cap = ad)
};

inline ContrastLanes MakeContrastLanes(const ContrastStep& c) {
  const ContrastMagic m = MagicOf(c);
  return {Isa::Set1_16(m.mean), Isa::Set1_16(m.A), Isa::Set1_16(m.M), Isa::Set1_16(255)};
}

// The curve on 16-bit lanes: x ± min(d, cap), toward the mean when lowering (x in 0..255),
// away from it when raising, where the pack's clamp to 0..255 finishes it. Raising also
// takes saturated values outside 0..255 as they are: they only move further out, as the
// curve at 0 and 255 keeps them, and d wrapping past 16 bits is capped to 0..255 anyway.
template <ContrastKind kKind>
inline V Contrast(V x, const ContrastLanes& c) {
  const V diff = Isa::Sub16(x, c.mean), ad = Isa::Abs16(diff);
  V d = Isa::MulhiU16(ad, c.M);
  // Without whole means d < ad, which neither clamp can reach.
  if constexpr (kKind == kRaiseWhole || kKind == kLowerWhole)
    d = Isa::MinU16(Isa::Add16(d, Isa::Mullo16(ad, c.A)), Lowering(kKind) ? ad : c.cap);
  d = Isa::Sign16(d, diff);
  return Lowering(kKind) ? Isa::Sub16(x, d) : Isa::Add16(x, d);
}

// (S·x) >> 8 for x <= 255 and S <= 511: (x << 7)·(2S) >> 16.
inline V Scale(V x, V twiceS) { return Isa::MulhiU16(Isa::Slli16(x, 7), twiceS); }

// Saturation of b, g, r lanes; without kClamp the results may lie outside 0..255 (the pack
// clamps them).
template <bool kClamp>
inline void Saturate(V* b, V* g, V* r, V twiceS) {
  const V sum = Isa::Add16(Isa::Add16(*b, *g), *r);
  const V m = Isa::MulhiU16(sum, Isa::Set1_16(21846));  // sum div 3, sum <= 765
  const V L = Isa::Sub16(m, Scale(m, twiceS));
  for (V* v : {b, g, r}) {
    *v = Isa::Add16(Scale(*v, twiceS), L);
    if constexpr (kClamp) *v = Isa::Min16(Isa::Max16(*v, Isa::Zero()), Isa::Set1_16(255));
  }
}

// Columns [x, x + kBytes) of a row for every block with x even, 2 <= x and
// x + kBytes <= w - 1; the last block is moved back to end there, overlapping the one
// before (same values, written twice). kLookup maps the packed bytes through curve8.
template <Site even, Site odd, bool kSaturate, ContrastKind kContrast, typename I = Isa>
__attribute__((flatten)) void Row(const uint8_t* U, const uint8_t* C, const uint8_t* D, int w,
                                  bool flipH, int S, const ContrastStep* contrast,
                                  const uint8_t* curve8, uint8_t* out) {
  constexpr int kN = Isa::kBytes;
  const V low = Isa::Set1_16(0x00FF);
  const V twiceS = Isa::Set1_16(2 * S);
  ContrastLanes lanes{};
  if constexpr (kContrast != kNoContrast && kContrast != kLookup) lanes = MakeContrastLanes(*contrast);
  const ByteTable<> lookup(kContrast == kLookup ? curve8 : nullptr);
  const typename Isa::Interleave interleave(flipH);
  const int last = (w - kN - 1) & ~1;
  // A block's own samples and U + D by column parity, from one load a row.
  struct Block {
    V ce, co, ve, vo;
  };
  auto load = [&](int x) {
    const V u0 = Isa::Load(U + x), d0 = Isa::Load(D + x), c0 = Isa::Load(C + x);
    return Block{Isa::And(c0, low), Isa::Srli16(c0, 8),
                 Isa::Add16(Isa::And(u0, low), Isa::And(d0, low)),
                 Isa::Add16(Isa::Srli16(u0, 8), Isa::Srli16(d0, 8))};
  };
  // Columns x + 2i - 1 (low bytes one back) and x + 2i + 2 (high bytes one on), loaded.
  auto before = [&](int x, V* cm, V* vm) {
    *cm = Isa::And(Isa::Load(C + x - 1), low);
    *vm = Isa::Add16(Isa::And(Isa::Load(U + x - 1), low), Isa::And(Isa::Load(D + x - 1), low));
  };
  auto after = [&](int x, V* cn, V* vn) {
    *cn = Isa::Srli16(Isa::Load(C + x + 1), 8);
    *vn = Isa::Add16(Isa::Srli16(Isa::Load(U + x + 1), 8), Isa::Srli16(Isa::Load(D + x + 1), 8));
  };
  auto emit = [&](int x, const Block& b, V cm, V cn, V vm, V vn) {
    const V ce = b.ce, co = b.co, ve = b.ve, vo = b.vo;
    Lane e[3], o[3];  // b, g, r of the even and the odd columns
    demosaic::Rule<even>(Lane{ce}, Lane{Isa::Add16(cm, co)}, Lane{ve}, Lane{Isa::Add16(vm, vo)},
                         &e[0], &e[1], &e[2]);
    demosaic::Rule<odd>(Lane{co}, Lane{Isa::Add16(ce, cn)}, Lane{vo}, Lane{Isa::Add16(ve, vn)},
                        &o[0], &o[1], &o[2]);
    if constexpr (kSaturate) {
      // Lowering needs 0..255 to start from.
      constexpr bool kClamp = Lowering(kContrast);
      Saturate<kClamp>(&e[0].v, &e[1].v, &e[2].v, twiceS);
      Saturate<kClamp>(&o[0].v, &o[1].v, &o[2].v, twiceS);
    }
    V plane[3];
    for (int c = 0; c < 3; ++c) {
      if constexpr (kContrast != kNoContrast && kContrast != kLookup) {
        e[c].v = Contrast<kContrast>(e[c].v, lanes);
        o[c].v = Contrast<kContrast>(o[c].v, lanes);
      }
      // Signed 16 to unsigned 8 with saturation is exactly the clamp to 0..255.
      plane[c] = Isa::PackUs16(e[c].v, o[c].v);
      if constexpr (kContrast == kLookup) plane[c] = lookup(plane[c]);
    }
    uint8_t* const dst = out + static_cast<size_t>(flipH ? w - kN - x : x) * 3;
    // Ahead in the direction of writing (mirrored rows are written from their end). A
    // prefetch never faults: outside the image it fetches nothing of use. (An address, not
    // a pointer into the image, since it may lie outside.)
    if constexpr (Isa::kStorePrefetch > 0) {
      const uintptr_t ahead = reinterpret_cast<uintptr_t>(dst) + (flipH ? -uintptr_t{Isa::kStorePrefetch}
                                                                        : uintptr_t{Isa::kStorePrefetch});
      for (int k = 0; k < 3 * kN; k += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + k), 1, 3);
    }
    Isa::Store(plane, interleave, flipH, dst);
  };
  auto alone = [&](int x) {
    V cm, cn, vm, vn;
    before(x, &cm, &vm);
    after(x, &cn, &vn);
    emit(x, load(x), cm, cn, vm, vn);
  };
  // After a first block at column 2, the blocks start where their stores are aligned.
  const int aligned = AlignedStart<kN>(out, w, flipH, last);
  int x = 2;
  if constexpr (I::kCarry) {
    // Runs of adjacent blocks take their neighbour columns from the blocks before and
    // after them instead of loading them again.
    // The lanes of a block one pair back (the last of the block before coming in) and one
    // pair on (the first of the block after).
    const V backIndex = Isa::Load(reinterpret_cast<const uint8_t*>(kLaneShift<kN / 2>.before));
    const V onIndex = Isa::Load(reinterpret_cast<const uint8_t*>(kLaneShift<kN / 2>.after));
    auto oneBack = [&](V previous, V current) {
      return I::Permute16(previous, backIndex, current);
    };
    auto oneOn = [&](V current, V next) { return I::Permute16(current, onIndex, next); };
    alone(2);
    x = aligned != 2 ? aligned : 2 + kN;
    if (x + 2 * kN <= w) {
      Block cur = load(x), next = load(x + kN);
      V cm, vm;
      before(x, &cm, &vm);
      emit(x, cur, cm, oneOn(cur.ce, next.ce), vm, oneOn(cur.ve, next.ve));
      for (x += kN; x + 2 * kN <= w; x += kN) {
        const Block prev = cur;
        cur = next;
        next = load(x + kN);
        emit(x, cur, oneBack(prev.co, cur.co), oneOn(cur.ce, next.ce), oneBack(prev.vo, cur.vo),
             oneOn(cur.ve, next.ve));
      }
    }
    if (x >= last + kN) return;
  }
  // The rest (the whole row without runs): blocks on their own, the last moved back to end
  // at w - 1.
  for (;; x = x == 2 && aligned != 2 ? aligned : x + kN) {
    if (x > last) x = last;
    alone(x);
    if (x == last) break;
  }
}

template <Site e, Site o, bool kSaturate>
void RowContrast(const uint8_t* U, const uint8_t* C, const uint8_t* D, int w, bool flipH, int S,
                 const ContrastStep* contrast, const uint8_t* curve8, uint8_t* out) {
  auto run = [&](auto kind) {
    Row<e, o, kSaturate, decltype(kind)::value>(U, C, D, w, flipH, S, contrast, curve8, out);
  };
  // A fast byte lookup beats computing the curve.
  if constexpr (Isa::kFastLookup) {
    if (contrast) return run(std::integral_constant<ContrastKind, kLookup>{});
    return run(std::integral_constant<ContrastKind, kNoContrast>{});
  } else {
    switch (KindOf(contrast)) {
      case kNoContrast: return run(std::integral_constant<ContrastKind, kNoContrast>{});
      case kRaise: return run(std::integral_constant<ContrastKind, kRaise>{});
      case kRaiseWhole: return run(std::integral_constant<ContrastKind, kRaiseWhole>{});
      case kLower: return run(std::integral_constant<ContrastKind, kLower>{});
      case kLowerWhole: return run(std::integral_constant<ContrastKind, kLowerWhole>{});
      case kLookup: break;
    }
  }
}

// Each row is one of four kinds, fixed by its first site: run(even, odd) with the sites of
// the row starting with `even` as constants.
template <typename Run>
inline void WithSites(Site even, const Run& run) {
  using demosaic::kBlue, demosaic::kGreenBlueRow, demosaic::kGreenRedRow, demosaic::kRed;
  switch (even) {
    case kRed: return run(std::integral_constant<Site, kRed>{}, std::integral_constant<Site, kGreenRedRow>{});
    case kGreenRedRow: return run(std::integral_constant<Site, kGreenRedRow>{}, std::integral_constant<Site, kRed>{});
    case kBlue: return run(std::integral_constant<Site, kBlue>{}, std::integral_constant<Site, kGreenBlueRow>{});
    case kGreenBlueRow: return run(std::integral_constant<Site, kGreenBlueRow>{}, std::integral_constant<Site, kBlue>{});
  }
}

// One row's vector columns.
inline void RowAny(const uint8_t* U, const uint8_t* C, const uint8_t* D, int w, Site even,
                   bool flipH, int S, const ContrastStep* contrast, const uint8_t* curve8,
                   uint8_t* out) {
  WithSites(even, [&](auto evenTag, auto oddTag) {
    constexpr Site e = decltype(evenTag)::value, o = decltype(oddTag)::value;
    if (S != 256) return RowContrast<e, o, true>(U, C, D, w, flipH, S, contrast, curve8, out);
    return RowContrast<e, o, false>(U, C, D, w, flipH, S, contrast, curve8, out);
  });
}

// p[i] = contrast.curve[p[i]] over n bytes, the curve computed; returns the bytes done
// (whole vectors).
inline size_t ApplyContrast(uint8_t* p, size_t n, const ContrastStep& contrast) {
  const ContrastLanes lanes = MakeContrastLanes(contrast);
  auto run = [&](auto kind) {
    size_t i = 0;
    for (; i + Isa::kBytes <= n; i += Isa::kBytes) {
      const V x = Isa::Load(p + i);
      const V lo = Contrast<decltype(kind)::value>(Isa::UnpackLo8(x), lanes);
      const V hi = Contrast<decltype(kind)::value>(Isa::UnpackHi8(x), lanes);
      Isa::Store1(p + i, Isa::PackUs16(lo, hi));
    }
    return i;
  };
  switch (KindOf(&contrast)) {
    case kRaise: return run(std::integral_constant<ContrastKind, kRaise>{});
    case kRaiseWhole: return run(std::integral_constant<ContrastKind, kRaiseWhole>{});
    case kLower: return run(std::integral_constant<ContrastKind, kLower>{});
    case kLowerWhole: return run(std::integral_constant<ContrastKind, kLowerWhole>{});
    case kNoContrast:
    case kLookup: break;
  }
  return 0;
}

// Maps whole vectors through table (when given) and sums them (when asked), adding to
// *total; returns the bytes done.
inline size_t MapAndSum(uint8_t* p, size_t n, const uint8_t* table, bool sum, uint64_t* total) {
  const ByteTable<> lookup(table);
  V sums = Isa::Zero();
  size_t i = 0;
  for (; i + Isa::kBytes <= n; i += Isa::kBytes) {
    V x = Isa::Load(p + i);
    if (table) {
      x = lookup(x);
      Isa::Store1(p + i, x);
    }
    if (sum) sums = Isa::Add64(sums, Isa::SumBytes(x));
  }
  *total += Isa::HorizontalSum64(sums);
  return i;
}
