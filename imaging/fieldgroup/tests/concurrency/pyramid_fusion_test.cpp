// The pyramid composer against the composition written plainly with the matrix primitives:
// whole padding, one pyramid built per image and then merged, a copied pyramid collapsed,
// everything on one thread. The composer builds only the padding that reaches the result,
// merges each level as it is made, expands a few rows at a time, collapses straight into
// bytes and spreads rows over threads; none of that may change a single bit.
#include <gtest/gtest.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "imaging/fieldgroup/pyramid_fusion.h"
#include "imaging/processing/planar_ops.h"
#include "imaging/processing/tests/test_images.h"

namespace tesk {

namespace {

using Levels = std::vector<std::unique_ptr<CImageMatrix>>;

Levels PlainPyramid(const CImageMatrix& m, int n) {
  Levels levels;
  std::unique_ptr<CImageMatrix> g = m.PadMirrored(n);
  for (int k = 1; k <= n; ++k) {
    std::unique_ptr<CImageMatrix> down = g->PyrDown();
    g->Sub(*down->PyrUp());
    levels.push_back(std::move(g));
    g = std::move(down);
  }
  levels.push_back(std::move(g));
  return levels;
}

void PlainMerge(Levels& into, const Levels& other) {
  for (size_t k = 0; k + 1 < into.size(); ++k) into[k]->MaxAbs(*other[k]);
  into.back()->Add(*other.back());
}

// The top-left w x h block of the collapsed pyramid of `count` merged images.
cv::Mat PlainCollapse(Levels& levels, int count, int w, int h) {
  levels.back()->DivScalar(count);
  for (size_t k = levels.size() - 1; k >= 1; --k) levels[k - 1]->Add(*levels[k]->PyrUp());
  return levels[0]->Mat()(cv::Rect(0, 0, w, h)).clone();
}

// A float matrix of smoothed noise, softer for larger `blur`.
std::unique_ptr<CImageMatrix> Texture(int w, int h, int seed, double blur) {
  cv::Mat f(h, w, CV_32F);
  cv::RNG rng{uint64_t(seed)};
  rng.fill(f, cv::RNG::UNIFORM, 0.0, 1.0);
  cv::GaussianBlur(f, f, cv::Size(0, 0), blur);
  return std::make_unique<CImageMatrix>(f);
}

struct Shape {
  int w, h, levels;
};

// Odd sizes, sizes already in whole units, sizes whose padding is smaller than the reach,
// one level and many.
const Shape kShapes[] = {{320, 240, 4}, {333, 207, 2}, {130, 500, 6}, {257, 131, 1},
                         {512, 384, 5}, {200, 136, 7}};

TEST(PyramidFusion, LevelsMergedAsMadeOnManyThreadsEqualThePlainPyramidsBitForBit) {
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " levels " << s.levels);
    constexpr int kImages = 4;
    Levels plain;
    CLaplacianPyramid fast;
    CImageMatrix padded{cv::Mat()};
    for (int i = 0; i < kImages; ++i) {
      const auto m = Texture(s.w, s.h, 11 * s.w + i, 0.6 + 0.7 * i);
      Levels p = PlainPyramid(*m, s.levels);
      if (i == 0)
        plain = std::move(p);
      else
        PlainMerge(plain, p);
      PadMirroredForPyramid(*m, s.levels, padded, 8);
      // Eight bands whatever the machine has, so rows really are split.
      if (i == 0)
        fast.Build(padded, s.levels, 8);
      else
        fast.MergeBuilt(padded, 8);
    }
    ASSERT_EQ(fast.GetMergeCount(), kImages);
    std::unique_ptr<CImageMatrix> collapsed;
    fast.CollapseCopy(collapsed, 8);
    ASSERT_TRUE(collapsed);
    const cv::Mat got = collapsed->Mat()(cv::Rect(0, 0, s.w, s.h));
    const cv::Mat want = PlainCollapse(plain, kImages, s.w, s.h);
    EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0.0);
    // Straight to bytes, as FromFloat makes them of the block.
    CImageMatrix wantBytes(s.w, s.h);
    ASSERT_EQ(wantBytes.FromFloat(CImageMatrix(want)), 1);
    cv::Mat bytes(s.h, s.w, CV_8U);
    ASSERT_TRUE(fast.CollapseToBytes(s.w, s.h, bytes.data, 8));
    EXPECT_EQ(cv::norm(bytes, wantBytes.Mat(), cv::NORM_INF), 0.0);
    // The merge did pick coefficients from more than one image: not a trivial stack.
    EXPECT_GT(cv::norm(want, Texture(s.w, s.h, 11 * s.w, 0.6)->Mat(), cv::NORM_INF), 1e-3);
  }
}

// Whole compositions, grey and colour, with and without alignment, against the plain
// pyramids of the canvas the composer pastes each image into.
TEST(PyramidFusion, CompositeEqualsThePlainCompositionOfTheCanvas) {
  struct Case {
    int w, h, channels, maxShift;
  };
  const Case cases[] = {{320, 240, 3, 0}, {333, 207, 1, 0}, {256, 200, 3, 6}};
  for (const Case& t : cases) {
    SCOPED_TRACE(::testing::Message() << t.w << "x" << t.h << "x" << t.channels << " shift "
                                      << t.maxShift);
    const cv::Rect inside(8, 8, t.w, t.h);
    std::vector<std::unique_ptr<CPlanarImage>> stack;
    for (int i = 0; i < 3; ++i) {
      std::vector<cv::Mat> planes;
      for (int c = 0; c < t.channels; ++c) {
        cv::Mat scene = tesk::testing::TexturedBytes(t.w + 16, t.h + 16, uint64_t(3 + c)), soft;
        cv::GaussianBlur(scene, soft, cv::Size(0, 0), 0.5 + i);
        // Image i moves by (i, -i) when alignment is on.
        const cv::Point move = t.maxShift ? cv::Point(i, -i) : cv::Point();
        planes.push_back(soft(inside + move).clone());
      }
      stack.push_back(tesk::testing::ImageFromPlanes(planes));
    }
    CPyramidFusion fusion;
    ASSERT_TRUE(fusion.Init(*stack[0], t.maxShift, t.maxShift, 4, 64, 16));
    CPlanarImage canvas(*stack[0]);
    std::vector<Levels> plain(size_t(t.channels));
    for (int c = 0; c < t.channels; ++c) plain[size_t(c)] = PlainPyramid(*canvas.GetChannelMatrix(c), 4);
    int ax = 0, ay = 0;
    for (size_t i = 1; i < stack.size(); ++i) {
      int dx = 0, dy = 0;
      ASSERT_TRUE(fusion.AddImage(*stack[i], t.maxShift ? &dx : nullptr,
                                  t.maxShift ? &dy : nullptr, nullptr));
      if (t.maxShift) {
        EXPECT_EQ(cv::Point(dx, dy), cv::Point(1, -1));
      }
      ax += dx;
      ay += dy;
      for (int c = 0; c < t.channels; ++c) {
        tesk::ops::PastePlane(canvas, *stack[i], ax, ay, c);
        PlainMerge(plain[size_t(c)], PlainPyramid(*canvas.GetChannelMatrix(c), 4));
      }
    }
    const auto result = fusion.GetResult();
    ASSERT_TRUE(result);
    for (int c = 0; c < t.channels; ++c) {
      const cv::Mat f = PlainCollapse(plain[size_t(c)], int(stack.size()), t.w, t.h);
      CPlanarImage want(t.w, t.h, 1);
      ASSERT_EQ(want.SetChannelFromMatrix(0, CImageMatrix(f)), 1);
      EXPECT_TRUE(tesk::testing::Equal(tesk::testing::PlaneMat(*result, c),
                                       tesk::testing::PlaneMat(want, 0)))
          << "channel " << c;
    }
  }
}

}  // namespace

}  // namespace tesk
