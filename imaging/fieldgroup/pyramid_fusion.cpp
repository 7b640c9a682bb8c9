#include "imaging/fieldgroup/pyramid_fusion.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/processing/planar_ops.h"
#include "platform/parallel.h"

namespace tesk {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int32_t ElapsedMs(int64_t startMs, int64_t endMs) {
  // The counter is monotonic and 64 bits wide: it never wraps between two readings.
  return static_cast<int32_t>(std::clamp<int64_t>(endMs - startMs, 0, INT32_MAX));
}

namespace {

// acc = the coefficient of larger magnitude of acc and g - up, the existing one on ties;
// the difference rounded to float first, as a separate subtraction would.
void MergeDifference(cv::Mat& acc, const cv::Mat& g, const cv::Mat& up, int threads) {
  ForEachBand(acc.rows, threads, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      float* __restrict d = acc.ptr<float>(y);
      const float* __restrict a = g.ptr<float>(y);
      const float* __restrict b = up.ptr<float>(y);
      for (int x = 0; x < acc.cols; ++x) {
        const float s = a[x] - b[x];
        d[x] = std::fabs(s) > std::fabs(d[x]) ? s : d[x];
      }
    }
  });
}

// out = a - b, or a + b with `add` (a alone when b has another shape), by bands of rows.
void BandedSum(const cv::Mat& a, const cv::Mat& b, bool add, cv::Mat& out, int threads) {
  out.create(a.size(), a.type());
  const bool same = a.size() == b.size() && a.type() == b.type();
  ForEachBand(a.rows, threads, [&](int y0, int y1) {
    cv::Mat o = out.rowRange(y0, y1);
    if (!same)
      a.rowRange(y0, y1).copyTo(o);
    else if (add)
      cv::add(a.rowRange(y0, y1), b.rowRange(y0, y1), o);
    else
      cv::subtract(a.rowRange(y0, y1), b.rowRange(y0, y1), o);
  });
}

// The expansion the pyramid uses: twice the size of the matrix.
void Expand(const cv::Mat& m, cv::Mat& out) {
  if (m.empty()) {
    out.release();
    return;
  }
  cv::pyrUp(m, out, cv::Size(m.cols * 2, m.rows * 2));
}

void Reduce(const cv::Mat& m, cv::Mat& out) {
  if (m.cols >= 2 && m.rows >= 2)
    cv::pyrDown(m, out, cv::Size(m.cols / 2, m.rows / 2));
  else
    out.release();
}

}  // namespace

void CLaplacianPyramid::Build(const CImageMatrix& matrix, int n, int threads) {
  levels.clear();
  levels.reserve(size_t(std::max(n, 0)) + 1);
  expanded.resize(1);
  cv::Mat g = matrix.Mat();  // shared, only read
  for (int k = 1; k <= n; ++k) {
    cv::Mat down;
    Reduce(g, down);
    Expand(down, expanded[0]);
    auto level = std::make_unique<CImageMatrix>(cv::Mat());
    BandedSum(g, expanded[0], false, level->Mat(), threads);
    levels.push_back(std::move(level));
    g = down;
  }
  levels.push_back(std::make_unique<CImageMatrix>(n == 0 ? g.clone() : g));
  mergeCount = 1;
}

void CLaplacianPyramid::Merge(const CLaplacianPyramid& other) {
  if (other.levels.size() != levels.size()) return;
  const size_t top = levels.size() - 1;
  for (size_t k = 0; k < top; ++k) levels[k]->MaxAbs(*other.levels[k]);
  levels[top]->Add(*other.levels[top]);
  ++mergeCount;
}

void CLaplacianPyramid::MergeBuilt(const CImageMatrix& matrix, int threads) {
  if (levels.empty() || matrix.Mat().size() != levels[0]->Mat().size() ||
      matrix.Mat().type() != levels[0]->Mat().type())
    return;
  const int n = GetLevels();
  reduced.resize(size_t(n));
  expanded.resize(size_t(n));
  const cv::Mat* g = &matrix.Mat();
  for (int k = 1; k <= n; ++k) {
    cv::Mat& down = reduced[size_t(k - 1)];
    cv::Mat& up = expanded[size_t(k - 1)];
    Reduce(*g, down);
    Expand(down, up);
    cv::Mat& acc = levels[size_t(k - 1)]->Mat();
    if (up.size() == g->size() && up.type() == g->type())
      MergeDifference(acc, *g, up, threads);
    else
      levels[size_t(k - 1)]->MaxAbs(CImageMatrix(*g));
    g = &down;
  }
  levels[size_t(n)]->Add(CImageMatrix(*g));
  ++mergeCount;
}

void CLaplacianPyramid::Collapse(std::unique_ptr<CImageMatrix>& out) {
  if (levels.empty()) return;
  levels.back()->DivScalar(mergeCount);
  for (size_t k = levels.size() - 1; k >= 1; --k) levels[k - 1]->Add(*levels[k]->PyrUp());
  out = std::move(levels[0]);
  levels.clear();
}

void CLaplacianPyramid::CollapseCopy(std::unique_ptr<CImageMatrix>& out, int threads) const {
  if (levels.empty()) return;
  std::unique_ptr<CImageMatrix> sum = levels.back()->Clone();
  sum->DivScalar(mergeCount);
  cv::Mat up;
  for (size_t k = levels.size() - 1; k >= 1; --k) {
    Expand(sum->Mat(), up);
    auto next = std::make_unique<CImageMatrix>(cv::Mat());
    BandedSum(levels[k - 1]->Mat(), up, true, next->Mat(), threads);
    sum = std::move(next);
  }
  out = std::move(sum);
}

std::unique_ptr<CLaplacianPyramid> CLaplacianPyramid::Clone() const {
  auto copy = std::make_unique<CLaplacianPyramid>();
  for (const auto& level : levels) copy->levels.push_back(level->Clone());
  copy->mergeCount = mergeCount;
  return copy;
}

bool CPyramidFusion::Init(const CPlanarImage& image, int dx, int dy, int n, int blockSize,
                          int blockMargin) {
  initialised = false;
  const int w = image.GetWidth(), h = image.GetHeight();
  const int b = blockSize < 0 ? -1 : blockSize & ~7;
  if (image.IsEmpty() || w < 128 || h < 128 || dx < 0 || dy < 0 || dx >= w || dy >= h ||
      blockMargin < 0 || b < 0 || (b != 0 && b < 32))
    return false;
  if (w < 2 * (int64_t(dx) + b / 2 + blockMargin) || h < 2 * (int64_t(dy) + b / 2 + blockMargin))
    return false;
  int most = 0;
  while ((1 << most) < std::min(w, h)) ++most;
  maxDx = dx;
  maxDy = dy;
  block = b;
  margin = blockMargin;
  levels = std::clamp(n, 1, std::max(1, most));
  canvas = std::make_unique<CPlanarImage>(image);
  previous = std::make_unique<CPlanarImage>(image);
  accumulatedX = accumulatedY = 0;
  const int channels = image.GetChannels();
  pyramids.clear();
  pyramids.resize(size_t(channels));
  blocks.assign(size_t(channels), cv::Mat());
  padded.clear();
  padded.resize(size_t(channels));
  const int bands = std::max(1, CoreCount() / channels);
  tesk::ForEachParallel(channels, [&](int c) {
    padded[size_t(c)] = std::make_unique<CImageMatrix>(cv::Mat());
    PadChannel(c, *padded[size_t(c)]);
    pyramids[size_t(c)] = std::make_unique<CLaplacianPyramid>();
    pyramids[size_t(c)]->Build(*padded[size_t(c)], levels, bands);
  });
  initialised = true;
  return true;
}

void PadMirroredForPyramid(const CImageMatrix& matrix, int levels, cv::Mat& scratch,
                           CImageMatrix& out) {
  // Mirrored to whole units of 2^levels, then mirrored once more to twice that. A result
  // coefficient depends on the input within 2^(levels+2) pixels through reduction, expansion
  // and collapse, and a cut edge spoils about as far again, so beyond 2^(levels+4) pixels of
  // the doubled padding nothing reaches the image-sized block: that part is not made.
  const cv::Mat& m = matrix.Mat();
  if (m.empty() || levels < 0 || levels > 20) {
    out.Mat() = m.clone();
    return;
  }
  const int64_t unit = int64_t{1} << levels;
  const int64_t cols = (m.cols + unit - 1) / unit * unit;
  const int64_t rows = (m.rows + unit - 1) / unit * unit;
  const int64_t reach = unit << 4;
  cv::copyMakeBorder(m, scratch, 0, static_cast<int>(rows - m.rows), 0,
                     static_cast<int>(cols - m.cols), cv::BORDER_REFLECT);
  cv::copyMakeBorder(scratch, out.Mat(), 0, static_cast<int>(std::min(rows, reach)), 0,
                     static_cast<int>(std::min(cols, reach)), cv::BORDER_REFLECT);
}

void CPyramidFusion::PadChannel(int c, CImageMatrix& out) {
  PadMirroredForPyramid(*canvas->GetChannelMatrix(c), levels, blocks[size_t(c)], out);
}

bool CPyramidFusion::AddImage(const CPlanarImage& image, int* shiftX, int* shiftY,
                              int* elapsedMs) {
  if (!initialised || image.GetWidth() != canvas->GetWidth() ||
      image.GetHeight() != canvas->GetHeight() || image.GetChannels() != canvas->GetChannels())
    return false;
  const int64_t start = tesk::NowMs();
  if (shiftX && shiftY) {
    tesk::ops::FindOffset(*previous, image, shiftX, shiftY, maxDx, maxDy, block, margin);
    accumulatedX += *shiftX;
    accumulatedY += *shiftY;
  }
  const int channels = image.GetChannels();
  const int bands = std::max(1, CoreCount() / channels);
  tesk::ForEachParallel(channels, [&](int c) {
    tesk::ops::PastePlane(*canvas, image, accumulatedX, accumulatedY, c);
    PadChannel(c, *padded[size_t(c)]);
    pyramids[size_t(c)]->MergeBuilt(*padded[size_t(c)], bands);
  });
  previous->Assign(image);
  if (elapsedMs) *elapsedMs = tesk::ElapsedMs(start, tesk::NowMs());
  return true;
}

std::unique_ptr<CPlanarImage> CPyramidFusion::GetResult() const {
  if (!initialised) return nullptr;
  double psx, psy, mag;
  canvas->GetCalibration(&psx, &psy, &mag);
  const int channels = canvas->GetChannels();
  auto out = std::make_unique<CPlanarImage>(canvas->GetWidth(), canvas->GetHeight(), channels,
                                            nullptr, psx, psy, mag);
  const int bands = std::max(1, CoreCount() / channels);
  tesk::ForEachParallel(channels, [&](int c) {
    std::unique_ptr<CImageMatrix> collapsed;
    pyramids[size_t(c)]->CollapseCopy(collapsed, bands);
    auto region = CImageMatrix::CreateFloat(canvas->GetWidth(), canvas->GetHeight());
    region->CopyRegion(*collapsed);
    out->SetChannelFromMatrix(c, *region);
  });
  return out;
}

}  // namespace tesk
