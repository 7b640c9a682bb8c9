/*
 * Implements the Enhance algorithms, each rewriting a CImageMatrix in place. The float ones chain
 * the matrix's own arithmetic and most end with a Normalize. The two pyramid filters pad the plane
 * by mirroring and split it into Laplacian levels. They then reweight or zero those levels,
 * collapse the levels back, and copy the region into f. The byte-plane ones share a median helper,
 * which uses the matrix's median for square windows and a sliding histogram otherwise.
 */
#include "imaging/processing/enhance_kernels.h"

#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace tesk::proc {

namespace {

constexpr float kFlatRange = 0.00002f;

float MaxOf(const CImageMatrix& m) {
  float lo = 0, hi = 0;
  m.MinMax(&lo, &hi);
  return hi;
}

}  // namespace

void FlatField(CImageMatrix& f, int radius) {
  const int h = radius + radius / 2;
  std::unique_ptr<CImageMatrix> background = f.GaussianBackground(h, h, radius, radius);
  float lo = 0, hi = 0;
  background->MinMax(&lo, &hi);
  // Lowering the background to a minimum of 0 makes the subtraction remove only its variation, not
  // its whole level.
  background->SubScalar(lo);
  f.Sub(*background);
  f.Normalize();
}

void MaxContrast(CImageMatrix& f) { f.Normalize(); }

void AdaptiveEdgeEmphasis(CImageMatrix& f, float strength) {
  std::unique_ptr<CImageMatrix> laplace = f.Laplace();
  std::unique_ptr<CImageMatrix> weight = f.GradientMagnitude()->BoxBlur(2, 2);
  weight->Normalize();
  weight->AddScalar(1.0);  // 1 on flat ground, up to 2 on the strongest edges
  // The result is f -= strength * weight * Laplace, so the sharpening on the strongest edges is up
  // to twice that on flat ground.
  weight->Mul(*laplace);
  weight->MulScalar(strength);
  f.Sub(*weight);
}

void UnsharpMask(CImageMatrix& f, float latitude, float highBoost, float combine, int radius) {
  std::unique_ptr<CImageMatrix> blur = f.BoxBlur(radius, radius);
  std::unique_ptr<CImageMatrix> detail = f.Clone();
  detail->Sub(*blur);
  detail->MulScalar(highBoost);
  const float top = MaxOf(*blur);
  // The brightness weighting divides by the blur's maximum, so it is skipped when that maximum is
  // about zero.
  if (top > kFlatRange) {
    // Weight the detail by the local brightness as far as combine asks.
    std::unique_ptr<CImageMatrix> w = blur->Clone();
    w->DivScalar(top);
    w->ScalarMinus(1.0);
    w->MulScalar(combine);
    w->ScalarMinus(1.0);
    detail->Mul(*w);
  }
  // f becomes latitude * blur plus the boosted, possibly weighted detail, then is normalised.
  f.CopyFrom(*blur);
  f.MulScalar(latitude);
  f.Add(*detail);
  f.Normalize();
}

namespace {

// Laplacian pyramid of the mirrored padding of f: levels[0] is the finest detail,
// levels[n] the residual (the coarsest reduction). Empty when f cannot be padded.
std::vector<std::unique_ptr<CImageMatrix>> BuildPyramid(const CImageMatrix& f, int n) {
  std::unique_ptr<CImageMatrix> padded = f.PadMirrored(n);
  // unit is 2^(n+1), for example 16 when n = 3. The padded size must be a multiple of it, so that
  // every PyrDown halves exactly and PyrUp gives back the finer level's size.
  const int unit = 2 << n;
  if (padded->GetWidth() % unit != 0 || padded->GetHeight() % unit != 0) return {};
  std::vector<std::unique_ptr<CImageMatrix>> gauss(n);
  gauss[0] = padded->PyrDown();
  for (int i = 1; i < n; ++i) gauss[i] = gauss[i - 1]->PyrDown();
  std::vector<std::unique_ptr<CImageMatrix>> levels(n + 1);
  levels[0] = std::move(padded);
  // Each detail level is a Gaussian level minus the expansion of the next, coarser one.
  levels[0]->Sub(*gauss[0]->PyrUp());
  for (int i = 0; i + 1 < n; ++i) {
    levels[i + 1] = gauss[i]->Clone();
    levels[i + 1]->Sub(*gauss[i + 1]->PyrUp());
  }
  levels[n] = std::move(gauss[n - 1]);
  return levels;
}

// Expands each level into the next finer one and adds it there; the finest sum is the
// reconstructed padded plane.
CImageMatrix& CollapsePyramid(std::vector<std::unique_ptr<CImageMatrix>>& levels) {
  // Works from the coarsest level down, so each finer level accumulates every coarser one. With n
  // >= 1 there are at least two levels, and the loop stops once i would reach 0.
  for (size_t i = levels.size() - 1; i >= 1; --i) {
    // The clone only provides a target of the finer level's size for PyrUpInto.
    std::unique_ptr<CImageMatrix> up = levels[i - 1]->Clone();
    levels[i]->PyrUpInto(*up);
    levels[i - 1]->Add(*up);
  }
  return *levels[0];
}

}  // namespace

void CorrectSphericalAberration(CImageMatrix& f, int levels, float coarseGain, float fineGain,
                                float exponent) {
  if (levels <= 0 || !f.IsFloat()) return;
  auto pyr = BuildPyramid(f, levels);
  if (pyr.empty()) return;
  std::unique_ptr<CImageMatrix> scratch = CImageMatrix::CreateFloat(1, 1);
  for (int k = 0; k <= levels; ++k) {
    // t runs from 0 at the finest level to 1 at the residual, so the gain goes geometrically from
    // fineGain to coarseGain. Example: with levels = 2, level 1 gets sqrt(coarseGain * fineGain).
    const double t = double(k) / levels;
    pyr[k]->MulScalar(std::pow(double(coarseGain), t) * std::pow(double(fineGain), 1.0 - t));
    // The residual is scaled but not raised to the power; scratch serves as the shared work
    // buffer.
    if (k < levels) pyr[k]->SignedPower(*scratch, exponent);
  }
  f.CopyRegion(CollapsePyramid(pyr));
}

void DarkfieldFilter(CImageMatrix& f, int levels) {
  if (levels <= 0 || !f.IsFloat()) return;
  auto pyr = BuildPyramid(f, levels);
  if (pyr.empty()) return;
  // Zeroing the residual drops the coarsest content, so only the detail levels are summed back.
  pyr[levels]->Fill(0.0);
  CImageMatrix& sum = CollapsePyramid(pyr);
  sum.NormalizePositive();
  f.CopyRegion(sum);
  cv::sqrt(f.Mat(), f.Mat());
}

void WhitenSpectrum(CImageMatrix& f) {
  if (!f.IsFloat() || f.GetWidth() == 0 || f.GetHeight() == 0) return;
  std::unique_ptr<CImageMatrix> spectrum = f.Fft();
  auto* c = reinterpret_cast<std::complex<float>*>(spectrum->Floats());
  // The spectrum holds interleaved real and imaginary floats, so each row holds width / 2 complex
  // values.
  const size_t n = size_t(spectrum->GetWidth() / 2) * spectrum->GetHeight();
  const float dc = c[0].real();
  // c[0] is taken as the DC term; a spectrum whose DC is below 1 leaves f unchanged.
  if (dc < 1.0f) return;
  const float floor = dc * 0.0001f;
  for (size_t i = 0; i < n; ++i) {
    const float m = std::abs(c[i]);
    // Each coefficient keeps its phase at unit magnitude. Those weaker than 0.0001 of DC are
    // zeroed rather than raised to 1.
    c[i] = m >= floor ? c[i] / m : std::complex<float>(0.0f, 0.0f);
  }
  spectrum->InverseFftInto(f);
  f.Normalize();
}

void SketchFilter(CImageMatrix& f, int kernel, double exponent) {
  if (kernel < 1 || kernel > 7 || !(exponent >= 0.1 && exponent <= 10.0) || !f.IsFloat()) return;
  // Rounds the kernel down to an odd aperture: 1 and 2 give 1, 3 and 4 give 3, 5 and 6 give 5, 7
  // gives 7.
  const int aperture = ((kernel - 1) / 2) * 2 + 1;
  cv::Mat gx, gy;
  cv::Sobel(f.Mat(), gx, CV_32F, 1, 0, aperture);
  cv::Sobel(f.Mat(), gy, CV_32F, 0, 1, aperture);
  cv::magnitude(gx, gy, f.Mat());
  f.Normalize();
  cv::pow(f.Mat(), exponent, f.Mat());
  f.ScalarMinus(1.0);
}

namespace {

// Median over a (2rx+1) x (2ry+1) window with replicated borders, for the non-square
// windows the library's median filter does not take.
void MedianWindow(const cv::Mat& src, cv::Mat& dst, int rx, int ry) {
  cv::Mat padded;
  cv::copyMakeBorder(src, padded, ry, ry, rx, rx, cv::BORDER_REPLICATE);
  dst.create(src.size(), CV_8U);
  // half is the index of the median in the sorted window. Example: rx = 2 and ry = 1 give 15
  // pixels and half 7, the eighth smallest value.
  const int half = (2 * rx + 1) * (2 * ry + 1) / 2;
  for (int y = 0; y < src.rows; ++y) {
    std::array<int, 256> hist{};
    for (int j = 0; j <= 2 * ry; ++j)
      for (int i = 0; i <= 2 * rx; ++i) ++hist[padded.at<uint8_t>(y + j, i)];
    for (int x = 0;; ++x) {
      int seen = hist[0], v = 0;
      while (seen <= half) seen += hist[++v];
      dst.at<uint8_t>(y, x) = static_cast<uint8_t>(v);
      if (x + 1 == src.cols) break;
      // Slides the window one column right by removing the leftmost column and adding column x +
      // 2rx + 1 of the padded plane.
      for (int j = 0; j <= 2 * ry; ++j) {
        --hist[padded.at<uint8_t>(y + j, x)];
        ++hist[padded.at<uint8_t>(y + j, x + 2 * rx + 1)];
      }
    }
  }
}

std::unique_ptr<CImageMatrix> Median(const CImageMatrix& bytes, int rx, int ry) {
  auto out = bytes.Clone();
  if (rx == ry)
    bytes.MedianInto(*out, rx);
  else
    MedianWindow(bytes.Mat(), out->Mat(), rx, ry);
  return out;
}

}  // namespace

void Denoise(CImageMatrix& bytes, int radiusX, int radiusY, int kind) {
  if (radiusX < 0 || radiusY < 0 || bytes.IsFloat() || bytes.GetWidth() == 0 ||
      bytes.GetHeight() == 0)
    return;
  if (kind == 2) {
    // The median is written to a separate matrix and then copied back, so no pixel is read after
    // it has changed.
    bytes.CopyFrom(*Median(bytes, radiusX, radiusY));
    return;
  }
  if (kind != 0 && kind != 1) return;
  // Box and Gaussian blurs run on a float copy, which FromFloat then turns back into bytes.
  std::unique_ptr<CImageMatrix> f = bytes.ToFloat();
  const cv::Size window(2 * radiusX + 1, 2 * radiusY + 1);
  if (kind == 0)
    cv::blur(f->Mat(), f->Mat(), window);
  else
    cv::GaussianBlur(f->Mat(), f->Mat(), window, 0, 0);
  bytes.FromFloat(*f);
}

void RemoveBadPixels(CImageMatrix& bytes, int radius, int threshold) {
  if (radius < 0 || bytes.IsFloat() || bytes.GetWidth() == 0 || bytes.GetHeight() == 0) return;
  std::unique_ptr<CImageMatrix> median = Median(bytes, radius, radius);
  uint8_t* p = bytes.Bytes();
  const uint8_t* m = median->Bytes();
  const size_t n = size_t(bytes.GetWidth()) * bytes.GetHeight();
  for (size_t i = 0; i < n; ++i)
    if (std::abs(int(p[i]) - int(m[i])) > threshold) p[i] = m[i];
}

}  // namespace tesk::proc
