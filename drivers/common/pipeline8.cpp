/*
 * Runs the 8-bit pipeline and holds the table builders that the 12-bit pipeline reuses over a
 * range 0..M. RunPipeline8 maps tone into the raw samples while summing them for contrast. Without
 * saturation it then applies the contrast curve to the samples before a plain demosaic. With
 * saturation the samples are left alone, and contrast is folded into the clamp table that
 * SaturationStore reads after saturation. Each demosaic tries the vector code first and falls back
 * to demosaic::Frame.
 */
#include "drivers/common/pipeline8.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "drivers/common/demosaic.h"
#include "drivers/common/demosaic8_simd.h"

namespace tesk::darv {
namespace {

constexpr int M = 255;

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

}  // namespace

bool BuildLutCurve(float x1, float y1, float x2, float y2, int M, int32_t* lut) {
  const float in[4] = {x1, y1, x2, y2};
  int v[4];
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(in[i])) return false;
    const double scaled = static_cast<double>(in[i]) * M;
    // A value scaling to just under 0, such as −0.002·255 = −0.51, truncates to 0 and passes;
    // anything at or past M + 1 fails.
    if (scaled <= -1.0 || scaled >= M + 1.0) return false;
    v[i] = static_cast<int>(scaled);  // toward zero
    if (v[i] < 0 || v[i] > M) return false;
  }
  const int X1 = v[0], Y1 = v[1], X2 = v[2], Y2 = v[3];
  if (X2 <= X1) return false;
  // The curve runs in three straight segments: from 0 to (X1, Y1), then to (X2, Y2), then to (M,
  // M). With M = 255 and points 0.25, 0.5, 0.75, 0.75, X1 = 63, Y1 = 127 and X2 = Y2 = 191, so
  // lut[100] = 127 + 64·37/128 = 145.
  lut[0] = X1 == 0 ? Y1 : 0;
  for (int i = 1; i <= M; ++i) {
    if (i <= X1) lut[i] = Y1 * i / X1;
    else if (i <= X2) lut[i] = Y1 + (Y2 - Y1) * (i - X1) / (X2 - X1);
    else lut[i] = Y2 + (i - X2) * (M - Y2) / (M - X2);
  }
  return true;
}

bool BuildLutCurve(float x1, float y1, float x2, float y2, std::array<int32_t, 256>* lut) {
  return BuildLutCurve(x1, y1, x2, y2, M, lut->data());
}

void BuildToneEntries(const int32_t* lut, int M, double gamma, int32_t* tone) {
  for (int i = 0; i <= M; ++i)
    tone[i] = static_cast<int32_t>(255 * std::pow(std::clamp(lut[i], 0, M) / double(M), gamma));
}

AlignedArray<int32_t> BuildToneTable(const std::array<int32_t, 256>& lut, double gamma) {
  AlignedArray<int32_t> tone = AllocateAligned<int32_t>(65536);
  if (!tone) return tone;
  BuildToneEntries(lut.data(), M, gamma, tone.get());
  // Indices above 255 map to 255, so any 16-bit sample stays inside the table.
  std::fill(tone.get() + M + 1, tone.get() + 65536, M);
  return tone;
}

void FillSaturationTables(int S, int M, int shift, int32_t* scale, int32_t* lum, int32_t* offsetClamp) {
  const int lumEntries = 3 * M + 1;
  for (int j = 0; j <= M; ++j) {
    scale[j] = (S * j) >> shift;
    const int l = j - ((S * j) >> shift);
    // A sum in 3j..3j+2 maps to j − scale[j], the offset for the channel mean j. The bound keeps
    // only entry 3M for j = M.
    for (int k = 0; k < 3 && 3 * j + k < lumEntries; ++k) lum[3 * j + k] = l;
  }
  for (int v = -(2 * M + 2); v < 2 * M + 2; ++v) offsetClamp[v + 2 * M + 2] = std::clamp(v, 0, M);
}

std::unique_ptr<SaturationTables> BuildSaturationTables(int S) {
  auto t = std::make_unique<SaturationTables>();
  t->S = S;
  FillSaturationTables(S, M, 8, t->scale.data(), t->lum.data(), t->offsetClamp.data());
  return t;
}

int ContrastSlope(int c, int mean, int M) {
  return static_cast<int>(c * 0.01 * std::max(mean, M - mean));
}

void BuildContrastCurve(int c, int mean, int M, int32_t* curve) {
  const int b = ContrastSlope(c, mean, M);
  for (int i = 0; i <= M; ++i) {
    // With c = 50, mean 100 and M 255, b = 77, so 50 becomes 12 and 200 becomes 277, clamped to
    // 255. With c = −50, 50 becomes 88 but never crosses the mean.
    const int d = static_cast<int>(static_cast<int64_t>(b) * std::abs(i - mean) / mean);
    if (b >= 0) curve[i] = i < mean ? std::max(0, i - d) : std::min(M, i + d);
    else curve[i] = i < mean ? std::min(mean, i - d) : std::max(mean, i + d);
  }
}

std::array<int32_t, 256> BuildContrastCurve(int c, int mean) {
  std::array<int32_t, 256> curve{};
  BuildContrastCurve(c, mean, M, curve.data());
  return curve;
}

void Demosaic8(const uint8_t* raw, int width, int height, const BayerCell& bayer, bool flipH,
               bool flipV, uint8_t* bgr) {
  demosaic::Frame(raw, width, height, bayer, flipH, flipV, bgr, PlainStore{});
}

void RunPipeline8(uint8_t* raw, int width, int height, const BayerCell& bayer,
                  const PipelineSettings& s, uint8_t* bgr) {
  const size_t n = static_cast<size_t>(width) * height;
  const SimdLevel level = std::min(s.maxLevel, BestSimdLevel());
  // 1. Tone, with the sum the contrast needs (64-bit: a frame has millions of samples).
  uint8_t toneBytes[256];
  if (s.tone)
    for (int i = 0; i < 256; ++i) toneBytes[i] = static_cast<uint8_t>(s.tone[i]);
  const uint64_t sum = MapAndSumBytes(raw, n, s.tone ? toneBytes : nullptr, s.contrast != 0, level);
  const bool saturate = s.saturation && s.saturation->S != 256;
  std::array<int32_t, 256> curve{};
  ContrastStep contrast;
  if (s.contrast != 0) {
    int mean = static_cast<int>(sum / n);
    if (mean == 0) mean = 1;
    curve = BuildContrastCurve(s.contrast, mean);
    contrast = ContrastStep{curve.data(), mean, ContrastSlope(s.contrast, mean, M)};
    // 2. Without saturation the curve goes on every sample now.
    if (!saturate) ApplyContrast8(raw, n, contrast, level);
  }
  // 3 and 4. Demosaic with the mirror flags; saturation (composed with contrast) per pixel.
  if (!saturate) {
    if (!DemosaicSimd8At(level, raw, width, height, bayer, s.flipH, s.flipV, bgr))
      demosaic::Frame(raw, width, height, bayer, s.flipH, s.flipV, bgr, PlainStore{});
    return;
  }
  if (DemosaicSimd8At(level, raw, width, height, bayer, s.flipH, s.flipV, bgr, s.saturation->S,
                      s.contrast != 0 ? &contrast : nullptr))
    return;
  // k[v] = curve[clamp(v)], so a saturated value is clamped to 0..255 and contrasted in one
  // lookup.
  std::array<int32_t, 1024> k = s.saturation->offsetClamp;
  if (s.contrast != 0)
    for (auto& v : k) v = curve[v];
  demosaic::Frame(raw, width, height, bayer, s.flipH, s.flipV, bgr,
                  SaturationStore{s.saturation, k.data()});
}

}  // namespace tesk::darv
