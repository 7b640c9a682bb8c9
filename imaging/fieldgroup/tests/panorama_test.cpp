// Panorama stitching: tiles cut from one scene at known positions come back as the scene's
// crop; the blend ramps across each overlap; the preconditions and the size rules hold.
#include <gtest/gtest.h>
#include <malloc.h>

#include <vector>

#include "imaging/fieldgroup/field_group_store.h"
#include "imaging/processing/tests/test_images.h"

namespace tesk {

namespace {

using tesk::testing::PlaneMat;
using tesk::testing::TexturedBytes;

struct Scene {
  std::vector<cv::Mat> planes;
  explicit Scene(int w, int h) {
    for (int c = 0; c < 3; ++c) planes.push_back(TexturedBytes(w, h, 11 + c));
  }
  std::unique_ptr<CPlanarImage> Cut(cv::Rect r, int add = 0) const {
    std::vector<cv::Mat> p;
    for (const cv::Mat& m : planes) p.push_back(m(r) + add);
    return tesk::testing::ImageFromPlanes(p);
  }
};

struct Grid {
  int columns, rows, w, h;
  std::vector<cv::Point> at;  // tile positions in the scene, row order
};

// Runs the panorama over the tiles and checks the mosaic against the scene at the place its
// origin names; returns the mosaic.
std::unique_ptr<CPlanarImage> Stitch(const Scene& scene, const Grid& g, int blend, int step = 50,
                                     int maxDev = 16, int minOverlap = 32) {
  CFieldGroupStore store;
  EXPECT_TRUE(store.Allocate(8, 64));
  for (const cv::Point& p : g.at) EXPECT_GE(store.Append(*scene.Cut({p.x, p.y, g.w, g.h})), 0);
  return store.Panorama(step, maxDev, minOverlap, g.columns, g.rows, blend);
}

void ExpectSceneCrop(const Scene& scene, const Grid& g, const CPlanarImage& mosaic) {
  const cv::Rect r(g.at[0].x + mosaic.originX, g.at[0].y + mosaic.originY, mosaic.GetWidth(),
                   mosaic.GetHeight());
  for (int c = 0; c < 3; ++c)
    EXPECT_TRUE(tesk::testing::Equal(PlaneMat(mosaic, c), scene.planes[c](r))) << "plane " << c;
  EXPECT_EQ(mosaic.HasGraphics(), 0);
  EXPECT_EQ(mosaic.HasLabels(), 0);
}

TEST(Panorama, TilesWithKnownShiftsGiveTheScenesCrop) {
  const Scene scene(900, 800);
  struct Case {
    const char* name;
    Grid grid;
    cv::Size size;  // the mosaic's, worked out by hand from the positions
  };
  const Case cases[] = {
      {"landscape 2x1", {2, 1, 320, 240, {{20, 30}, {20 + 200, 30 + 7}}}, {520 / 8 * 8, 232}},
      {"portrait 1x2", {1, 2, 240, 320, {{40, 10}, {40 - 9, 10 + 190}}}, {224, 504 / 8 * 8}},
      {"matrix 2x2",
       {2, 2, 300, 260, {{10, 20}, {10 + 190, 20 - 5}, {10 + 6, 20 + 170}, {16 + 185, 190 + 8}}},
       {0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (int blend = 0; blend <= 1; ++blend) {
      auto mosaic = Stitch(scene, k.grid, blend);
      ASSERT_TRUE(mosaic);
      if (k.size.width) {
        EXPECT_EQ(cv::Size(mosaic->GetWidth(), mosaic->GetHeight()), k.size);
      }
      EXPECT_EQ(mosaic->GetWidth() % 8, 0);
      EXPECT_EQ(mosaic->GetHeight() % 8, 0);
      ExpectSceneCrop(scene, k.grid, *mosaic);
    }
  }
}

TEST(Panorama, DefaultTilesOf640x480CutTheCoveredWidthToAMultipleOf8) {
  // The right tile's left edge lies at column 365 of the left one: covered 1005, kept 1000.
  const Scene scene(1100, 520);
  const Grid g{2, 1, 640, 480, {{10, 20}, {375, 20}}};
  auto mosaic = Stitch(scene, g, 0);
  ASSERT_TRUE(mosaic);
  EXPECT_EQ(mosaic->GetWidth(), 1000);
  EXPECT_EQ(mosaic->GetHeight(), 480);
  ExpectSceneCrop(scene, g, *mosaic);
}

TEST(Panorama, BlendRampsTheLaterTilesWeightAcrossTheOverlap) {
  // The right tile is the scene 40 levels brighter: with the blend the overlap rises from
  // the left tile's values to the right tile's; without it the right tile's values fill it.
  Scene scene(700, 300);
  constexpr int kEdge = 180, kW = 300, kH = 240;
  CFieldGroupStore store;
  ASSERT_TRUE(store.Allocate(4, 16));
  for (auto& p : scene.planes) p = p * (200.0 / 255.0);  // room for +40
  ASSERT_GE(store.Append(*scene.Cut({0, 0, kW, kH})), 0);
  ASSERT_GE(store.Append(*scene.Cut({kEdge, 0, kW, kH}, 40)), 0);
  for (int blend = 0; blend <= 1; ++blend) {
    SCOPED_TRACE(blend);
    auto m = store.Panorama(50, 16, 32, 2, 1, blend);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->originX, 0);
    const int overlap = kW - kEdge;
    for (int x = 0; x < m->GetWidth(); ++x) {
      const int y = 100;
      const int base = scene.planes[1].at<uint8_t>(y, x);
      const int got = PlaneMat(*m, 1).at<uint8_t>(y, x);
      if (x < kEdge) {
        ASSERT_EQ(got, base) << x;
      } else if (x >= kW || !blend) {
        ASSERT_EQ(got, base + 40) << x;
      } else {
        const double weight = double(x - kEdge) / overlap;
        ASSERT_NEAR(got, base + 40 * weight, 1.0) << x;
        ASSERT_GE(got, base + int(40 * weight) - 1) << x;
      }
    }
  }
}

// Where no strip reaches, the mosaic is zero, whatever the memory held before: a strip whose
// width is cut to a multiple of 8 ends three columns short of the mosaic's right edge, and the
// last strip ends three rows above its bottom. Fresh memory is made to hold a pattern
// (the allocator's perturb setting; under AddressSanitizer its own fill of a block's start,
// where the top right corner lies).
TEST(Panorama, WhereNoStripReachesTheMosaicIsZero) {
  const Scene scene(500, 420);
  // Tile 0 at (20, 30) of the scene; the others relative to it, worked out by hand:
  // mosaic origin (3, 2), 368 x 304; strip 0 x 0..367, y 2..193; strip 1 x 3..370,
  // y 111..302. In the mosaic: columns 365..367 of rows 0..108, and rows 301..303.
  const cv::Point at[] = {{20, 30}, {20 + 133, 30 + 2}, {20 + 3, 30 + 110}, {20 + 136, 30 + 111}};
  CFieldGroupStore store;
  ASSERT_TRUE(store.Allocate(4, 16));
  for (const cv::Point& p : at) ASSERT_GE(store.Append(*scene.Cut({p.x, p.y, 240, 200})), 0);
  mallopt(M_PERTURB, 0x55);  // new blocks hold 0xaa
  auto m = store.Panorama(50, 16, 32, 2, 2, 0);
  mallopt(M_PERTURB, 0);
  ASSERT_TRUE(m);
  ASSERT_EQ(cv::Size(m->GetWidth(), m->GetHeight()), cv::Size(368, 304));
  ASSERT_EQ(cv::Point(m->originX, m->originY), cv::Point(3, 2));
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    cv::Mat expected = scene.planes[c](cv::Rect(20 + 3, 30 + 2, 368, 304)).clone();
    expected(cv::Rect(365, 0, 3, 109)).setTo(0);
    expected(cv::Rect(0, 301, 368, 3)).setTo(0);
    EXPECT_TRUE(tesk::testing::Equal(PlaneMat(*m, c), expected));
  }
  EXPECT_EQ(m->HasLabels(), 0);
  EXPECT_EQ(m->HasGraphics(), 0);
}

// FNV-1a over the mosaic's size, origin and colour planes.
uint64_t MosaicHash(const CPlanarImage& m) {
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&](uint8_t b) { hash = (hash ^ b) * 1099511628211ull; };
  for (int v : {m.GetWidth(), m.GetHeight(), m.originX, m.originY})
    for (int k = 0; k < 4; ++k) mix(uint8_t(uint32_t(v) >> (8 * k)));
  for (int c = 0; c < m.GetChannels(); ++c)
    for (size_t i = 0; i < m.GetPlaneSize(); ++i) mix(m.GetPlane(c)[i]);
  return hash;
}

// A 3 x 3 grid whose tiles differ in brightness, so that where each tile's pixels land and
// how overlaps are weighted both show: the stitch's offsets and pixels are pinned, blended or
// not, while its copying and memory change.
TEST(Panorama, MosaicsStayBitIdentical) {
  const Scene scene(1000, 800);
  const cv::Point at[] = {{12, 30}, {12 + 201, 30 - 4}, {12 + 398, 30 + 3},
                          {17, 30 + 182}, {17 + 199, 212 + 6}, {17 + 405, 212 - 2},
                          {9, 212 + 187}, {9 + 203, 399 - 5}, {9 + 401, 399 + 4}};
  CFieldGroupStore store;
  ASSERT_TRUE(store.Allocate(9, 16));
  for (int i = 0; i < 9; ++i)
    ASSERT_GE(store.Append(*scene.Cut({at[i].x, at[i].y, 320, 260}, 3 * i)), 0);
  const uint64_t want[] = {0x4e59646ef7da0e00ull, 0xd1c89de811f7b328ull};
  for (int blend = 0; blend <= 1; ++blend) {
    SCOPED_TRACE(blend);
    auto m = store.Panorama(50, 16, 32, 3, 3, blend);
    ASSERT_TRUE(m);
    EXPECT_EQ(MosaicHash(*m), want[blend]) << std::hex << MosaicHash(*m);
  }
}

TEST(Panorama, PreconditionsAndSizeRules) {
  const Scene scene(900, 700);
  struct Case {
    const char* name;
    Grid grid;
    int step, maxDev, minOverlap, columns, rows;
  };
  const std::vector<cv::Point> two{{0, 0}, {200, 0}};
  const std::vector<cv::Point> five{{0, 0}, {150, 0}, {0, 150}, {150, 150}, {300, 0}};
  const Case cases[] = {
      // 640 wide, step 20: 520 is not below 640 - 128.
      {"overlap too large", {2, 1, 640, 480, {{0, 0}, {200, 0}}}, 20, 16, 520, 2, 1},
      {"2x2 grid of five", {2, 2, 250, 250, five}, 50, 16, 32, 2, 2},
      {"overlap below 32", {2, 1, 300, 240, two}, 50, 16, 31, 2, 1},
      {"step below 20", {2, 1, 300, 240, two}, 19, 16, 32, 2, 1},
      {"negative deviation", {2, 1, 300, 240, two}, 50, -1, 32, 2, 1},
      // One column whose lower tile sits 20 pixels to the right: 60 columns covered.
      {"covered width 60", {1, 2, 80, 240, {{100, 0}, {120, 130}}}, 50, 20, 32, 1, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CFieldGroupStore store;
    ASSERT_TRUE(store.Allocate(8, 32));
    for (const cv::Point& p : k.grid.at)
      ASSERT_GE(store.Append(*scene.Cut({p.x, p.y, k.grid.w, k.grid.h})), 0);
    EXPECT_FALSE(store.Panorama(k.step, k.maxDev, k.minOverlap, k.columns, k.rows, 0));
  }
  // The same column moved by 16 covers 64 columns, which is enough.
  CFieldGroupStore store;
  ASSERT_TRUE(store.Allocate(8, 32));
  ASSERT_GE(store.Append(*scene.Cut({100, 0, 80, 240})), 0);
  ASSERT_GE(store.Append(*scene.Cut({116, 130, 80, 240})), 0);
  auto m = store.Panorama(50, 20, 32, 1, 2, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetWidth(), 64);
}

}  // namespace

}  // namespace tesk
