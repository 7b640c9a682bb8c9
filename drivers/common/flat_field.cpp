#include "drivers/common/flat_field.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "platform/endian.h"
#include "platform/hot_loop.h"

namespace tesk::darv {

namespace {

constexpr int kSegment = 20;  // columns (rows) per sample point of a profile
constexpr float kMaxGain = 16.0f;

// A gain of at least 1 as a float; larger than any float becomes the largest float (the
// map stops at 16 in any case) so that the conversion stays defined.
float GainAsFloat(double g) {
  if (!(g >= 1.0)) return 1.0f;
  return static_cast<float>(std::min(g, static_cast<double>(std::numeric_limits<float>::max())));
}

template <size_t N>
double Evaluate(const std::array<double, N>& c, double x) {
  double v = c[N - 1];
  for (size_t j = N - 1; j-- > 0;) v = v * x + c[j];
  return v;
}

// Gains of one row's columns of one parity: largest value of the polynomial over those
// columns (from 0) over its value at the column, at least 1. False when the polynomial
// has no positive value there: nothing to divide by.
// `values` is scratch of `width` doubles.
TESK_HOT_LOOP bool RowGains(const std::array<double, 5>& c, int parity, int width, float* row,
                            double* values) {
  double top = 0.0;
  for (int x = parity; x < width; x += 2) {
    values[x] = Evaluate(c, x);
    top = std::max(top, values[x]);
  }
  if (!(top > 0.0) || !std::isfinite(top)) return false;
  for (int x = parity; x < width; x += 2) {
    // Where the polynomial is negative the quotient is below 1 and the column keeps its
    // level; where it is 0 the gain is as large as it gets and ends at 16 in the map.
    row[x] = GainAsFloat(top / values[x]);
  }
  return true;
}

// The factor a column profile gives each row: its largest value over the rows (from 0)
// over its value at the row, at least 1.
bool ProfileFactors(const std::array<double, 4>& c, int height, std::vector<float>* factors) {
  double top = 0.0;
  for (int y = 0; y < height; ++y) top = std::max(top, Evaluate(c, y));
  if (!(top > 0.0) || !std::isfinite(top)) return false;
  for (int y = 0; y < height; ++y) (*factors)[y] = GainAsFloat(top / Evaluate(c, y));
  return true;
}

int CorrectedSample(int sample, float gain, int maxValue) {
  if (sample == 0) return 0;  // also where the gain is infinite
  const float v = static_cast<float>(sample) * gain;
  return v >= static_cast<float>(maxValue) ? maxValue : static_cast<int>(v);
}

uint16_t ToFixed(float gain) {
  // Infinite gains (a profile that touches zero) end at the top like any gain above 16.
  const float g = std::clamp(gain, 1.0f, kMaxGain);
  return static_cast<uint16_t>(g * 256.0f);
}

// Vertical smoothing of one parity's rows, in place from top to bottom so that each row
// already sees the smoothed rows above it. Rows are processed whole for locality.
TESK_HOT_LOOP void SmoothRows(std::vector<float>& gains, int width, int height, int parity) {
  const int m = (height - parity + 1) / 2;
  if (m < 4) return;  // the end rules need four rows
  auto row = [&](int k) { return gains.data() + static_cast<size_t>(parity + 2 * k) * width; };
  constexpr float third = 1.0f / 3.0f, quarter = 1.0f / 4.0f, fifth = 1.0f / 5.0f;
  for (int k = 0; k < m; ++k) {
    float* s = row(k);
    if (k == 0) {
      const float *a = row(1), *b = row(2);
      for (int x = 0; x < width; ++x) s[x] = (s[x] + a[x] + b[x]) * third;
    } else if (k == 1) {
      const float *p = row(0), *a = row(2), *b = row(3);
      for (int x = 0; x < width; ++x) s[x] = (p[x] + s[x] + a[x] + b[x]) * quarter;
    } else if (k == m - 2) {
      const float *p2 = row(k - 2), *p1 = row(k - 1), *a = row(k + 1);
      for (int x = 0; x < width; ++x) s[x] = (p2[x] + p1[x] + s[x] + a[x]) * quarter;
    } else if (k == m - 1) {
      const float *p2 = row(k - 2), *p1 = row(k - 1);
      for (int x = 0; x < width; ++x) s[x] = (p2[x] + p1[x] + s[x]) * third;
    } else {
      const float *p2 = row(k - 2), *p1 = row(k - 1), *a = row(k + 1), *b = row(k + 2);
      for (int x = 0; x < width; ++x) s[x] = (p2[x] + p1[x] + s[x] + a[x] + b[x]) * fifth;
    }
  }
}

TESK_HOT_LOOP void FixedRow(const float* g, const float f[2], int width, uint16_t* out) {
  for (int x = 0; x < width; ++x) out[x] = ToFixed(g[x] * f[x & 1]);
}

// Multiplies the column profiles into the gains (pixel (x, y) takes the profile of its
// Bayer position) and stores the clamped fixed-point map.
bool FinishMap(const FlatFieldModel& model, int width, int height, std::vector<float>& gains,
               FlatFieldGainMap* map) {
  std::vector<float> factors[4];
  for (int p = 0; p < 4; ++p) {
    factors[p].resize(height);
    if (!ProfileFactors(model.profiles[p], height, &factors[p])) return false;
  }
  std::vector<uint16_t> fixed(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const float f[2] = {factors[y & 1][y], factors[(y & 1) + 2][y]};
    const float* g = gains.data() + static_cast<size_t>(y) * width;
    FixedRow(g, f, width, fixed.data() + static_cast<size_t>(y) * width);
  }
  map->width = width;
  map->height = height;
  map->gains.swap(fixed);
  return true;
}

bool AxesInside(const std::vector<int>& rows, const std::vector<int>& columns, const FlatFieldGainMap& map) {
  if (map.Empty()) return false;
  auto inside = [](const std::vector<int>& axis, int limit) {
    return std::all_of(axis.begin(), axis.end(), [limit](int v) { return v >= 0 && v < limit; });
  };
  return inside(rows, map.height) && inside(columns, map.width);
}

// Consecutive columns: each output row reads one run of its gain row.
bool Consecutive(const std::vector<int>& columns) {
  for (size_t x = 1; x < columns.size(); ++x)
    if (columns[x] != columns[0] + static_cast<int>(x)) return false;
  return true;
}

// Low and high halves of the 32-bit products of eight gains and eight samples.
struct Products {
  __m128i lo, hi;
};
inline Products Multiply(__m128i g, __m128i s) { return {_mm_mullo_epi16(g, s), _mm_mulhi_epu16(g, s)}; }
// The products shifted right by 8, exact while the high halves stay below 256.
inline __m128i Shifted(Products p) { return _mm_or_si128(_mm_srli_epi16(p.lo, 8), _mm_slli_epi16(p.hi, 8)); }
// min(v, limit) on unsigned 16-bit values: v less what exceeds the limit.
inline __m128i AtMost(__m128i v, __m128i limit) { return _mm_sub_epi16(v, _mm_subs_epu16(v, limit)); }

// A row of consecutive gains on 8-bit samples through a table that is min(v, 255) over
// every value a product can take. A gain times a byte is below 2^24: shifted exactly.
void MultiplySaturating(uint8_t* s, const uint16_t* g, size_t w) {
  size_t x = 0;
  const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(255);
  for (; x + 16 <= w; x += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    const __m128i g0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
    const __m128i g1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x + 8));
    const __m128i v0 = AtMost(Shifted(Multiply(g0, _mm_unpacklo_epi8(bytes, zero))), top);
    const __m128i v1 = AtMost(Shifted(Multiply(g1, _mm_unpackhi_epi8(bytes, zero))), top);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s + x), _mm_packus_epi16(v0, v1));
  }
  for (; x < w; ++x) s[x] = static_cast<uint8_t>(std::min<uint32_t>((uint32_t(g[x]) * s[x]) >> 8, 255));
}

// A row of consecutive gains on 12-bit samples: min(4095, (g * s) >> 8). A high half above
// 15 means a result above 4095.
void MultiplyClamped(uint16_t* s, const uint16_t* g, size_t w) {
  size_t x = 0;
  const __m128i top = _mm_set1_epi16(4095), fifteen = _mm_set1_epi16(15), zero = _mm_setzero_si128();
  for (; x + 8 <= w; x += 8) {
    const Products p = Multiply(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)));
    const __m128i small = _mm_cmpeq_epi16(_mm_subs_epu16(p.hi, fifteen), zero);
    const __m128i v = _mm_or_si128(_mm_and_si128(small, AtMost(Shifted(p), top)), _mm_andnot_si128(small, top));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s + x), v);
  }
  for (; x < w; ++x) s[x] = static_cast<uint16_t>(std::min<uint32_t>((uint32_t(g[x]) * s[x]) >> 8, 4095));
}

// Whether table[v] is min(v, 255) for every v a 16-bit gain times a byte gives.
bool SaturatingOverProducts(const int32_t* table) {
  bool same = true;
  for (int v = 0; v <= (65535 * 255) >> 8; ++v) same &= table[v] == std::min(v, 255);
  return same;
}

template <typename Sample, typename Store, typename Row>
void MultiplyGains(Sample* frame, const std::vector<int>& rows, const std::vector<int>& columns,
                   const FlatFieldGainMap& map, Store store, Row row) {
  const size_t w = columns.size();
  const bool consecutive = row && Consecutive(columns);
  for (size_t y = 0; y < rows.size(); ++y) {
    const uint16_t* g = map.gains.data() + static_cast<size_t>(rows[y]) * map.width;
    Sample* s = frame + y * w;
    if (consecutive && w) {
      row(s, g + columns[0], w);
      continue;
    }
    for (size_t x = 0; x < w; ++x) s[x] = store((static_cast<uint32_t>(g[columns[x]]) * s[x]) >> 8);
  }
}

}  // namespace

bool FitPolynomial(const double* x, const double* y, int n, int degree, double* coefficients) {
  constexpr int kMaxTerms = 5;
  const int terms = degree + 1;
  if (degree < 0 || terms > kMaxTerms || n < terms) return false;
  // Columns of the Vandermonde matrix, orthonormalised in place into Q.
  std::vector<double> q(static_cast<size_t>(n) * terms);
  auto col = [&](int j) { return q.data() + static_cast<size_t>(j) * n; };
  for (int i = 0; i < n; ++i) {
    double p = 1.0;
    for (int j = 0; j < terms; ++j, p *= x[i]) col(j)[i] = p;
  }
  double r[kMaxTerms][kMaxTerms] = {};
  double b[kMaxTerms] = {};
  for (int j = 0; j < terms; ++j) {
    double* a = col(j);
    double norm = 0.0;
    for (int i = 0; i < n; ++i) norm += a[i] * a[i];
    norm = std::sqrt(norm);
    if (!(norm >= 1e-11)) return false;
    r[j][j] = norm;
    for (int i = 0; i < n; ++i) a[i] /= norm;
    for (int k = j + 1; k < terms; ++k) {
      double* c = col(k);
      double dot = 0.0;
      for (int i = 0; i < n; ++i) dot += a[i] * c[i];
      r[j][k] = dot;
      for (int i = 0; i < n; ++i) c[i] -= dot * a[i];
    }
    for (int i = 0; i < n; ++i) b[j] += a[i] * y[i];
  }
  double c[kMaxTerms];
  for (int j = terms - 1; j >= 0; --j) {
    double v = b[j];
    for (int k = j + 1; k < terms; ++k) v -= r[j][k] * c[k];
    c[j] = v / r[j][j];
  }
  std::copy(c, c + terms, coefficients);
  return true;
}

int64_t FlatFieldModelBytes(int sensorRows) { return 80 * static_cast<int64_t>(sensorRows) + 128; }

CAM_RESULT FlatFieldModel::Zero(int sensorRows, FlatFieldModel* out) {
  if (sensorRows < 0) return CAM_E_INVALID_ARG;
  try {
    FlatFieldModel m;
    m.evenColumns.assign(sensorRows, {});
    m.oddColumns.assign(sensorRows, {});
    *out = std::move(m);
  } catch (const std::bad_alloc&) {
    return CAM_E_OUT_OF_MEMORY;
  }
  return CAM_OK;
}

void FlatFieldModel::WriteTo(void* block) const {
  auto* p = static_cast<uint8_t*>(block);
  for (int r = 0; r < Rows(); ++r) {
    for (double v : evenColumns[r]) StoreLE(p, v), p += 8;
    for (double v : oddColumns[r]) StoreLE(p, v), p += 8;
  }
  for (const auto& profile : profiles)
    for (double v : profile) StoreLE(p, v), p += 8;
}

CAM_RESULT FlatFieldModel::Read(const void* block, int64_t bytes, int sensorRows, FlatFieldModel* out) {
  if (!block) return CAM_E_INVALID_ARG;
  if (sensorRows < 0 || bytes != FlatFieldModelBytes(sensorRows)) return CAM_E_BAD_BUFFER;
  FlatFieldModel m;
  if (const CAM_RESULT r = Zero(sensorRows, &m); r != CAM_OK) return r;
  const auto* p = static_cast<const uint8_t*>(block);
  bool finite = true;
  auto next = [&] {
    const double v = LoadLE<double>(p);
    p += 8;
    finite = finite && std::isfinite(v);
    return v;
  };
  for (int r = 0; r < sensorRows; ++r) {
    for (double& v : m.evenColumns[r]) v = next();
    for (double& v : m.oddColumns[r]) v = next();
  }
  for (auto& profile : m.profiles)
    for (double& v : profile) v = next();
  if (!finite) return CAM_E_INVALID_ARG;
  *out = std::move(m);
  return CAM_OK;
}

CAM_RESULT FitFlatField(const RawFrame& frame, FlatFieldModel* model, FlatFieldGainMap* map) {
  const int w = frame.width, h = frame.height;
  // The column profiles read the middle column and the one after it.
  if (w < 4 || h < 2) return CAM_E_INVALID_ARG;
  const int maxValue = frame.MaxValue();
  try {
    FlatFieldModel fitted;
    if (model->Rows() == h) {
      fitted = *model;
    } else if (const CAM_RESULT r = FlatFieldModel::Zero(h, &fitted); r != CAM_OK) {
      return r;
    }
    std::vector<float> gains(static_cast<size_t>(w) * h);
    // Step 1 corrects the frame; only the two middle columns are read again, so only
    // they are kept.
    const int middle = w / 2;
    std::vector<int> corrected[2] = {std::vector<int>(h), std::vector<int>(h)};

    std::vector<double> px, py, values(w);
    px.reserve(w / kSegment + 1);
    py.reserve(w / kSegment + 1);
    for (int y = 0; y < h; ++y) {
      float* row = gains.data() + static_cast<size_t>(y) * w;
      for (int parity = 0; parity < 2; ++parity) {
        const int n = (w - 1 - parity) / kSegment;
        px.clear();
        py.clear();
        for (int k = 0; k < n; ++k) {
          const int first = kSegment * k + parity;
          int top = 0;
          for (int i = 0; i < kSegment; i += 2) top = std::max(top, frame.At(first + i, y));
          px.push_back(first + kSegment / 2);
          py.push_back(top);
        }
        auto& c = parity ? fitted.oddColumns[y] : fitted.evenColumns[y];
        FitPolynomial(px.data(), py.data(), n, 4, c.data());
        if (!RowGains(c, parity, w, row, values.data())) return CAM_E_FAIL;
      }
      for (int i = 0; i < 2; ++i)
        corrected[i][y] = CorrectedSample(frame.At(middle + i, y), row[middle + i], maxValue);
    }

    SmoothRows(gains, w, h, 0);
    SmoothRows(gains, w, h, 1);

    for (int p = 0; p < 4; ++p) {
      const int r0 = p % 2;
      if (r0 >= h - kSegment) continue;
      const std::vector<int>& column = corrected[p / 2];
      const int n = (h - r0 - 1) / kSegment;
      px.clear();
      py.clear();
      for (int k = 0; k < n; ++k) {
        const int first = r0 + kSegment * k;
        int top = 0;
        for (int i = 0; i < kSegment; i += 2) top = std::max(top, column[first + i]);
        px.push_back(first + kSegment / 2);
        py.push_back(top);
      }
      FitPolynomial(px.data(), py.data(), n, 3, fitted.profiles[p].data());
    }

    FlatFieldGainMap built;
    if (!FinishMap(fitted, w, h, gains, &built)) return CAM_E_FAIL;
    *model = std::move(fitted);
    *map = std::move(built);
  } catch (const std::bad_alloc&) {
    return CAM_E_OUT_OF_MEMORY;
  }
  return CAM_OK;
}

CAM_RESULT BuildFlatFieldGains(const FlatFieldModel& model, int sensorWidth, FlatFieldGainMap* map) {
  const int w = sensorWidth, h = model.Rows();
  if (w < 2 || h < 1 || static_cast<int>(model.oddColumns.size()) != h) return CAM_E_INVALID_ARG;
  try {
    std::vector<float> gains(static_cast<size_t>(w) * h);
    std::vector<double> values(w);
    for (int y = 0; y < h; ++y) {
      float* row = gains.data() + static_cast<size_t>(y) * w;
      if (!RowGains(model.evenColumns[y], 0, w, row, values.data()) ||
          !RowGains(model.oddColumns[y], 1, w, row, values.data()))
        return CAM_E_INVALID_ARG;
    }
    FlatFieldGainMap built;
    if (!FinishMap(model, w, h, gains, &built)) return CAM_E_INVALID_ARG;
    *map = std::move(built);
  } catch (const std::bad_alloc&) {
    return CAM_E_OUT_OF_MEMORY;
  }
  return CAM_OK;
}

std::vector<int> PairedSensorAxis(int origin, int skip, int count) {
  std::vector<int> axis(std::max(count, 0));
  for (int i = 0; i < count; ++i) axis[i] = origin + (i / 2) * 2 * skip + (i & 1);
  return axis;
}

std::vector<int> ScaledSensorAxis(int scale, int offset, int count) {
  std::vector<int> axis(std::max(count, 0));
  for (int i = 0; i < count; ++i) axis[i] = scale * i + offset;
  return axis;
}

bool ApplyGainMap(uint8_t* frame, const std::vector<int>& rows, const std::vector<int>& columns,
                  const FlatFieldGainMap& map, const int32_t* table) {
  if (!AxesInside(rows, columns, map)) return false;
  // (4096 * 255) >> 8 stays inside the 65,536 entries of the table.
  MultiplyGains(frame, rows, columns, map, [table](uint32_t v) { return static_cast<uint8_t>(table[v]); },
                SaturatingOverProducts(table) ? &MultiplySaturating : nullptr);
  return true;
}

bool ApplyGainMap(uint16_t* frame, const std::vector<int>& rows, const std::vector<int>& columns,
                  const FlatFieldGainMap& map) {
  if (!AxesInside(rows, columns, map)) return false;
  MultiplyGains(frame, rows, columns, map,
                [](uint32_t v) { return static_cast<uint16_t>(std::min<uint32_t>(v, 4095)); },
                &MultiplyClamped);
  return true;
}

}  // namespace tesk::darv
