#include "imaging/fieldgroup/pyramid_fusion.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "imaging/processing/planar_ops.h"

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

void ForEachParallel(int n, const std::function<void(int)>& f) {
  if (n <= 1) {
    if (n == 1) f(0);
    return;
  }
  std::vector<std::thread> threads;
  for (int i = 1; i < n; ++i) threads.emplace_back(f, i);
  f(0);
  for (std::thread& t : threads) t.join();
}


void CLaplacianPyramid::Build(const CImageMatrix& matrix, int n) {
  levels.clear();
  levels.reserve(n + 1);
  std::unique_ptr<CImageMatrix> g = matrix.Clone();
  for (int k = 1; k <= n; ++k) {
    std::unique_ptr<CImageMatrix> down = g->PyrDown();
    g->Sub(*down->PyrUp());
    levels.push_back(std::move(g));
    g = std::move(down);
  }
  levels.push_back(std::move(g));
  mergeCount = 1;
}

void CLaplacianPyramid::Merge(const CLaplacianPyramid& other) {
  if (other.levels.size() != levels.size()) return;
  const size_t top = levels.size() - 1;
  for (size_t k = 0; k < top; ++k) levels[k]->MaxAbs(*other.levels[k]);
  levels[top]->Add(*other.levels[top]);
  ++mergeCount;
}

void CLaplacianPyramid::Collapse(std::unique_ptr<CImageMatrix>& out) {
  if (levels.empty()) return;
  levels.back()->DivScalar(mergeCount);
  for (size_t k = levels.size() - 1; k >= 1; --k) levels[k - 1]->Add(*levels[k]->PyrUp());
  out = std::move(levels[0]);
  levels.clear();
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
  pyramids.clear();
  pyramids.resize(image.GetChannels());
  tesk::ForEachParallel(image.GetChannels(), [&](int c) {
    pyramids[c] = std::make_unique<CLaplacianPyramid>();
    pyramids[c]->Build(*PaddedChannel(c), levels);
  });
  initialised = true;
  return true;
}

std::unique_ptr<CImageMatrix> CPyramidFusion::PaddedChannel(int c) const {
  return canvas->GetChannelMatrix(c)->PadMirrored(levels);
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
  tesk::ForEachParallel(image.GetChannels(), [&](int c) {
    tesk::ops::PastePlane(*canvas, image, accumulatedX, accumulatedY, c);
    CLaplacianPyramid next;
    next.Build(*PaddedChannel(c), levels);
    pyramids[c]->Merge(next);
  });
  previous->Assign(image);
  if (elapsedMs) *elapsedMs = tesk::ElapsedMs(start, tesk::NowMs());
  return true;
}

std::unique_ptr<CPlanarImage> CPyramidFusion::GetResult() const {
  if (!initialised) return nullptr;
  double psx, psy, mag;
  canvas->GetCalibration(&psx, &psy, &mag);
  auto out = std::make_unique<CPlanarImage>(canvas->GetWidth(), canvas->GetHeight(),
                                            canvas->GetChannels(), nullptr, psx, psy, mag);
  tesk::ForEachParallel(canvas->GetChannels(), [&](int c) {
    std::unique_ptr<CImageMatrix> collapsed;
    pyramids[c]->Clone()->Collapse(collapsed);
    auto region = CImageMatrix::CreateFloat(canvas->GetWidth(), canvas->GetHeight());
    region->CopyRegion(*collapsed);
    out->SetChannelFromMatrix(c, *region);
  });
  return out;
}

}  // namespace tesk
