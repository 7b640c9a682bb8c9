#include "drivers/common/pipeline8.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tesk::darv {
namespace {

constexpr int M = 255;

// Site kinds: red, blue, and green with red (or blue) left and right of it.
enum Site { kRed, kBlue, kGreenRedRow, kGreenBlueRow };

Site KindOf(const BayerCell& bayer, int row, int column) {
  const uint8_t c = bayer[(row & 1) * 2 + (column & 1)];
  if (c == 0) return kRed;
  if (c == 2) return kBlue;
  return bayer[(row & 1) * 2 + ((column + 1) & 1)] == 0 ? kGreenRedRow : kGreenBlueRow;
}

// One output pixel from the site at x of row C with rows U and D above and below and
// columns l and r left and right (mirrored at the borders).
template <Site kind>
inline void Interpolate(const uint8_t* U, const uint8_t* C, const uint8_t* D, int x, int l, int r,
                        int* b, int* g, int* rd) {
  const int diag = (U[l] + U[r] + D[l] + D[r]) >> 2;
  if constexpr (kind == kRed || kind == kBlue) {
    const int own = C[x];
    *g = (C[l] + C[r] + U[x] + D[x]) >> 2;
    if constexpr (kind == kRed) {
      *rd = own;
      *b = diag;
    } else {
      *b = own;
      *rd = diag;
    }
  } else {
    *g = (C[x] + diag) >> 1;
    const int across = (C[l] + C[r]) >> 1;
    const int upDown = (U[x] + D[x]) >> 1;
    if constexpr (kind == kGreenRedRow) {
      *rd = across;
      *b = upDown;
    } else {
      *b = across;
      *rd = upDown;
    }
  }
}

template <Site kind>
inline void At(const uint8_t* U, const uint8_t* C, const uint8_t* D, int x, int l, int r, int* b,
               int* g, int* rd) {
  Interpolate<kind>(U, C, D, x, l, r, b, g, rd);
}

inline void AtAny(Site kind, const uint8_t* U, const uint8_t* C, const uint8_t* D, int x, int l,
                  int r, int* b, int* g, int* rd) {
  switch (kind) {
    case kRed: return At<kRed>(U, C, D, x, l, r, b, g, rd);
    case kBlue: return At<kBlue>(U, C, D, x, l, r, b, g, rd);
    case kGreenRedRow: return At<kGreenRedRow>(U, C, D, x, l, r, b, g, rd);
    case kGreenBlueRow: return At<kGreenBlueRow>(U, C, D, x, l, r, b, g, rd);
  }
}

// The pixel finish: plain store, or saturation through the composed clamp table.
struct PlainStore {
  void operator()(uint8_t* dst, int b, int g, int r) const {
    dst[0] = static_cast<uint8_t>(b);
    dst[1] = static_cast<uint8_t>(g);
    dst[2] = static_cast<uint8_t>(r);
  }
};

struct SaturationStore {
  const SaturationTables* t;
  const int32_t* k;  // offset clamp (composed with contrast), indexed v + 512
  void operator()(uint8_t* dst, int b, int g, int r) const {
    const int L = t->lum[b + g + r];
    dst[0] = static_cast<uint8_t>(k[t->scale[b] + L + 512]);
    dst[1] = static_cast<uint8_t>(k[t->scale[g] + L + 512]);
    dst[2] = static_cast<uint8_t>(k[t->scale[r] + L + 512]);
  }
};

template <Site even, Site odd, typename Store>
void Row(const uint8_t* U, const uint8_t* C, const uint8_t* D, int w, uint8_t* out, int step,
         const Store& store) {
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

template <typename Store>
void DemosaicWith(const uint8_t* raw, int w, int h, const BayerCell& bayer, bool flipH, bool flipV,
                  uint8_t* bgr, const Store& store) {
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  const int step = flipH ? -3 : 3;
  for (int y = 0; y < h; ++y) {
    const uint8_t* C = raw + static_cast<size_t>(y) * w;
    const uint8_t* U = raw + static_cast<size_t>(y == 0 ? 1 : y - 1) * w;
    const uint8_t* D = raw + static_cast<size_t>(y == h - 1 ? h - 2 : y + 1) * w;
    uint8_t* out = bgr + static_cast<size_t>(flipV ? h - 1 - y : y) * rowBytes;
    if (flipH) out += rowBytes - 3;
    const Site even = KindOf(bayer, y, 0), odd = KindOf(bayer, y, 1);
    if (even == kGreenRedRow && odd == kRed) Row<kGreenRedRow, kRed>(U, C, D, w, out, step, store);
    else if (even == kRed && odd == kGreenRedRow) Row<kRed, kGreenRedRow>(U, C, D, w, out, step, store);
    else if (even == kBlue && odd == kGreenBlueRow) Row<kBlue, kGreenBlueRow>(U, C, D, w, out, step, store);
    else Row<kGreenBlueRow, kBlue>(U, C, D, w, out, step, store);
  }
}

}  // namespace

bool BuildLutCurve(float x1, float y1, float x2, float y2, std::array<int32_t, 256>* lut) {
  const float in[4] = {x1, y1, x2, y2};
  int v[4];
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(in[i])) return false;
    const double scaled = static_cast<double>(in[i]) * M;
    if (scaled <= -1.0 || scaled >= M + 1.0) return false;
    v[i] = static_cast<int>(scaled);  // toward zero
    if (v[i] < 0 || v[i] > M) return false;
  }
  const int X1 = v[0], Y1 = v[1], X2 = v[2], Y2 = v[3];
  if (X2 <= X1) return false;
  (*lut)[0] = X1 == 0 ? Y1 : 0;
  for (int i = 1; i <= M; ++i) {
    if (i <= X1) (*lut)[i] = Y1 * i / X1;
    else if (i <= X2) (*lut)[i] = Y1 + (Y2 - Y1) * (i - X1) / (X2 - X1);
    else (*lut)[i] = Y2 + (i - X2) * (M - Y2) / (M - X2);
  }
  return true;
}

AlignedArray<int32_t> BuildToneTable(const std::array<int32_t, 256>& lut, double gamma) {
  AlignedArray<int32_t> tone = AllocateAligned<int32_t>(65536);
  if (!tone) return tone;
  for (int i = 0; i <= M; ++i)
    tone[i] = static_cast<int32_t>(M * std::pow(std::clamp(lut[i], 0, M) / double(M), gamma));
  std::fill(tone.get() + M + 1, tone.get() + 65536, M);
  return tone;
}

std::unique_ptr<SaturationTables> BuildSaturationTables(int S) {
  auto t = std::make_unique<SaturationTables>();
  t->S = S;
  for (int j = 0; j <= M; ++j) {
    t->scale[j] = (S * j) >> 8;
    const int l = j - ((S * j) >> 8);
    t->lum[3 * j] = l;
    if (3 * j + 1 < 766) t->lum[3 * j + 1] = l;
    if (3 * j + 2 < 766) t->lum[3 * j + 2] = l;
  }
  for (int v = -512; v < 512; ++v) t->offsetClamp[v + 512] = std::clamp(v, 0, M);
  return t;
}

std::array<int32_t, 256> BuildContrastCurve(int c, int mean) {
  std::array<int32_t, 256> curve{};
  const int b = static_cast<int>(c * 0.01 * std::max(mean, M - mean));
  for (int i = 0; i <= M; ++i) {
    const int d = b * std::abs(i - mean) / mean;
    if (b >= 0) curve[i] = i < mean ? std::max(0, i - d) : std::min(M, i + d);
    else curve[i] = i < mean ? std::min(mean, i - d) : std::max(mean, i + d);
  }
  return curve;
}

void Demosaic8(const uint8_t* raw, int width, int height, const BayerCell& bayer, bool flipH,
               bool flipV, uint8_t* bgr) {
  DemosaicWith(raw, width, height, bayer, flipH, flipV, bgr, PlainStore{});
}

void RunPipeline8(uint8_t* raw, int width, int height, const BayerCell& bayer,
                  const PipelineSettings& s, uint8_t* bgr) {
  const size_t n = static_cast<size_t>(width) * height;
  // 1. Tone, with the sum the contrast needs (64-bit: a frame has millions of samples).
  uint64_t sum = 0;
  if (s.tone) {
    for (size_t i = 0; i < n; ++i) {
      raw[i] = static_cast<uint8_t>(s.tone[raw[i]]);
      sum += raw[i];
    }
  } else if (s.contrast != 0) {
    for (size_t i = 0; i < n; ++i) sum += raw[i];
  }
  const bool saturate = s.saturation && s.saturation->S != 256;
  std::array<int32_t, 256> curve{};
  if (s.contrast != 0) {
    int mean = static_cast<int>(sum / n);
    if (mean == 0) mean = 1;
    curve = BuildContrastCurve(s.contrast, mean);
    // 2. Without saturation the curve goes on every sample now.
    if (!saturate)
      for (size_t i = 0; i < n; ++i) raw[i] = static_cast<uint8_t>(curve[raw[i]]);
  }
  // 3 and 4. Demosaic with the mirror flags; saturation (composed with contrast) per pixel.
  if (!saturate) {
    DemosaicWith(raw, width, height, bayer, s.flipH, s.flipV, bgr, PlainStore{});
    return;
  }
  std::array<int32_t, 1024> k = s.saturation->offsetClamp;
  if (s.contrast != 0)
    for (auto& v : k) v = curve[v];
  DemosaicWith(raw, width, height, bayer, s.flipH, s.flipV, bgr,
               SaturationStore{s.saturation, k.data()});
}

}  // namespace tesk::darv
