// A preview thread calling GetVideoBitmap in a loop while the controlling thread changes
// frame modes, takes a still and changes every setting: each call either delivers a whole
// image of the size its header said or fails cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "drivers/tests/darv_test_support.h"

namespace tesk::darv::testing {
namespace {

TEST(QuorConcurrency, VideoBitmapsAgainstModesStillsAndSetters) {
  {
    PrivateRuntimeFolder runtime;  // camera locks of this process only
    Rig rig(FamilyOf(sim::Family::Quor), "quor:2c2tq");
    rig.bus->SetScene(0, sim::Scene{sim::Scene::Kind::Specimen});
    ASSERT_EQ(Quor_Initialize(0), CAM_OK);
    // The preview's buffer holds the full frame, the largest picture of any mode: the
    // driver cannot know a buffer's size, and a buffer sized by the header of a moment ago
    // is too small for a larger mode set since by this thread.
    DARV_BITMAPINFOHEADER full{};
    ASSERT_EQ(Quor_GetStillBitmap(&full, nullptr), CAM_OK);
    const int64_t fullPixels = int64_t{full.biWidth} * -full.biHeight;
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0}, unexpected{0};
    std::thread preview([&] {
      std::vector<uint8_t> bits(static_cast<size_t>(fullPixels) * 3);
      while (!stop) {
        DARV_BITMAPINFOHEADER h{};
        const CAM_RESULT r = Quor_GetVideoBitmap(&h, bits.data());
        if (r == CAM_OK && int64_t{h.biWidth} * -h.biHeight <= fullPixels) ++delivered;
        else if (r != CAM_E_FAIL && r != CAM_E_TIMEOUT) ++unexpected;
      }
    });
    const float values[] = {0.2f, 0.8f};
    const int modes[] = {2, -2, 1};
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(Quor_SetFrameMode(&modes[round]), CAM_OK);
      const float v = values[round & 1];
      const int flip = round & 1;
      EXPECT_EQ(Quor_SetSaturation(&v), CAM_OK);
      EXPECT_EQ(Quor_SetContrast(&v), CAM_OK);
      EXPECT_EQ(Quor_SetGamma(&values[1]), CAM_OK);
      EXPECT_EQ(Quor_LUT(0.1f, 0.1f, 0.9f, 0.9f), CAM_OK);
      EXPECT_EQ(Quor_SetImageFlip(&flip, &flip), CAM_OK);
      const float ms = 20 + 10 * round;
      EXPECT_EQ(Quor_SetVideoExposureTime(&ms), CAM_OK);
      EXPECT_EQ(Quor_SetGlobalGain(&values[1]), CAM_OK);
      std::vector<int32_t> hist(3 * 4096);
      EXPECT_EQ(Quor_GetHistogram(hist.data(), nullptr), CAM_OK);
      if (round == 1) {  // a still from the quarter frame
        DARV_BITMAPINFOHEADER h{};
        ASSERT_EQ(Quor_GetStillBitmap(&h, nullptr), CAM_OK);
        std::vector<uint8_t> still(static_cast<size_t>(h.biWidth) * -h.biHeight * 3);
        EXPECT_EQ(Quor_GetStillBitmap(&h, still.data()), CAM_OK);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    preview.join();
    EXPECT_GT(delivered.load(), 0);
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(Quor_Uninitialize(), CAM_OK);
  }
}

}  // namespace
}  // namespace tesk::darv::testing
