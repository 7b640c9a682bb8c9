// The Quor library streaming from the simulated cameras: field assembly, stills, the
// frame and video modes, and what the sensor is asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "drivers/tests/darv_test_support.h"
#include "platform/endian.h"

namespace tesk::darv::testing {
namespace {

using sim::Family;
using sim::Scene;

// Camera locks go to a folder of this test process, so tests run in parallel never meet.
struct QuorRig : PrivateRuntimeFolder, Rig {
  explicit QuorRig(const char* list, Scene scene = {Scene::Kind::Uniform, 128, 128, 128})
      : Rig(FamilyOf(Family::Quor), list) {
    bus->SetScene(0, scene);
  }
};

struct Bitmap {
  CAM_RESULT result = CAM_E_FAIL;
  int width = 0, height = 0;
  std::vector<uint8_t> bits;
};

template <typename Export>
Bitmap Take(Export get) {
  Bitmap b;
  DARV_BITMAPINFOHEADER h{};
  if ((b.result = get(&h, nullptr)) != CAM_OK) return b;
  b.width = h.biWidth;
  b.height = -h.biHeight;
  b.bits.assign(static_cast<size_t>(b.width) * b.height * 3, 0xEE);
  b.result = get(&h, b.bits.data());
  return b;
}

// The raw samples of the newest frame as the library holds them, taken as a bitmap reader
// takes it: the frame lock is held only for the swap, so the thread publishes on while
// they are unpacked.
std::vector<uint16_t> NewestSamples(int* width, int* height) {
  quor::QuorState& s = quor::State();
  std::lock_guard readers(s.core.readerLock);
  const uint8_t* packed = nullptr;
  {
    std::lock_guard lock(s.core.frameLock);
    packed = s.core.LatestLocked();
    s.core.TakeNewestLocked();  // the same frame, now out of the thread's way
  }
  const RawFrame f = quor::Unpack(s, packed, true);
  *width = f.width;
  *height = f.height;
  return std::vector<uint16_t>(f.samples, f.samples + static_cast<size_t>(f.width) * f.height);
}

// Coded samples: 2 x row + column parity, the first two of a row the delivery number.
void ExpectRowCoded(const std::vector<uint16_t>& v, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x : {2, 3, w / 2, w - 1})
      ASSERT_EQ(v[static_cast<size_t>(y) * w + x], (2 * y + (x & 1)) & 0xFFF) << y << "," << x;
}

TEST(QuorStreaming, FieldsOfRowCodedFramesLandOnTheirRows) {
  const struct {
    const char* list;
    int fields;
    std::vector<int> order;  // field of each delivery, cycled
  } cases[] = {{"quor:2c2tq", 2, {1, 0}}, {"quor:2c3tq", 3, {1, 2, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    QuorRig rig(c.list, Scene{Scene::Kind::Coded});
    ASSERT_EQ(Quor_Initialize(0), CAM_OK);
    int full = 0;
    if (c.fields == 3) {
      ASSERT_EQ(Quor_SetVideoMode(&full), CAM_OK);
    }
    uint64_t newest = 0;
    for (int round = 0; round < 3; ++round) {
      // A few more frames published by the library (a field the camera has delivered may
      // still be on its way to the newest slot), so the newest slot moves on.
      ModuleCore& core = quor::State().core;
      const uint64_t published = core.Counts().published;
      while (core.Counts().published < published + 2 * c.fields)
        core.frameEvent->Wait(std::chrono::milliseconds(50));
      int w = 0, h = 0;
      const std::vector<uint16_t> v = NewestSamples(&w, &h);
      ExpectRowCoded(v, w, h);
      // Every row came from a delivery of its own field, and all rows of a field from the
      // same delivery: one field at a time refreshes the frame.
      std::vector<std::set<int>> deliveries(c.fields);
      for (int y = 0; y < h; ++y) {
        const int delivery = v[static_cast<size_t>(y) * w];
        ASSERT_EQ(c.order[delivery % c.fields], y % c.fields) << "row " << y;
        deliveries[y % c.fields].insert(delivery);
      }
      uint64_t latest = 0;
      for (const auto& d : deliveries) {
        ASSERT_EQ(d.size(), 1u);
        latest = std::max<uint64_t>(latest, *d.begin());
      }
      if (round > 0) {
        EXPECT_GT(latest, newest);
      }
      newest = latest;
    }
  }
}

TEST(QuorStreaming, StillAssemblesEveryFieldWithItsOwnExposure) {
  for (const char* list : {"quor:2c1tq", "quor:2c2tq", "quor:2c3tq"}) {
    SCOPED_TRACE(list);
    QuorRig rig(list, Scene{Scene::Kind::Coded});
    ASSERT_EQ(Quor_Initialize(0), CAM_OK);
    ASSERT_EQ(quor::StopStreaming(quor::State()), CAM_OK);  // the still's frame stays
    const int starts = rig.bus->StartCount(0);
    const Bitmap still = Take(&Quor_GetStillBitmap);
    ASSERT_EQ(still.result, CAM_OK);
    const quor::QuorModel& m = *quor::State().model;
    EXPECT_EQ(still.width, m.columns);
    EXPECT_EQ(still.height, m.rows);
    EXPECT_EQ(rig.bus->StartCount(0) - starts, m.fields);  // one exposure per field
    EXPECT_FALSE(quor::State().streaming);                 // it was off and stays off
    int w = 0, h = 0;
    const std::vector<uint16_t> v = NewestSamples(&w, &h);
    ASSERT_EQ(w, m.columns);
    ASSERT_EQ(h, m.rows);
    ExpectRowCoded(v, w, h);
  }
}

TEST(QuorStreaming, StillInVideoModeThenVideoResumes) {
  QuorRig rig("quor:2c3tq");  // every site 2048: grey 127 after the tone step
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  const int videoMode = 1;  // module state: an earlier opening may have left it off
  ASSERT_EQ(Quor_SetVideoMode(&videoMode), CAM_OK);
  const Bitmap video = Take(&Quor_GetVideoBitmap);
  ASSERT_EQ(video.result, CAM_OK);
  EXPECT_EQ(video.width, 1296);
  EXPECT_EQ(video.height, 960);
  const float stillMs = 20;
  ASSERT_EQ(Quor_SetStillExposureTime(&stillMs), CAM_OK);
  const Bitmap still = Take(&Quor_GetStillBitmap);
  ASSERT_EQ(still.result, CAM_OK);
  EXPECT_EQ(still.width, 2592);
  EXPECT_EQ(still.height, 1920);
  EXPECT_TRUE(std::all_of(still.bits.begin(), still.bits.end(), [](uint8_t b) { return b == 127; }));
  // The video stream is back, in video mode.
  EXPECT_TRUE(rig.bus->Streaming(0));
  EXPECT_EQ(rig.bus->QuorRegister(0, 0, 27), 0x200001u);
  const Bitmap again = Take(&Quor_GetVideoBitmap);
  ASSERT_EQ(again.result, CAM_OK);
  EXPECT_EQ(again.width, 1296);
  EXPECT_EQ(again.height, 960);
  EXPECT_TRUE(std::all_of(again.bits.begin(), again.bits.end(), [](uint8_t b) { return b == 127; }));
}

TEST(QuorStreaming, ModeTable) {
  enum Op { kSetFrame, kSetVideo, kGetFrame, kGetVideo };
  const struct {
    const char* list;
    Op op;
    int value;
    CAM_RESULT expected;
    int width, height;  // video bitmap after a successful set
  } cases[] = {
      {"quor:2c2tq", kSetFrame, 3, CAM_E_INVALID_ARG, 0, 0},
      {"quor:2c2tq", kSetFrame, 0, CAM_E_INVALID_ARG, 0, 0},
      {"quor:2c2tq", kSetFrame, 2, CAM_OK, 1024, 768},
      {"quor:2c2tq", kSetFrame, -2, CAM_OK, 1024, 768},
      {"quor:2c2tq", kSetFrame, 1, CAM_OK, 2048, 1536},
      {"quor:2c2tq", kSetVideo, 1, CAM_E_NOT_SUPPORTED, 0, 0},
      {"quor:2c2tq", kGetVideo, 0, CAM_E_NOT_SUPPORTED, 0, 0},
      {"quor:2c1tq", kSetFrame, 2, CAM_E_NOT_SUPPORTED, 0, 0},
      {"quor:2c1tq", kSetVideo, 0, CAM_E_NOT_SUPPORTED, 0, 0},
      {"quor:2c1tq", kGetFrame, 0, CAM_E_NOT_SUPPORTED, 0, 0},
      {"quor:2c3tq", kSetFrame, 1, CAM_E_NOT_SUPPORTED, 0, 0},
      {"quor:2c3tq", kGetFrame, 0, CAM_E_NOT_SUPPORTED, 0, 0},
      {"quor:2c3tq", kSetVideo, 2, CAM_E_INVALID_ARG, 0, 0},
      {"quor:2c3tq", kSetVideo, -1, CAM_E_INVALID_ARG, 0, 0},
      {"quor:2c3tq", kSetVideo, 0, CAM_OK, 2592, 1920},
      {"quor:2c3tq", kSetVideo, 1, CAM_OK, 1296, 960},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.list << " op " << c.op << " value " << c.value);
    QuorRig rig(c.list);
    ASSERT_EQ(Quor_Initialize(0), CAM_OK);
    int value = c.value;
    CAM_RESULT r = CAM_E_FAIL;
    switch (c.op) {
      case kSetFrame: r = Quor_SetFrameMode(&value); break;
      case kSetVideo: r = Quor_SetVideoMode(&value); break;
      case kGetFrame: r = Quor_GetFrameMode(&value); break;
      case kGetVideo: r = Quor_GetVideoMode(&value); break;
    }
    EXPECT_EQ(r, c.expected);
    if (c.width == 0) continue;
    const Bitmap b = Take(&Quor_GetVideoBitmap);
    ASSERT_EQ(b.result, CAM_OK);
    EXPECT_EQ(b.width, c.width);
    EXPECT_EQ(b.height, c.height);
    int back = 99;
    EXPECT_EQ(c.op == kSetFrame ? Quor_GetFrameMode(&back) : Quor_GetVideoMode(&back), CAM_OK);
    EXPECT_EQ(back, c.value);
  }
}

TEST(QuorStreaming, QuarterFramesShowTheirTwoColours) {
  QuorRig rig("quor:2c2tq", Scene{Scene::Kind::Uniform, 64, 128, 192});  // 1024, 2048, 3072
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  const struct {
    int mode;
    uint8_t blue, green, red;
  } cases[] = {{-2, 0, 127, 63}, {2, 191, 127, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    int mode = c.mode;
    ASSERT_EQ(Quor_SetFrameMode(&mode), CAM_OK);
    const Bitmap b = Take(&Quor_GetVideoBitmap);
    ASSERT_EQ(b.result, CAM_OK);
    for (size_t i = 0; i < b.bits.size(); i += 3) {
      ASSERT_EQ(b.bits[i], c.blue) << i;
      ASSERT_EQ(b.bits[i + 1], c.green) << i;
      ASSERT_EQ(b.bits[i + 2], c.red) << i;
    }
    // White balance and the flat-field fit need all four colours.
    EXPECT_EQ(Quor_WhiteBalance(nullptr), CAM_E_NOT_SUPPORTED);
    EXPECT_EQ(Quor_FFC_Create(nullptr), CAM_E_NOT_SUPPORTED);
  }
  // A still in a quarter mode is full size, and the quarter mode comes back.
  const Bitmap still = Take(&Quor_GetStillBitmap);
  ASSERT_EQ(still.result, CAM_OK);
  EXPECT_EQ(still.width, 2048);
  int mode = 0;
  ASSERT_EQ(Quor_GetFrameMode(&mode), CAM_OK);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(Take(&Quor_GetVideoBitmap).width, 1024);
}

}  // namespace
}  // namespace tesk::darv::testing
