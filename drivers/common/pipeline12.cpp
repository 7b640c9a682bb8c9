/*
 * Turns 12-bit sensor samples into 8-bit BGR pixels in one pass per pixel, and holds the unpacking
 * helpers and the Processing12 settings that feed that pass. RunPipeline12 folds the contrast
 * curve and the tone into one lookup table, or with saturation into one clamp table indexed by the
 * saturated value. It then tries the vector demosaic, and otherwise Arrange maps samples to pixels
 * and hands each pixel to a store functor that does the lookups. Processing12's setters build
 * their vectors outside the frame lock and swap them in under it.
 */
#include "drivers/common/pipeline12.h"

#include <algorithm>
#include <cmath>

#include "drivers/common/demosaic12_simd.h"
#include "drivers/common/pipeline8.h"
#include "drivers/common/processing8.h"

namespace tesk::darv {
namespace {

constexpr int M = kTwelveBitMax;
constexpr int kOffset = 2 * M + 2;  // index of v = 0 in the offset clamp table

// The pixel finish when saturation is neutral: contrast and tone in one table.
struct ToneStore {
  const int32_t* table;  // 4096 entries
  void operator()(uint8_t* dst, int b, int g, int r) const {
    dst[0] = static_cast<uint8_t>(table[b]);
    dst[1] = static_cast<uint8_t>(table[g]);
    dst[2] = static_cast<uint8_t>(table[r]);
  }
};

// Saturation around the grey level, then contrast and tone through the composed clamp.
struct SaturationToneStore {
  const SaturationTables12* t;
  const int32_t* k;  // indexed v + kOffset
  // lum over b + g + r holds mean − scale(mean) for the channel mean, so each channel becomes the
  // mean plus S/4096 times its distance from it, clamped by k. Example with S = 8192 and b, g, r =
  // 1000, 2000, 3000: the sum 6000 gives j = 2000 and L = 2000 − 4000 = −2000, so the outputs are
  // tone of 0, 2000 and 4000.
  void operator()(uint8_t* dst, int b, int g, int r) const {
    const int L = t->lum[b + g + r];
    dst[0] = static_cast<uint8_t>(k[t->scale[b] + L + kOffset]);
    dst[1] = static_cast<uint8_t>(k[t->scale[g] + L + kOffset]);
    dst[2] = static_cast<uint8_t>(k[t->scale[r] + L + kOffset]);
  }
};

// Video mode: a field of every third sensor row (R G on even field rows, G B on odd ones).
// Each horizontal pair of samples gives one pixel; every two field rows give three rows.
template <typename Store>
void VideoRows(const uint16_t* s, int w, int h, bool flipH, bool flipV, uint8_t* bgr,
               const Store& store) {
  const int W = w / 2, H = h / 2 * 3;
  auto E = [&](int row, int c) { return static_cast<int>(s[static_cast<size_t>(row) * w + 2 * c]); };
  auto O = [&](int row, int c) { return static_cast<int>(s[static_cast<size_t>(row) * w + 2 * c + 1]); };
  // oy counts the rows written so far, and put writes row oy (H − 1 − oy under flipV), so the
  // order of the put calls below fixes the image rows.
  int oy = 0;
  auto put = [&](auto pixel) {
    uint8_t* out = bgr + static_cast<size_t>(flipV ? H - 1 - oy : oy) * W * 3;
    for (int c = 0; c < W; ++c) {
      int b, g, r;
      pixel(c, &b, &g, &r);
      store(out + 3 * static_cast<size_t>(flipH ? W - 1 - c : c), b, g, r);
    }
    ++oy;
  };
  put([&](int c, int* b, int* g, int* r) {
    *r = E(0, c);
    *g = O(0, c);
    *b = O(1, c);
  });
  // Odd field rows (G B) emit two image rows and even ones (R G) one; with h even this totals H,
  // e.g. h = 4 gives 1 + 2 + 1 + 2 = 6.
  for (int i = 1; i < h - 1; ++i) {
    if (i & 1) {
      // The first row of the pair leans on row i − 1: green is (above + 2 × own)/3 and red takes
      // two thirds from i − 1; the second leans on i + 1, e.g. (100 + 2·200)/3 = 166.
      put([&](int c, int* b, int* g, int* r) {
        *b = O(i, c);
        *g = (O(i - 1, c) + 2 * E(i, c)) / 3;
        *r = (E(i + 1, c) + 2 * E(i - 1, c)) / 3;
      });
      put([&](int c, int* b, int* g, int* r) {
        *b = O(i, c);
        *g = (O(i + 1, c) + 2 * E(i, c)) / 3;
        *r = (E(i - 1, c) + 2 * E(i + 1, c)) / 3;
      });
    } else {
      put([&](int c, int* b, int* g, int* r) {
        *r = E(i, c);
        *g = O(i, c);
        *b = (O(i - 1, c) + O(i + 1, c)) / 2;
      });
    }
  }
  const int last = h - 1;
  for (int k = 0; k < 2; ++k)
    put([&](int c, int* b, int* g, int* r) {
      *b = O(last, c);
      *g = (O(last - 1, c) + 2 * E(last, c)) / 3;
      *r = E(last - 1, c);
    });
}

// Quarter frame: each averaged pair gives two equal pixels with the third colour 0.
template <typename Store>
void QuarterRows(const uint16_t* s, int w, int h, bool redGreen, bool flipH, bool flipV,
                 uint8_t* bgr, const Store& store) {
  for (int y = 0; y < h; ++y) {
    const uint16_t* row = s + static_cast<size_t>(y) * w;
    uint8_t* out = bgr + static_cast<size_t>(flipV ? h - 1 - y : y) * w * 3;
    for (int x = 0; x + 1 < w; x += 2) {
      const int a = row[x], b = row[x + 1];
      // With a = 300 and b = 500, redGreen gives red 300, green 500, blue 0; otherwise green 300,
      // blue 500, red 0.
      const int blue = redGreen ? 0 : b, green = redGreen ? b : a, red = redGreen ? a : 0;
      store(out + 3 * static_cast<size_t>(flipH ? w - 1 - x : x), blue, green, red);
      store(out + 3 * static_cast<size_t>(flipH ? w - 2 - x : x + 1), blue, green, red);
    }
  }
}

template <typename Store>
void Arrange(const uint16_t* samples, int w, int h, Arrangement a, const Pipeline12Settings& s,
             uint8_t* bgr, const Store& store) {
  switch (a) {
    case Arrangement::Mosaic:
      demosaic::Frame(samples, w, h, kQuorBayer, s.flipH, s.flipV, bgr, store);
      return;
    case Arrangement::Video: return VideoRows(samples, w, h, s.flipH, s.flipV, bgr, store);
    case Arrangement::QuarterRedGreen:
      return QuarterRows(samples, w, h, true, s.flipH, s.flipV, bgr, store);
    case Arrangement::QuarterGreenBlue:
      return QuarterRows(samples, w, h, false, s.flipH, s.flipV, bgr, store);
  }
}

}  // namespace

void UnpackTwelveBit(const uint8_t* packed, size_t count, uint16_t* samples) {
  UnpackTwelveBitAt(BestSimdLevel(), packed, count, samples);
}

void UnpackTwelveBitHalving(const uint8_t* packed, size_t count, uint16_t* samples) {
  // Six packed bytes hold four pixels, and a tail of fewer than four is dropped; p = 100, 200,
  // 300, 400 gives 200 and 300.
  for (size_t i = 0; i + 3 < count; i += 4, packed += 6) {
    uint16_t p[4];
    UnpackTwelveBitPair(packed, p);
    UnpackTwelveBitPair(packed + 3, p + 2);
    *samples++ = static_cast<uint16_t>((p[0] + p[2]) / 2);
    *samples++ = static_cast<uint16_t>((p[1] + p[3]) / 2);
  }
}

ImageSize ArrangedSize(Arrangement a, int width, int height) {
  // Video halves the width and makes three rows of every two, so 1280 × 480 becomes 640 × 720.
  if (a == Arrangement::Video) return {width / 2, height / 2 * 3};
  return {width, height};
}

std::unique_ptr<SaturationTables12> BuildSaturationTables12(int S) {
  auto t = std::make_unique<SaturationTables12>();
  t->S = S;
  t->scale.resize(M + 1);
  t->lum.resize(3 * M + 1);
  t->offsetClamp.resize(4 * M + 4);
  FillSaturationTables(S, M, 12, t->scale.data(), t->lum.data(), t->offsetClamp.data());
  return t;
}

void RunPipeline12(const uint16_t* samples, int w, int h, Arrangement a,
                   const Pipeline12Settings& s, uint8_t* bgr) {
  const size_t n = static_cast<size_t>(w) * h;
  if (n == 0) return;
  const SimdLevel level = std::min(s.maxLevel, BestSimdLevel());
  std::vector<int32_t> curve(M + 1);
  for (int i = 0; i <= M; ++i) curve[i] = i;
  if (s.contrast != 0) {
    const uint64_t sum = SumSamples12(samples, n, level);
    // The quarter frame divides by half the samples: each pair fills two of three colours.
    const bool quarter = a == Arrangement::QuarterRedGreen || a == Arrangement::QuarterGreenBlue;
    // A mean of 0 is raised to 1 because BuildContrastCurve divides by it.
    int mean = static_cast<int>(sum / (quarter ? std::max<size_t>(1, n / 2) : n));
    if (mean == 0) mean = 1;
    BuildContrastCurve(s.contrast, mean, M, curve.data());
  }
  const int S = s.saturation ? s.saturation->S : 4096;
  // Contrast and tone in one table; the vector loops clamp saturated values to 0..4095
  // before it.
  std::vector<int32_t> table(M + 1);
  for (int i = 0; i <= M; ++i) table[i] = s.tone[curve[i]];
  // s.tone must hold 4096 entries. When the vector demosaic returns false, the scalar paths below
  // take over.
  if (a == Arrangement::Mosaic && w >= 2 && h >= 2 &&
      DemosaicSimd12At(level, samples, w, h, kQuorBayer, s.flipH, s.flipV, S, table.data(), bgr))
    return;
  if (S == 4096) {
    Arrange(samples, w, h, a, s, bgr, ToneStore{table.data()});
    return;
  }
  // k[i] = tone(curve(clamp(v))) with i = v + 8192, so one lookup clamps a saturated value to
  // 0..4095, applies contrast and finishes the tone.
  std::vector<int32_t> k(s.saturation->offsetClamp.size());
  for (size_t i = 0; i < k.size(); ++i) k[i] = s.tone[curve[s.saturation->offsetClamp[i]]];
  Arrange(samples, w, h, a, s, bgr, SaturationToneStore{s.saturation, k.data()});
}

bool Processing12::Open() {
  m_lut.resize(M + 1);
  m_tone.resize(M + 1);
  for (int i = 0; i <= M; ++i) {
    m_lut[i] = i;
    // The starting tone is linear: 2048 maps to 2048·255/4095 = 127.
    m_tone[i] = i * 255 / M;
  }
  RestoreSaturationTables();
  return true;
}

void Processing12::Close() {
  m_lut = {};
  m_tone = {};
  FreeSaturationTables();
}

CAM_RESULT Processing12::SetGamma(float g, Mutex& frameLock) {
  if (GammaOutOfRange(g)) return CAM_E_OUT_OF_RANGE;
  std::vector<int32_t> lut;
  {
    MutexLock lock(frameLock);
    lut = m_lut;
  }
  std::vector<int32_t> tone(M + 1);
  BuildToneEntries(lut.data(), M, g, tone.data());
  MutexLock lock(frameLock);
  m_gamma = g;
  m_tone.swap(tone);
  return CAM_OK;
}

CAM_RESULT Processing12::SetLut(float x1, float y1, float x2, float y2, Mutex& frameLock) {
  if (const CAM_RESULT r = CheckLutPoints(x1, y1, x2, y2); r != CAM_OK) return r;
  std::vector<int32_t> lut(M + 1), tone(M + 1);
  if (!BuildLutCurve(x1, y1, x2, y2, M, lut.data())) return CAM_E_OUT_OF_RANGE;
  BuildToneEntries(lut.data(), M, m_gamma, tone.data());
  MutexLock lock(frameLock);
  m_lut.swap(lut);
  m_tone.swap(tone);
  return CAM_OK;
}

Pipeline12Settings Processing12::SettingsLocked() const {
  Pipeline12Settings s;
  // The pointer refers to m_tone's current buffer; a later SetGamma or SetLut swaps in a new one
  // and frees this one when the setter returns.
  s.tone = m_tone.data();
  s.contrast = Contrast();
  s.saturation = SaturationTablesLocked();
  s.flipH = FlipH();
  s.flipV = FlipV();
  return s;
}

}  // namespace tesk::darv
