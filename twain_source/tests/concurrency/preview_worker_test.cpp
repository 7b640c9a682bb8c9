// The camera's preview worker against captures, transfers and the dialog's operations, on
// a simulated Welk camera through its driver library: the application's thread captures
// and transfers, a second thread plays the dialog (exposure, binning, layout, white
// balance, auto exposure requests) under the entry lock, and the worker draws meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/testing/env_guard.h"
#include "platform/testing/temp_dir.h"
#include "twain_source/ds_camera.h"
#include "twain_source/my_ds.h"
#include "twain_source/testing/enabled_source.h"

namespace tesk::twain {
namespace {

// Counts what it is handed and checks that the drawn part lies inside the frame.
class CountingOwner : public PreviewOwner {
 public:
  void ClientSize(int* w, int* h) const override {
    *w = 640;
    *h = 480;
  }
  void LayoutChanged(const std::string&) override { ++layouts; }
  void Present(const uint8_t* bits, int width, int height, int64_t stride, const DsGeometry& s,
               const DsGeometry&) override {
    if (s.x < 0 || s.y < 0 || s.x + s.width > width || s.y + s.height > height) ++outside;
    sum += bits[(height - 1) * stride + (width - 1) * 3];  // the last pixel is readable
    ++frames;
  }
  std::atomic<int> frames{0}, layouts{0}, outside{0};
  std::atomic<uint64_t> sum{0};
};

TW_UINT16 Manager(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) {
  return TWRC_SUCCESS;
}

TEST(TwainPreviewWorker, DrawsWhileTheApplicationCapturesAndTransfersAndTheDialogAdjusts) {
  tesk::testing::TempDir data, runtime;
  tesk::testing::ScopedEnv env;
  env.Set("TESK_CAMERAS", "welk:2b3tq");
  env.Set("TESK_DATA_DIR", data.path().string());
  env.Set("TESK_RUNTIME_DIR", runtime.path().string());
  // Four times binning keeps the frames small under the sanitizer.
  CameraSettings start = DefaultSettings(DsFamily::Welk);
  start.binning = 2;
  const auto settingsPath = data.path() / "TWAIN_32" / "Welk.ls";
  ASSERT_TRUE(SaveSettings(settingsPath, DsFamily::Welk, start, LibraryValues{}));

  const darv::DriverTable& driver = BuildDriver();
  LibraryValues values;
  CountingOwner owner;
  std::atomic<CDsCamera*> camera{nullptr};
  FamilyConfig config;
  config.family = "Welk";
  config.cameraFactory = [&]() -> std::unique_ptr<DsCamera> {
    auto c = std::make_unique<CDsCamera>(driver, values, settingsPath);
    c->SetOwner(&owner);
    camera = c.get();
    return c;
  };
  CMyDS ds(std::move(config));
  auto call = [&](TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* d) {
    return testing::CallSource(ds, dg, dat, msg, d);
  };
  ASSERT_NO_FATAL_FAILURE(testing::OpenAndEnable(ds, &Manager, false));  // one capture

  std::atomic<bool> stop{false};
  std::atomic<int> adjustments{0};
  std::thread dialog([&] {
    int round = 0;
    while (!stop) {
      {
        MutexLock lock(ds.EntryLock());
        CDsCamera* c = camera;
        if (c && c->IsOpen()) {
          switch (round++ % 6) {
            case 0:
              c->SetExposure(20.0f + round % 10);
              break;
            case 1:
              c->SetContinuousAE(true);
              break;
            case 2:
              c->SetBinning(round % 4 < 2 ? 1 : 2);
              break;
            case 3:
              c->PreviewLayout(round % 2);
              break;
            case 4:
              c->WhiteBalanceFull();
              break;
            default:
              c->SetLightSource(round % 3);
              break;
          }
          ++adjustments;
        }
      }
      std::this_thread::yield();
    }
  });

  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Wait for the worker to draw between captures, however busy the machine is.
    const int drawn = owner.frames;
    while (owner.frames < drawn + 2) std::this_thread::yield();
    TW_SETUPMEMXFER sizes{};
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &sizes), TWRC_SUCCESS);
    TW_IMAGEINFO info{};
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    std::vector<uint8_t> buffer(sizes.Preferred);
    TW_IMAGEMEMXFER mx{};
    mx.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    mx.Memory.Length = sizes.Preferred;
    mx.Memory.TheMem = buffer.data();
    TW_UINT16 rc;
    int rows = 0;
    do {
      rc = call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mx);
      ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << rc;
      rows += static_cast<int>(mx.Rows);
    } while (rc == TWRC_SUCCESS);
    EXPECT_EQ(rows, info.ImageLength);
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    ASSERT_EQ(ds.state(), 5);
    {
      MutexLock lock(ds.EntryLock());
      ASSERT_TRUE(ds.Capture());
    }
  }
  while (adjustments < 12) std::this_thread::yield();
  stop = true;
  dialog.join();
  TW_USERINTERFACE ui{};
  ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  TW_IDENTITY id{};
  id.Id = 2;
  ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id), TWRC_SUCCESS);
  EXPECT_EQ(owner.outside, 0);
  EXPECT_GT(owner.layouts, 0);
  // Closing saved the settings the dialog left.
  CameraSettings saved;
  LibraryValues savedValues;
  EXPECT_TRUE(LoadSettings(settingsPath, DsFamily::Welk, &saved, &savedValues));
}

}  // namespace
}  // namespace tesk::twain
