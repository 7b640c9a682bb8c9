// Quor white balance, auto exposure, histogram and flat field on the simulated cameras,
// whose specimen scene has a colour cast and vignetting.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "drivers/common/auto_exposure.h"
#include "drivers/tests/darv_test_support.h"
#include "platform/endian.h"

namespace tesk::darv::testing {
namespace {

using sim::Family;
using sim::Scene;

// Camera locks go to a folder of this test process, so tests run in parallel never meet.
struct QuorRig : PrivateRuntimeFolder, Rig {
  QuorRig(const char* list, Scene scene) : Rig(FamilyOf(Family::Quor), list) {
    bus->SetScene(0, scene);
  }
};

std::vector<uint8_t> VideoBitmap(int* width, int* height) {
  DARV_BITMAPINFOHEADER h{};
  if (Quor_GetVideoBitmap(&h, nullptr) != CAM_OK) return {};
  *width = h.biWidth;
  *height = -h.biHeight;
  std::vector<uint8_t> bits(static_cast<size_t>(*width) * *height * 3);
  if (Quor_GetVideoBitmap(&h, bits.data()) != CAM_OK) return {};
  return bits;
}

// Frames made after a change reach the newest slot: the camera sends a few more fields
// while nobody holds the frame lock (a reader that does would make the thread drop them).
void NewFrames(const Rig& rig) {
  ASSERT_TRUE(WaitForUnitsSent(*rig.bus, 4)) << "the stream stopped";
}

// Mean raw value per colour (red, green, blue) from the histogram.
std::array<double, 3> ChannelMeans() {
  std::vector<int32_t> hist(3 * 4096);
  EXPECT_EQ(Quor_GetHistogram(hist.data(), nullptr), CAM_OK);
  std::array<double, 3> means{};
  for (int block = 0; block < 3; ++block) {
    double sum = 0, count = 0;
    for (int v = 0; v < 4096; ++v) {
      sum += static_cast<double>(v) * hist[block * 4096 + v];
      count += hist[block * 4096 + v];
    }
    means[2 - block] = sum / count;  // blocks are blue, green, red
  }
  return means;
}

// Brightness of the background in a square of the image: a high percentile of green.
double Background(const std::vector<uint8_t>& bgr, int width, int x0, int y0, int size) {
  std::vector<uint8_t> g;
  for (int y = y0; y < y0 + size; ++y)
    for (int x = x0; x < x0 + size; ++x) g.push_back(bgr[(static_cast<size_t>(y) * width + x) * 3 + 1]);
  std::nth_element(g.begin(), g.begin() + g.size() * 95 / 100, g.end());
  return g[g.size() * 95 / 100];
}

// Corner-to-centre brightness of the current video image.
double CornerToCentre() {
  int w = 0, h = 0;
  const std::vector<uint8_t> bgr = VideoBitmap(&w, &h);
  if (bgr.empty()) return 0;
  const int n = 64;
  const double centre = Background(bgr, w, w / 2 - n / 2, h / 2 - n / 2, n);
  const double corners = (Background(bgr, w, 0, 0, n) + Background(bgr, w, w - n, 0, n) +
                          Background(bgr, w, 0, h - n, n) + Background(bgr, w, w - n, h - n, n)) / 4;
  return corners / centre;
}

TEST(QuorAnalysis, WhiteBalanceConvergesOnTheColourCast) {
  QuorRig rig("quor:2c1tq", Scene{Scene::Kind::Specimen});
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  const float off = 0;
  ASSERT_EQ(Quor_SetKelvin(&off), CAM_OK);
  NewFrames(rig);
  const std::array<double, 3> before = ChannelMeans();
  // The cast shows at the default gains.
  EXPECT_GT(std::max(std::abs(before[0] / before[1] - 1), std::abs(before[2] / before[1] - 1)), 0.1);
  ASSERT_EQ(Quor_WhiteBalance(nullptr), CAM_OK);
  NewFrames(rig);
  const std::array<double, 3> after = ChannelMeans();
  EXPECT_NEAR(after[0] / after[1], 1.0, 0.03);
  EXPECT_NEAR(after[2] / after[1], 1.0, 0.03);
  // A second balance finds nothing left to do.
  float red = 0, blue = 0;
  ASSERT_EQ(Quor_GetRedGain(&red, nullptr, nullptr), CAM_OK);
  ASSERT_EQ(Quor_GetBlueGain(&blue, nullptr, nullptr), CAM_OK);
  ASSERT_EQ(Quor_WhiteBalance(nullptr), CAM_OK);
  float red2 = 0, blue2 = 0;
  ASSERT_EQ(Quor_GetRedGain(&red2, nullptr, nullptr), CAM_OK);
  ASSERT_EQ(Quor_GetBlueGain(&blue2, nullptr, nullptr), CAM_OK);
  EXPECT_NEAR(red2 / red, 1.0, 0.03);
  EXPECT_NEAR(blue2 / blue, 1.0, 0.03);
}

TEST(QuorAnalysis, WhiteBalanceOnABlackChannelChangesNothing) {
  QuorRig rig("quor:2c2tq", Scene{Scene::Kind::Uniform, 0, 128, 128});
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  float red = 0;
  ASSERT_EQ(Quor_GetRedGain(&red, nullptr, nullptr), CAM_OK);
  const std::vector<uint8_t> packet = rig.bus->LastBulkWrite(0);
  EXPECT_EQ(Quor_WhiteBalance(nullptr), CAM_E_INVALID_ARG);
  const DARV_RECT small{10, 10, 13, 14};
  EXPECT_EQ(Quor_WhiteBalance(&small), CAM_E_OUT_OF_RANGE);
  float after = 0;
  ASSERT_EQ(Quor_GetRedGain(&after, nullptr, nullptr), CAM_OK);
  EXPECT_EQ(after, red);
  EXPECT_EQ(rig.bus->LastBulkWrite(0), packet);  // no gain was sent
}

// Every target within reach is reached. The range is read once, before the runs: each
// read programs probe exposures into the running sensor. The pause between rounds does
// not wait (the rig's sleep): a round must measure fields made at the exposure it pairs
// them with however short the pause, and the fields the test measures come after the run.
TEST(QuorAnalysis, AutoExposureReachesEveryTarget) {
  QuorRig rig("quor:2c3tq", Scene{Scene::Kind::Specimen});
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  const int video = 1;
  ASSERT_EQ(Quor_SetVideoMode(&video), CAM_OK);
  EXPECT_EQ(Quor_AutoExposure(0, nullptr), CAM_E_OUT_OF_RANGE);
  const DARV_RECT tiny{0, 0, 3, 3};
  EXPECT_EQ(Quor_AutoExposure(50, &tiny), CAM_E_OUT_OF_RANGE);
  float exposure = 0, min = 0, max = 0;
  ASSERT_EQ(Quor_GetVideoExposureTime(&exposure, &min, &max), CAM_OK);
  for (int target : {20, 50, 90}) {
    SCOPED_TRACE(target);
    auto recorder = std::make_shared<sim::Recorder>();
    rig.bus->SetRecorder(recorder);
    ASSERT_EQ(Quor_AutoExposure(target, nullptr), CAM_OK);
    rig.bus->SetRecorder(nullptr);
    // One shutter write a round, six rounds at the most.
    int rounds = 0;
    for (const sim::Transaction& t : recorder->Take())
      if (t.kind == sim::Transaction::Kind::Ioctl && t.code == kIoctlVendorRequest && t.in.size() > 4 &&
          t.in[4] == 0xB5 && !t.sent.empty() && t.sent[0] == 99)
        ++rounds;
    EXPECT_GE(rounds, 1);
    EXPECT_LE(rounds, 6);
    NewFrames(rig);
    double brightness = 0;
    {
      quor::QuorState& s = quor::State();
      std::lock_guard readers(s.core.readerLock);
      std::lock_guard lock(s.core.frameLock);
      const RawFrame frame = quor::Unpack(s, s.core.LatestLocked(), false);
      brightness = AutoExposureBrightness(frame, RECT{0, 0, frame.width, frame.height});
    }
    ASSERT_EQ(Quor_GetVideoExposureTime(&exposure, nullptr, nullptr), CAM_OK);
    const double goal = target * 4095 / 100;
    EXPECT_NEAR(brightness, goal, 0.1 * goal)
        << "exposure " << exposure << " ms of " << min << ".." << max;
  }
}

TEST(QuorAnalysis, AutoExposureOnABlackSceneGoesToTheLimitAndVideoRegionsAreDisplayed) {
  QuorRig rig("quor:2c3tq", Scene{Scene::Kind::Uniform, 0, 0, 0});
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  const int video = 1;
  ASSERT_EQ(Quor_SetVideoMode(&video), CAM_OK);
  const float start = 10;
  ASSERT_EQ(Quor_SetVideoExposureTime(&start), CAM_OK);
  // Regions are in the displayed 1296 x 960 image.
  const DARV_RECT over{0, 0, 1297, 960};
  EXPECT_EQ(Quor_AutoExposure(50, &over), CAM_E_OUT_OF_RANGE);
  const DARV_RECT whole{0, 0, 1296, 960};
  // Brightness below 1 counts as 1: the exposure is multiplied by the goal, which the
  // range stops at one field time, and the run ends there.
  ASSERT_EQ(Quor_AutoExposure(50, &whole), CAM_OK);
  float exposure = 0, min = 0, max = 0;
  ASSERT_EQ(Quor_GetVideoExposureTime(&exposure, &min, &max), CAM_OK);
  EXPECT_FLOAT_EQ(exposure, max);
}

TEST(QuorAnalysis, HistogramOfAUniformColourHasOnePeakPerBlock) {
  QuorRig rig("quor:2c1tq", Scene{Scene::Kind::Uniform, 64, 128, 192});
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  int bytes = 0;
  ASSERT_EQ(Quor_GetHistogram(nullptr, &bytes), CAM_OK);
  EXPECT_EQ(bytes, 49152);
  std::vector<int32_t> hist(3 * 4096, -7);
  ASSERT_EQ(Quor_GetHistogram(hist.data(), &bytes), CAM_OK);
  const int pixels = 1360 * 1024;
  const int peaks[3] = {192 * 16, 128 * 16, 64 * 16};  // blue, green, red
  for (int block = 0; block < 3; ++block) {
    int64_t sum = 0;
    for (int v = 0; v < 4096; ++v) {
      sum += hist[block * 4096 + v];
      if (v != peaks[block]) {
        ASSERT_EQ(hist[block * 4096 + v], 0) << block << " " << v;
      }
    }
    EXPECT_EQ(hist[block * 4096 + peaks[block]], pixels);
    EXPECT_EQ(sum, pixels);
  }
}

TEST(QuorAnalysis, FlatFieldEvensOutVignettingAndComesBackFromItsModel) {
  QuorRig rig("quor:2c1tq", Scene{Scene::Kind::Specimen});
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  int bytes = 0;
  ASSERT_EQ(Quor_FFC_Memory(&bytes), CAM_OK);
  ASSERT_EQ(bytes, 80 * 1024 + 128);
  int enabled = 0;
  ASSERT_EQ(Quor_FFC_Set(&enabled), CAM_E_FAIL);  // no gain map yet
  NewFrames(rig);
  const double vignetted = CornerToCentre();
  EXPECT_NEAR(vignetted, 0.7, 0.07);
  std::vector<uint8_t> model(bytes);
  ASSERT_EQ(Quor_FFC_Create(model.data()), CAM_OK);
  enabled = 1;
  ASSERT_EQ(Quor_FFC_Set(&enabled), CAM_OK);
  EXPECT_GE(CornerToCentre(), 0.97);

  // A fresh open has no map; the model given back restores the correction.
  ASSERT_EQ(Quor_Uninitialize(), CAM_OK);
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  EXPECT_EQ(Quor_FFC_Set(&enabled), CAM_E_FAIL);
  ASSERT_EQ(Quor_FFC_Import(model.data()), CAM_OK);
  ASSERT_EQ(Quor_FFC_Set(&enabled), CAM_OK);
  int got = 0;
  ASSERT_EQ(Quor_FFC_Get(&got), CAM_OK);
  EXPECT_EQ(got, 1);
  EXPECT_GE(CornerToCentre(), 0.97);
}

TEST(QuorAnalysis, FlatFieldRefusesBadModelsAndBlackFrames) {
  QuorRig rig("quor:2c2tq", Scene{Scene::Kind::Uniform, 0, 0, 0});
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  int bytes = 0;
  ASSERT_EQ(Quor_FFC_Memory(&bytes), CAM_OK);
  ASSERT_EQ(bytes, 80 * 1536 + 128);
  // A black frame has nothing to fit: a clean failure, the caller's block untouched.
  std::vector<uint8_t> block(bytes, 0xAB);
  EXPECT_EQ(Quor_FFC_Create(block.data()), CAM_E_FAIL);
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0xAB; }));
  int enabled = 1;
  EXPECT_EQ(Quor_FFC_Set(&enabled), CAM_E_FAIL);

  // Models given back: flat rows and profiles are fine; zero or non-finite ones are not.
  std::vector<uint8_t> flat(bytes, 0);
  for (int r = 0; r < 1536; ++r) {
    StoreLE64(flat.data() + 80 * r, std::bit_cast<uint64_t>(100.0));
    StoreLE64(flat.data() + 80 * r + 40, std::bit_cast<uint64_t>(100.0));
  }
  for (int p = 0; p < 4; ++p)
    StoreLE64(flat.data() + 80 * 1536 + 32 * p, std::bit_cast<uint64_t>(100.0));
  std::vector<uint8_t> nan = flat;
  StoreLE64(nan.data() + 80 * 700 + 8, std::bit_cast<uint64_t>(std::numeric_limits<double>::quiet_NaN()));
  const std::vector<uint8_t> zero(bytes, 0);
  EXPECT_EQ(Quor_FFC_Import(nullptr), CAM_E_INVALID_ARG);
  EXPECT_EQ(Quor_FFC_Import(nan.data()), CAM_E_INVALID_ARG);
  EXPECT_EQ(Quor_FFC_Import(zero.data()), CAM_E_INVALID_ARG);
  EXPECT_EQ(Quor_FFC_Set(&enabled), CAM_E_FAIL);  // nothing was taken
  ASSERT_EQ(Quor_FFC_Import(flat.data()), CAM_OK);
  EXPECT_EQ(Quor_FFC_Set(&enabled), CAM_OK);
  EXPECT_EQ(quor::State().gainMap.gains.size(), 2048u * 1536u);
  EXPECT_TRUE(std::all_of(quor::State().gainMap.gains.begin(), quor::State().gainMap.gains.end(),
                          [](uint16_t g) { return g == 256; }));
}

TEST(QuorAnalysis, FlatFieldInVideoModeFitsAFullFrameAndReturnsToVideo) {
  QuorRig rig("quor:2c3tq", Scene{Scene::Kind::Specimen});
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  const int video = 1;
  ASSERT_EQ(Quor_SetVideoMode(&video), CAM_OK);
  int bytes = 0;
  ASSERT_EQ(Quor_FFC_Memory(&bytes), CAM_OK);
  ASSERT_EQ(bytes, 80 * 1920 + 128);
  std::vector<uint8_t> model(bytes);
  ASSERT_EQ(Quor_FFC_Create(model.data()), CAM_OK);
  EXPECT_EQ(quor::State().gainMap.gains.size(), 2592u * 1920u);
  EXPECT_EQ(rig.bus->QuorRegister(0, 0, 27), 0x200001u);  // the video readout again
  DARV_BITMAPINFOHEADER h{};
  ASSERT_EQ(Quor_GetVideoBitmap(&h, nullptr), CAM_OK);
  EXPECT_EQ(h.biWidth, 1296);
  const int on = 1;
  ASSERT_EQ(Quor_FFC_Set(&on), CAM_OK);
  EXPECT_GE(CornerToCentre(), 0.95);
}

TEST(QuorAnalysis, AStillFromAStalledCameraTimesOut) {
  QuorRig rig("quor:2c1tq", Scene{Scene::Kind::Uniform, 128, 128, 128});
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  const float ms = 1;
  ASSERT_EQ(Quor_SetStillExposureTime(&ms), CAM_OK);
  rig.bus->Stall(0, true);
  const auto start = std::chrono::steady_clock::now();
  DARV_BITMAPINFOHEADER h{};
  std::vector<uint8_t> bits(1360 * 1024 * 3);
  EXPECT_EQ(Quor_GetStillBitmap(&h, bits.data()), CAM_E_IO);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(Quor_GetVideoBitmap(&h, bits.data()), CAM_E_FAIL);  // not streaming
  rig.bus->Stall(0, false);
  EXPECT_EQ(Quor_Uninitialize(), CAM_OK);
}

}  // namespace
}  // namespace tesk::darv::testing
