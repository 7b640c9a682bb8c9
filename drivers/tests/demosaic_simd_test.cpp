// The vector demosaic at every level the processor runs against the per-pixel rules, over
// widths around its 16-, 32- and 64-pixel steps; the fused pipeline against its tables.
// The same for the 12-bit loops (8-, 16- and 32-pixel steps), their unpacking and sums.
#include "drivers/common/demosaic8_simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "drivers/common/demosaic12_simd.h"
#include "drivers/common/pipeline12.h"
#include "drivers/common/pipeline8.h"

namespace tesk::darv {
namespace {

// The saturation step through its tables, each value then through the curve when given.
void SaturateThroughTables(const SaturationTables& t, const int32_t* curve, std::vector<uint8_t>* bgr) {
  for (size_t i = 0; i < bgr->size(); i += 3) {
    uint8_t* p = bgr->data() + i;
    const int L = t.lum[p[0] + p[1] + p[2]];
    for (int ch = 0; ch < 3; ++ch) {
      const int v = t.offsetClamp[t.scale[p[ch]] + L + 512];
      p[ch] = static_cast<uint8_t>(curve ? curve[v] : v);
    }
  }
}

std::vector<SimdLevel> LevelsHere() {
  std::vector<SimdLevel> levels;
  for (SimdLevel level : {SimdLevel::kSsse3, SimdLevel::kAvx2, SimdLevel::kAvx512})
    if (level <= BestSimdLevel()) levels.push_back(level);
  return levels;
}

std::string Name(SimdLevel level) {
  const char* names[] = {"scalar", "SSSE3", "AVX2", "AVX-512"};
  return names[static_cast<int>(level)];
}

TEST(DarvDemosaicSimd, SameIntegersAsThePerPixelRules) {
  uint8_t frame[4] = {1, 2, 3, 4}, bgr[12] = {};
  EXPECT_FALSE(DemosaicSimd8At(SimdLevel::kNone, frame, 2, 2, kWelkBayer, false, false, bgr))
      << "no vector level: the caller's per-pixel loop runs";
  for (uint8_t v : bgr) EXPECT_EQ(v, 0);
  if (LevelsHere().empty()) GTEST_SKIP() << "no SSSE3 on this processor";
  std::mt19937 rng(17);
  const BayerCell layouts[] = {kWelkBayer, kTarnBayer, {0, 1, 1, 2}};
  for (SimdLevel level : LevelsHere()) {
    for (const BayerCell& bayer : layouts) {
      for (int w : {2, 3, 16, 17, 18, 19, 33, 34, 35, 36, 50, 64, 66, 67, 68, 69, 99, 130, 131, 133, 200}) {
        for (int h : {2, 3, 6}) {
          std::vector<uint8_t> raw(static_cast<size_t>(w) * h);
          for (auto& v : raw) v = static_cast<uint8_t>(rng());
          for (int flip = 0; flip < 4; ++flip) {
            std::vector<uint8_t> expected(raw.size() * 3), actual(raw.size() * 3, 0xEE);
            Demosaic8(raw.data(), w, h, bayer, flip & 1, flip & 2, expected.data());
            ASSERT_TRUE(DemosaicSimd8At(level, raw.data(), w, h, bayer, flip & 1, flip & 2, actual.data()));
            ASSERT_EQ(actual, expected) << Name(level) << " w " << w << " h " << h << " flip " << flip;
          }
        }
      }
    }
  }
}

// The loops pick their block starts from where the output lies (aligned stores): every
// byte offset of the output within a cache line gives the same bytes, also mirrored.
TEST(DarvDemosaicSimd, EveryOutputAddressGivesTheSameBytes) {
  if (LevelsHere().empty()) GTEST_SKIP() << "no SSSE3 on this processor";
  std::mt19937 rng(19);
  for (SimdLevel level : LevelsHere()) {
    for (int w : {70, 134, 261}) {
      const int h = 3;
      std::vector<uint8_t> raw(static_cast<size_t>(w) * h);
      for (auto& v : raw) v = static_cast<uint8_t>(rng());
      const size_t bytes = raw.size() * 3;
      std::vector<uint8_t> storage(bytes + 128);
      uint8_t* const line =
          storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64);
      for (int flip = 0; flip < 4; ++flip) {
        std::vector<uint8_t> expected(bytes);
        Demosaic8(raw.data(), w, h, kWelkBayer, flip & 1, flip & 2, expected.data());
        for (int offset = 0; offset < 64; ++offset) {
          std::fill(storage.begin(), storage.end(), 0xEE);
          ASSERT_TRUE(DemosaicSimd8At(level, raw.data(), w, h, kWelkBayer, flip & 1, flip & 2,
                                      line + offset));
          ASSERT_TRUE(std::equal(expected.begin(), expected.end(), line + offset))
              << Name(level) << " w " << w << " flip " << flip << " offset " << offset;
          ASSERT_EQ(line[offset - 1], 0xEE) << "written before the output";
          ASSERT_EQ(line[offset + bytes], 0xEE) << "written after the output";
        }
      }
    }
  }
}

// With saturation and contrast: the same bytes as the table-driven pipeline.
TEST(DarvDemosaicSimd, PipelineWithSaturationAndContrastMatchesTheTables) {
  std::mt19937 rng(23);
  const int w = 53, h = 7;
  std::vector<uint8_t> raw(static_cast<size_t>(w) * h);
  for (auto& v : raw) v = static_cast<uint8_t>(rng());
  for (int S : {1, 128, 300, 511}) {
    for (int c : {0, 45, -70}) {
      auto tables = BuildSaturationTables(S);
      // Reference: the per-pixel rules, then the tables of the saturation step.
      std::vector<uint8_t> plain(raw.size() * 3);
      Demosaic8(raw.data(), w, h, kTarnBayer, true, false, plain.data());
      uint64_t sum = 0;
      for (uint8_t v : raw) sum += v;
      int mean = static_cast<int>(sum / raw.size());
      if (mean == 0) mean = 1;
      const auto curve = BuildContrastCurve(c, mean);
      std::vector<uint8_t> expected = plain;
      SaturateThroughTables(*tables, c ? curve.data() : nullptr, &expected);
      std::vector<uint8_t> copy = raw, actual(plain.size());
      RunPipeline8(copy.data(), w, h, kTarnBayer,
                   PipelineSettings{nullptr, c, tables.get(), true, false}, actual.data());
      ASSERT_EQ(actual, expected) << "S " << S << " c " << c;
    }
  }
}

// Saturation and a contrast curve fused into the demosaic, at every level, over random
// frames, sizes, layouts, flips and settings: the bytes of the per-pixel rules followed by
// the saturation tables and the curve composed with their clamp.
TEST(DarvDemosaicSimd, FusedSaturationAndContrastMatchTheTablesAtEveryLevel) {
  std::mt19937 rng(29);
  const BayerCell layouts[] = {kWelkBayer, kTarnBayer, {0, 1, 1, 2}};
  for (SimdLevel level : LevelsHere()) {
    for (int round = 0; round < 60; ++round) {
      const int w = 2 + static_cast<int>(rng() % 260), h = 2 + static_cast<int>(rng() % 6);
      const BayerCell& bayer = layouts[rng() % 3];
      const bool H = rng() & 1, V = rng() & 1;
      const int S = 1 + static_cast<int>(rng() % 511);
      const int c = round % 4 == 0 ? 0 : static_cast<int>(rng() % 201) - 100;
      const int mean = 1 + static_cast<int>(rng() % 255);
      std::vector<uint8_t> raw(static_cast<size_t>(w) * h);
      for (auto& v : raw) v = static_cast<uint8_t>(rng());
      const auto curve = BuildContrastCurve(c, mean);
      const auto tables = BuildSaturationTables(S);
      std::vector<uint8_t> expected(raw.size() * 3), actual(raw.size() * 3, 0xEE);
      Demosaic8(raw.data(), w, h, bayer, H, V, expected.data());
      SaturateThroughTables(*tables, c ? curve.data() : nullptr, &expected);
      const ContrastStep contrast{curve.data(), mean, ContrastSlope(c, mean, 255)};
      ASSERT_TRUE(DemosaicSimd8At(level, raw.data(), w, h, bayer, H, V, actual.data(), S,
                                  c ? &contrast : nullptr));
      ASSERT_EQ(actual, expected) << Name(level) << " w " << w << " h " << h << " S " << S << " c "
                                  << c << " mean " << mean << " flips " << H << V;
      // The bare-curve form at the processor's best level.
      std::fill(actual.begin(), actual.end(), 0xEE);
      ASSERT_TRUE(DemosaicSimd8(raw.data(), w, h, bayer, H, V, actual.data(), S, c ? curve.data() : nullptr));
      ASSERT_EQ(actual, expected) << "bare curve w " << w << " S " << S << " c " << c;
    }
  }
}

// The whole pipeline (tone, contrast around the toned mean, demosaic, saturation) against
// the rules applied one sample and one pixel at a time through the tables.
TEST(DarvDemosaicSimd, PipelineMatchesThePerPixelTablesOverRandomSettings) {
  std::mt19937 rng(31);
  const BayerCell layouts[] = {kWelkBayer, kTarnBayer, {0, 1, 1, 2}};
  for (int round = 0; round < 80; ++round) {
    const SimdLevel level = static_cast<SimdLevel>(round % 4);
    const int w = 2 + static_cast<int>(rng() % 300), h = 2 + static_cast<int>(rng() % 7);
    const BayerCell& bayer = layouts[rng() % 3];
    const int S = round % 3 == 0 ? 256 : 1 + static_cast<int>(rng() % 511);
    const int c = round % 5 == 0 ? 0 : static_cast<int>(rng() % 201) - 100;
    std::array<int32_t, 256> lut{};
    ASSERT_TRUE(BuildLutCurve(0.1f + (rng() % 30) * 0.01f, (rng() % 90) * 0.01f, 0.6f, 0.5f, &lut));
    const auto tone = BuildToneTable(lut, 0.3 + (rng() % 250) * 0.01);
    const bool toned = rng() & 1;
    const PipelineSettings settings{toned ? tone.get() : nullptr, c,
                                    BuildSaturationTables(S).release(), bool(rng() & 1),
                                    bool(rng() & 1), level};
    const std::unique_ptr<const SaturationTables> tables(settings.saturation);
    std::vector<uint8_t> raw(static_cast<size_t>(w) * h);
    for (auto& v : raw) v = static_cast<uint8_t>(rng());

    std::vector<uint8_t> samples = raw;
    uint64_t sum = 0;
    for (auto& v : samples) {
      if (toned) v = static_cast<uint8_t>(tone[v]);
      sum += v;
    }
    const int mean = std::max<int>(1, static_cast<int>(sum / samples.size()));
    const auto curve = BuildContrastCurve(c, mean);
    if (c && S == 256)
      for (auto& v : samples) v = static_cast<uint8_t>(curve[v]);
    std::vector<uint8_t> expected(raw.size() * 3);
    Demosaic8(samples.data(), w, h, bayer, settings.flipH, settings.flipV, expected.data());
    if (S != 256) SaturateThroughTables(*tables, c ? curve.data() : nullptr, &expected);
    std::vector<uint8_t> actual(expected.size(), 0xEE);
    RunPipeline8(raw.data(), w, h, bayer, settings, actual.data());
    ASSERT_EQ(actual, expected) << Name(level) << " round " << round << " w " << w << " h " << h
                                << " S " << S << " c " << c << " toned " << toned;
    // The tone and (without saturation) contrast steps leave their samples in the frame.
    ASSERT_EQ(raw, samples) << "round " << round;
  }
}

// The curve as the AVX2 loops compute it (the others look it up), for every contrast and
// mean.
TEST(DarvDemosaicSimd, ComputedContrastMatchesItsCurveForEveryContrastAndMean) {
  if (BestSimdLevel() < SimdLevel::kAvx2) GTEST_SKIP() << "no AVX2 on this processor";
  std::vector<uint8_t> values(287);  // every value, then a tail shorter than a vector
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i * 7);
  for (SimdLevel level : {SimdLevel::kAvx2}) {
    for (int c = -100; c <= 100; ++c) {
      for (int mean = 1; mean <= 255; ++mean) {
        const auto curve = BuildContrastCurve(c, mean);
        std::vector<uint8_t> p = values;
        ApplyContrast8(p.data(), p.size(), ContrastStep{curve.data(), mean, ContrastSlope(c, mean, 255)},
                       level);
        for (size_t i = 0; i < p.size(); ++i)
          ASSERT_EQ(p[i], curve[values[i]]) << Name(level) << " c " << c << " mean " << mean
                                            << " value " << int(values[i]);
      }
    }
  }
}

TEST(DarvDemosaicSimd, MapAndSumBytesAtEveryLevel) {
  std::mt19937 rng(37);
  uint8_t table[256];
  for (auto& v : table) v = static_cast<uint8_t>(rng());
  for (SimdLevel level : {SimdLevel::kNone, SimdLevel::kSsse3, SimdLevel::kAvx2, SimdLevel::kAvx512}) {
    for (size_t n : {0, 1, 63, 64, 65, 127, 128, 1000}) {
      std::vector<uint8_t> bytes(n);
      for (auto& v : bytes) v = static_cast<uint8_t>(rng());
      std::vector<uint8_t> mapped = bytes;
      uint64_t plainSum = 0, mappedSum = 0;
      for (auto& v : mapped) {
        plainSum += v;
        v = table[v];
        mappedSum += v;
      }
      std::vector<uint8_t> p = bytes;
      EXPECT_EQ(MapAndSumBytes(p.data(), n, nullptr, true, level), plainSum) << n;
      EXPECT_EQ(p, bytes);
      EXPECT_EQ(MapAndSumBytes(p.data(), n, table, true, level), mappedSum) << n;
      EXPECT_EQ(p, mapped) << n;
      p = bytes;
      EXPECT_EQ(MapAndSumBytes(p.data(), n, table, false, level), 0u);
      EXPECT_EQ(p, mapped) << n;
    }
  }
}

// The 12-bit pipeline at every level against its per-pixel path through the tables (the
// scalar level), over widths around the vector steps, flips, saturation (neutral, both
// ends, random), contrast and random tone curves.
TEST(DarvDemosaicSimd, TwelveBitPipelineMatchesThePerPixelTablesAtEveryLevel) {
  std::mt19937 rng(41);
  const std::vector<int> widths = {2, 3, 10, 11, 12, 13, 18, 19, 20, 21, 34, 35, 36, 37, 38, 67, 70, 101};
  for (int round = 0; round < 120; ++round) {
    const int w = round < 2 * static_cast<int>(widths.size()) ? widths[round / 2]
                                                                : 2 + static_cast<int>(rng() % 300);
    const int h = 2 + static_cast<int>(rng() % 6);
    const int S = round % 4 == 0 ? 4096 : round % 4 == 1 ? (rng() & 1 ? 1 : 8191) : 1 + static_cast<int>(rng() % 8191);
    const auto saturation = BuildSaturationTables12(S);
    std::vector<int32_t> lut(4096), tone(4096);
    ASSERT_TRUE(BuildLutCurve(0.1f + (rng() % 30) * 0.01f, (rng() % 90) * 0.01f, 0.6f, 0.5f, 4095, lut.data()));
    BuildToneEntries(lut.data(), 4095, 0.3 + (rng() % 250) * 0.01, tone.data());
    std::vector<uint16_t> samples(static_cast<size_t>(w) * h);
    // Full-range noise; a dark frame (a low mean bends the contrast curve hardest); smooth
    // frames at either end of the range or anywhere, whose neighbouring values mostly lie
    // within one window of 256 levels, sometimes just across it.
    const int kind = round % 4;
    const int level = rng() % 3 == 0 ? 0 : rng() % 2 ? 4095 - 300 : static_cast<int>(rng() % 3700);
    for (auto& v : samples)
      v = static_cast<uint16_t>(kind == 0 ? rng() % 4096 : kind == 1 ? rng() % 300 : level + rng() % (kind == 2 ? 60 : 300));
    Pipeline12Settings settings;
    settings.tone = tone.data();
    settings.contrast = round % 5 == 0 ? 0 : static_cast<int>(rng() % 201) - 100;
    settings.saturation = saturation.get();
    settings.flipH = rng() & 1;
    settings.flipV = rng() & 1;
    settings.maxLevel = SimdLevel::kNone;
    std::vector<uint8_t> expected(samples.size() * 3, 0xEE);
    RunPipeline12(samples.data(), w, h, Arrangement::Mosaic, settings, expected.data());
    for (SimdLevel level : LevelsHere()) {
      settings.maxLevel = level;
      std::vector<uint8_t> actual(expected.size(), 0xEE);
      RunPipeline12(samples.data(), w, h, Arrangement::Mosaic, settings, actual.data());
      ASSERT_EQ(actual, expected) << Name(level) << " round " << round << " w " << w << " h " << h
                                  << " S " << S << " c " << settings.contrast << " flips "
                                  << settings.flipH << settings.flipV;
    }
  }
}

TEST(DarvDemosaicSimd, TwelveBitUnpackingAndSumsAtEveryLevel) {
  std::mt19937 rng(43);
  std::vector<SimdLevel> levels = LevelsHere();
  levels.insert(levels.begin(), SimdLevel::kNone);
  for (size_t count : {0, 2, 8, 14, 16, 30, 32, 34, 62, 64, 66, 96, 1000}) {
    std::vector<uint8_t> packed(count / 2 * 3);
    for (auto& v : packed) v = static_cast<uint8_t>(rng());
    std::vector<uint16_t> expected(count);
    for (size_t i = 0; i < count; i += 2) UnpackTwelveBitPair(&packed[i / 2 * 3], &expected[i]);
    uint64_t sum = 0;
    for (uint16_t v : expected) sum += v;
    for (SimdLevel level : levels) {
      // One sample more than asked for stays as it was.
      std::vector<uint16_t> actual(count + 1, 0xBEEF);
      UnpackTwelveBitAt(level, packed.data(), count, actual.data());
      ASSERT_EQ(std::vector<uint16_t>(actual.begin(), actual.begin() + count), expected)
          << Name(level) << " count " << count;
      ASSERT_EQ(actual[count], 0xBEEF) << Name(level) << " count " << count;
      ASSERT_EQ(SumSamples12(expected.data(), count, level), sum) << Name(level) << " count " << count;
    }
  }
  // Bright frames long enough to overflow 32-bit lanes of any width unless they are emptied.
  const std::vector<uint16_t> bright((size_t{1} << 24) + 4099, 4095);
  for (SimdLevel level : levels)
    EXPECT_EQ(SumSamples12(bright.data(), bright.size(), level), uint64_t{4095} * bright.size()) << Name(level);
}

}  // namespace
}  // namespace tesk::darv
