// How bright the image an application receives comes out against the live picture, through
// the camera dialog over each family's simulated camera looking at a still gradient (no
// drift, no noise), through the family's driver library. A Tarn sensor keeps its exposure
// in lines across a change of decimation, whose line time differs by half again: only the
// exposure set again after the switch keeps the picture and every transfer at the exposure
// the user set, subsampled and back at full resolution.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/testing/env_guard.h"
#include "platform/testing/temp_dir.h"
#include "twain_source/my_ds.h"
#include "twain_source/testing/enabled_source.h"
#include "twain_source/twain_memory.h"
#include "twain_source/ui/camera_dlg.h"
#include "twain_source/ui/preview_wnd.h"

namespace tesk::twain {
namespace {

TW_UINT16 Manager(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) {
  return TWRC_SUCCESS;
}

// The mean sample of a picture's central half (its middle half in each direction).
double CentralMean(int width, int height, const std::function<int(int, int)>& sumOfThree) {
  double sum = 0;
  int64_t n = 0;
  for (int y = height / 4; y < height * 3 / 4; ++y)
    for (int x = width / 4; x < width * 3 / 4; ++x, ++n) sum += sumOfThree(x, y);
  return n ? sum / static_cast<double>(n) / 3.0 : 0.0;
}

// A source enabled with its user interface (state 5): the camera on the family's driver,
// its preview window and the camera dialog, as the user sees them.
class DialogOverCamera {
 public:
  explicit DialogOverCamera(const darv::DriverTable& driver)
      : m_traits(TraitsOf(driver.family)), m_window(m_traits) {
    FamilyConfig config;
    config.family = m_traits.name;
    config.cameraFactory = [this, &driver]() -> std::unique_ptr<DsCamera> {
      auto camera = std::make_unique<CDsCamera>(driver, m_values, m_dir.path() / "camera.ls");
      camera->SetOwner(&m_window);
      m_session.camera = camera.get();
      return camera;
    };
    config.dialogFactory = [](CMyDS&) { return std::make_unique<testing::TestsOwnDialog>(); };
    m_ds = std::make_unique<CMyDS>(std::move(config));
    m_session.ds = m_ds.get();
    m_session.preview = &m_window;
  }
  ~DialogOverCamera() {
    m_dialog.reset();
    m_ds.reset();
  }
  void Enable() {
    ASSERT_NO_FATAL_FAILURE(testing::OpenAndEnable(*m_ds, &Manager, true));
    ASSERT_NE(m_session.camera, nullptr);
    m_window.SetCamera(m_session.camera);
    m_dialog = std::make_unique<CCameraDlg>(m_traits, m_session);
    m_dialog->InitDialog();
    m_dialog->show();
  }
  void Click(int id) {
    auto* button = qobject_cast<QAbstractButton*>(FindControl(m_dialog.get(), id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
  }
  QLineEdit* ExposureEdit() { return qobject_cast<QLineEdit*>(FindControl(m_dialog.get(), 1255)); }
  // The live picture drawn after what the user did last.
  double LivePicture() {
    const uint64_t drawn = m_session.camera->FramesDrawn();
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (m_session.camera->FramesDrawn() < drawn + 3 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(m_session.camera->FramesDrawn(), drawn + 3);
    m_window.grab();  // paints the newest frame handed over
    const QImage shown = m_window.LastFrame();
    EXPECT_FALSE(shown.isNull());
    return CentralMean(shown.width(), shown.height(), [&](int x, int y) {
      const QRgb p = shown.pixel(x, y);
      return qRed(p) + qGreen(p) + qBlue(p);
    });
  }
  // The dialog's capture button, then the native transfer the application takes.
  double Transfer(int captureButton) {
    Click(captureButton);
    EXPECT_EQ(m_ds->state(), 6);
    TW_HANDLE handle = nullptr;
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
    double mean = 0;
    if (handle) {
      {
        LockedBlock block(DefaultMemory(), handle);
        BITMAPINFOHEADER h{};
        std::memcpy(static_cast<void*>(&h), block.get(), sizeof h);
        const int64_t stride = (h.biWidth * 3 + 3) & ~3;
        const uint8_t* rows = block.get() + h.biSize;  // 24 bits: no colour table
        mean = CentralMean(h.biWidth, std::abs(h.biHeight), [&](int x, int y) {
          const uint8_t* p = rows + y * stride + x * 3;
          return p[0] + p[1] + p[2];
        });
      }
      DefaultMemory().free(handle);
    }
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    return mean;
  }

 private:
  TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return testing::CallSource(*m_ds, dg, dat, msg, data);
  }

  const DsFamilyTraits& m_traits;
  tesk::testing::TempDir m_dir;
  LibraryValues m_values;
  CPreviewWnd m_window;
  DialogSession m_session;
  std::unique_ptr<CMyDS> m_ds;
  std::unique_ptr<CCameraDlg> m_dialog;
};

// At 20 ms, below the longest exposure of every mode tried, the live picture and the
// transfer are as bright as the live picture at the start: subsampled or binned, and back at
// full resolution after the user set the exposure again while subsampled. Quor: its still
// and its video capture.
TEST(TwainTransferExposure, EachCaptureIsAsBrightAsTheLivePictureAtTheExposureSet) {
  tesk::testing::TempDir runtime;
  tesk::testing::ScopedEnv env;
  env.Set("TESK_CAMERAS", "welk:2b3tq,tarn:2a1tq,quor:2c2tq");
  env.Set("TESK_SIMULATOR_PLUGIN", TESK_TWAIN_GRADIENT_PLUGIN);
  env.Set("TESK_RUNTIME_DIR", runtime.path().string());
  constexpr int kFull = 1321, kTwoTimes = 1322, kSet = 1325, kCapture = 1, kCaptureFast = 1350;
  const struct {
    const darv::DriverTable& driver;
    std::vector<int> captures;
    int subsampling;  // the choice tried before the return to full resolution; 0 none
  } families[] = {{darv::WelkDriver(), {kCapture}, kTwoTimes},
                  {darv::TarnDriver(), {kCapture}, kTwoTimes},
                  {darv::QuorDriver(), {kCapture, kCaptureFast}, 0}};
  for (const auto& f : families) {
    SCOPED_TRACE(TraitsOf(f.driver.family).name);
    DialogOverCamera source(f.driver);
    ASSERT_NO_FATAL_FAILURE(source.Enable());
    auto setExposure = [&] {
      source.ExposureEdit()->setText("20");
      source.Click(kSet);
    };
    setExposure();
    const double start = source.LivePicture();
    ASSERT_GT(start, 20.0);  // far from black and from white: a ratio means something
    ASSERT_LT(start, 200.0);
    auto expectAsAtTheStart = [&](const char* when, int captureButton) {
      SCOPED_TRACE(when);
      EXPECT_NEAR(source.LivePicture() / start, 1.0, 0.03) << "live picture";
      EXPECT_NEAR(source.Transfer(captureButton) / start, 1.0, 0.03) << "transfer";
    };
    for (const int capture : f.captures) expectAsAtTheStart("at the start", capture);
    if (!f.subsampling) continue;
    source.Click(f.subsampling);
    expectAsAtTheStart("subsampled", kCapture);
    setExposure();
    source.Click(kFull);
    expectAsAtTheStart("back at full resolution", kCapture);
  }
}

}  // namespace
}  // namespace tesk::twain
