#include "imaging/fieldgroup/pyramid_fusion.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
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

// Expansion rows made at a time: a chunk's rows and its scratch stay small, and no matrix of
// the expansion's size is ever made.
constexpr int kChunkRows = 128;

bool HalvesExactly(const cv::Mat& big, const cv::Mat& small) {
  return !small.empty() && small.rows * 2 == big.rows && small.cols * 2 == big.cols &&
         small.type() == big.type();
}

// Rows [0, wanted) of the expansion of src to twice its size, a chunk at a time:
// f(y0, y1, rows) receives rows y0..y1-1 of the expansion. An expanded row depends only on
// the source row it comes from and that row's neighbours, so expanding a chunk's source rows
// with one more row each side gives exactly the rows the whole expansion has there; the
// outer rows of a chunk, spoiled by its cut edges, are not handed on. Chunks go in `threads`
// bands of rows.
template <typename F>
void ExpandInChunks(const cv::Mat& src, int wanted, int threads, F&& f) {
  const int sources = std::min(src.rows, (wanted + 1) / 2);
  ForEachBand(sources, threads, [&](int s0, int s1) {
    cv::Mat chunk;
    for (int a = s0; a < s1; a += kChunkRows / 2) {
      const int b = std::min(s1, a + kChunkRows / 2);
      const int r0 = std::max(0, a - 1), r1 = std::min(src.rows, b + 1);
      cv::pyrUp(src.rowRange(r0, r1), chunk, cv::Size(src.cols * 2, (r1 - r0) * 2));
      const int y0 = 2 * a, y1 = std::min(wanted, 2 * b);
      f(y0, y1, chunk.rowRange(y0 - 2 * r0, y1 - 2 * r0));
    }
  });
}

// Rows y0..y1-1 of acc = the coefficient of larger magnitude of acc and g - up (up holding
// just those rows), the existing one on ties; the difference rounded to float first, as a
// separate subtraction would.
void MergeDifference(cv::Mat& acc, const cv::Mat& g, const cv::Mat& up, int y0, int y1) {
  for (int y = y0; y < y1; ++y) {
    float* __restrict d = acc.ptr<float>(y);
    const float* __restrict a = g.ptr<float>(y);
    const float* __restrict b = up.ptr<float>(y - y0);
    for (int x = 0; x < acc.cols; ++x) {
      const float s = a[x] - b[x];
      d[x] = std::fabs(s) > std::fabs(d[x]) ? s : d[x];
    }
  }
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
  cv::Mat g = matrix.Mat();  // shared, only read
  for (int k = 1; k <= n; ++k) {
    cv::Mat down;
    Reduce(g, down);
    auto level = std::make_unique<CImageMatrix>(cv::Mat());
    cv::Mat& out = level->Mat();
    out.create(g.size(), g.type());
    if (HalvesExactly(g, down)) {
      ExpandInChunks(down, g.rows, threads, [&](int y0, int y1, const cv::Mat& up) {
        cv::subtract(g.rowRange(y0, y1), up, out.rowRange(y0, y1));
      });
    } else {
      cv::Mat up;  // another shape than g's, or none: the level is g itself
      Expand(down, up);
      BandedSum(g, up, false, out, threads);
    }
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

void CLaplacianPyramid::MergeBuilt(const CImageMatrix& matrix, int threads,
                                   std::vector<cv::Mat>* scratch) {
  if (levels.empty() || matrix.Mat().size() != levels[0]->Mat().size() ||
      matrix.Mat().type() != levels[0]->Mat().type())
    return;
  const int n = GetLevels();
  std::vector<cv::Mat>& reduced = scratch ? *scratch : ownScratch;
  if (reduced.size() < size_t(n)) reduced.resize(size_t(n));
  const cv::Mat* g = &matrix.Mat();
  for (int k = 1; k <= n; ++k) {
    cv::Mat& down = reduced[size_t(k - 1)];
    Reduce(*g, down);
    cv::Mat& acc = levels[size_t(k - 1)]->Mat();
    if (HalvesExactly(*g, down)) {
      ExpandInChunks(down, g->rows, threads, [&](int y0, int y1, const cv::Mat& up) {
        MergeDifference(acc, *g, up, y0, y1);
      });
    } else {
      levels[size_t(k - 1)]->MaxAbs(CImageMatrix(*g));
    }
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

bool CLaplacianPyramid::CollapseToBytes(int w, int h, uint8_t* bytes, int threads,
                                        std::vector<cv::Mat>* scratch) const {
  if (levels.empty() || !levels[0]->Mat().isContinuous() || w <= 0 || h <= 0 ||
      w > levels[0]->GetWidth() || h > levels[0]->GetHeight())
    return false;
  const int n = GetLevels();
  // The sum at level k goes to scratch k - 1 (level k's size, as in the merge).
  std::vector<cv::Mat>& sums = scratch ? *scratch : ownScratch;
  if (sums.size() < size_t(std::max(n, 1))) sums.resize(size_t(std::max(n, 1)));
  const cv::Mat* sum = &levels.back()->Mat();
  cv::Mat divided;
  if (n > 0) {
    levels.back()->Mat().copyTo(sums[size_t(n - 1)]);
    sums[size_t(n - 1)] /= double(mergeCount);
    sum = &sums[size_t(n - 1)];
  } else {
    divided = levels.back()->Mat() / double(mergeCount);
    sum = &divided;
  }
  for (int k = n; k >= 2; --k) {
    const cv::Mat& detail = levels[size_t(k - 1)]->Mat();
    cv::Mat& next = sums[size_t(k - 2)];
    next.create(detail.size(), detail.type());
    if (HalvesExactly(detail, *sum)) {
      ExpandInChunks(*sum, detail.rows, threads, [&](int y0, int y1, const cv::Mat& up) {
        cv::add(detail.rowRange(y0, y1), up, next.rowRange(y0, y1));
      });
    } else {
      detail.copyTo(next);  // an expansion of another shape adds nothing
    }
    sum = &next;
  }
  // Level 0: only the rows and columns wanted, straight into bytes.
  const cv::Mat& detail = levels[0]->Mat();
  auto emit = [&](int y0, int y1, const cv::Mat* up) {
    std::vector<float> row(static_cast<size_t>(w));
    for (int y = y0; y < y1; ++y) {
      const float* a = detail.ptr<float>(y);
      if (up) {
        const float* b = up->ptr<float>(y - y0);
        for (int x = 0; x < w; ++x) row[size_t(x)] = a[x] + b[x];
        a = row.data();
      }
      UnitFloatsToBytes(a, bytes + int64_t(y) * w, size_t(w));
    }
  };
  if (n == 0) {
    ForEachBand(h, threads, [&](int y0, int y1) {
      const cv::Mat& only = *sum;
      for (int y = y0; y < y1; ++y)
        UnitFloatsToBytes(only.ptr<float>(y), bytes + int64_t(y) * w, size_t(w));
    });
  } else if (HalvesExactly(detail, *sum)) {
    ExpandInChunks(*sum, h, threads, [&](int y0, int y1, const cv::Mat& up) { emit(y0, y1, &up); });
  } else {
    ForEachBand(h, threads, [&](int y0, int y1) { emit(y0, y1, nullptr); });
  }
  return true;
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
  // Channels one after another, each over all cores: the scratch serves them all.
  const int cores = CoreCount();
  for (int c = 0; c < channels; ++c) {
    PadChannel(c, cores);
    pyramids.push_back(std::make_unique<CLaplacianPyramid>());
    pyramids.back()->Build(padded, levels, cores);
  }
  initialised = true;
  return true;
}

namespace {

// Where each index of a line of `keep` padded values comes from in a line of n: mirrored to
// `whole` (n rounded up to whole units), that mirrored once more.
std::vector<int> MirrorMap(int n, int whole, int keep) {
  std::vector<int> map(size_t(std::max(keep, 0)));
  for (int i = 0; i < keep; ++i) {
    const int j = i < whole ? i : cv::borderInterpolate(i, whole, cv::BORDER_REFLECT);
    map[size_t(i)] = j < n ? j : cv::borderInterpolate(j, n, cv::BORDER_REFLECT);
  }
  return map;
}

// The padding of PadMirroredForPyramid for a w x h source whose row y fill(y, out) writes as
// w floats: each source row once, then the rest of the row and the rows below copied from
// what is written.
template <typename FillRow>
void PadMirroredRows(int w, int h, int levels, cv::Mat& out, int threads, FillRow fill) {
  const int64_t unit = int64_t{1} << levels;
  const int64_t cols = (w + unit - 1) / unit * unit, rows = (h + unit - 1) / unit * unit;
  const int64_t reach = unit << 4;
  const int keepCols = static_cast<int>(cols + std::min(cols, reach));
  const int keepRows = static_cast<int>(rows + std::min(rows, reach));
  const std::vector<int> colMap = MirrorMap(w, static_cast<int>(cols), keepCols);
  const std::vector<int> rowMap = MirrorMap(h, static_cast<int>(rows), keepRows);
  out.create(keepRows, keepCols, CV_32F);
  ForEachBand(h, threads, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      float* d = out.ptr<float>(y);
      fill(y, d);
      for (int x = w; x < keepCols; ++x) d[x] = d[colMap[size_t(x)]];
    }
  });
  ForEachBand(keepRows - h, threads, [&](int y0, int y1) {
    for (int y = h + y0; y < h + y1; ++y)
      std::memcpy(out.ptr<float>(y), out.ptr<float>(rowMap[size_t(y)]),
                  size_t(keepCols) * sizeof(float));
  });
}

}  // namespace

void PadMirroredForPyramid(const CImageMatrix& matrix, int levels, CImageMatrix& out, int threads) {
  // Mirrored to whole units of 2^levels, then mirrored once more to twice that. A result
  // coefficient depends on the input within 2^(levels+2) pixels through reduction, expansion
  // and collapse, and a cut edge spoils about as far again, so beyond 2^(levels+4) pixels of
  // the doubled padding nothing reaches the image-sized block: that part is not made.
  const cv::Mat& m = matrix.Mat();
  if (m.empty() || levels < 0 || levels > 20) {
    out.Mat() = m.clone();
    return;
  }
  if (m.type() == CV_32F) {
    PadMirroredRows(m.cols, m.rows, levels, out.Mat(), threads, [&](int y, float* d) {
      std::memcpy(d, m.ptr<float>(y), size_t(m.cols) * sizeof(float));
    });
    return;
  }
  const int64_t unit = int64_t{1} << levels;
  const int64_t cols = (m.cols + unit - 1) / unit * unit;
  const int64_t rows = (m.rows + unit - 1) / unit * unit;
  const int64_t reach = unit << 4;
  cv::Mat whole;
  cv::copyMakeBorder(m, whole, 0, static_cast<int>(rows - m.rows), 0,
                     static_cast<int>(cols - m.cols), cv::BORDER_REFLECT);
  cv::copyMakeBorder(whole, out.Mat(), 0, static_cast<int>(std::min(rows, reach)), 0,
                     static_cast<int>(std::min(cols, reach)), cv::BORDER_REFLECT);
}

void CPyramidFusion::PadChannel(int c, int threads) {
  // The canvas's bytes scaled as its float matrix would be, without making that matrix.
  const int w = canvas->GetWidth();
  const uint8_t* plane = canvas->GetPlane(c);
  PadMirroredRows(w, canvas->GetHeight(), levels, padded.Mat(), threads, [&](int y, float* d) {
    BytesToUnitFloats(plane + int64_t(y) * w, d, size_t(w));
  });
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
  const int cores = CoreCount();
  for (int c = 0; c < image.GetChannels(); ++c) {
    tesk::ops::PastePlane(*canvas, image, accumulatedX, accumulatedY, c);
    PadChannel(c, cores);
    pyramids[size_t(c)]->MergeBuilt(padded, cores, &scratch);
  }
  // Only the colour planes are read from the previous image.
  for (int c = 0; c < image.GetChannels(); ++c)
    std::memcpy(previous->GetPlane(c), image.GetPlane(c), image.GetPlaneSize());
  if (elapsedMs) *elapsedMs = tesk::ElapsedMs(start, tesk::NowMs());
  return true;
}

bool CPyramidFusion::GetResult(CPlanarImage& out) {
  if (!initialised) return false;
  double psx, psy, mag;
  canvas->GetCalibration(&psx, &psy, &mag);
  const int w = canvas->GetWidth(), h = canvas->GetHeight(), channels = canvas->GetChannels();
  if (out.GetWidth() != w || out.GetHeight() != h || out.GetChannels() != channels || out.IsEmpty())
    out = CPlanarImage(w, h, channels, nullptr, psx, psy, mag);
  else
    out.SetCalibration(&psx, &psy, &mag);
  const int cores = CoreCount();
  for (int c = 0; c < channels; ++c)
    if (!pyramids[size_t(c)]->CollapseToBytes(w, h, out.GetPlane(c), cores, &scratch)) return false;
  return true;
}

std::unique_ptr<CPlanarImage> CPyramidFusion::GetResult() {
  auto out = std::make_unique<CPlanarImage>();
  if (!GetResult(*out)) return nullptr;
  return out;
}

}  // namespace tesk
