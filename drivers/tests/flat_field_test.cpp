// Flat-field model: the least-squares fit, the model block, the gain map from a frame and
// from a stored model, and the map's use on a frame.
#include "drivers/common/flat_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "drivers/common/module_core.h"
#include "platform/endian.h"

namespace tesk::darv {
namespace {

// Sample points of a row as the fit takes them: every 20 columns from column 10.
std::vector<double> RowPoints(int width) {
  std::vector<double> x;
  // The count is (width - 1) / 20, so the last point, 20n - 10, stays at least 11 columns inside
  // the row; for 2592 columns that is 129 points, from 10 to 2570.
  for (int k = 0; k < (width - 1) / 20; ++k) x.push_back(10 + 20 * k);
  return x;
}

TEST(DarvFlatField, FitRecoversAPolynomialExactly) {
  const std::vector<double> x = RowPoints(2592);
  // Coefficients in ascending powers; each order is scaled so that its term stays in proportion
  // over a span of about 2600 columns.
  const double truth[5] = {180.0, 0.09, -1.2e-4, 4.0e-8, -5.0e-12};
  std::vector<double> y;
  // Horner form of truth[0] + truth[1]·v + … + truth[4]·v⁴, with no noise, so an exact fit should
  // give the coefficients back.
  for (double v : x) y.push_back(truth[0] + v * (truth[1] + v * (truth[2] + v * (truth[3] + v * truth[4]))));
  double c[5] = {};
  ASSERT_TRUE(FitPolynomial(x.data(), y.data(), static_cast<int>(x.size()), 4, c));
  // The tolerance is relative to each coefficient, since they range over fourteen orders of
  // magnitude.
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(c[j], truth[j], std::fabs(truth[j]) * 1e-6) << j;
}

TEST(DarvFlatField, RowAndProfileFitsAgreeWithTheLibrarySolve) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> noise(-3.0, 3.0);
  const struct {
    int width;  // points span this many columns (rows for a profile)
    int degree;
  } cases[] = {{2048, 4}, {2592, 4}, {1360, 4}, {1536, 3}, {1944, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const std::vector<double> x = RowPoints(c.width);
    const int n = static_cast<int>(x.size());
    std::vector<double> y;
    for (double v : x) {
      // u runs from about -0.5 to 0.5, so the curve falls from 200 at the centre to about 140 at
      // the ends, with ±3 of noise on top.
      const double u = (v - c.width / 2.0) / c.width;
      y.push_back(200.0 * (1.0 - 1.2 * u * u) + noise(rng));
    }
    double ours[5] = {};
    ASSERT_TRUE(FitPolynomial(x.data(), y.data(), n, c.degree, ours));

    // a is the Vandermonde matrix, with one row per point and columns x⁰ to x^degree; b wraps y's
    // storage instead of copying it.
    cv::Mat a(n, c.degree + 1, CV_64F), b(n, 1, CV_64F, y.data()), ref;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= c.degree; ++j) a.at<double>(i, j) = std::pow(x[i], j);
    // With more rows than columns, the QR decomposition gives the least-squares solution; this is
    // the reference that FitPolynomial is held to.
    ASSERT_TRUE(cv::solve(a, b, ref, cv::DECOMP_QR));
    // Compared where they are used: the fitted values over the whole span.
    double worst = 0.0;
    // Both fits are evaluated at every column of the span, not just at the sample points, because
    // coefficients from two solvers can differ while their curves agree.
    for (int col = 0; col < c.width; ++col) {
      double p = 0.0, q = 0.0;
      for (int j = c.degree; j >= 0; --j) {
        p = p * col + ours[j];
        q = q * col + ref.at<double>(j);
      }
      // The relative error against the reference curve is used; q stays far from zero because the
      // data sits near 140 to 200.
      worst = std::max(worst, std::fabs(p - q) / std::fabs(q));
    }
    EXPECT_LT(worst, 1e-9);
  }
}

// A fit of degree d needs at least d + 1 distinct abscissae.
TEST(DarvFlatField, FitRefusesTooFewOrDependentPointsAndKeepsTheCoefficients) {
  const double x[6] = {10, 30, 50, 70, 90, 110};
  // Six equal abscissae make the Vandermonde columns dependent, however many points there are.
  const double same[6] = {50, 50, 50, 50, 50, 50};
  const double y[6] = {1, 2, 3, 4, 5, 6};
  const struct {
    const char* name;
    const double* x;
    int n;
    int degree;
  } cases[] = {
      {"four points for degree 4", x, 4, 4},
      {"three points for degree 3", x, 3, 3},
      {"one abscissa repeated", same, 6, 4},
  };
  for (const auto& c : cases) {
    // Sentinel values show that a refused fit leaves the output array as it was.
    double coef[5] = {9, 8, 7, 6, 5};
    EXPECT_FALSE(FitPolynomial(c.x, y, c.n, c.degree, coef)) << c.name;
    EXPECT_EQ(coef[0], 9) << c.name;
    EXPECT_EQ(coef[4], 5) << c.name;
  }
  double coef[5] = {};
  // Five points for degree 4 is the smallest case that is accepted, and it is solved exactly.
  EXPECT_TRUE(FitPolynomial(x, y, 5, 4, coef));
}

// Each value encodes where it belongs: even columns hold 1000·row + j, odd columns hold -(1000·row
// + j + 0.5), and profiles hold 0.25·(10·p + j). A misplaced value therefore shows up as a wrong
// number.
FlatFieldModel NumberedModel(int rows) {
  FlatFieldModel m;
  EXPECT_EQ(FlatFieldModel::Zero(rows, &m), CAM_OK);
  for (int r = 0; r < rows; ++r)
    for (int j = 0; j < 5; ++j) {
      m.evenColumns[r][j] = 1000.0 * r + j;
      m.oddColumns[r][j] = -1000.0 * r - j - 0.5;
    }
  for (int p = 0; p < 4; ++p)
    for (int j = 0; j < 4; ++j) m.profiles[p][j] = 0.25 * (10 * p + j);
  return m;
}

TEST(DarvFlatField, ModelBlockLayout) {
  // Each row takes 80 bytes (five doubles for the even columns, then five for the odd ones), and
  // the four profiles of four doubles add 128 bytes. For 1944 rows that is 155520 + 128 = 155648.
  EXPECT_EQ(FlatFieldModelBytes(1536), 80 * 1536 + 128);
  EXPECT_EQ(FlatFieldModelBytes(1944), 155648);
  const int rows = 6;
  const FlatFieldModel m = NumberedModel(rows);
  std::vector<uint8_t> block(FlatFieldModelBytes(rows));
  m.WriteTo(block.data());
  // Row 3 starts at 80·3, and a2 is the third double of its even half, which holds 3000 + 2.
  EXPECT_EQ(LoadLE<double>(&block[80 * 3 + 8 * 2]), 3002.0);        // row 3, a2
  // The odd half of a row begins 40 bytes in, so this reads b4 of row 5, which holds -(5000 + 4 +
  // 0.5).
  EXPECT_EQ(LoadLE<double>(&block[80 * 5 + 40 + 8 * 4]), -5004.5);  // row 5, b4
  // The profiles follow the rows, 32 bytes each; profile 2, c1 holds 0.25·(20 + 1).
  EXPECT_EQ(LoadLE<double>(&block[80 * rows + 32 * 2 + 8 * 1]), 0.25 * 21);  // profile 2, c1
  EXPECT_EQ(LoadLE<double>(&block[block.size() - 8]), 0.25 * 33);           // profile 3, c3

  FlatFieldModel back;
  // Read needs the byte count and the row count to agree; rewriting what it read gives back the
  // identical bytes.
  ASSERT_EQ(FlatFieldModel::Read(block.data(), static_cast<int64_t>(block.size()), rows, &back), CAM_OK);
  std::vector<uint8_t> again(block.size());
  back.WriteTo(again.data());
  EXPECT_EQ(again, block);
}

TEST(DarvFlatField, ModelBlockOfTheWrongSizeOrWithNonFiniteValuesIsRefused) {
  const int rows = 4;
  std::vector<uint8_t> block(FlatFieldModelBytes(rows));
  NumberedModel(rows).WriteTo(block.data());
  const int64_t size = static_cast<int64_t>(block.size());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    int64_t bytes;
    int rows;
    // StoreLE writes the replacement in the block's little-endian order.
    size_t poke;  // offset of a value replaced by `value` (SIZE_MAX: none)
    double value;
    CAM_RESULT expected;
  } cases[] = {
      {"one byte short", size - 1, rows, SIZE_MAX, 0, CAM_E_BAD_BUFFER},
      {"one byte long", size + 1, rows, SIZE_MAX, 0, CAM_E_BAD_BUFFER},
      {"another camera's rows", size, rows + 1, SIZE_MAX, 0, CAM_E_BAD_BUFFER},
      {"NaN in a row", size, rows, 80 * 2 + 16, nan, CAM_E_INVALID_ARG},
      {"infinity in a profile", size, rows, 80 * rows + 32 * 3, inf, CAM_E_INVALID_ARG},
      {"minus infinity last", size, rows, static_cast<size_t>(size) - 8, -inf, CAM_E_INVALID_ARG},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> b = block;
    if (c.poke != SIZE_MAX) StoreLE(&b[c.poke], c.value);
    // The output starts as a 2-row model, so Rows() still being 2 afterwards shows that a refused
    // block changes nothing.
    FlatFieldModel out = NumberedModel(2);
    EXPECT_EQ(FlatFieldModel::Read(b.data(), c.bytes, c.rows, &out), c.expected) << c.name;
    EXPECT_EQ(out.Rows(), 2) << c.name;
  }
  FlatFieldModel out;
  // A null block is refused as an argument error even when the size and the row count match.
  EXPECT_EQ(FlatFieldModel::Read(nullptr, size, rows, &out), CAM_E_INVALID_ARG);
}

// A uniformly lit field through optics that darken towards the corners (to `corner` of the
// centre), with a colour cast per Bayer position and a little noise.
template <typename Sample>
std::vector<Sample> VignettedField(int w, int h, double centre, double corner, double noise, unsigned seed = 1) {
  // Fixed seeds keep each field, and so each tolerance, reproducible.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(-noise, noise);
  // The gain per Bayer position is indexed by row parity, then column parity.
  const double cast[2][2] = {{1.0, 0.8}, {0.9, 0.7}};
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  const double top = sizeof(Sample) == 1 ? 255 : 4095;
  std::vector<Sample> f(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The squared distance from the centre is normalised so that it is 0 at the centre and 1 at
      // the four corner pixels.
      const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (cx * cx + cy * cy);
      // The brightness falls linearly in r2, to corner·centre at the corners; for example
      // 220·1.0·0.7 = 154 at the top-left pixel before noise.
      const double v = centre * cast[y & 1][x & 1] * (1.0 - (1.0 - corner) * r2) + jitter(rng);
      // Values are rounded and held to the sample's range: 255 for bytes, 4095 for 12-bit samples
      // in uint16_t.
      f[static_cast<size_t>(y) * w + x] = static_cast<Sample>(std::clamp(std::lround(v), 0L, static_cast<long>(top)));
    }
  return f;
}

// Mean of a 16 x 16 block per Bayer position, averaged over the four positions so the
// colour cast drops out; then the four corners against the centre.
template <typename Sample>
double CornerToCentre(const std::vector<Sample>& f, int w, int h) {
  // A block sums 64 samples at each of the four Bayer positions.
  auto block = [&](int x0, int y0) {
    std::array<std::array<double, 2>, 2> pos{};
    for (int y = y0; y < y0 + 16; ++y)
      for (int x = x0; x < x0 + 16; ++x) pos[y & 1][x & 1] += f[static_cast<size_t>(y) * w + x];
    return pos;
  };
  const auto centre = block(w / 2 - 8, h / 2 - 8);
  double ratio = 0.0;
  for (const auto& [x0, y0] : {std::pair{0, 0}, {w - 16, 0}, {0, h - 16}, {w - 16, h - 16}}) {
    const auto corner = block(x0, y0);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) ratio += corner[r][c] / centre[r][c] / 16.0;
  }
  return ratio;
}

TEST(DarvFlatField, VignettedFrameComesOutEven) {
  const int w = 1024, h = 768;
  {
    SCOPED_TRACE("8-bit");
    std::vector<uint8_t> f = VignettedField<uint8_t>(w, h, 220.0, 0.7, 2.0);
    const double before = CornerToCentre(f, w, h);
    // The corner blocks reach nearly to r2 = 1, so the measured ratio sits close to the 0.7 that
    // was set.
    EXPECT_NEAR(before, 0.7, 0.03);
    FlatFieldModel model;
    FlatFieldGainMap map;
    ASSERT_EQ(FitFlatField(RawFrame::Bytes(f.data(), w, h), &model, &map), CAM_OK);
    ASSERT_EQ(map.width, w);
    ASSERT_EQ(map.height, h);
    // Gains are 8.8 fixed point, where 256 is 1.0.
    EXPECT_GE(*std::min_element(map.gains.begin(), map.gains.end()), 256);  // never darkens
    // 256·13/10 is 332, that is 1.3; full correction of 0.7 would need about 1/0.7 ≈ 1.43.
    EXPECT_GT(map.gains[0], 256 * 13 / 10);  // the corner gains about 1/0.7
    // Each sample becomes table[(gain·sample) >> 8], so the 65536 entries cover every product of a
    // gain up to 65535 and a byte (65535·255 >> 8 = 65280).
    const AlignedArray<int32_t> clamp = MakeSaturatingTable(65536);
    // A step of 1 from origin 0 maps each output row and column onto the same sensor index.
    ASSERT_TRUE(ApplyGainMap(f.data(), ScaledSensorAxis(1, 0, h), ScaledSensorAxis(1, 0, w), map, clamp.get()));
    EXPECT_GE(CornerToCentre(f, w, h), 0.97);
    EXPECT_LE(CornerToCentre(f, w, h), 1.03);
  }
  {
    SCOPED_TRACE("12-bit");
    std::vector<uint16_t> f = VignettedField<uint16_t>(w, h, 3000.0, 0.7, 30.0);
    EXPECT_NEAR(CornerToCentre(f, w, h), 0.7, 0.03);
    FlatFieldModel model;
    FlatFieldGainMap map;
    ASSERT_EQ(FitFlatField(RawFrame::Samples(f.data(), w, h), &model, &map), CAM_OK);
    // For 16-bit samples no table is passed; the product is capped at 4095 instead.
    ASSERT_TRUE(ApplyGainMap(f.data(), ScaledSensorAxis(1, 0, h), ScaledSensorAxis(1, 0, w), map));
    EXPECT_GE(CornerToCentre(f, w, h), 0.97);
    EXPECT_LE(CornerToCentre(f, w, h), 1.03);
  }
}

TEST(DarvFlatField, UniformFrameGivesUnitGains) {
  for (uint8_t level : {1, 128, 255}) {
    std::vector<uint8_t> f(200 * 120, level);
    FlatFieldModel model;
    FlatFieldGainMap map;
    ASSERT_EQ(FitFlatField(RawFrame::Bytes(f.data(), 200, 120), &model, &map), CAM_OK);
    // A flat frame at any level, even 1 or 255, must give exactly unity gain everywhere.
    EXPECT_TRUE(std::all_of(map.gains.begin(), map.gains.end(), [](uint16_t g) { return g == 256; })) << int(level);
  }
}

TEST(DarvFlatField, GainsAreTruncatedToEightEightAndStoppedAtSixteen) {
  // Rows 0 and 1 rise from 1 at column 0 to 100 at column 99: gain 99 / (1 + x) on the
  // even columns (largest at 98), 100 / (1 + x) on the odd ones. Row 2 is 0 at column 0,
  // row 3 is negative left of column 10.
  const int w = 100, rows = 4;
  FlatFieldModel m;
  ASSERT_EQ(FlatFieldModel::Zero(rows, &m), CAM_OK);
  // On rows 0 and 1 the value at column x is 1 + x. Because the profiles are set flat, the
  // expected gains below follow from the rows alone.
  m.evenColumns[0] = m.oddColumns[0] = m.evenColumns[1] = m.oddColumns[1] = {1, 1, 0, 0, 0};
  m.evenColumns[2] = m.oddColumns[2] = {0, 1, 0, 0, 0};
  m.evenColumns[3] = m.oddColumns[3] = {-10, 1, 0, 0, 0};
  for (auto& p : m.profiles) p = {7, 0, 0, 0};
  FlatFieldGainMap map;
  // Cases traced: (0,6) gives 99/7·256 = 3620.6, truncated to 3620; (0,41) gives 100/42·256 =
  // 609.5, truncated to 609. (1,5) gives 100/6 ≈ 16.7, which is held at 16·256 = 4096. On row 3,
  // the largest even value is 88 at column 98, so (3,40) gives 88/30·256 = 750.9, truncated to
  // 750.
  ASSERT_EQ(BuildFlatFieldGains(m, w, &map), CAM_OK);
  const struct {
    int y, x;
    uint16_t gain;
  } cases[] = {
      {0, 0, 4096}, {1, 5, 4096}, {0, 6, 3620}, {1, 40, 618}, {0, 41, 609}, {1, 98, 256}, {0, 99, 256},
      {2, 0, 4096},  // divided by 0
      {2, 40, 627},
      {3, 0, 256},   // negative: no correction
      {3, 10, 4096}, {3, 40, 750},
  };
  // The map is row-major, with the same width as the modelled frame.
  for (const auto& c : cases) EXPECT_EQ(map.gains[c.y * w + c.x], c.gain) << "row " << c.y << " column " << c.x;
}

TEST(DarvFlatField, BlackFrameFailsCleanly) {
  // 120 columns give (119)/20 = 5 row points, just enough for a quartic, and 100 rows give 4
  // profile points, just enough for a cubic.
  const int w = 120, h = 100;  // the smallest sizes with enough points for every fit
  // A previous fit, which must survive.
  std::vector<uint8_t> lit = VignettedField<uint8_t>(w, h, 200.0, 0.8, 0.0);
  FlatFieldModel model;
  FlatFieldGainMap map;
  ASSERT_EQ(FitFlatField(RawFrame::Bytes(lit.data(), w, h), &model, &map), CAM_OK);
  // The block and the gains are copied before the failing fits so that they can be compared byte
  // for byte afterwards.
  std::vector<uint8_t> blockBefore(FlatFieldModelBytes(h));
  model.WriteTo(blockBefore.data());
  const std::vector<uint16_t> gainsBefore = map.gains;

  const struct {
    const char* name;
    std::vector<uint8_t> frame;
  } cases[] = {
      {"black", std::vector<uint8_t>(w * h, 0)},
      {"one black row", [&] {
         std::vector<uint8_t> f = lit;
         // Zeroing a single row, row 7, is enough to make the whole fit fail.
         std::fill_n(f.begin() + 7 * w, w, 0);
         return f;
       }()},
  };
  for (const auto& c : cases) {
    // With a fresh model, a failed fit must also leave the new map empty.
    FlatFieldModel fresh;  // no previous coefficients to fall back on
    FlatFieldGainMap freshMap;
    EXPECT_EQ(FitFlatField(RawFrame::Bytes(c.frame.data(), w, h), &fresh, &freshMap), CAM_E_FAIL) << c.name;
    EXPECT_TRUE(freshMap.Empty()) << c.name;
    // The same frames fitted into the existing model must fail without touching either the model
    // or its map.
    EXPECT_EQ(FitFlatField(RawFrame::Bytes(c.frame.data(), w, h), &model, &map), CAM_E_FAIL) << c.name;
    std::vector<uint8_t> blockAfter(FlatFieldModelBytes(h));
    model.WriteTo(blockAfter.data());
    EXPECT_EQ(blockAfter, blockBefore) << c.name;
    EXPECT_EQ(map.gains, gainsBefore) << c.name;
  }
}

TEST(DarvFlatField, ExportThenImportRestoresTheModelWithoutTheSmoothing) {
  const int w = 640, h = 480;
  std::vector<uint8_t> f = VignettedField<uint8_t>(w, h, 200.0, 0.7, 6.0, 3);
  FlatFieldModel model;
  FlatFieldGainMap created;
  ASSERT_EQ(FitFlatField(RawFrame::Bytes(f.data(), w, h), &model, &created), CAM_OK);
  std::vector<uint8_t> block(FlatFieldModelBytes(h));
  model.WriteTo(block.data());

  FlatFieldModel imported;
  ASSERT_EQ(FlatFieldModel::Read(block.data(), static_cast<int64_t>(block.size()), h, &imported), CAM_OK);
  std::vector<uint8_t> again(block.size());
  imported.WriteTo(again.data());
  EXPECT_EQ(again, block);

  FlatFieldGainMap rebuilt;
  ASSERT_EQ(BuildFlatFieldGains(imported, w, &rebuilt), CAM_OK);
  ASSERT_EQ(rebuilt.gains.size(), created.gains.size());
  // Same model, so close everywhere; the noisy rows differ because only a fit smooths.
  int differing = 0;
  for (size_t i = 0; i < rebuilt.gains.size(); ++i) {
    // A 5% relative band allows for the smoothing differences while still catching a wrong model.
    ASSERT_NEAR(rebuilt.gains[i], created.gains[i], created.gains[i] * 0.05) << i;
    differing += rebuilt.gains[i] != created.gains[i];
  }
  // At least one gain must differ, which shows that a rebuild does not repeat the fit's smoothing.
  EXPECT_GT(differing, 0);
}

TEST(DarvFlatField, SmoothingRunsDownEachColumnPerRowParity) {
  // One even row falls off towards its ends; every other row is flat.
  const int w = 200, h = 100, odd = 51, even = 50;
  std::vector<uint8_t> f(w * h, 200);
  for (int x = 0; x < w; ++x) {
    const double u = (x - (w - 1) / 2.0) / ((w - 1) / 2.0);
    // At column 2, u ≈ -0.98, so this row drops to about 123 against 200 elsewhere.
    f[even * w + x] = static_cast<uint8_t>(std::lround(200.0 * (1.0 - 0.4 * u * u)));
  }
  FlatFieldModel model;
  FlatFieldGainMap created, imported;
  ASSERT_EQ(FitFlatField(RawFrame::Bytes(f.data(), w, h), &model, &created), CAM_OK);
  ASSERT_EQ(BuildFlatFieldGains(model, w, &imported), CAM_OK);
  auto at = [&](const FlatFieldGainMap& m, int y) {
    // Column 2 is near the left end, where the dip in the row is deepest.
    return m.gains[static_cast<size_t>(y) * w + 2];
  };
  // 256·14/10 is 358; a rebuild with no smoothing keeps the row's full correction, about 200/123,
  // and leaves its neighbours at unity.
  EXPECT_GT(at(imported, even), 256 * 14 / 10);
  EXPECT_EQ(at(imported, even - 2), 256);
  // The fit spreads the row's gains over its even neighbours: two rows up (which see it
  // before it is smoothed) and further down (which see the rows already smoothed).
  EXPECT_LT(at(created, even), at(imported, even));
  EXPECT_GT(at(created, even - 2), 256);
  EXPECT_GT(at(created, even - 4), 256);
  // The spread upward reaches two even rows and stops before the third.
  EXPECT_EQ(at(created, even - 6), 256);
  EXPECT_GT(at(created, even + 6), 256);
  // Odd rows are a sequence of their own.
  EXPECT_EQ(at(created, odd), 256);
  // Both the odd row next to the bright one and the odd row below it stay at unity, because odd
  // rows are smoothed only among themselves.
  EXPECT_EQ(at(created, even - 1), 256);
}

TEST(DarvFlatField, ImportRefusesAModelWithNothingToDivideBy) {
  const int w = 100, rows = 40;
  FlatFieldModel m;
  ASSERT_EQ(FlatFieldModel::Zero(rows, &m), CAM_OK);
  // A constant of 100 in every row and profile gives unity gains, which serve as the map to
  // protect.
  for (int r = 0; r < rows; ++r) m.evenColumns[r][0] = m.oddColumns[r][0] = 100.0;
  for (auto& p : m.profiles) p[0] = 100.0;
  FlatFieldGainMap map;
  ASSERT_EQ(BuildFlatFieldGains(m, w, &map), CAM_OK);
  const std::vector<uint16_t> before = map.gains;
  EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](uint16_t g) { return g == 256; }));

  FlatFieldModel zeroRow = m;
  // A row that is zero at every column is refused, unlike a row that is zero at a single column,
  // which earlier gave 4096.
  zeroRow.oddColumns[17] = {0, 0, 0, 0, 0};
  FlatFieldModel negativeProfile = m;
  negativeProfile.profiles[2] = {-5, 0, 0, 0};
  for (const FlatFieldModel* bad : {&zeroRow, &negativeProfile}) {
    // A refused model leaves the previously built map as it was.
    EXPECT_EQ(BuildFlatFieldGains(*bad, w, &map), CAM_E_INVALID_ARG);
    EXPECT_EQ(map.gains, before);
  }
}

TEST(DarvFlatField, SensorAxes) {
  // Paired axes take two adjacent indices per step, starting at the origin, and each pair lies two
  // steps past the previous one: with 4, 2, 6 that gives 4,5, then 8,9, then 12,13.
  EXPECT_EQ(PairedSensorAxis(4, 2, 6), (std::vector<int>{4, 5, 8, 9, 12, 13}));
  EXPECT_EQ(PairedSensorAxis(0, 1, 4), (std::vector<int>{0, 1, 2, 3}));
  // Scaled axes give origin + step·i.
  EXPECT_EQ(ScaledSensorAxis(2, 1, 3), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(ScaledSensorAxis(3, 0, 3), (std::vector<int>{0, 3, 6}));
}

TEST(DarvFlatField, GainMapMultipliesThroughTheTableOrClampsAt4095) {
  // This is a 4×2 map: row 0 holds 256, 512, 384, 4096 and row 1 holds 300, 256, 256, 256.
  FlatFieldGainMap map{4, 2, {256, 512, 384, 4096, 300, 256, 256, 256}};
  const AlignedArray<int32_t> clamp = MakeSaturatingTable(65536);
  // A 2 x 2 output from sensor rows 0..1 and columns 1..2 (pairs at origin 1).
  std::vector<uint8_t> bytes = {100, 200, 50, 7};
  ASSERT_TRUE(ApplyGainMap(bytes.data(), PairedSensorAxis(0, 1, 2), PairedSensorAxis(1, 1, 2), map, clamp.get()));
  // 100·512 >> 8 = 200, and 200·384 >> 8 = 300, which the table holds at 255; row 1's unity gains
  // keep 50 and 7.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{200, 255, 50, 7}));

  std::vector<uint16_t> samples = {4000, 1000, 1000, 3};
  ASSERT_TRUE(ApplyGainMap(samples.data(), ScaledSensorAxis(1, 0, 2), ScaledSensorAxis(3, 0, 2), map));
  // Sensor columns 0 and 3 are used: 1000·4096 >> 8 = 16000, which is capped at 4095, and 1000·300
  // >> 8 = 1171.875, which truncates to 1171.
  EXPECT_EQ(samples, (std::vector<uint16_t>{4000, 4095, 1171, 3}));

  // An axis past the map leaves the frame as it was.
  std::vector<uint8_t> untouched = {1, 2, 3, 4};
  // The columns reach 3 and 4, but the map is only 4 wide.
  EXPECT_FALSE(ApplyGainMap(untouched.data(), PairedSensorAxis(0, 1, 2), PairedSensorAxis(3, 1, 2), map, clamp.get()));
  // The rows reach 2, but the map has only two rows.
  EXPECT_FALSE(ApplyGainMap(untouched.data(), ScaledSensorAxis(1, 1, 2), ScaledSensorAxis(1, 0, 2), map, clamp.get()));
  EXPECT_FALSE(ApplyGainMap(untouched.data(), ScaledSensorAxis(1, 0, 2), ScaledSensorAxis(1, 0, 2), FlatFieldGainMap{},
                            clamp.get()));
  EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2, 3, 4}));
}

// Consecutive columns take a vector path: every sample must be what the per-sample rule
// gives, at odd widths and origins, for gains up to the largest a map can hold.
TEST(DarvFlatField, ConsecutiveColumnsGiveWhatEachSampleAloneGives) {
  std::mt19937 rng(11);
  const AlignedArray<int32_t> clamp = MakeSaturatingTable(65536);
  std::vector<int32_t> tone(65536);
  // A second, non-clamping table shows that the values really pass through the table that is
  // supplied.
  for (size_t v = 0; v < tone.size(); ++v) tone[v] = int32_t(std::min<size_t>(255, v / 2 + 3));
  struct Case {
    int mapWidth, width, origin;
    uint16_t maxGain;
  };
  // Odd widths and origins end at columns 41 and 39, inside maps 61 and 40 wide. The last case
  // allows gains up to 65535, the largest a uint16_t can hold.
  for (const Case& c : {Case{64, 64, 0, 4096}, Case{61, 37, 5, 4096}, Case{40, 17, 23, 65535}}) {
    SCOPED_TRACE(testing::Message() << c.width << " from " << c.origin << " gains to " << c.maxGain);
    FlatFieldGainMap map{c.mapWidth, 3, {}};
    std::uniform_int_distribution<int> gain(0, c.maxGain);
    for (int i = 0; i < c.mapWidth * 3; ++i) map.gains.push_back(uint16_t(gain(rng)));
    // The rows are given out of order, so each output row must follow its own sensor row.
    const std::vector<int> rows = {2, 0};
    const std::vector<int> columns = ScaledSensorAxis(1, c.origin, c.width);
    std::uniform_int_distribution<int> byte(0, 255), sample(0, 4095);
    for (const int32_t* table : {static_cast<const int32_t*>(clamp.get()), static_cast<const int32_t*>(tone.data())}) {
      std::vector<uint8_t> bytes(size_t(2 * c.width)), want(bytes.size());
      for (auto& b : bytes) b = uint8_t(byte(rng));
      for (size_t i = 0; i < bytes.size(); ++i) {
        const uint32_t g = map.gains[size_t(rows[i / c.width]) * c.mapWidth + size_t(columns[i % c.width])];
        // The reference applies the per-sample rule: (65535·255) >> 8 = 65280 stays inside both
        // tables of 65536 entries.
        want[i] = uint8_t(table[(g * bytes[i]) >> 8]);
      }
      ASSERT_TRUE(ApplyGainMap(bytes.data(), rows, columns, map, table));
      EXPECT_EQ(bytes, want);
    }
    std::vector<uint16_t> samples(size_t(2 * c.width)), want(samples.size());
    for (auto& v : samples) v = uint16_t(sample(rng));
    for (size_t i = 0; i < samples.size(); ++i) {
      const uint32_t g = map.gains[size_t(rows[i / c.width]) * c.mapWidth + size_t(columns[i % c.width])];
      // For 16-bit samples the rule is the same product, capped at 4095, and 65535·4095 still fits
      // in 32 bits.
      want[i] = uint16_t(std::min<uint32_t>(4095, (g * samples[i]) >> 8));
    }
    ASSERT_TRUE(ApplyGainMap(samples.data(), rows, columns, map));
    EXPECT_EQ(samples, want);
  }
}

}  // namespace
}  // namespace tesk::darv
