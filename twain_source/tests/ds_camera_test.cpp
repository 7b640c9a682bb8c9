// The data source's camera over a scripted driver: exposure steps, the auto exposure step,
// the frame mean, opening with and without a settings file, binning, layout, white balance
// at a point, flips and the captures.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "platform/testing/temp_dir.h"
#include "twain_source/ds_camera.h"
#include "twain_source/testing/ds_fake.h"

namespace tesk::twain::testing {
namespace {

TEST(DsExposure, QuantisedToTheMainsPeriodThenClamped) {
  struct Case {
    float value, min, max;
    int light;
    float expected;
  } cases[] = {
      {34.9f, 0.1f, 2000, 1, 30},  {35.0f, 0.1f, 2000, 1, 40},   {34.9f, 0.1f, 2000, 0, 34.9f},
      {20, 0.1f, 2000, 2, 2 * 8.333333f},  {99.9f, 0.1f, 96, 1, 90},  // 100 is above 96: one step down
      {3, 5, 2000, 1, 5},          {2500, 0.1f, 2000, 0, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " light " << c.light);
    EXPECT_FLOAT_EQ(QuantiseExposure(c.value, c.min, c.max, c.light), c.expected);
  }
}

TEST(DsAutoExposure, OneStepTowardsTheGoal) {
  // Within 10 of the goal (mean + 1 against it) nothing changes.
  EXPECT_FALSE(AutoExposureStep(150, 155, 10, 0.1f, 2000, 0));
  EXPECT_FALSE(AutoExposureStep(164, 155, 10, 0.1f, 2000, 0));
  ASSERT_TRUE(AutoExposureStep(165, 155, 10, 0.1f, 2000, 0));
  // Goal 155, mean 49: t + (155 t / 50 - t) x 0.6 = 2.26 t.
  EXPECT_FLOAT_EQ(*AutoExposureStep(49, 155, 10, 0.1f, 2000, 0), 22.6f);
  EXPECT_FLOAT_EQ(*AutoExposureStep(49, 155, 1000, 0.1f, 2000, 0), 2000);
  // Clamped first, then snapped: 22.6 at 50 Hz is 20; a snapped value above the maximum
  // drops one period.
  EXPECT_FLOAT_EQ(*AutoExposureStep(49, 155, 10, 0.1f, 2000, 1), 20);
  EXPECT_FLOAT_EQ(*AutoExposureStep(49, 155, 10, 0.1f, 24, 1), 20);
  EXPECT_FLOAT_EQ(*AutoExposureStep(49, 155, 1000, 0.1f, 96, 1), 90);
}

TEST(DsFrameMean, WalksTheRowsOfTheRealStrideAndTakesTheBrightestChannel) {
  BITMAPINFOHEADER h{};
  h.biWidth = 3;
  h.biHeight = 2;
  h.biBitCount = 24;
  // 9 bytes of pixels and 3 of padding per row; the padding is bright and must not count.
  std::vector<uint8_t> bits(24, 255);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      bits[y * 12 + x * 3] = 10;      // blue
      bits[y * 12 + x * 3 + 1] = 20;  // green
      bits[y * 12 + x * 3 + 2] = static_cast<uint8_t>(30 + 6 * x);  // red: 30, 36, 42
    }
  EXPECT_EQ(FrameMean(h, bits.data(), 12), 36);
  h.biBitCount = 8;
  EXPECT_EQ(FrameMean(h, bits.data(), 12), 255);
}

class DsCameraTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetFake(); }
  void TearDown() override { camera.reset(); }
  CDsCamera& Make(DsFamily family) {
    driver = &UseFake(family);
    camera = std::make_unique<CDsCamera>(*driver, values, dir.path() / "TWAIN_32" / "x.ls");
    return *camera;
  }
  // Waits until the worker has drawn a few more frames (however busy the machine is).
  void WaitForFrames(uint64_t n) {
    const uint64_t until = camera->FramesDrawn() + n;
    while (camera->FramesDrawn() < until) std::this_thread::yield();
  }
  tesk::testing::TempDir dir;
  const darv::DriverTable* driver = nullptr;
  LibraryValues values;
  std::unique_ptr<CDsCamera> camera;
};

TEST_F(DsCameraTest, OpeningWithoutAFileGivesTheDefaultsAndFitsTheImage) {
  CDsCamera& c = Make(DsFamily::Welk);
  ASSERT_TRUE(c.OpenCamera());
  EXPECT_FLOAT_EQ(Fake().ranges[kExposure].value, 30);
  EXPECT_FLOAT_EQ(Fake().ranges[kGain].value, 1);
  EXPECT_FLOAT_EQ(Fake().ranges[kRed].value, 2);
  EXPECT_FLOAT_EQ(Fake().ranges[kGreen].value, 2);
  EXPECT_FLOAT_EQ(Fake().ranges[kGamma].value, 1);
  EXPECT_EQ(Fake().flip[0], 1);  // the user's "Horizontal" off
  int h = -1, v = -1;
  c.GetFlip(&h, &v);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(c.GetAveraging(), 1);
  EXPECT_EQ(c.GetGoal(), 155);
  // 64 x 48 in the first 1024 x 768 client area: scaled 16 times, no margin.
  EXPECT_EQ(c.Destination(), (DsGeometry{0, 0, 1024, 768}));
  EXPECT_EQ(c.Source(), (DsGeometry{0, 0, 64, 48}));
  WaitForFrames(2);
  c.CloseCamera();
  EXPECT_EQ(Fake().CountCalls("Uninitialize("), 1);
}

TEST_F(DsCameraTest, ASettingsFileIsPushedAtOpenAndADamagedOneKeepsTheLibraryValues) {
  CameraSettings s = DefaultSettings(DsFamily::Welk);
  s.redGain = 1.5f;
  s.zoomMode = 1;
  LibraryValues v;
  v.exposureMs = 50;
  ASSERT_TRUE(SaveSettings(dir.path() / "TWAIN_32" / "x.ls", DsFamily::Welk, s, v));
  CDsCamera& c = Make(DsFamily::Welk);
  ASSERT_TRUE(c.OpenCamera());
  EXPECT_FLOAT_EQ(Fake().ranges[kExposure].value, 50);
  EXPECT_FLOAT_EQ(Fake().ranges[kRed].value, 1.5f);
  EXPECT_EQ(c.GetZoomMode(), 1);
  c.CloseCamera();

  // Averaging 0 cannot come from a sound file: the file is refused, the defaults apply and
  // the exposure the library holds stays.
  std::vector<uint8_t> bytes = EncodeSettings(DsFamily::Welk, s, LibraryValues{});
  bytes[16] = 0;
  tesk::testing::TempDir other;
  other.Write("TWAIN_32/x.ls", std::string(bytes.begin(), bytes.end()));
  ResetFake();
  values.exposureMs = 45;
  camera = std::make_unique<CDsCamera>(*driver, values, other.path() / "TWAIN_32" / "x.ls");
  ASSERT_TRUE(camera->OpenCamera());
  EXPECT_FLOAT_EQ(Fake().ranges[kRed].value, 2);
  EXPECT_EQ(camera->GetAveraging(), 1);
  EXPECT_FLOAT_EQ(Fake().ranges[kExposure].value, 45);
}

TEST_F(DsCameraTest, AFailingInitializeLeavesTheCameraClosed) {
  Fake().initializeResult = CAM_E_FAIL;
  CDsCamera& c = Make(DsFamily::Welk);
  EXPECT_FALSE(c.OpenCamera());
  EXPECT_FALSE(c.IsOpen());
  BITMAPINFOHEADER h;
  std::vector<uint8_t> px;
  EXPECT_FALSE(c.SnapFrame(&h, &px));
}

TEST_F(DsCameraTest, CloseRightAfterOpenJoinsTheWorker) {
  CDsCamera& c = Make(DsFamily::Welk);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(c.OpenCamera());
    c.CloseCamera();
  }
  EXPECT_EQ(Fake().CountCalls("Initialize("), 20);
  EXPECT_EQ(Fake().CountCalls("Uninitialize("), 20);
}

TEST_F(DsCameraTest, WelkBinningFourTimesUsesTheSmallWindowOnlyOn2B1TQ) {
  struct Case {
    int model;
    uint16_t width, height;
    uint8_t factor;
  } cases[] = {{0x2B1, 2040, 1530, 3}, {0x2B3, 2592, 1944, 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.model);
    ResetFake();
    Fake().model = k.model;
    Fake().fullWidth = 2592;
    Fake().fullHeight = 1944;
    Fake().frameFormat = FrameFormat{0, 0, 2592, 1944, 1, 1, 1, 1};
    CDsCamera& c = Make(DsFamily::Welk);
    ASSERT_TRUE(c.OpenCamera());
    c.SetBinning(2);
    EXPECT_EQ(Fake().frameFormat.width, k.width);
    EXPECT_EQ(Fake().frameFormat.height, k.height);
    EXPECT_EQ(Fake().frameFormat.columnSkip, k.factor);
    EXPECT_EQ(Fake().frameFormat.rowBin, k.factor);
    EXPECT_EQ(c.GetImageWidth(), k.width / k.factor);
    int cx, cy;
    c.GetCentre(&cx, &cy);
    EXPECT_EQ(cx, k.width / k.factor / 2);
    // The drawn part follows the new size before the next frame.
    EXPECT_EQ(c.Source().width, c.GetImageWidth());
    WaitForFrames(1);
    camera.reset();
  }
}

TEST_F(DsCameraTest, TarnSubsamplingHalvesTheImageAndHasNoFourTimes) {
  CDsCamera& c = Make(DsFamily::Tarn);
  ASSERT_TRUE(c.OpenCamera());
  EXPECT_EQ(Fake().decimation, 1);
  c.SetBinning(1);
  EXPECT_EQ(Fake().decimation, 2);
  EXPECT_EQ(c.GetImageWidth(), 32);
  c.SetBinning(2);  // no "4x": the choice stays within 0..1
  EXPECT_EQ(c.GetBinning(), 1);
  EXPECT_EQ(Fake().decimation, 2);
}

TEST_F(DsCameraTest, FlipsFollowEachFamilysInversion) {
  struct Case {
    DsFamily family;
    int userH, userV, driverH, driverV;
  } cases[] = {{DsFamily::Welk, 1, 1, 0, 1}, {DsFamily::Welk, 0, 0, 1, 0},
               {DsFamily::Tarn, 1, 1, 1, 0}, {DsFamily::Tarn, 0, 0, 0, 1},
               {DsFamily::Quor, 1, 0, 0, 0}};
  for (const Case& k : cases) {
    camera.reset();
    ResetFake();
    CDsCamera& c = Make(k.family);
    ASSERT_TRUE(c.OpenCamera());  // the driver answers an open camera only
    c.SetFlip(k.userH, k.userV);
    EXPECT_EQ(Fake().flip[0], k.driverH);
    EXPECT_EQ(Fake().flip[1], k.driverV);
    int h, v;
    c.GetFlip(&h, &v);
    EXPECT_EQ(h, k.userH);
    EXPECT_EQ(v, k.userV);
  }
}

TEST_F(DsCameraTest, WhiteBalanceAtAPointOfTheDrawnImage) {
  Fake().fullWidth = 200;
  Fake().fullHeight = 100;
  Fake().frameFormat = FrameFormat{0, 0, 200, 100, 1, 1, 1, 1};
  CDsCamera& c = Make(DsFamily::Welk);
  ASSERT_TRUE(c.OpenCamera());
  // 200 x 100 fitted into 1024 x 768: 1024 x 512 at y 128; white bands above and below.
  ASSERT_EQ(c.Destination(), (DsGeometry{0, 128, 1024, 512}));
  c.WhiteBalanceAt(500, 60);  // in the band
  EXPECT_TRUE(Fake().WhiteBalances().empty());
  c.SetFlip(1, 0);  // the driver flips nothing
  // (1023, 639) is the image's bottom-right pixel; the 33-pixel square is cut at the edge.
  // The picture shows the driver's rows turned over: its bottom row is the sensor's first.
  c.WhiteBalanceAt(1023, 639);
  ASSERT_EQ(Fake().WhiteBalances().size(), 1u);
  auto region = [](size_t i) {
    const DARV_RECT r = Fake().WhiteBalances()[i].rect;
    return std::array<int, 4>{r.left, r.top, r.right, r.bottom};
  };
  EXPECT_EQ(region(0), (std::array<int, 4>{199 - 16, 0, 200, 16}));
  // The driver measures the frame before its flips: its horizontal flip mirrors the point, its
  // vertical flip turns the rows back onto the picture's.
  c.SetFlip(0, 1);
  c.WhiteBalanceAt(0, 128);
  ASSERT_EQ(Fake().WhiteBalances().size(), 2u);
  EXPECT_EQ(region(1), (std::array<int, 4>{199 - 16, 0, 200, 16}));
  c.SetFlip(0, 0);
  c.WhiteBalanceAt(0, 128);
  ASSERT_EQ(Fake().WhiteBalances().size(), 3u);
  EXPECT_EQ(region(2), (std::array<int, 4>{199 - 16, 99 - 16, 200, 100}));
}

TEST_F(DsCameraTest, DraggingInFocusModeKeepsTheCentreInsideTheImage) {
  CDsCamera& c = Make(DsFamily::Welk);
  ASSERT_TRUE(c.OpenCamera());
  c.PreviewLayout(1);
  EXPECT_EQ(c.Destination(), (DsGeometry{480, 360, 64, 48}));  // one to one, centred
  c.SetCentre(1000, -5);
  int x, y;
  c.GetCentre(&x, &y);
  EXPECT_EQ(x, 63);
  EXPECT_EQ(y, 0);
  c.PreviewLayout();
  EXPECT_EQ(c.Source(), (DsGeometry{0, 0, 64, 48}));
  EXPECT_EQ(c.Destination(), (DsGeometry{512 - 63, 384, 64, 48}));
}

TEST_F(DsCameraTest, AveragingDropsTheFirstFrameAndAveragesTheNext) {
  CDsCamera& c = Make(DsFamily::Welk);
  ASSERT_TRUE(c.OpenCamera());
  for (int averaging : {1, 3}) {
    SCOPED_TRACE(averaging);
    c.SetAveraging(averaging);
    FramesOfThisThread().clear();
    BITMAPINFOHEADER h;
    std::vector<uint8_t> px;
    ASSERT_TRUE(c.SnapFrame(&h, &px));
    const std::vector<int> taken = FramesOfThisThread();
    ASSERT_EQ(taken.size(), static_cast<size_t>(averaging + 1));
    int sum = 0;
    for (size_t i = 1; i < taken.size(); ++i) sum += taken[i] & 0xFF;
    EXPECT_EQ(h.biHeight, 48);
    EXPECT_EQ(h.biWidth, 64);
    ASSERT_EQ(px.size(), 64u * 48 * 3);
    EXPECT_EQ(px.front(), sum / averaging);
    EXPECT_EQ(px.back(), sum / averaging);
  }
}

TEST_F(DsCameraTest, QuorStillCarriesTheGainAsExposureAndRestoresIt) {
  CDsCamera& c = Make(DsFamily::Quor);
  ASSERT_TRUE(c.OpenCamera());
  c.SetExposure(20);
  c.Set(CDsCamera::Param::GlobalGain, 2.0f);
  Fake().ClearCalls();
  c.SetCaptureMode(1);
  BITMAPINFOHEADER h;
  std::vector<uint8_t> px;
  ASSERT_TRUE(c.SnapFrame(&h, &px));
  EXPECT_FLOAT_EQ(Fake().ranges[kStillExposure].value, 40);
  EXPECT_EQ(Fake().ValuesSet(kGain), (std::vector<float>{1.0f, 2.0f}));
  EXPECT_EQ(h.biWidth, 128);
  EXPECT_EQ(h.biHeight, 96);
  c.SetCaptureMode(0);
  ASSERT_TRUE(c.SnapFrame(&h, &px));
  EXPECT_EQ(h.biWidth, 64);  // the video size
  EXPECT_EQ(h.biHeight, 48);
}

TEST_F(DsCameraTest, ContinuousAutoExposureStepsOncePerRequest) {
  CDsCamera& c = Make(DsFamily::Welk);
  ASSERT_TRUE(c.OpenCamera());
  // Frames far from goal 155: each request moves the exposure once.
  FillFrames(20);
  Fake().ClearCalls();
  c.SetContinuousAE(true);
  WaitForFrames(3);
  c.GetExposure(nullptr);
  c.SetContinuousAE(false);
  WaitForFrames(3);
  c.CloseCamera();
  EXPECT_EQ(Fake().ValuesSet(kExposure).size(), 1u);
}

// A correcting step reads the exposure alone and clamps to the range read at open: on a
// Quor camera a range read programs probe exposures into the running sensor, and the
// fields made at them would reach the preview.
TEST_F(DsCameraTest, ContinuousAutoExposureStepsReadNoRange) {
  CDsCamera& c = Make(DsFamily::Quor);
  ASSERT_TRUE(c.OpenCamera());
  FillFrames(250);  // far above the goal: each step shortens the exposure
  Fake().ClearCalls();
  for (int step = 0; step < 3; ++step) {
    c.SetContinuousAE(true);  // one step on the next frame
    WaitForFrames(3);
  }
  c.SetContinuousAE(false);
  c.CloseCamera();
  EXPECT_EQ(Fake().ValuesSet(kExposure).size(), 3u);
  EXPECT_EQ(Fake().RangeReads(kExposure), 0);
  // The first step from the exposure of the open, 30 ms, within the range 0.1 to 2000 ms.
  EXPECT_FLOAT_EQ(Fake().ValuesSet(kExposure)[0], *AutoExposureStep(250, 155, 30, 0.1f, 2000, 0));
}

}  // namespace
}  // namespace tesk::twain::testing
