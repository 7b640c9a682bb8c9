// The panorama's offset search against a library template match on the same template and
// search area: two 640 x 480 tiles side by side with the default options (32 x 32 template,
// +-16 rows, columns 320..608 of the left tile). And the shift measurement between two images
// of a focus stack (1280 x 960, colour, +-16 pixels, 64-pixel block, margin 32) against the
// same job in library calls: texture energy of the whole planes, box sum, peak, template
// match over the search area. And the whole stitch of a 2 x 2 and a 3 x 3 grid of 640 x 480
// tiles and a 2 x 2 grid of 1600 x 1200 tiles (a mosaic of 2424 x 1816) from the Field Group
// (default options, no blend) against the same algorithm in library calls: the same textured
// windows, template matches over the same search areas (the colour planes of the area and the
// template interleaved for it), the tiles copied into strips and the strips into a zero
// mosaic, the mosaic made anew each time.
#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/fieldgroup/field_group_store.h"
#include "imaging/processing/alignment_kernels.h"
#include "imaging/processing/tests/test_images.h"
#include "platform/testing/bench_pairs.h"

namespace {

using tesk::bench::RegisterPair;

constexpr int kW = 640, kH = 480, kStart = 320, kDev = 16, kN = 32;

struct Tiles {
  std::vector<cv::Mat> left, right;
  Tiles() {
    for (int c = 0; c < 3; ++c) {
      cv::Mat scene(kH + 40, kW + 420, CV_8U);
      cv::randu(scene, 0, 256);
      cv::GaussianBlur(scene, scene, cv::Size(0, 0), 1.5);
      left.push_back(scene(cv::Rect(0, 20, kW, kH)).clone());
      right.push_back(scene(cv::Rect(400, 13, kW, kH)).clone());
    }
  }
};

cv::Mat Merged(const std::vector<cv::Mat>& planes) {
  cv::Mat m;
  cv::merge(planes, m);
  return m;
}

// Where the template matches the area best (the least squared difference).
cv::Point BestMatch(const cv::Mat& area, const cv::Mat& templ, cv::Mat& result) {
  cv::matchTemplate(area, templ, result, cv::TM_SQDIFF);
  cv::Point at;
  cv::minMaxLoc(result, nullptr, nullptr, &at);
  return at;
}

void OffsetSearch(benchmark::State& state) {
  const Tiles t;
  for (auto _ : state) {
    tesk::proc::OffsetResult r;
    tesk::proc::FindHorizontalOffset(t.left, t.right, kStart, kDev, kN, r);
    benchmark::DoNotOptimize(r);
  }
}

// The same job with the library's template match: the template chosen alike, then every
// position of the search area compared.
void OffsetSearchReference(benchmark::State& state) {
  const Tiles t;
  const cv::Mat left = Merged(t.left), right = Merged(t.right);
  cv::Mat result;
  for (auto _ : state) {
    std::vector<cv::Mat> band;
    for (const cv::Mat& p : t.right) band.push_back(p(cv::Rect(0, kDev, kN, kH - 2 * kDev)));
    const int k = tesk::proc::FindTexturedRows(band);
    const cv::Mat templ = right(cv::Rect(0, kDev + k, kN, kN));
    const cv::Mat area = left(cv::Rect(kStart, k, kW - kStart, 2 * kDev + kN));
    benchmark::DoNotOptimize(BestMatch(area, templ, result));
  }
}

constexpr int kFw = 1280, kFh = 960, kMax = 16, kBlock = 64, kMargin = 32;

struct StackPair {
  std::vector<cv::Mat> image, other;
  StackPair() {
    for (int c = 0; c < 3; ++c) {
      const cv::Mat scene = tesk::testing::TexturedBytes(kFw + 40, kFh + 40, uint64_t(20 + c));
      image.push_back(scene(cv::Rect(20, 20, kFw, kFh)).clone());
      other.push_back(scene(cv::Rect(25, 17, kFw, kFh)).clone());
    }
  }
};

void FocusOffset(benchmark::State& state) {
  const StackPair p;
  for (auto _ : state)
    benchmark::DoNotOptimize(tesk::proc::FindOffset(p.image, p.other, kMax, kMax, kBlock, kMargin));
}

void FocusOffsetReference(benchmark::State& state) {
  const StackPair p;
  const cv::Mat image = Merged(p.image), other = Merged(p.other);
  for (auto _ : state) {
    cv::Mat energy = cv::Mat::zeros(kFh, kFw, CV_32F), f, gx, gy;
    for (const cv::Mat& plane : p.other) {
      plane.convertTo(f, CV_32F, 1.0 / 255);
      cv::Sobel(f, gx, CV_32F, 1, 0, 3);
      cv::Sobel(f, gy, CV_32F, 0, 1, 3);
      energy += gx.mul(gx) + gy.mul(gy);
    }
    cv::boxFilter(energy, energy, CV_32F, cv::Size(kBlock - 1, kBlock - 1));
    const int keep = kMax + kBlock / 2 + kMargin;
    cv::Point peak;
    cv::minMaxLoc(energy(cv::Rect(keep, keep, kFw - 2 * keep, kFh - 2 * keep)), nullptr, nullptr,
                  nullptr, &peak);
    const cv::Point at = peak + cv::Point(keep - kBlock / 2, keep - kBlock / 2);
    cv::Mat result;
    benchmark::DoNotOptimize(BestMatch(
        image(cv::Rect(at.x - kMax, at.y - kMax, kBlock + 2 * kMax, kBlock + 2 * kMax)),
        other(cv::Rect(at.x, at.y, kBlock, kBlock)), result));
  }
}

// A grid of w x h tiles a little more than half a tile apart (330 of 640 columns, 250 of 480
// rows), each a few pixels off the grid.
struct Grid {
  int columns, rows, w, h;
  std::vector<std::vector<cv::Mat>> tiles;  // [tile][channel], row order
  tesk::CFieldGroupStore store;
  Grid(int c, int r, int tileW, int tileH) : columns(c), rows(r), w(tileW), h(tileH) {
    const int dx = w * 33 / 64, dy = h * 25 / 48;
    std::vector<cv::Mat> scene;
    for (int k = 0; k < 3; ++k)
      scene.push_back(tesk::testing::TexturedBytes(w + dx * c, h + dy * r, uint64_t(40 + k)));
    const int64_t megabytes = int64_t(c) * r * w * h * 5 / (1 << 20) + 1;
    store.Allocate(c * r, static_cast<int>(megabytes));
    for (int i = 0; i < c * r; ++i) {
      const int x = dx * (i % c) + 5 + (i * 7) % 11, y = dy * (i / c) + 5 + (i * 5) % 9;
      std::vector<cv::Mat> planes;
      for (const cv::Mat& s : scene) planes.push_back(s(cv::Rect(x, y, w, h)).clone());
      store.Append(*tesk::testing::ImageFromPlanes(planes));
      tiles.push_back(planes);
    }
  }
};

constexpr int kStep = 50, kDeviation = 16, kOverlap = 32;

void Stitch(benchmark::State& state, int columns, int rows, int w, int h) {
  const Grid g(columns, rows, w, h);
  for (auto _ : state) {
    auto mosaic = g.store.Panorama(kStep, kDeviation, kOverlap, columns, rows, 0);
    if (!mosaic) {
      state.SkipWithError("no mosaic");
      return;
    }
    benchmark::DoNotOptimize(mosaic->GetData());
  }
}

// The colour planes of one rectangle, interleaved.
cv::Mat MergedCrop(const std::vector<cv::Mat>& planes, const cv::Rect& r) {
  std::vector<cv::Mat> crops;
  for (const cv::Mat& p : planes) crops.push_back(p(r));
  return Merged(crops);
}

// Other's edge in image and the shift across, found as the stitch finds them: the most
// textured window of other's first columns (rows) matched over the search area.
cv::Point MatchEdge(const std::vector<cv::Mat>& image, const std::vector<cv::Mat>& other,
                    bool vertical, int start, cv::Mat& result) {
  std::vector<cv::Mat> band;
  for (const cv::Mat& p : other)
    band.push_back(vertical ? p(cv::Rect(kDeviation, 0, p.cols - 2 * kDeviation, kOverlap))
                            : p(cv::Rect(0, kDeviation, kOverlap, p.rows - 2 * kDeviation)));
  const int k =
      vertical ? tesk::proc::FindTexturedColumns(band) : tesk::proc::FindTexturedRows(band);
  const int cols = image[0].cols, rows = image[0].rows;
  const cv::Mat templ =
      MergedCrop(other, vertical ? cv::Rect(kDeviation + k, 0, kOverlap, kOverlap)
                                 : cv::Rect(0, kDeviation + k, kOverlap, kOverlap));
  const cv::Mat area =
      MergedCrop(image, vertical ? cv::Rect(k, start, 2 * kDeviation + kOverlap, rows - start)
                                 : cv::Rect(start, k, cols - start, 2 * kDeviation + kOverlap));
  const cv::Point at = BestMatch(area, templ, result);
  return vertical ? cv::Point(at.x - kDeviation, start + at.y)
                  : cv::Point(start + at.x, at.y - kDeviation);
}

void StitchReference(benchmark::State& state, int columns, int rows, int w, int h) {
  const Grid g(columns, rows, w, h);
  const int n = columns * rows;
  cv::Mat result;
  std::vector<cv::Mat> mosaic;
  cv::Point origin;
  for (auto _ : state) {
    std::vector<int64_t> x(size_t(n), 0), y(size_t(n), 0);
    for (int r = 1; r < rows; ++r) {
      const cv::Point d = MatchEdge(g.tiles[size_t((r - 1) * columns)],
                                    g.tiles[size_t(r * columns)], true, h * kStep / 100, result);
      x[size_t(r * columns)] = x[size_t((r - 1) * columns)] + d.x;
      y[size_t(r * columns)] = y[size_t((r - 1) * columns)] + d.y;
    }
    for (int r = 0; r < rows; ++r)
      for (int c = 1; c < columns; ++c) {
        const size_t i = size_t(r * columns + c);
        const cv::Point d = MatchEdge(g.tiles[i - 1], g.tiles[i], false, w * kStep / 100, result);
        x[i] = x[i - 1] + d.x;
        y[i] = y[i - 1] + d.y;
      }
    int64_t E = x[0], F = x[size_t(columns - 1)], G = y[0], H = y[size_t((rows - 1) * columns)];
    for (int r = 0; r < rows; ++r) {
      E = std::max(E, x[size_t(r * columns)]);
      F = std::min(F, x[size_t(r * columns + columns - 1)]);
    }
    for (int c = 0; c < columns; ++c) {
      G = std::max(G, y[size_t(c)]);
      H = std::min(H, y[size_t((rows - 1) * columns + c)]);
    }
    const cv::Rect mosaicRect(int(E), int(G), int(F + w - E) & ~7, int(H + h - G) & ~7);
    origin = mosaicRect.tl();
    mosaic.clear();
    for (int k = 0; k < 3; ++k) mosaic.push_back(cv::Mat::zeros(mosaicRect.size(), CV_8U));
    std::vector<cv::Mat> strip(3);
    for (int r = 0; r < rows; ++r) {
      const int64_t* rx = &x[size_t(r * columns)];
      const int64_t* ry = &y[size_t(r * columns)];
      const int64_t P = *std::max_element(ry, ry + columns);
      const int64_t lowest = *std::min_element(ry, ry + columns);
      const cv::Rect stripRect(int(rx[0]), int(P), int(rx[columns - 1] + w - rx[0]) & ~7,
                               int(lowest + h - P) & ~7);
      for (int k = 0; k < 3; ++k) strip[size_t(k)].create(stripRect.size(), CV_8U);
      for (int c = 0; c < columns; ++c) {
        const cv::Rect tileRect(int(rx[c]), int(ry[c]), w, h);
        const cv::Rect o = tileRect & stripRect;
        for (int k = 0; k < 3; ++k)
          g.tiles[size_t(r * columns + c)][size_t(k)](o - tileRect.tl())
              .copyTo(strip[size_t(k)](o - stripRect.tl()));
      }
      const cv::Rect o = stripRect & mosaicRect;
      for (int k = 0; k < 3; ++k)
        strip[size_t(k)](o - stripRect.tl()).copyTo(mosaic[size_t(k)](o - mosaicRect.tl()));
    }
    benchmark::DoNotOptimize(mosaic[0].data);
  }
  // Like for like: the same mosaic as the Field Group's stitch, pixel for pixel.
  const auto ours = g.store.Panorama(kStep, kDeviation, kOverlap, columns, rows, 0);
  bool same = ours && cv::Point(ours->originX, ours->originY) == origin &&
              cv::Size(ours->GetWidth(), ours->GetHeight()) == mosaic[0].size();
  for (int k = 0; same && k < 3; ++k)
    same = cv::countNonZero(tesk::testing::PlaneMat(*ours, k) != mosaic[size_t(k)]) == 0;
  if (!same) state.SkipWithError("the reference's mosaic is not the stitch's");
}

const bool registered = [] {
  RegisterPair("panorama_offset_search_640x480", OffsetSearch, OffsetSearchReference);
  const struct { int side, w, h; } grids[] = {{2, kW, kH}, {3, kW, kH}, {2, 1600, 1200}};
  for (const auto& g : grids) {
    const std::string name = "panorama_stitch_" + std::to_string(g.side) + "x" +
                             std::to_string(g.side) + "_" + std::to_string(g.w) + "x" +
                             std::to_string(g.h);
    RegisterPair(
        name, [g](benchmark::State& s) { Stitch(s, g.side, g.side, g.w, g.h); },
        [g](benchmark::State& s) { StitchReference(s, g.side, g.side, g.w, g.h); });
  }
  RegisterPair("focus_offset_search_1280x960", FocusOffset, FocusOffsetReference);
  return true;
}();

}  // namespace
