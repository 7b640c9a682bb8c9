// Which way round the data source's live preview window shows each family's camera, on
// simulated cameras looking at a still gradient whose mark (a letter F near its top-left
// corner) tells upright from any mirror, through the family's driver library: upright when
// the user has flipped nothing, and each of the user's flips turns exactly its axis. A
// program of its own: the driver libraries take their simulated cameras from the first back
// end they load, here the still one of the data sources' end-to-end test.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <string>
#include <thread>

#include "platform/testing/env_guard.h"
#include "platform/testing/temp_dir.h"
#include "simulator/testing/mark_probe.h"
#include "twain_source/ds_camera.h"
#include "twain_source/ui/preview_wnd.h"

namespace tesk::twain {
namespace {

using sim::testing::MarkReading;
using sim::testing::Mirror;
using sim::testing::ReadMark;

TEST(TwainPreviewOrientation, EachFamilyShowsTheSceneUprightAndTheUsersFlipsTurnTheirAxis) {
  tesk::testing::TempDir data, runtime;
  tesk::testing::ScopedEnv env;
  env.Set("TESK_CAMERAS", "welk:2b3tq,tarn:2a1tq,quor:2c2tq");
  env.Set("TESK_SIMULATOR_PLUGIN", TESK_TWAIN_GRADIENT_PLUGIN);
  env.Set("TESK_DATA_DIR", data.path().string());
  env.Set("TESK_RUNTIME_DIR", runtime.path().string());
  const struct {
    DsFamily family;
    const darv::DriverTable& driver;
    int binning;  // small frames under the sanitizer
  } families[] = {{DsFamily::Welk, darv::WelkDriver(), 2},
                  {DsFamily::Tarn, darv::TarnDriver(), 1},
                  {DsFamily::Quor, darv::QuorDriver(), 0}};
  const Mirror mirrors[] = {{false, false}, {true, false}, {false, true}};
  for (const auto& f : families) {
    const DsFamilyTraits& traits = TraitsOf(f.family);
    SCOPED_TRACE(traits.name);
    const auto settingsPath = data.path() / traits.settingsFile;
    CameraSettings start = DefaultSettings(f.family);
    start.binning = f.binning;
    ASSERT_TRUE(SaveSettings(settingsPath, f.family, start, LibraryValues{}));
    LibraryValues values;
    CPreviewWnd window(traits);
    CDsCamera camera(f.driver, values, settingsPath);
    camera.SetOwner(&window);
    ASSERT_TRUE(camera.OpenCamera()) << camera.WhyNotOpen();
    window.SetCamera(&camera);
    for (const Mirror& mirror : mirrors) {
      SCOPED_TRACE(::testing::Message()
                   << "user flip horizontal " << mirror.x << " vertical " << mirror.y);
      camera.SetFlip(mirror.x, mirror.y);
      // Frames drawn after the flip: the first ones may predate it.
      const uint64_t drawn = camera.FramesDrawn();
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      while (camera.FramesDrawn() < drawn + 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_GE(camera.FramesDrawn(), drawn + 3);
      window.grab();  // paints the newest frame handed over
      const QImage shown = window.LastFrame();
      ASSERT_FALSE(shown.isNull());
      ASSERT_EQ(shown.width(), camera.GetImageWidth());
      ASSERT_EQ(shown.height(), camera.GetImageHeight());
      const MarkReading reading = ReadMark(shown.width(), shown.height(), [&](int x, int y) {
        const QRgb p = shown.pixel(x, y);
        return qRed(p) + qGreen(p) + qBlue(p);
      });
      EXPECT_TRUE(reading.Clear()) << reading;
      EXPECT_EQ(reading.mirror, mirror) << "preview window: " << reading;
    }
    window.SetCamera(nullptr);
    camera.CloseCamera();
    camera.SetOwner(nullptr);
  }
}

}  // namespace
}  // namespace tesk::twain
