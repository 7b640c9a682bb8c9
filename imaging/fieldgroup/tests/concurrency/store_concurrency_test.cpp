// Appends from one thread while others read images, counts and pixel-wise results: every
// image a reader sees is whole, and indexes stay with their images.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "imaging/fieldgroup/field_group_store.h"
#include "imaging/fieldgroup/fov_file.h"

namespace tesk {

namespace {

constexpr int kImages = 48;

// Image j: every colour byte j, its calibration j; odd images carry a graphics mark.
CPlanarImage Numbered(int j) {
  CPlanarImage img(64, 48, 3, nullptr, j, j, j);
  std::memset(img.GetData(), j, img.GetPlaneSize() * 3);
  if (j % 2) img.GetGraphicsPlane()[17] = static_cast<uint8_t>(j);
  return img;
}

bool IsWhole(const CPlanarImage& img, int j) {
  const size_t n = img.GetPlaneSize() * 3;
  for (size_t k = 0; k < n; ++k) {
    if (img.GetData()[k] != j) return false;
  }
  double x, y, m;
  img.GetCalibration(&x, &y, &m);
  return x == j && img.GetGraphicsPlane()[17] == (j % 2 ? j : 0);
}

TEST(FieldGroupStoreConcurrency, ReadersSeeWholeImagesWhileAppending) {
  CFieldGroupStore store;
  ASSERT_TRUE(store.Allocate(kImages, 4));
  std::atomic<bool> done{false};
  std::atomic<int> badImages{0}, shrinking{0}, views{0};

  std::thread writer([&] {
    for (int j = 0; j < kImages; ++j) {
      if (store.Append(Numbered(j)) != j) badImages++;
    }
    done = true;
  });
  auto reader = [&] {
    int lastCount = 0;
    bool last = false;
    while (!last) {
      last = done.load();
      const int n = store.GetCount();
      if (n < lastCount) shrinking++;
      lastCount = n;
      for (int i = std::max(0, n - 3); i < n; ++i) {
        auto img = store.GetImage(i);
        if (!img || !IsWhole(*img, i)) badImages++;
        int w = 0, h = 0, c = 0;
        if (store.GetImageInfo(i, &w, &h, &c) < i + 1 || w != 64 || c != 3) badImages++;
      }
      store.Read([&](const CFieldGroupStore::View& v) {
        // Inside one view the count and the planes agree.
        const int k = v.GetCount();
        if (k > 0 && v.GetPlane(k - 1, 2)[100] != k - 1) badImages++;
        views++;
      });
      if (n >= 2 && !store.Maximum()) badImages++;
    }
  };
  std::thread r1(reader), r2(reader);
  writer.join();
  r1.join();
  r2.join();
  EXPECT_EQ(badImages.load(), 0);
  EXPECT_EQ(shrinking.load(), 0);
  EXPECT_GT(views.load(), 0);
  EXPECT_EQ(store.GetCount(), kImages);
  EXPECT_EQ(store.Append(Numbered(0)), CFieldGroupStore::kFullByCount);
}

// A save runs while images are appended: the file holds a whole prefix of the group.
TEST(FieldGroupStoreConcurrency, SavedBytesAreAConsistentSnapshot) {
  CFieldGroupStore store;
  ASSERT_TRUE(store.Allocate(kImages, 4));
  std::thread writer([&] {
    for (int j = 0; j < kImages; ++j) store.Append(Numbered(j));
  });
  std::vector<std::vector<uint8_t>> snapshots;
  while (store.GetCount() < kImages) snapshots.push_back(tesk::FovBytes(store));
  writer.join();
  snapshots.push_back(tesk::FovBytes(store));
  for (const auto& bytes : snapshots) {
    if (bytes.empty()) continue;
    CFieldGroupStore check;
    ASSERT_TRUE(check.Allocate(kImages, 4));
    tesk::FovMemorySource src(bytes);
    const auto r = tesk::ReadFov(check, src);
    ASSERT_EQ(r.status, tesk::FovReadStatus::kRead);
    for (int i = 0; i < check.GetCount(); ++i) ASSERT_TRUE(IsWhole(*check.GetImage(i), i));
  }
}

}  // namespace

}  // namespace tesk
