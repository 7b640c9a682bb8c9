// The calling rules every export keeps: closed library, NULL pointers, list capacities.
#include <gtest/gtest.h>

#include <cstring>

#include "drivers/tests/darv_test_support.h"

namespace tesk::darv::testing {
namespace {

using sim::Family;

// The rig is built but initialize is never called, so every export here meets a closed library.
TEST(DarvCallingRules, ClosedLibraryAnswersNotInitializedAndTouchesNothing) {
  PrivateRuntimeFolder runtime;
  for (const FamilyApi& api : Families()) {
    SCOPED_TRACE(api.name);
    Rig rig(api, "tarn:2a1tq,welk:2b1tq,quor:2c1tq");
    const uint64_t calls = rig.bus->CallCount();
    // The values 7, 8 and 9 are sentinels: a GetCameraID that fails must write none of its three
    // outputs.
    int model = 7, high = 8, low = 9;
    // Each call runs while the array is built, in the listed order, so every result is captured
    // before any check.
    const struct {
      const char* what;
      CAM_RESULT r;
    } cases[] = {
        {"Uninitialize", api.uninitialize()},
        {"GetCameraID", api.getCameraId(&model, &high, &low)},
        {"GetCameraID with NULL", api.getCameraId(nullptr, nullptr, nullptr)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.r, CAM_E_NOT_INITIALIZED) << c.what;
    EXPECT_EQ(model, 7);
    EXPECT_EQ(high, 8);
    EXPECT_EQ(low, 9);
    // An unchanged call count shows that the closed library never reached the simulated bus.
    EXPECT_EQ(rig.bus->CallCount(), calls);
    EXPECT_FALSE(api.core.open);
  }
}

TEST(DarvCallingRules, NullValuePointersAndDeviceNumbers) {
  PrivateRuntimeFolder runtime;
  for (const FamilyApi& api : Families()) {
    SCOPED_TRACE(api.name);
    Rig rig(api, "tarn:2a1tq,welk:2b1tq,quor:2c1tq");
    // These four calls depend on their order: -1 and 33 are refused while nothing is open, 1 opens
    // the library, and a second open answers busy.
    EXPECT_EQ(api.initialize(-1), CAM_E_OUT_OF_RANGE);
    EXPECT_EQ(api.initialize(33), CAM_E_OUT_OF_RANGE);
    ASSERT_EQ(api.initialize(1), CAM_OK);
    EXPECT_EQ(api.initialize(1), CAM_E_BUSY);
    int a = 1, b = 2, c = 3;
    // Each NULL output in turn fails the whole call, and the unchanged 1, 2 and 3 show that no
    // partial write happened.
    EXPECT_EQ(api.getCameraId(nullptr, &b, &c), CAM_E_INVALID_ARG);
    EXPECT_EQ(api.getCameraId(&a, nullptr, &c), CAM_E_INVALID_ARG);
    EXPECT_EQ(api.getCameraId(&a, &b, nullptr), CAM_E_INVALID_ARG);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    std::vector<Listed> listed;
    EXPECT_EQ(api.enumCount(nullptr), CAM_E_INVALID_ARG);
    EXPECT_EQ(api.enumList(nullptr, 4, &listed), CAM_E_INVALID_ARG);
    // The second uninitialize finds the library closed again, just as a never-opened one would.
    EXPECT_EQ(api.uninitialize(), CAM_OK);
    EXPECT_EQ(api.uninitialize(), CAM_E_NOT_INITIALIZED);
  }
}

TEST(DarvCallingRules, ListCapacity) {
  PrivateRuntimeFolder runtime;
  const struct {
    Family family;
    const char* cameras;
    int capacity;
    CAM_RESULT result;
    int countAfter;  // count as left by the call (it starts as the capacity)
    size_t entries;
  } cases[] = {
      {Family::Tarn, "tarn:2a1tq,tarn:2a2tq", 1, CAM_E_FAIL, 1, 1},
      {Family::Tarn, "tarn:2a1tq,tarn:2a2tq", 0, CAM_E_FAIL, 0, 0},
      {Family::Tarn, "", 0, CAM_OK, 0, 0},
      {Family::Tarn, "tarn:2a1tq", -1, CAM_E_BAD_BUFFER, -1, 0},
      {Family::Tarn, "tarn:2a1tq,tarn:2a2tq", 3, CAM_OK, 2, 2},
      {Family::Welk, "welk:2b1tq,welk:2b3tq,welk:2b2tq", 2, CAM_E_FAIL, 2, 2},
      {Family::Welk, "welk:2b1tq", 0, CAM_E_FAIL, 0, 0},
      {Family::Welk, "welk:2b1tq", -5, CAM_E_BAD_BUFFER, -5, 0},
      {Family::Quor, "quor:2c1tq,quor:2c2tq", 1, CAM_E_FAIL, 1, 1},
      {Family::Quor, "quor:2c1tq", 0, CAM_E_OUT_OF_RANGE, 0, 0},
      {Family::Quor, "", -1, CAM_E_OUT_OF_RANGE, -1, 0},
      {Family::Quor, "quor:2c1tq,quor:2c2tq", 2, CAM_OK, 2, 2},
  };
  // The families differ at the edges. Tarn with two cameras and capacity 1 fails, but count stays
  // 1 and one entry is written; with capacity 3 it succeeds and count becomes 2. Quor refuses
  // capacity 0 as out of range, where Tarn and Welk only fail.
  for (const auto& c : cases) {
    const FamilyApi& api = FamilyOf(c.family);
    SCOPED_TRACE(std::string(api.name) + " " + c.cameras + " capacity " +
                 std::to_string(c.capacity));
    Rig rig(api, c.cameras);
    int count = c.capacity;
    std::vector<Listed> listed;
    // The list length is the capacity clamped at zero, while count keeps the raw value, so a
    // negative capacity reaches the export only through count.
    EXPECT_EQ(api.enumList(&count, std::max(c.capacity, 0), &listed), c.result);
    EXPECT_EQ(count, c.countAfter);
    // The entries counted are those the export wrote before the first untouched 0xCC record.
    EXPECT_EQ(listed.size(), c.entries);
    // Without a list only the count comes back, whatever the capacity.
    count = 0;
    EXPECT_EQ(api.enumCount(&count), CAM_OK);
  }
}

TEST(DarvCallingRules, ModelTextLeavesTheLastThreeBytesAlone) {
  PrivateRuntimeFolder runtime;
  Rig rig(FamilyOf(Family::Welk), "welk:2b4tq");
  CameraListEntry entry;
  // Every byte starts as 0xAB, so any byte the export writes shows up afterwards.
  std::memset(&entry, 0xAB, sizeof entry);
  int count = 1;
  ASSERT_EQ(Welk_EnumCamera(&count, &entry), CAM_OK);
  EXPECT_EQ(std::string(entry.model, 5), "2b4tq");
  // The five-character model fills only part of the eight-byte field, and bytes 5 to 7 must stay
  // 0xAB, so no terminator or padding is written.
  for (int i = 5; i < 8; ++i) EXPECT_EQ(static_cast<uint8_t>(entry.model[i]), 0xAB);
  EXPECT_EQ(entry.deviceNumber, 1);
  EXPECT_EQ(entry.inUse, 0);
}

// The four cases cover each combination of the min and max pointers being NULL or given; value is
// written in every case.
TEST(DarvCallingRules, GetterWritesOnlyTheOutputsGiven) {
  const struct {
    bool min, max;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    float value = -1, min = -1, max = -1;
    EXPECT_EQ(ReturnWithRange(&value, c.min ? &min : nullptr, c.max ? &max : nullptr, 5.0f, 1.0f,
                              9.0f),
              CAM_OK);
    EXPECT_EQ(value, 5.0f);
    EXPECT_EQ(min, c.min ? 1.0f : -1.0f);
    EXPECT_EQ(max, c.max ? 9.0f : -1.0f);
  }
  float min = -1, max = -1;
  // A NULL value pointer fails the call before min or max is written.
  EXPECT_EQ(ReturnWithRange<float>(nullptr, &min, &max, 5, 1, 9), CAM_E_INVALID_ARG);
  EXPECT_EQ(min, -1.0f);
  EXPECT_EQ(max, -1.0f);
}

}  // namespace
}  // namespace tesk::darv::testing
