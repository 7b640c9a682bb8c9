/*
 * Checks `CFieldGroupStore`: one block with a 48-byte header slot per allowed image ahead of the
 * pixel room. Appends add a header slot and pixel planes at the end of the used area, and `Remove`
 * and `SwapWithNext` rearrange that area in place. The remaining tests cover the transfers between
 * stored images and `CPlanarImage`, the size comparisons, and raw plane access through `View`.
 * Each test allocates its own store first.
 */
#include "imaging/fieldgroup/field_group_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "fov_golden.h"

namespace tesk {

namespace {

// One megabyte of pixel room, the unit `Allocate` takes.
constexpr int64_t kMiB = 1 << 20;

// A grey or colour image whose every byte tells which image and plane it came from.
CPlanarImage Patterned(int w, int h, int c, int tag) {
  // The calibration is tag, tag + 0.5 and 10 * tag; the byte values wrap modulo 256.
  CPlanarImage img(w, h, c, nullptr, tag, tag + 0.5, 10.0 * tag);
  const size_t n = img.GetPlaneSize() * static_cast<size_t>(c);
  for (size_t i = 0; i < n; ++i) img.GetData()[i] = static_cast<uint8_t>(tag * 31 + i * 7);
  return img;
}

std::vector<uint8_t> ColourBytes(const CPlanarImage& img) {
  const uint8_t* p = img.GetData();
  return {p, p + img.GetPlaneSize() * static_cast<size_t>(img.GetChannels())};
}

// Copies raw block bytes from inside `Read`, so headers and pixels can be compared byte for byte.
std::vector<uint8_t> BlockBytes(const CFieldGroupStore& s, size_t from, size_t n) {
  return s.Read([&](const CFieldGroupStore::View& v) {
    const auto b = v.GetBlock();
    return std::vector<uint8_t>(b.begin() + static_cast<ptrdiff_t>(from),
                                b.begin() + static_cast<ptrdiff_t>(from + n));
  });
}

// Allocate(9, 2) gives 9 * 48 header bytes plus 2 MiB; the header table counts as used from the
// start.
TEST(FieldGroupStore, AllocationSizesTheHeaderTableApartFromThePixelRoom) {
  CFieldGroupStore s;
  EXPECT_EQ(s.GetCount(), 0);
  // Before allocation every append is refused as full by count.
  EXPECT_EQ(s.Append(Patterned(2, 2, 1, 1)), CFieldGroupStore::kFullByCount);
  ASSERT_TRUE(s.Allocate(9, 2));
  EXPECT_EQ(s.GetBlockBytes(), 9 * 48 + 2 * kMiB);
  EXPECT_EQ(s.GetUsedBytes(), 9 * 48);
  EXPECT_EQ(s.GetFreeBytes(), 2 * kMiB);
  EXPECT_FALSE(s.Allocate(9, 2)) << "the one block is allocated once";
  // No images, a negative count or size, or either limit exceeded is refused, and the store stays
  // unallocated.
  for (auto [count, mb] : std::vector<std::pair<int, int>>{{0, 1}, {-1, 1}, {1, -1},
                                                           {CFieldGroupStore::kMaxImageCount + 1, 1},
                                                           {1, CFieldGroupStore::kMaxMegabytes + 1}}) {
    CFieldGroupStore bad;
    EXPECT_FALSE(bad.Allocate(count, mb)) << count << " images, " << mb << " MB";
    EXPECT_FALSE(bad.IsAllocated());
  }
}

// The header slot and pixel block an Append writes, byte for byte.
TEST(FieldGroupStore, AppendWritesHeaderAndPlanesAtTheEndOfTheUsedArea) {
  CFieldGroupStore s;
  ASSERT_TRUE(s.Allocate(3, 1));
  ASSERT_EQ(s.Append(fovgolden::ImageA()), 0);
  ASSERT_EQ(s.Append(fovgolden::ImageB()), 1);
  EXPECT_EQ(BlockBytes(s, 0, 48), fovgolden::HeaderA().b);
  EXPECT_EQ(BlockBytes(s, 48, 48), fovgolden::HeaderB().b);
  auto pixels = fovgolden::PixelsA();
  const auto b = fovgolden::PixelsB();
  pixels.insert(pixels.end(), b.begin(), b.end());
  EXPECT_EQ(BlockBytes(s, 3 * 48, pixels.size()), pixels);
  // The two golden images hold 12 pixel bytes between them.
  EXPECT_EQ(s.GetUsedBytes(), 3 * 48 + 12);
}

// Empty label and graphics planes are not stored; one marked pixel stores the whole plane.
TEST(FieldGroupStore, ExtraPlanesTakeRoomOnlyWhenMarked) {
  CFieldGroupStore s;
  ASSERT_TRUE(s.Allocate(4, 1));
  CPlanarImage img = Patterned(16, 8, 3, 1);
  ASSERT_EQ(s.Append(img), 0);
  // 16 by 8 is 128 bytes per plane; three colour planes and no graphics plane.
  EXPECT_EQ(s.GetUsedBytes(), 4 * 48 + 3 * 128);
  img.GetGraphicsPlane()[127] = 1;
  ASSERT_EQ(s.Append(img), 1);
  // The marked copy stores its graphics plane too: four planes of 128.
  EXPECT_EQ(s.GetUsedBytes(), 4 * 48 + 3 * 128 + 4 * 128);

  auto copy = s.GetImage(1);
  ASSERT_TRUE(copy);
  EXPECT_EQ(ColourBytes(*copy), ColourBytes(img));
  EXPECT_EQ(copy->GetGraphicsPlane()[127], 1);
  EXPECT_FALSE(copy->HasLabels());
  double x, y, m;
  copy->GetCalibration(&x, &y, &m);
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(y, 1.5);
  EXPECT_EQ(m, 10.0);
  EXPECT_FALSE(s.GetImage(2));
  EXPECT_FALSE(s.GetImage(-1));
  int w = 0, h = 0, c = 0;
  // Success returns the index plus one; past the count it returns 0.
  EXPECT_EQ(s.GetImageInfo(1, &w, &h, &c), 2);
  EXPECT_EQ((std::vector<int>{w, h, c}), (std::vector<int>{16, 8, 3}));
  EXPECT_EQ(s.GetImageInfo(2, &w, &h, &c), 0);
}

TEST(FieldGroupStore, FullStoreRefusesWithoutChange) {
  CFieldGroupStore byCount;
  ASSERT_TRUE(byCount.Allocate(2, 1));
  ASSERT_EQ(byCount.Append(Patterned(4, 4, 1, 1)), 0);
  ASSERT_EQ(byCount.Append(Patterned(4, 4, 1, 2)), 1);
  EXPECT_EQ(byCount.Append(Patterned(4, 4, 1, 3)), CFieldGroupStore::kFullByCount);
  EXPECT_EQ(byCount.GetCount(), 2);

  CFieldGroupStore byMemory;
  ASSERT_TRUE(byMemory.Allocate(4, 1));
  // 1024 * 768 bytes is 768 KiB, leaving 256 KiB.
  ASSERT_EQ(byMemory.Append(Patterned(1024, 768, 1, 1)), 0);  // 768 KiB of 1 MiB
  const int64_t used = byMemory.GetUsedBytes();
  // 512 KiB exceeds the free 256 KiB: the count and used bytes do not change.
  EXPECT_EQ(byMemory.Append(Patterned(1024, 512, 1, 2)), CFieldGroupStore::kFullByMemory);
  EXPECT_EQ(byMemory.GetCount(), 1);
  EXPECT_EQ(byMemory.GetUsedBytes(), used);
  EXPECT_EQ(byMemory.Append(Patterned(1024, 256, 1, 3)), 1) << "exactly the free bytes fit";
  EXPECT_EQ(byMemory.GetFreeBytes(), 0);
  // An empty image is refused as not an image even though the store is full, so that check comes
  // before the memory check.
  EXPECT_EQ(byMemory.Append(CPlanarImage()), CFieldGroupStore::kNotAnImage);
}

TEST(FieldGroupStore, RemoveMovesLaterBlocksAndSlotsDown) {
  CFieldGroupStore s;
  ASSERT_TRUE(s.Allocate(4, 1));
  const CPlanarImage imgs[] = {Patterned(3, 2, 1, 1), Patterned(5, 1, 3, 2), Patterned(2, 2, 1, 3)};
  for (const auto& img : imgs) ASSERT_GE(s.Append(img), 0);
  // Image 2's header is captured before the removal, to show it moves down one slot unchanged.
  const auto header2 = BlockBytes(s, 2 * 48, 48);
  ASSERT_TRUE(s.Remove(1));
  EXPECT_EQ(s.GetCount(), 2);
  EXPECT_EQ(BlockBytes(s, 48, 48), header2);
  // The pixel area is image 0's block then image 2's, with no gap.
  std::vector<uint8_t> expect = ColourBytes(imgs[0]);
  const auto third = ColourBytes(imgs[2]);
  expect.insert(expect.end(), third.begin(), third.end());
  EXPECT_EQ(BlockBytes(s, 4 * 48, expect.size()), expect);
  EXPECT_EQ(s.GetUsedBytes(), 4 * 48 + int64_t(expect.size()));

  ASSERT_TRUE(s.Remove(1));  // the last one: count alone
  EXPECT_EQ(s.GetCount(), 1);
  EXPECT_EQ(ColourBytes(*s.GetImage(0)), ColourBytes(imgs[0]));
  // Index 1 is now past the count.
  EXPECT_FALSE(s.Remove(1));
  EXPECT_FALSE(s.Remove(-1));
}

// Both ways of swapping, and the refusals: the scratch header slot must be free, and one of
// the two blocks must fit the free area.
TEST(FieldGroupStore, SwapWithNextParksWhicheverBlockFits) {
  struct Case {
    const char* name;
    int wA, hA, wB, hB;
    bool swaps;
  };
  const Case cases[] = {
      {"A parked", 64, 16, 32, 32, true},
      {"only B fits", 1024, 640, 256, 256, true},   // 640 KiB + 64 KiB used, 320 KiB free
      {"neither fits", 640, 640, 640, 640, false},  // 800 KiB used, 224 KiB free
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFieldGroupStore s;
    ASSERT_TRUE(s.Allocate(4, 1));
    const CPlanarImage first = Patterned(8, 2, 3, 9);
    const CPlanarImage a = Patterned(c.wA, c.hA, 1, 1);
    CPlanarImage b = Patterned(c.wB, c.hB, 1, 2);
    ASSERT_EQ(s.Append(first), 0);
    ASSERT_EQ(s.Append(a), 1);
    ASSERT_EQ(s.Append(b), 2);
    const auto headerA = BlockBytes(s, 48, 48);
    const auto headerB = BlockBytes(s, 96, 48);
    // The whole pixel area, from the end of the four header slots.
    const auto before = BlockBytes(s, 4 * 48, size_t(s.GetUsedBytes() - 4 * 48));
    ASSERT_EQ(s.SwapWithNext(1), c.swaps);
    const auto after = BlockBytes(s, 4 * 48, size_t(s.GetUsedBytes() - 4 * 48));
    if (!c.swaps) {
      EXPECT_EQ(after, before);
      EXPECT_EQ(BlockBytes(s, 48, 48), headerA);
      continue;
    }
    EXPECT_EQ(BlockBytes(s, 48, 48), headerB);
    EXPECT_EQ(BlockBytes(s, 96, 48), headerA);
    EXPECT_EQ(BlockBytes(s, 3 * 48, 48), headerA) << "the last slot served as scratch";
    // After the swap the pixel order is first, b, a.
    std::vector<uint8_t> expect = ColourBytes(first);
    for (const CPlanarImage* img : {static_cast<const CPlanarImage*>(&b), &a}) {
      const auto bytes = ColourBytes(*img);
      expect.insert(expect.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(after, expect);
    EXPECT_EQ(ColourBytes(*s.GetImage(1)), ColourBytes(b));
    EXPECT_EQ(ColourBytes(*s.GetImage(2)), ColourBytes(a));
  }
}

TEST(FieldGroupStore, SwapRefusedWhenFullByCountOrOutOfRange) {
  CFieldGroupStore s;
  ASSERT_TRUE(s.Allocate(3, 1));
  for (int i = 0; i < 2; ++i) ASSERT_EQ(s.Append(Patterned(4, 4, 1, i)), i);
  // Image 1 is the last, so it has no next image to swap with.
  EXPECT_FALSE(s.SwapWithNext(1));
  EXPECT_FALSE(s.SwapWithNext(-1));
  // Slot 2 is still free and serves as scratch.
  EXPECT_TRUE(s.SwapWithNext(0));
  ASSERT_EQ(s.Append(Patterned(4, 4, 1, 5)), 2);
  const auto before = BlockBytes(s, 0, size_t(s.GetUsedBytes()));
  EXPECT_FALSE(s.SwapWithNext(0)) << "no free header slot to use as scratch";
  EXPECT_EQ(BlockBytes(s, 0, size_t(s.GetUsedBytes())), before);
}

TEST(FieldGroupStore, TransferKeepsTheStoredPlaneLayout) {
  CFieldGroupStore s;
  ASSERT_TRUE(s.Allocate(2, 1));
  CPlanarImage marked = Patterned(4, 2, 3, 1);
  marked.GetLabelPlane()[0] = 4;
  ASSERT_EQ(s.Append(marked), 0);

  // Into the store: colour, calibration and the label plane it has room for; the graphics
  // plane has no room and the flags stay.
  CPlanarImage edit = Patterned(4, 2, 3, 7);
  edit.GetLabelPlane()[1] = 6;
  edit.GetGraphicsPlane()[2] = 1;
  // -1 copies into the store; 1 copies out of it.
  ASSERT_TRUE(s.TransferImage(0, edit, -1));
  // Three colour planes and the label plane the stored image already had, 8 bytes each.
  EXPECT_EQ(s.GetUsedBytes(), 2 * 48 + 4 * 8);
  auto back = s.GetImage(0);
  EXPECT_EQ(ColourBytes(*back), ColourBytes(edit));
  EXPECT_EQ(back->GetLabelPlane()[1], 6);
  // The store had no graphics plane for this image, so the mark is dropped.
  EXPECT_EQ(back->GetGraphicsPlane()[2], 0);
  double x, y, m;
  back->GetCalibration(&x, &y, &m);
  EXPECT_EQ(x, 7.0);

  // Out of the store into an image; colour planes only leave its calibration alone.
  CPlanarImage out = Patterned(4, 2, 3, 3);
  ASSERT_TRUE(s.TransferColorPlanes(0, out, 1));
  EXPECT_EQ(ColourBytes(out), ColourBytes(edit));
  out.GetCalibration(&x, &y, &m);
  // Colour planes alone leave the target's calibration at tag 3.
  EXPECT_EQ(x, 3.0);
  ASSERT_TRUE(s.TransferImage(0, out, 1));
  out.GetCalibration(&x, &y, &m);
  EXPECT_EQ(x, 7.0);

  CPlanarImage grey = Patterned(4, 2, 1, 3);
  // A grey image cannot take a stored colour image, and index 1 is past the count.
  EXPECT_FALSE(s.TransferImage(0, grey, 1));
  EXPECT_FALSE(s.TransferColorPlanes(1, out, 1));
}

TEST(FieldGroupStore, SizeTests) {
  CFieldGroupStore s;
  ASSERT_TRUE(s.Allocate(4, 1));
  const CPlanarImage grey = Patterned(4, 2, 1, 1);
  EXPECT_FALSE(s.MatchesAll(grey)) << "empty store";
  EXPECT_FALSE(s.MatchesAllSize(grey));
  ASSERT_EQ(s.Append(grey), 0);
  // One image is not enough for `AllSameSize`.
  EXPECT_FALSE(s.AllSameSize()) << "one image";
  EXPECT_TRUE(s.MatchesAll(grey));
  ASSERT_EQ(s.Append(Patterned(4, 2, 1, 2)), 1);
  EXPECT_TRUE(s.AllSameSize());
  int w = 0, h = 0, c = 0;
  ASSERT_TRUE(s.GetCommonSize(&w, &h, &c));
  EXPECT_EQ((std::vector<int>{w, h, c}), (std::vector<int>{4, 2, 1}));
  ASSERT_EQ(s.Append(Patterned(4, 2, 3, 3)), 2);
  EXPECT_FALSE(s.AllSameSize());
  // Same width and height but three channels: `MatchesAll` compares channels, `MatchesAllSize`
  // does not.
  EXPECT_FALSE(s.MatchesAll(grey));
  EXPECT_TRUE(s.MatchesAllSize(grey));

  s.SetCalibrationAll(2.0, 3.0, 40.0);
  double x, y, m;
  s.GetImage(2)->GetCalibration(&x, &y, &m);
  EXPECT_EQ((std::vector<double>{x, y, m}), (std::vector<double>{2.0, 3.0, 40.0}));
  // `Clear` keeps the allocation and returns all the pixel room.
  s.Clear();
  EXPECT_EQ(s.GetCount(), 0);
  EXPECT_EQ(s.GetFreeBytes(), kMiB);
}

TEST(FieldGroupStore, ViewPlanesPointIntoTheBlock) {
  CFieldGroupStore s;
  ASSERT_TRUE(s.Allocate(2, 1));
  const CPlanarImage img = Patterned(3, 3, 3, 4);
  ASSERT_EQ(s.Append(img), 0);
  s.Read([&](const CFieldGroupStore::View& v) {
    ASSERT_NE(v.GetPlane(0, 2), nullptr);
    EXPECT_EQ(std::memcmp(v.GetPlane(0, 2), img.GetPlane(2), 9), 0);
    // Three colour planes only, and index 1 is past the count: both give null.
    EXPECT_EQ(v.GetPlane(0, 3), nullptr);
    EXPECT_EQ(v.GetPlane(1, 0), nullptr);
  });
  std::vector<uint8_t> plane(9);
  EXPECT_TRUE(s.CopyPlane(0, 1, plane.data(), plane.size()));
  EXPECT_EQ(std::memcmp(plane.data(), img.GetPlane(1), 9), 0);
  // The buffer must hold the whole 9-byte plane.
  EXPECT_FALSE(s.CopyPlane(0, 1, plane.data(), 8)) << "too small a buffer";
}

}  // namespace

}  // namespace tesk
