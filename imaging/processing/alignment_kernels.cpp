#include "imaging/processing/alignment_kernels.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "imaging/image_matrix.h"
#include "platform/parallel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tesk::proc {

namespace {

bool SameShape(Planes a, Planes b) {
  if (a.empty() || a.size() != b.size()) return false;
  for (size_t c = 0; c < a.size(); ++c)
    if (a[c].size() != a[0].size() || b[c].size() != a[0].size()) return false;
  return true;
}

// Sum of squared byte differences of a run of n bytes; 32-bit partial sums over chunks
// short enough never to overflow, so the loop vectorises.
int64_t SquaredDifference(const uint8_t* a, const uint8_t* b, int n) {
  constexpr int kChunk = 16384;  // 16384 * 255^2 < 2^31
  int64_t total = 0;
  for (int start = 0; start < n; start += kChunk) {
    const int end = std::min(n, start + kChunk);
    int32_t part = 0;
    for (int i = start; i < end; ++i) {
      const int32_t d = int32_t(a[i]) - int32_t(b[i]);
      part += d * d;
    }
    total += part;
  }
  return total;
}

std::vector<cv::Mat> Crop(Planes planes, const cv::Rect& r) {
  std::vector<cv::Mat> out;
  for (const cv::Mat& p : planes) out.push_back(p(r));
  return out;
}

// One block against one image at many positions: the shapes are checked once, and each
// position is summed row by row over the channels.
class BlockComparer {
 public:
  BlockComparer(Planes image, Planes block) : m_image(image), m_block(block) {
    m_valid = !image.empty() && block.size() == image.size() && !block[0].empty();
    for (size_t c = 1; m_valid && c < image.size(); ++c)
      m_valid = image[c].size() == image[0].size() && block[c].size() == block[0].size();
    if (m_valid)
      m_inside = cv::Rect(0, 0, image[0].cols - Width() + 1, image[0].rows - Height() + 1);
    // Every 16 bytes add at most 4 x 255^2 to each 32-bit lane: 65536 bytes a row keep a
    // lane below 2^31.
    m_lanesHold = m_valid && int64_t(Width()) * int64_t(image.size()) <= 65536;
  }

  int Width() const { return m_block[0].cols; }
  int Height() const { return m_block[0].rows; }
  // The top-left corners that keep the block inside the image; empty when none or invalid.
  cv::Rect Positions() const { return m_valid ? m_inside : cv::Rect(); }

  // BlockDifference when it is below limit, else limit or more. Sums only grow row by row, so
  // a position is given up as soon as its sum reaches limit x count: it could not have won.
  // rowStep > 1 sums every rowStep-th row only (a cheaper, rougher mean).
  int Below(int x, int y, int limit, int rowStep = 1) const {
    if (!m_valid || !m_inside.contains({x, y})) return kNoComparison;
    const int bw = Width(), bh = Height();
    const int64_t rowsSummed = (bh + rowStep - 1) / rowStep;
    const int64_t count = int64_t(m_image.size()) * rowsSummed * bw;
    const int64_t stop = int64_t(limit) * count;
    int64_t sum = 0;
    for (int j = 0; j < bh; j += rowStep) {
      sum += RowSquares(x, y + j, j);
      if (sum >= stop) return limit;
    }
    return static_cast<int>(sum / count);
  }

 private:
  // Squared differences of block row j against the image at (x, y), over every channel.
  int64_t RowSquares(int x, int y, int j) const {
    const int bw = Width();
    int64_t sum = 0;
#if defined(__SSE2__)
    // 16 bytes at a time in 32-bit lanes summed once a row: |a - b| from two saturated
    // subtractions, widened to 16 bits and squared and paired by multiply-add.
    if (m_lanesHold) {
      const __m128i zero = _mm_setzero_si128();
      __m128i lanes = zero;
      const int whole = bw & ~15;
      for (size_t c = 0; c < m_image.size(); ++c) {
        const uint8_t* a = m_image[c].ptr<uint8_t>(y) + x;
        const uint8_t* b = m_block[c].ptr<uint8_t>(j);
        for (int i = 0; i < whole; i += 16) {
          const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
          const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
          const __m128i d = _mm_or_si128(_mm_subs_epu8(va, vb), _mm_subs_epu8(vb, va));
          const __m128i lo = _mm_unpacklo_epi8(d, zero), hi = _mm_unpackhi_epi8(d, zero);
          lanes =
              _mm_add_epi32(lanes, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
        }
        if (whole < bw) sum += SquaredDifference(a + whole, b + whole, bw - whole);
      }
      // Each lane holds, the four together may not.
      alignas(16) int32_t lane[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lane), lanes);
      return sum + int64_t(lane[0]) + lane[1] + lane[2] + lane[3];
    }
#endif
    for (size_t c = 0; c < m_image.size(); ++c)
      sum += SquaredDifference(m_image[c].ptr<uint8_t>(y) + x, m_block[c].ptr<uint8_t>(j), bw);
    return sum;
  }

  Planes m_image, m_block;
  bool m_valid = false;
  bool m_lanesHold = false;
  cv::Rect m_inside;
};

}  // namespace

int BlockDifference(Planes image, Planes block, int x, int y) {
  // No mean reaches kNoComparison (255^2 < 65536), so nothing stops early.
  return BlockComparer(image, block).Below(x, y, kNoComparison);
}

int OverlapDifference(Planes image, Planes other, int dx, int dy) {
  if (!SameShape(image, other)) return kNoComparison;
  const int w = image[0].cols, h = image[0].rows;
  if (dx <= -w || dx >= w || dy <= -h || dy >= h) return kNoComparison;
  const int x0 = std::max(0, dx), x1 = std::min(w, w + dx);
  const int y0 = std::max(0, dy), y1 = std::min(h, h + dy);
  int64_t sum = 0;
  for (size_t c = 0; c < image.size(); ++c)
    for (int y = y0; y < y1; ++y)
      sum += SquaredDifference(image[c].ptr<uint8_t>(y) + x0,
                               other[c].ptr<uint8_t>(y - dy) + (x0 - dx), x1 - x0);
  return static_cast<int>(sum / (int64_t(y1 - y0) * int64_t(image.size()) * (x1 - x0)));
}

cv::Mat TextureEnergy(Planes planes) {
  cv::Mat energy = cv::Mat::zeros(planes[0].size(), CV_32F);
  std::vector<cv::Mat> floats;
  for (const cv::Mat& p : planes) floats.push_back(CImageMatrix(p.clone()).ToFloat()->Mat());
  // Bands of rows on threads of their own: the derivatives of a band see the rows around it
  // as the whole image would, and each sum is made in the same order, so the energy is the
  // same to the bit.
  ForEachBand(energy.rows, CoreCount(), [&](int y0, int y1) {
    cv::Mat gx, gy;
    for (const cv::Mat& f : floats) {
      cv::Sobel(f.rowRange(y0, y1), gx, CV_32F, 1, 0, 3);
      cv::Sobel(f.rowRange(y0, y1), gy, CV_32F, 0, 1, 3);
      for (int y = y0; y < y1; ++y) {
        float* __restrict e = energy.ptr<float>(y);
        const float* __restrict a = gx.ptr<float>(y - y0);
        const float* __restrict b = gy.ptr<float>(y - y0);
        for (int x = 0; x < energy.cols; ++x) {
          const float sum = a[x] * a[x] + b[x] * b[x];
          e[x] += sum;
        }
      }
    }
  });
  return energy;
}

cv::Point FindTexturedBlock(Planes planes, int maxX, int maxY, int size, int margin) {
  const int w = planes[0].cols, h = planes[0].rows;
  const cv::Mat energy =
      CImageMatrix(TextureEnergy(planes)).BoxBlur(size / 2 - 1, size / 2 - 1)->Mat().clone();
  const int64_t keepX = int64_t(maxX) + size / 2 + margin,
                keepY = int64_t(maxY) + size / 2 + margin;
  cv::Point best(w / 2, h / 2);
  float bestValue = 0.0f;
  for (int64_t y = std::max<int64_t>(0, keepY); y < h - keepY; ++y) {
    const float* row = energy.ptr<float>(int(y));
    for (int64_t x = std::max<int64_t>(0, keepX); x < w - keepX; ++x) {
      if (row[x] > bestValue) {
        bestValue = row[x];
        best = cv::Point(int(x), int(y));
      }
    }
  }
  return best - cv::Point(size / 2, size / 2);
}

namespace {

// Start of the window of `window` consecutive entries with the largest sum.
int BestWindow(const std::vector<double>& sums, int window) {
  const int n = static_cast<int>(sums.size());
  if (window <= 0 || window > n) return 0;
  double run = 0;
  for (int i = 0; i < window; ++i) run += sums[i];
  double best = run;
  int at = 0;
  for (int i = 1; i + window <= n; ++i) {
    run += sums[i + window - 1] - sums[i - 1];
    if (run > best) {
      best = run;
      at = i;
    }
  }
  return at;
}

}  // namespace

int FindTexturedRows(Planes planes) {
  cv::Mat energy = TextureEnergy(planes);
  std::vector<double> rows(energy.rows);
  for (int y = 0; y < energy.rows; ++y) rows[y] = cv::sum(energy.row(y))[0];
  return BestWindow(rows, energy.cols);
}

int FindTexturedColumns(Planes planes) {
  cv::Mat energy = TextureEnergy(planes);
  std::vector<double> cols(energy.cols);
  for (int x = 0; x < energy.cols; ++x) cols[x] = cv::sum(energy.col(x))[0];
  return BestWindow(cols, energy.rows);
}

namespace {

// Smallest difference of a scan; a later position wins only when strictly smaller.
struct Scan {
  int best = kNoComparison;
  cv::Point at;
};

// The block matched over the top-left corners of `area` in row order: the first position with
// the smallest difference wins; `start` when none is inside the image.
//
// A plain scan gives a position up once it cannot beat the best so far, but until it meets
// the match every position costs nearly its whole sum. So a likely winner is found first,
// from every eighth row of the block, and its whole difference d bounds the scan: a position
// is given up once its mean reaches d + 1. The winner's mean is at most d, so it and every
// position that could take its place run to the end, and the winner is the plain scan's.
Scan SearchBlock(Planes image, Planes block, cv::Rect area, cv::Point start) {
  constexpr int kRoughRowStep = 8;
  Scan scan;
  scan.at = start;
  const BlockComparer compare(image, block);
  area &= compare.Positions();
  if (area.empty()) return scan;
  cv::Point likely = area.tl();
  int rough = kNoComparison;
  for (int y = area.y; y < area.br().y; ++y)
    for (int x = area.x; x < area.br().x; ++x) {
      const int d = compare.Below(x, y, rough, kRoughRowStep);
      if (d < rough) rough = d, likely = {x, y};
    }
  const int bound = compare.Below(likely.x, likely.y, kNoComparison) + 1;
  for (int y = area.y; y < area.br().y; ++y)
    for (int x = area.x; x < area.br().x; ++x) {
      const int limit = std::min(scan.best, bound);
      const int d = compare.Below(x, y, limit);
      if (d < limit) scan.best = d, scan.at = {x, y};
    }
  return scan;
}

}  // namespace

bool FindHorizontalOffset(Planes image, Planes other, int startColumn, int maxShift, int n,
                          OffsetResult& out) {
  if (image.empty() || !SameShape(other, other) || other.size() != image.size()) return false;
  const int oh = other[0].rows;
  if (n <= 0 || maxShift < 0 || n > other[0].cols || oh - 2 * maxShift < n) return false;
  const int k = FindTexturedRows(Crop(other, cv::Rect(0, maxShift, n, oh - 2 * maxShift)));
  const std::vector<cv::Mat> block = Crop(other, cv::Rect(0, maxShift + k, n, n));
  // Rows k..2 maxShift + k, columns from startColumn to the last that keeps the block inside.
  const int first = std::max(0, startColumn);
  const Scan scan =
      SearchBlock(image, block,
                  cv::Rect(first, k, std::max(0, image[0].cols - n + 1 - first), 2 * maxShift + 1),
                  {startColumn, k});
  out.a = scan.at.x;
  out.b = scan.at.y - k - maxShift;
  return true;
}

bool FindVerticalOffset(Planes image, Planes other, int startRow, int maxShift, int n,
                        OffsetResult& out) {
  if (image.empty() || !SameShape(other, other) || other.size() != image.size()) return false;
  const int ow = other[0].cols;
  if (n <= 0 || maxShift < 0 || n > other[0].rows || ow - 2 * maxShift < n) return false;
  const int k = FindTexturedColumns(Crop(other, cv::Rect(maxShift, 0, ow - 2 * maxShift, n)));
  const std::vector<cv::Mat> block = Crop(other, cv::Rect(maxShift + k, 0, n, n));
  const int first = std::max(0, startRow);
  const Scan scan =
      SearchBlock(image, block,
                  cv::Rect(k, first, 2 * maxShift + 1, std::max(0, image[0].rows - n + 1 - first)),
                  {k, startRow});
  out.a = scan.at.y;
  out.b = scan.at.x - k - maxShift;
  return true;
}

cv::Point BestBlockShift(Planes image, Planes block, cv::Point at, int maxX, int maxY) {
  const Scan scan =
      SearchBlock(image, block, cv::Rect(at.x - maxX, at.y - maxY, 2 * maxX + 1, 2 * maxY + 1), at);
  return scan.at - at;
}

cv::Point FindOffset(Planes image, Planes other, int maxX, int maxY, int blockSize, int margin) {
  if ((maxX == 0 && maxY == 0) || image.empty() || other.size() != image.size() || other[0].empty())
    return {0, 0};
  maxX = std::abs(maxX);
  maxY = std::abs(maxY);
  if (blockSize != 0) {
    if (blockSize < 0 || blockSize > other[0].cols || blockSize > other[0].rows) return {0, 0};
    cv::Point b = FindTexturedBlock(other, maxX, maxY, blockSize, margin);
    b.x = std::clamp(b.x, 0, other[0].cols - blockSize);
    b.y = std::clamp(b.y, 0, other[0].rows - blockSize);
    return BestBlockShift(image, Crop(other, cv::Rect(b.x, b.y, blockSize, blockSize)), b, maxX,
                          maxY);
  }
  Scan scan;
  scan.at = {0, 0};
  for (int dy = -maxY; dy <= maxY; ++dy)
    for (int dx = -maxX; dx <= maxX; ++dx) {
      const int d = OverlapDifference(image, other, dx, dy);
      if (d < scan.best) scan.best = d, scan.at = {dx, dy};
    }
  return scan.at;
}

int64_t PastePlane(cv::Mat& plane, const cv::Mat& other, int x, int y) {
  const cv::Rect dst =
      cv::Rect(x, y, other.cols, other.rows) & cv::Rect(0, 0, plane.cols, plane.rows);
  if (dst.empty()) return 0;
  other(dst - cv::Point(x, y)).copyTo(plane(dst));
  return int64_t(dst.width) * dst.height;
}

bool BlendPlanes(std::span<cv::Mat> image, cv::Point imageOrigin, Planes other,
                 cv::Point otherOrigin, int limit, bool ramp, bool vertical) {
  if (image.empty() || image.size() != other.size()) return false;
  const cv::Rect a(imageOrigin, image[0].size()), b(otherOrigin, other[0].size());
  const cv::Rect overlap = a & b;
  if (overlap.empty()) return false;
  const int start = vertical ? overlap.y : overlap.x;
  for (size_t c = 0; c < image.size(); ++c) {
    for (int y = overlap.y; y < overlap.br().y; ++y) {
      uint8_t* mine = image[c].ptr<uint8_t>(y - imageOrigin.y);
      const uint8_t* theirs = other[c].ptr<uint8_t>(y - otherOrigin.y);
      // Where the other image's weight is 1 the mean is its pixel exactly (m + (t - m) is
      // exact for bytes): copied. Only the ramp is weighed.
      int rampEnd = overlap.x;
      if (ramp) rampEnd = vertical ? (y < limit ? overlap.br().x : overlap.x)
                                   : std::clamp(limit, overlap.x, overlap.br().x);
      for (int x = overlap.x; x < rampEnd; ++x) {
        const int pos = vertical ? y : x;
        const float wOther = float(pos - start) / float(limit - start);
        uint8_t& m = mine[x - imageOrigin.x];
        // this + w (other - this): the weighted mean, written so that equal pixels stay
        // exactly what they are (w a + (1 - w) a can round below a and truncate to a - 1).
        const float v = m + wOther * (float(theirs[x - otherOrigin.x]) - float(m));
        m = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
      if (rampEnd < overlap.br().x)
        std::memcpy(mine + (rampEnd - imageOrigin.x), theirs + (rampEnd - otherOrigin.x),
                    size_t(overlap.br().x - rampEnd));
    }
  }
  return true;
}

bool SubtractPlanes(std::span<cv::Mat> image, Planes other) {
  if (!SameShape(Planes(image.data(), image.size()), other)) return false;
  for (size_t c = 0; c < image.size(); ++c) cv::subtract(image[c], other[c], image[c]);
  return true;
}

bool DividePlanes(std::span<cv::Mat> image, Planes other) {
  if (image.empty() || other.empty() || image[0].size() != other[0].size()) return false;
  cv::Mat sum = cv::Mat::zeros(other[0].size(), CV_32S);
  for (const cv::Mat& p : other) cv::add(sum, p, sum, cv::noArray(), CV_32S);
  if (cv::countNonZero(sum) < int64_t(sum.total())) return false;  // a black divisor pixel
  double largest = 0;
  cv::minMaxLoc(sum, nullptr, &largest);
  // (v / 255) / (s / largest) * 0.9, as a byte: 0.9 v largest / s, clamped and truncated.
  for (cv::Mat& plane : image) {
    for (int y = 0; y < plane.rows; ++y) {
      uint8_t* p = plane.ptr<uint8_t>(y);
      const int32_t* s = sum.ptr<int32_t>(y);
      for (int x = 0; x < plane.cols; ++x) {
        const double v = 0.9 * p[x] * largest / s[x];
        p[x] = v >= 255.0 ? 255 : static_cast<uint8_t>(v);
      }
    }
  }
  return true;
}

}  // namespace tesk::proc
