// The SSSE3 demosaic against the per-pixel rules, over widths around its 16-pixel step.
#include "drivers/common/demosaic8_simd.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "drivers/common/pipeline8.h"

namespace tesk::darv {
namespace {

TEST(DarvDemosaicSimd, SameIntegersAsThePerPixelRules) {
  std::mt19937 rng(17);
  const BayerCell layouts[] = {kWelkBayer, kTarnBayer, {0, 1, 1, 2}};
  for (const BayerCell& bayer : layouts) {
    for (int w : {2, 3, 16, 17, 18, 19, 33, 34, 35, 50, 64}) {
      for (int h : {2, 3, 6}) {
        std::vector<uint8_t> raw(static_cast<size_t>(w) * h);
        for (auto& v : raw) v = static_cast<uint8_t>(rng());
        for (int flip = 0; flip < 4; ++flip) {
          std::vector<uint8_t> expected(raw.size() * 3), actual(raw.size() * 3, 0xEE);
          Demosaic8(raw.data(), w, h, bayer, flip & 1, flip & 2, expected.data());
          if (!DemosaicSimd8(raw.data(), w, h, bayer, flip & 1, flip & 2, actual.data()))
            GTEST_SKIP() << "no SSSE3 on this processor";
          ASSERT_EQ(actual, expected) << "w " << w << " h " << h << " flip " << flip;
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
      std::vector<uint8_t> expected(plain.size());
      for (size_t i = 0; i < plain.size(); i += 3) {
        const int L = tables->lum[plain[i] + plain[i + 1] + plain[i + 2]];
        for (int ch = 0; ch < 3; ++ch) {
          const int v = tables->offsetClamp[tables->scale[plain[i + ch]] + L + 512];
          expected[i + ch] = static_cast<uint8_t>(c ? curve[v] : v);
        }
      }
      std::vector<uint8_t> copy = raw, actual(plain.size());
      RunPipeline8(copy.data(), w, h, kTarnBayer,
                   PipelineSettings{nullptr, c, tables.get(), true, false}, actual.data());
      ASSERT_EQ(actual, expected) << "S " << S << " c " << c;
    }
  }
}

}  // namespace
}  // namespace tesk::darv
