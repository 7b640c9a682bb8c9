#include "imaging/image_matrix.h"

#include <fftw3.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/thread_annotations.h"

namespace tesk {

namespace {

constexpr float kByteToUnit = 0.003921569f;  // 1 / 255, as the algorithms have always used it
constexpr float kMinRange = 0.00002f;
constexpr int64_t kMaxPaddedSide = int64_t{1} << 17;

bool SameShape(const cv::Mat& a, const cv::Mat& b) {
  return a.rows == b.rows && a.cols == b.cols && a.type() == b.type();
}

// <= 0 gives 0, >= 1 gives 255, else v * 255 truncated. Written as selects so that the
// loop vectorises; NaN fails the first comparison and becomes 0.
inline uint8_t UnitToByte(float v) {
  float t = v * 255.0f;
  t = t > 0.0f ? t : 0.0f;
  t = t < 255.0f ? t : 255.0f;
  return static_cast<uint8_t>(static_cast<int>(t));
}

cv::Mat StructuringElement(int size, int shape) {
  int kind;
  switch (shape) {
    case 1: kind = cv::MORPH_RECT; break;
    case 2: kind = cv::MORPH_ELLIPSE; break;
    case 3: kind = cv::MORPH_CROSS; break;
    default: return cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3), cv::Point(1, 1));
  }
  size = std::max(size, 1);
  return cv::getStructuringElement(kind, cv::Size(size, size), cv::Point(size / 2, size / 2));
}

// Taps of the background kernel of half-width h and sigma s, normalised to sum 1.
std::vector<float> GaussianTaps(int h, double s) {
  std::vector<double> k(2 * h + 1);
  for (int j = 0; j < h; ++j) {
    k[j] = std::exp(-static_cast<double>(h - j) * (h - j) / (2.0 * s * s));
    k[2 * h - j] = k[j];
  }
  k[h] = 1.0;
  double sum = 0.0;
  for (double v : k) sum += v;
  std::vector<float> out(k.size());
  for (size_t j = 0; j < k.size(); ++j) out[j] = static_cast<float>(k[j] / sum);
  return out;
}

// For a line of len samples and a window of taps centred on each sample, 1 / (the sum of
// the taps that fall inside the line) at every position.
std::vector<float> InsideWeightInverse(const std::vector<float>& taps, int len) {
  const int h = static_cast<int>(taps.size() / 2);
  std::vector<double> prefix(taps.size() + 1, 0.0);
  for (size_t j = 0; j < taps.size(); ++j) prefix[j + 1] = prefix[j] + taps[j];
  std::vector<float> inv(static_cast<size_t>(len));
  for (int i = 0; i < len; ++i) {
    // Taps j cover sample i - h + j; those inside run from max(0, h - i) to
    // min(2h, len - 1 - i + h).
    const int lo = std::max(0, h - i);
    const int hi = std::min(2 * h, len - 1 - i + h);
    inv[i] = static_cast<float>(1.0 / (prefix[hi + 1] - prefix[lo]));
  }
  return inv;
}

// The windowed sums with zeros outside (OpenCV), then each output divided by the weight
// of the part of its window that lies inside: the filter renormalised at the borders.
void ScaleByInsideWeights(cv::Mat& out, const std::vector<float>& invX,
                          const std::vector<float>& invY) {
  for (int y = 0; y < out.rows; ++y) {
    float* d = out.ptr<float>(y);
    const float fy = invY[y];
    for (int x = 0; x < out.cols; ++x) d[x] *= invX[x] * fy;
  }
}

// FFTW's planner is not thread-safe: every plan is made and destroyed under this lock. It
// guards FFTW's own state, no data of ours.
Mutex& PlannerLock() {
  static Mutex m;
  return m;
}

// Past this half-width a window costs more tap by tap than through the transform.
constexpr int kDirectHalfWidth = 32;

// The smallest even length >= n with no prime factor above 7: the real transforms FFTW
// does fastest.
int SmoothLength(int n) {
  for (int len = std::max(n + (n & 1), 2);; len += 2) {
    int r = len;
    for (int p : {2, 3, 5, 7})
      while (r % p == 0) r /= p;
    if (r == 1) return len;
  }
}

// Frees what FFTW allocated or planned, on every way out.
struct FftwBuffer {
  float* p = nullptr;
  explicit FftwBuffer(size_t floats) : p(static_cast<float*>(fftwf_malloc(floats * sizeof(float)))) {}
  ~FftwBuffer() { fftwf_free(p); }
  FftwBuffer(const FftwBuffer&) = delete;
  FftwBuffer& operator=(const FftwBuffer&) = delete;
};
struct FftwPlan {
  fftwf_plan p = nullptr;
  ~FftwPlan() {
    if (!p) return;
    MutexLock g(PlannerLock());
    fftwf_destroy_plan(p);
  }
};

// Every row of src convolved with the symmetric taps, zeros outside the row: the sums the
// direct filter forms, through one batch of transforms. Each row is padded with zeros to a
// length n >= cols + h, so the circular convolution wraps no sample into an output.
// False when FFTW cannot allocate or plan.
bool ConvolveRowsByTransform(const cv::Mat& src, const std::vector<float>& taps, cv::Mat& dst) {
  const int h = static_cast<int>(taps.size() / 2);
  const int rows = src.rows, cols = src.cols;
  const int n = SmoothLength(cols + h);
  const int bins = n / 2 + 1;
  const size_t stride = 2 * static_cast<size_t>(bins);  // floats a row, transformed in place
  FftwBuffer lines(stride * rows);
  FftwBuffer kernel(stride);
  if (!lines.p || !kernel.p) return false;
  auto* lineBins = reinterpret_cast<fftwf_complex*>(lines.p);
  auto* kernelBins = reinterpret_cast<fftwf_complex*>(kernel.p);
  FftwPlan forward, backward, kernelPlan;
  {
    MutexLock g(PlannerLock());
    forward.p = fftwf_plan_many_dft_r2c(1, &n, rows, lines.p, nullptr, 1, static_cast<int>(stride),
                                        lineBins, nullptr, 1, bins, FFTW_ESTIMATE);
    backward.p = fftwf_plan_many_dft_c2r(1, &n, rows, lineBins, nullptr, 1, bins, lines.p,
                                         nullptr, 1, static_cast<int>(stride), FFTW_ESTIMATE);
    kernelPlan.p = fftwf_plan_dft_r2c_1d(n, kernel.p, kernelBins, FFTW_ESTIMATE);
  }
  if (!forward.p || !backward.p || !kernelPlan.p) return false;
  // The taps centred on sample 0, those left of the centre wrapped to the end.
  std::fill(kernel.p, kernel.p + stride, 0.0f);
  for (int j = -h; j <= h; ++j) kernel.p[(j + n) % n] = taps[j + h];
  fftwf_execute(kernelPlan.p);
  // The spectrum of a symmetric kernel is real; 1 / n undoes the unnormalised pair.
  std::vector<float> gain(bins);
  for (int k = 0; k < bins; ++k) gain[k] = kernelBins[k][0] / static_cast<float>(n);
  for (int y = 0; y < rows; ++y) {
    float* line = lines.p + stride * y;
    std::memcpy(line, src.ptr<float>(y), cols * sizeof(float));
    std::fill(line + cols, line + stride, 0.0f);
  }
  fftwf_execute(forward.p);
  for (int y = 0; y < rows; ++y) {
    float* b = lines.p + stride * y;
    for (int k = 0; k < bins; ++k) {
      b[2 * k] *= gain[k];
      b[2 * k + 1] *= gain[k];
    }
  }
  fftwf_execute(backward.p);
  dst.create(rows, cols, CV_32FC1);
  for (int y = 0; y < rows; ++y) std::memcpy(dst.ptr<float>(y), lines.p + stride * y, cols * sizeof(float));
  return true;
}

// One axis of the separable filter (zeros outside): tap by tap for a small window,
// through the transform for a large one.
void ConvolveAxis(const cv::Mat& src, const std::vector<float>& taps, bool alongRows, cv::Mat& dst) {
  const cv::Mat one(1, 1, CV_32F, cv::Scalar(1.0));
  if (static_cast<int>(taps.size() / 2) > kDirectHalfWidth) {
    if (alongRows) {
      if (ConvolveRowsByTransform(src, taps, dst)) return;
    } else {
      cv::Mat t, f;
      cv::transpose(src, t);
      if (ConvolveRowsByTransform(t, taps, f)) {
        cv::transpose(f, dst);
        return;
      }
    }
  }
  const cv::Mat k(taps, false);
  cv::sepFilter2D(src, dst, CV_32F, alongRows ? k : one, alongRows ? one : k, cv::Point(-1, -1), 0,
                  cv::BORDER_CONSTANT);
}

}  // namespace

void BytesToUnitFloats(const uint8_t* __restrict s, float* __restrict d, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<float>(s[i]) * kByteToUnit;
}

void UnitFloatsToBytes(const float* __restrict s, uint8_t* __restrict d, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen at a time: clamp (NaN to 0 as below), truncate, narrow. The values are in
  // 0..255 before narrowing, so the saturating packs change nothing.
  const __m128 scale = _mm_set1_ps(255.0f);
  const __m128 zero = _mm_setzero_ps();
  for (; i + 16 <= n; i += 16) {
    __m128i q[4];
    for (int k = 0; k < 4; ++k) {
      __m128 t = _mm_mul_ps(_mm_loadu_ps(s + i + 4 * k), scale);
      t = _mm_and_ps(t, _mm_cmpgt_ps(t, zero));  // <= 0 and NaN give 0
      t = _mm_min_ps(t, scale);
      q[k] = _mm_cvttps_epi32(t);
    }
    const __m128i lo = _mm_packs_epi32(q[0], q[1]);
    const __m128i hi = _mm_packs_epi32(q[2], q[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i) d[i] = UnitToByte(s[i]);
}

CImageMatrix::CImageMatrix(int width, int height, const uint8_t* bytes)
    : m(std::max(height, 0), std::max(width, 0), CV_8UC1, cv::Scalar(0)) {
  if (bytes) SetData(bytes);
}

CImageMatrix::CImageMatrix(cv::Mat mat) : m(mat.isContinuous() ? mat : mat.clone()) {}

CImageMatrix::CImageMatrix(const CImageMatrix& other) : m(other.m.clone()) {}

CImageMatrix::~CImageMatrix() = default;

std::unique_ptr<CImageMatrix> CImageMatrix::CreateFloat(int width, int height,
                                                        const float* values) {
  cv::Mat mat(std::max(height, 0), std::max(width, 0), CV_32FC1, cv::Scalar(0));
  if (values) std::memcpy(mat.data, values, mat.total() * sizeof(float));
  return std::make_unique<CImageMatrix>(std::move(mat));
}

std::unique_ptr<CImageMatrix> CImageMatrix::Clone() const {
  return std::make_unique<CImageMatrix>(*this);
}

void CImageMatrix::GetInfo(int* width, int* height, void** data) {
  if (width) *width = m.cols;
  if (height) *height = m.rows;
  if (data) *data = m.data;
}

void CImageMatrix::SetData(const uint8_t* bytes) {
  if (bytes && m.type() == CV_8UC1) std::memcpy(m.data, bytes, m.total());
}

void CImageMatrix::GetDataCopy(uint8_t* bytes) const {
  if (bytes && m.type() == CV_8UC1) std::memcpy(bytes, m.data, m.total());
}

std::unique_ptr<CImageMatrix> CImageMatrix::ToFloat() const {
  if (m.type() != CV_8UC1) return CreateFloat(m.cols, m.rows);
  cv::Mat out(m.rows, m.cols, CV_32FC1);  // every element is written below
  BytesToUnitFloats(m.ptr<uint8_t>(), out.ptr<float>(), m.total());
  return std::make_unique<CImageMatrix>(std::move(out));
}

int CImageMatrix::FromFloat(const CImageMatrix& source) {
  if (m.type() != CV_8UC1 || !source.IsFloat() || source.m.rows != m.rows ||
      source.m.cols != m.cols) {
    return 0;
  }
  UnitFloatsToBytes(source.Floats(), m.ptr<uint8_t>(), m.total());
  return 1;
}

void CImageMatrix::ApplyLut(const uint8_t table[256]) {
  if (m.type() != CV_8UC1 || m.empty()) return;
  cv::Mat lut(1, 256, CV_8UC1, const_cast<uint8_t*>(table));
  cv::LUT(m, lut, m);
}

void CImageMatrix::AddOffset(int d) {
  if (m.type() != CV_8UC1) return;
  uint8_t* p = m.ptr<uint8_t>();
  const size_t n = m.total();
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(std::clamp(p[i] + d, 0, 255));
}

void CImageMatrix::Equalize() {
  if (m.type() != CV_8UC1 || m.empty()) return;
  int64_t hist[256] = {};
  const uint8_t* p = m.ptr<uint8_t>();
  const size_t n = m.total();
  for (size_t i = 0; i < n; ++i) ++hist[p[i]];
  int64_t cum[256];
  int64_t run = 0;
  for (int v = 0; v < 256; ++v) cum[v] = run += hist[v];
  int first = 0;
  while (first < 255 && cum[first] == 0) ++first;
  uint8_t table[256] = {};
  const int64_t total = cum[255] - cum[first];
  if (total != 0) {
    for (int v = first; v < 256; ++v) {
      table[v] = static_cast<uint8_t>(first + (255 - first) * (cum[v] - cum[first]) / total);
    }
  }
  ApplyLut(table);
}

void CImageMatrix::Stretch() {
  if (m.type() != CV_8UC1) return;
  auto f = ToFloat();
  f->Normalize();
  FromFloat(*f);
}

void CImageMatrix::MedianInto(CImageMatrix& other, int r) const {
  if (m.type() != CV_8UC1 || m.empty() || r < 0) return;
  cv::medianBlur(m, other.m, 2 * r + 1);
}

void CImageMatrix::FlipHorizontal() { cv::flip(m, m, 1); }
void CImageMatrix::FlipVertical() { cv::flip(m, m, 0); }
void CImageMatrix::FlipBoth() { cv::flip(m, m, -1); }

void CImageMatrix::Erode(int iterations, int size, int shape) {
  if (m.empty()) return;
  cv::erode(m, m, StructuringElement(size, shape), cv::Point(-1, -1), std::max(iterations, 1));
}

void CImageMatrix::Dilate(int iterations, int size, int shape) {
  if (m.empty()) return;
  cv::dilate(m, m, StructuringElement(size, shape), cv::Point(-1, -1), std::max(iterations, 1));
}

void CImageMatrix::MorphGradient(int iterations, int size, int shape) {
  if (m.empty()) return;
  const cv::Mat copy = m.clone();
  cv::morphologyEx(copy, m, cv::MORPH_GRADIENT, StructuringElement(size, shape),
                   cv::Point(-1, -1), std::max(iterations, 1));
}

void CImageMatrix::RenderContours(int flags) {
  if (m.type() != CV_8UC1 || m.empty()) return;
  cv::Mat w(m.size(), CV_8UC1, cv::Scalar(0));
  if (flags & 1) w.setTo(2, m == 0);
  if (flags & 2) w.setTo(1, m != 0);
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> tree;  // next, previous, first child, parent
  cv::findContours(m, contours, tree, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
  if (contours.empty()) return;
  m.setTo(0);
  // Depth first from the first top-level contour: first child, then next sibling.
  int number = 0;
  int start = 0;
  while (start >= 0 && tree[start][3] >= 0) start = tree[start][3];
  while (tree[start][1] >= 0) start = tree[start][1];
  for (int node = start; node >= 0;) {
    ++number;
    const auto& pts = contours[node];
    if (flags & 4) cv::polylines(m, pts, true, cv::Scalar(3), 1, cv::LINE_8);
    if ((flags & 8) && !pts.empty()) {
      cv::putText(m, std::to_string(number), pts[0] + cv::Point(0, -3), cv::FONT_HERSHEY_PLAIN,
                  0.38, cv::Scalar(4), 1, cv::LINE_8);
    }
    if (tree[node][2] >= 0) {
      node = tree[node][2];
      continue;
    }
    while (node >= 0 && tree[node][0] < 0) node = tree[node][3];
    if (node >= 0) node = tree[node][0];
  }
  const uint8_t* wp = w.ptr<uint8_t>();
  uint8_t* p = m.ptr<uint8_t>();
  const size_t n = m.total();
  for (size_t i = 0; i < n; ++i) {
    if (wp[i] && p[i] < wp[i]) p[i] = wp[i];
  }
}

namespace {

// Outer contours of a plane of marks; true when there is at least one, and the plane is
// then cleared for the shapes.
bool TakeOuterContours(cv::Mat& m, std::vector<std::vector<cv::Point>>& contours) {
  if (m.type() != CV_8UC1 || m.empty()) return false;
  cv::findContours(m, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  if (contours.empty()) return false;
  m.setTo(0);
  return true;
}

int Trunc(double v) { return static_cast<int>(v); }

}  // namespace

void CImageMatrix::FillContours() {
  std::vector<std::vector<cv::Point>> contours;
  if (!TakeOuterContours(m, contours)) return;
  cv::drawContours(m, contours, -1, cv::Scalar(1), cv::FILLED, cv::LINE_8);
}

void CImageMatrix::FitEllipses() {
  std::vector<std::vector<cv::Point>> contours;
  if (!TakeOuterContours(m, contours)) return;
  for (const auto& c : contours) {
    if (c.size() <= 6) continue;
    // The fitted box and the drawing share one angle convention in this API, so the angle
    // goes in as it comes out (a negated one draws the mirror image of the shape).
    const cv::RotatedRect box = cv::fitEllipse(c);
    cv::ellipse(m, cv::Point(Trunc(box.center.x), Trunc(box.center.y)),
                cv::Size(Trunc(box.size.width / 2), Trunc(box.size.height / 2)), box.angle, 0,
                360, cv::Scalar(1), cv::FILLED, cv::LINE_8);
  }
}

void CImageMatrix::FitBoundingCircles() {
  std::vector<std::vector<cv::Point>> contours;
  if (!TakeOuterContours(m, contours)) return;
  for (const auto& c : contours) {
    cv::Point2f centre;
    float radius = 0;
    cv::minEnclosingCircle(c, centre, radius);
    cv::circle(m, cv::Point(Trunc(centre.x), Trunc(centre.y)), Trunc(radius), cv::Scalar(1),
               cv::FILLED, cv::LINE_8);
  }
}

void CImageMatrix::FitBoundingRectangles() {
  std::vector<std::vector<cv::Point>> contours;
  if (!TakeOuterContours(m, contours)) return;
  for (const auto& c : contours) {
    cv::Point2f corners[4];
    cv::minAreaRect(c).points(corners);
    std::vector<cv::Point> poly;
    for (const auto& p : corners) poly.emplace_back(Trunc(p.x), Trunc(p.y));
    cv::fillPoly(m, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(1), cv::LINE_8);
  }
}

void CImageMatrix::FitConvexHulls() {
  std::vector<std::vector<cv::Point>> contours;
  if (!TakeOuterContours(m, contours)) return;
  for (const auto& c : contours) {
    std::vector<cv::Point> hull;
    cv::convexHull(c, hull, true);
    cv::fillPoly(m, std::vector<std::vector<cv::Point>>{hull}, cv::Scalar(1), cv::LINE_8);
  }
}

void CImageMatrix::Add(const CImageMatrix& o) {
  if (SameShape(m, o.m)) cv::add(m, o.m, m);
}
void CImageMatrix::Sub(const CImageMatrix& o) {
  if (SameShape(m, o.m)) cv::subtract(m, o.m, m);
}
void CImageMatrix::Mul(const CImageMatrix& o) {
  if (SameShape(m, o.m)) cv::multiply(m, o.m, m);
}
void CImageMatrix::Div(const CImageMatrix& o) {
  if (SameShape(m, o.m)) cv::divide(m, o.m, m);
}
void CImageMatrix::AddScalar(double x) { m += cv::Scalar(x); }
void CImageMatrix::SubScalar(double x) { m -= cv::Scalar(x); }
void CImageMatrix::MulScalar(double x) { m *= x; }
void CImageMatrix::DivScalar(double x) { m /= x; }
void CImageMatrix::ScalarMinus(double x) { cv::subtract(cv::Scalar(x), m, m); }
void CImageMatrix::Fill(double x) { m.setTo(cv::Scalar(x)); }
void CImageMatrix::CopyFrom(const CImageMatrix& o) {
  if (SameShape(m, o.m)) o.m.copyTo(m);
}
void CImageMatrix::Max(const CImageMatrix& o) {
  if (SameShape(m, o.m)) cv::max(m, o.m, m);
}
void CImageMatrix::Min(const CImageMatrix& o) {
  if (SameShape(m, o.m)) cv::min(m, o.m, m);
}

void CImageMatrix::MaxAbs(const CImageMatrix& o) {
  if (!SameShape(m, o.m) || !IsFloat()) return;
  float* d = Floats();
  const float* s = o.Floats();
  const size_t n = m.total();
  for (size_t i = 0; i < n; ++i) {
    if (std::fabs(s[i]) > std::fabs(d[i])) d[i] = s[i];
  }
}

void CImageMatrix::MinMax(float* mn, float* mx) const {
  double lo = 0.0, hi = 0.0;
  if (!m.empty()) cv::minMaxLoc(m, &lo, &hi);
  if (mn) *mn = static_cast<float>(lo);
  if (mx) *mx = static_cast<float>(hi);
}

void CImageMatrix::Normalize() {
  if (!IsFloat()) return;
  float lo, hi;
  MinMax(&lo, &hi);
  const float range = hi - lo;
  if (range >= kMinRange) {
    // Divided, not multiplied by 1 / range: the largest element then becomes exactly
    // range / range = 1 and converts to 255; the rounded reciprocal leaves it just below 1
    // for about a third of all pairs of levels, which truncates to 254.
    for (int y = 0; y < m.rows; ++y) {
      float* __restrict row = m.ptr<float>(y);
      for (int x = 0; x < m.cols; ++x) row[x] = (row[x] - lo) / range;
    }
  } else {
    m.setTo(0);
  }
}

void CImageMatrix::NormalizePositive() {
  if (!IsFloat()) return;
  m = cv::max(m, 0.0);
  float lo, hi;
  MinMax(&lo, &hi);
  if (hi > kMinRange) m /= hi;
}

void CImageMatrix::SignedPower(CImageMatrix& scratch, double p) {
  if (!IsFloat()) return;
  float lo, hi;
  MinMax(&lo, &hi);
  const float big = std::max(std::fabs(lo), std::fabs(hi));
  if (!SameShape(scratch.m, m)) scratch.m.create(m.size(), CV_32FC1);
  if (big < kMinRange) {
    m.setTo(0);
    scratch.m.setTo(0);
    return;
  }
  float* d = Floats();
  float* s = scratch.Floats();
  const size_t n = m.total();
  for (size_t i = 0; i < n; ++i) {
    s[i] = d[i] < 0 ? -big : big;
    d[i] = s[i] * static_cast<float>(std::pow(std::fabs(d[i]) / big, p));
  }
}

std::unique_ptr<CImageMatrix> CImageMatrix::BoxBlur(int rx, int ry) const {
  if (!IsFloat() || rx <= 0 || 2 * rx + 1 >= m.cols || ry <= 0 || 2 * ry + 1 >= m.rows) {
    return Clone();
  }
  cv::Mat out;
  cv::boxFilter(m, out, CV_32F, cv::Size(2 * rx + 1, 2 * ry + 1), cv::Point(-1, -1), false,
                cv::BORDER_CONSTANT);
  ScaleByInsideWeights(out, InsideWeightInverse(std::vector<float>(2 * rx + 1, 1.0f), m.cols),
                       InsideWeightInverse(std::vector<float>(2 * ry + 1, 1.0f), m.rows));
  return std::make_unique<CImageMatrix>(std::move(out));
}

std::unique_ptr<CImageMatrix> CImageMatrix::GaussianBackground(int hx, int hy, double sx,
                                                               double sy) const {
  if (!IsFloat() || hx <= 0 || 2 * hx + 1 >= m.cols || hy <= 0 || 2 * hy + 1 >= m.rows ||
      !(sx > 0) || !(sy > 0)) {
    return Clone();
  }
  const auto kx = GaussianTaps(hx, sx);
  const auto ky = GaussianTaps(hy, sy);
  cv::Mat out;
  if (hx <= kDirectHalfWidth && hy <= kDirectHalfWidth) {
    cv::sepFilter2D(m, out, CV_32F, kx, ky, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
  } else {
    cv::Mat across;
    ConvolveAxis(m, kx, true, across);
    ConvolveAxis(across, ky, false, out);
  }
  ScaleByInsideWeights(out, InsideWeightInverse(kx, m.cols), InsideWeightInverse(ky, m.rows));
  return std::make_unique<CImageMatrix>(std::move(out));
}

std::unique_ptr<CImageMatrix> CImageMatrix::PyrDown() const {
  cv::Mat out;
  if (m.cols >= 2 && m.rows >= 2) cv::pyrDown(m, out, cv::Size(m.cols / 2, m.rows / 2));
  return std::make_unique<CImageMatrix>(std::move(out));
}

std::unique_ptr<CImageMatrix> CImageMatrix::PyrUp() const {
  cv::Mat out;
  if (!m.empty()) cv::pyrUp(m, out, cv::Size(m.cols * 2, m.rows * 2));
  return std::make_unique<CImageMatrix>(std::move(out));
}

void CImageMatrix::PyrUpInto(CImageMatrix& other) const {
  if (m.empty() || other.m.type() != m.type()) return;
  // The expansion must fit the target: twice this size, or one more when the target is odd.
  if (std::abs(other.m.cols - 2 * m.cols) > (other.m.cols & 1) ||
      std::abs(other.m.rows - 2 * m.rows) > (other.m.rows & 1)) {
    return;
  }
  cv::pyrUp(m, other.m, other.m.size());
}

std::unique_ptr<CImageMatrix> CImageMatrix::GradientMagnitude() const {
  if (!IsFloat() || m.empty()) return Clone();
  cv::Mat gx, gy, mag;
  cv::Sobel(m, gx, CV_32F, 1, 0, 3);
  cv::Sobel(m, gy, CV_32F, 0, 1, 3);
  cv::magnitude(gx, gy, mag);
  auto out = std::make_unique<CImageMatrix>(std::move(mag));
  out->NormalizePositive();
  return out;
}

std::unique_ptr<CImageMatrix> CImageMatrix::Laplace() const {
  if (!IsFloat() || m.empty()) return Clone();
  cv::Mat out;
  cv::Laplacian(m, out, CV_32F, 1);
  return std::make_unique<CImageMatrix>(std::move(out));
}

std::unique_ptr<CImageMatrix> CImageMatrix::PadMirrored(int n) const {
  if (m.empty() || n < 0 || n > 20) return Clone();
  const int64_t unit = int64_t{1} << n;
  const int64_t c = (m.cols + unit - 1) / unit * unit;
  const int64_t b = (m.rows + unit - 1) / unit * unit;
  if (2 * c > kMaxPaddedSide || 2 * b > kMaxPaddedSide) return Clone();
  // Reflection with the edge sample repeated; borders wider than the matrix keep
  // reflecting, so narrow matrices pad too.
  cv::Mat block;
  cv::copyMakeBorder(m, block, 0, static_cast<int>(b - m.rows), 0, static_cast<int>(c - m.cols),
                     cv::BORDER_REFLECT);
  cv::Mat out;
  cv::copyMakeBorder(block, out, 0, static_cast<int>(b), 0, static_cast<int>(c),
                     cv::BORDER_REFLECT);
  return std::make_unique<CImageMatrix>(std::move(out));
}

void CImageMatrix::CopyRegion(const CImageMatrix& other) {
  if (other.m.type() != m.type()) return;
  const int w = std::min(m.cols, other.m.cols);
  const int h = std::min(m.rows, other.m.rows);
  if (w <= 0 || h <= 0) return;
  other.m(cv::Rect(0, 0, w, h)).copyTo(m(cv::Rect(0, 0, w, h)));
}

std::unique_ptr<CImageMatrix> CImageMatrix::Fft() const {
  const int pairs = m.cols / 2 + 1;
  auto out = CreateFloat(2 * pairs, m.rows);
  if (!IsFloat() || m.empty()) return out;
  // The forward transform leaves its input as it was.
  FftReal2d(-1, const_cast<float*>(Floats()), out->Floats(), m.cols, m.rows);
  return out;
}

void CImageMatrix::InverseFftInto(CImageMatrix& real) const {
  if (!IsFloat() || !real.IsFloat() || real.m.empty() || real.m.rows != m.rows ||
      2 * (real.m.cols / 2 + 1) != m.cols) {
    return;
  }
  FftReal2d(+1, real.Floats(), const_cast<float*>(Floats()), real.m.cols, real.m.rows);
}

void FftReal2d(int direction, float* real, float* complex, int columns, int rows) {
  if ((direction != -1 && direction != 1) || !real || !complex || columns < 1 || rows < 1) {
    return;
  }
  auto* spectrum = reinterpret_cast<fftwf_complex*>(complex);
  if (direction == -1) {
    fftwf_plan plan;
    {
      MutexLock g(PlannerLock());
      plan = fftwf_plan_dft_r2c_2d(rows, columns, real, spectrum, FFTW_ESTIMATE);
    }
    if (!plan) return;
    fftwf_execute(plan);
    MutexLock g(PlannerLock());
    fftwf_destroy_plan(plan);
    return;
  }
  // The backward transform overwrites its input; work on a copy so the caller's spectrum
  // survives.
  const size_t count = static_cast<size_t>(rows) * (static_cast<size_t>(columns) / 2 + 1);
  auto* scratch = static_cast<fftwf_complex*>(fftwf_malloc(count * sizeof(fftwf_complex)));
  if (!scratch) return;
  std::memcpy(scratch, spectrum, count * sizeof(fftwf_complex));
  fftwf_plan plan;
  {
    MutexLock g(PlannerLock());
    plan = fftwf_plan_dft_c2r_2d(rows, columns, scratch, real, FFTW_ESTIMATE);
  }
  if (plan) {
    fftwf_execute(plan);
    MutexLock g(PlannerLock());
    fftwf_destroy_plan(plan);
  }
  fftwf_free(scratch);
}

}  // namespace tesk
