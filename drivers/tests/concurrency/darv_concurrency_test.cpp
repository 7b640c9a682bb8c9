// A preview thread calling GetBitmap in a loop while the controlling thread changes every
// setting and reads the histogram; run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "drivers/tests/darv_test_support.h"

namespace tesk::darv::testing {
namespace {

struct Api8 {
  sim::Family family;
  const char* model;
  int width, height;
  CAM_RESULT (*getBitmap)(DARV_BITMAPINFOHEADER*, uint8_t*);
  CAM_RESULT (*setSaturation)(const float*);
  CAM_RESULT (*setContrast)(const float*);
  CAM_RESULT (*setGamma)(const float*);
  CAM_RESULT (*lut)(float, float, float, float);
  CAM_RESULT (*setFlip)(const int*, const int*);
  CAM_RESULT (*setExposure)(const float*);
  CAM_RESULT (*setGlobalGain)(const float*);
  CAM_RESULT (*setRedGain)(const float*);
  CAM_RESULT (*getHistogram)(int*, int*);
};

TEST(DarvConcurrency, GetBitmapAgainstTheSetters) {
  PrivateRuntimeFolder runtime;
  const Api8 apis[] = {
      {sim::Family::Welk, "2b1tq", 2048, 1536, &Welk_GetBitmap, &Welk_SetSaturation,
       &Welk_SetContrast, &Welk_SetGamma, &Welk_LUT, &Welk_SetImageFlip, &Welk_SetExposureTime,
       &Welk_SetGlobalGain, &Welk_SetRedGain, &Welk_GetHistogram},
      {sim::Family::Tarn, "2a1tq", 2048, 1536, &Tarn_GetBitmap, &Tarn_SetSaturation,
       &Tarn_SetContrast, &Tarn_SetGamma, &Tarn_LUT, &Tarn_SetImageFlip, &Tarn_SetExposureTime,
       &Tarn_SetGlobalGain, &Tarn_SetRedGain, &Tarn_GetHistogram},
  };
  for (const Api8& api : apis) {
    SCOPED_TRACE(api.model);
    Rig rig(FamilyOf(api.family), {Camera(api.family, api.model, 0)});
    rig.bus->SetScene(0, sim::Scene{sim::Scene::Kind::Gradient});
    ASSERT_EQ(rig.api.initialize(1), CAM_OK);
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0}, failures{0};
    std::atomic<CAM_RESULT> lastFailure{CAM_OK};
    std::atomic<int> timeouts{0};
    std::thread preview([&] {
      std::vector<uint8_t> bits(static_cast<size_t>(api.width) * api.height * 3);
      DARV_BITMAPINFOHEADER header{};
      while (!stop) {
        if (const CAM_RESULT r = api.getBitmap(&header, bits.data()); r == CAM_OK) {
          ++frames;
        } else if (r == CAM_E_TIMEOUT) {
          // No frame within the export's wait: the pace of a loaded machine (the simulated
          // camera makes its frames on the same cores), not a fault of the library.
          ++timeouts;
        } else {
          lastFailure = r;
          ++failures;
        }
        // As the program's camera does: the frame lock is not fair, so a reader that takes it
        // again at once can starve the setters waiting for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    // Twenty rounds of setters against the reading thread; then the reader finishes a few
    // more bitmaps, however slowly a loaded machine lets it work (each GetBitmap ends with a
    // frame or its own time-out). Setting the exposure restarts the frame, so the reader is
    // not asked to finish while the setters still run.
    for (int i = 0; i < 20; ++i) {
      const float x = (i % 10) / 10.0f;
      const float gamma = 0.5f + x, exposure = 10 + 10 * x, gain = 1 + x;
      const int flip = i & 1;
      EXPECT_EQ(api.setSaturation(&x), CAM_OK);
      EXPECT_EQ(api.setContrast(&x), CAM_OK);
      EXPECT_EQ(api.setGamma(&gamma), CAM_OK);
      EXPECT_EQ(api.lut(0.1f, 0.05f, 0.9f, 0.95f), CAM_OK);
      EXPECT_EQ(api.setFlip(&flip, nullptr), CAM_OK);
      EXPECT_EQ(api.setExposure(&exposure), CAM_OK);
      EXPECT_EQ(api.setGlobalGain(&gain), CAM_OK);
      EXPECT_EQ(api.setRedGain(&gain), CAM_OK);
      // A measuring export reads the newest frame, taken by the reader or not.
      std::vector<int> histogram(768);
      EXPECT_EQ(api.getHistogram(histogram.data(), nullptr), CAM_OK);
    }
    const int before = frames + failures + timeouts;
    while (frames + failures + timeouts < before + 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    preview.join();
    EXPECT_GT(frames.load(), 0);
    EXPECT_EQ(failures.load(), 0) << "last result 0x" << std::hex << lastFailure.load();
    EXPECT_EQ(rig.api.uninitialize(), CAM_OK);
  }
}

}  // namespace
}  // namespace tesk::darv::testing
