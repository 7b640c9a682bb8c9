// The parameter cache's getter and setter rules, exposure quantising, display geometry,
// white balance, flat field and the overlay bitmaps, over the scripted drivers.
#include <gtest/gtest.h>

#include "camera/camera_preset.h"
#include "camera/tests/support/camera_test_support.h"
#include "camera/tests/support/test_view.h"

namespace tesk::testing {
namespace {

using Calls = std::vector<std::string>;

class CameraRules : public FakeCameraTest {};

// Runs seven parameters through the same rule. For each one it tries a request below the range,
// one above it and the midpoint. The getter must report the clamped value and the range limits,
// the driver must get one call with that value, and the caller's variable must keep its request.
// Example: a gain request of 13 is stored and sent as SetGlobalGain(8).
TEST_F(CameraRules, SettersClampStoreAndPassTheStoredValue) {
  using Getter = int (CEzUsbCamera::*)(float*, float*, float*) const;
  using Setter = int (CEzUsbCamera::*)(float*);
  struct Case {
    const char* name;
    Getter get;
    Setter set;
    const char* driverSetter;
    float min, max;
  };
  const Case cases[] = {
      {"saturation", &CEzUsbCamera::GetSaturation, &CEzUsbCamera::SetSaturation, "SetSaturation", 0.0f, 1.0f},
      {"contrast", &CEzUsbCamera::GetContrast, &CEzUsbCamera::SetContrast, "SetContrast", -1.0f, 1.0f},
      {"gain", &CEzUsbCamera::GetGain, &CEzUsbCamera::SetGain, "SetGlobalGain", 1.0f, 8.0f},
      {"gamma", &CEzUsbCamera::GetGamma, &CEzUsbCamera::SetGamma, "SetGamma", 0.01f, 100.0f},
      {"red", &CEzUsbCamera::GetRedGain, &CEzUsbCamera::SetRedGain, "SetRedGain", 0.25f, 4.0f},
      {"green", &CEzUsbCamera::GetGreenGain, &CEzUsbCamera::SetGreenGain, "SetGreenGain", 0.25f, 4.0f},
      {"blue", &CEzUsbCamera::GetBlueGain, &CEzUsbCamera::SetBlueGain, "SetBlueGain", 0.25f, 4.0f},
  };
  auto camera = OpenFake(Family::Welk);
  ASSERT_TRUE(camera);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For gamma this gives (0.01 + 100) / 2 = 50.005, which is inside the range and must pass
    // through unchanged.
    const float mid = (c.min + c.max) / 2;
    for (auto [request, stored] : {std::pair{c.min - 5, c.min}, std::pair{c.max + 5, c.max},
                                   std::pair{mid, mid}}) {
      // Clearing before each request leaves only that request's driver calls to compare.
      Fake(Family::Welk).ClearCalls();
      float value = request;
      EXPECT_EQ(((*camera).*c.set)(&value), 1);
      EXPECT_FLOAT_EQ(value, request);  // only exposure writes back
      float got = 0, min = 0, max = 0;
      EXPECT_EQ(((*camera).*c.get)(&got, &min, &max), 1);
      EXPECT_FLOAT_EQ(got, stored);
      EXPECT_FLOAT_EQ(min, c.min);
      EXPECT_FLOAT_EQ(max, c.max);
      char expected[64];
      // The expected call text is built with %g from the clamped value, e.g. "SetGamma(0.01)" for
      // a request of -4.99.
      std::snprintf(expected, sizeof expected, "%s(%g)", c.driverSetter, stored);
      EXPECT_EQ(Fake(Family::Welk).Calls(), Calls{expected});
    }
  }
  // Closed: nothing.
  camera.reset();
  // A camera that was made but never opened: both setter and getter return 0.
  auto closed = MakeFamilyCamera(Family::Welk);
  float value = 1.0f;
  EXPECT_EQ(closed->SetGain(&value), 0);
  EXPECT_EQ(closed->GetGain(&value), 0);
}

// A range whose three values are equal counts as empty, and so does a range that no driver fills:
// getter and setter return 0 and the driver sees no call at all.
TEST_F(CameraRules, EmptyRangesRefuseWithoutADriverCall) {
  Fake(Family::Welk).ranges[kGamma] = {1.0f, 1.0f, 1.0f};
  auto welk = OpenFake(Family::Welk);
  ASSERT_TRUE(welk);
  float value = 2.0f;
  EXPECT_EQ(welk->SetGamma(&value), 0);
  EXPECT_EQ(welk->GetGamma(&value), 0);
  EXPECT_EQ(welk->SetHue(&value), 0);  // no driver fills the hue range
  EXPECT_EQ(welk->GetHue(&value), 0);
  EXPECT_TRUE(Fake(Family::Welk).Calls().empty());
  auto tarn = OpenFake(Family::Tarn);
  ASSERT_TRUE(tarn);
  // Tarn's green-gain range is empty in the same way, so green is refused there too.
  EXPECT_EQ(tarn->GetGreenGain(&value), 0);
  EXPECT_EQ(tarn->SetGreenGain(&value), 0);
  EXPECT_TRUE(Fake(Family::Tarn).Calls().empty());
}

TEST_F(CameraRules, KelvinZeroSwitchesOffBelowTheRange) {
  auto camera = OpenFake(Family::Welk);
  ASSERT_TRUE(camera);
  struct Case {
    float request, stored;
  };
  // Traced: 0 and 0.7 are stored as given, 100 is raised to 3000, 12000 is lowered to 9000, and
  // 5000 is kept.
  for (const Case& c : {Case{0.0f, 0.0f}, Case{0.7f, 0.7f}, Case{100.0f, 3000.0f}, Case{12000.0f, 9000.0f},
                        Case{5000.0f, 5000.0f}}) {
    float value = c.request, got = -1;
    EXPECT_EQ(camera->SetKelvin(&value), 1);
    camera->GetKelvin(&got);
    EXPECT_FLOAT_EQ(got, c.stored) << c.request;
  }
}

TEST_F(CameraRules, ExposureIsQuantisedToTheMainsAndWrittenBack) {
  // Exposure range whose lower limit is 0.1 and upper limit 995, as the 0.01 and 2000 cases below
  // show.
  Fake(Family::Welk).ranges[kExposure] = {10.0f, 0.1f, 995.0f};
  auto camera = OpenFake(Family::Welk);
  ASSERT_TRUE(camera);
  struct Case {
    int mains;
    float request, written, stored;
  };
  // At 50 Hz the request is rounded to a multiple of 10 ms and at 60 Hz to a multiple of 1000/60
  // ms. For example, 37 gives 3.7 steps, rounded to 4, so 40 at 50 Hz; at 60 Hz 37 gives 2.22
  // steps, so 33.33. 45 gives 4.5 steps and rounds up to 50. At 0 Hz nothing is rounded and only
  // the clamp applies.
  const Case cases[] = {
      {50, 37.0f, 40.0f, 40.0f},
      {60, 37.0f, 33.333332f, 33.333332f},
      {0, 37.0f, 37.0f, 37.0f},
      {50, 45.0f, 50.0f, 50.0f},
      {50, 996.0f, 990.0f, 990.0f},  // 1000 is above max: one step less
      {0, 2000.0f, 2000.0f, 995.0f}, // written back before the clamp
      {0, 0.01f, 0.01f, 0.1f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.request << " at " << c.mains);
    camera->SetMainsFrequency(c.mains);
    Fake(Family::Welk).ClearCalls();
    float value = c.request;
    EXPECT_EQ(camera->SetExposure(&value), 1);
    // The caller gets the rounded value; only the clamp that comes after the write-back makes the
    // driver's value differ from it.
    EXPECT_FLOAT_EQ(value, c.written);
    char expected[64];
    std::snprintf(expected, sizeof expected, "SetExposureTime(%g)", c.stored);
    EXPECT_EQ(Fake(Family::Welk).Calls(), Calls{expected});
  }
}

// Open leaves 15 ms; switching to 50 Hz rounds 1.5 steps up to 2, so the camera sends 20 without
// any exposure request.
TEST_F(CameraRules, MainsChangeRequantisesTheCurrentExposure) {
  auto camera = OpenFake(Family::Welk);  // 15 ms after open
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->SetMainsFrequency(50), 1);
  int mains = 0;
  camera->GetMainsFrequency(&mains);
  EXPECT_EQ(mains, 50);
  EXPECT_EQ(Fake(Family::Welk).Calls(), Calls{"SetExposureTime(20)"});
}

TEST_F(CameraRules, WelkAndTarnReReadTheExposureQuorKeepsItsCache) {
  for (Family family : {Family::Welk, Family::Tarn, Family::Quor}) {
    auto camera = OpenFake(family);
    ASSERT_TRUE(camera);
    float cached = 0;
    camera->GetExposure(&cached);
    // The value changes in the driver only, so the camera's cache no longer matches it.
    Fake(family).ranges[kExposure].value = 77.0f;  // a one-shot auto exposure in the driver
    float value = 0;
    EXPECT_EQ(camera->GetExposure(&value), 1);
    // Welk and Tarn read the driver again and report 77; Quor returns the value cached before the
    // change.
    EXPECT_FLOAT_EQ(value, family == Family::Quor ? cached : 77.0f) << static_cast<int>(family);
  }
}

TEST_F(CameraRules, FirstFrameRateIsZero) {
  auto camera = OpenFake(Family::Welk);
  // Starts at -1 so the check shows that the getter really wrote 0.
  float fps = -1.0f;
  EXPECT_EQ(camera->GetFrameRate(&fps), 1);
  EXPECT_EQ(fps, 0.0f);
}

// Scales the 64 x 48 video by the smaller of width/64 and height/48 and centres it. At 800 x 480
// the scale is 10, giving 640 x 480 with (800 - 640) / 2 = 80 on the left. At 640 x 600 there are
// (600 - 480) / 2 = 60 rows above. The 10 x 10 view, raised to 64 x 64, gets scale 1 with (64 -
// 48) / 2 = 8 rows above.
TEST_F(CameraRules, FitDisplayCentresTheScaledPicture) {
  auto camera = OpenFake(Family::Welk);  // video 64 x 48
  ASSERT_TRUE(camera);
  struct Case {
    int cw, ch;
    DisplayRect expected;
  };
  const Case cases[] = {{640, 480, {640, 480, 0, 0}},
                        {800, 480, {640, 480, 80, 0}},
                        {640, 600, {640, 480, 0, 60}},
                        {10, 10, {64, 48, 0, 8}}};  // raised to 64 x 64
  for (const auto& c : cases) {
    TestView view(c.cw, c.ch);
    camera->FitDisplay(view);
    EXPECT_EQ(camera->GetDisplayRect(), c.expected) << c.cw << "x" << c.ch;
    EXPECT_EQ(camera->GetSourceRegion(), (RECT{0, 0, 64, 48}));
    // Each case uses a new view, so exactly one erasing repaint is expected per fit.
    EXPECT_EQ(view.repaints, 1);
    EXPECT_TRUE(view.lastErase);
  }
  TestView wide(800, 480);
  camera->FitDisplay(wide);
  // The bands are the parts of the view outside the picture: 0 to 80 and 720 to 800, each the full
  // 480 high.
  EXPECT_EQ(camera->OutsideVideoBands(800, 480),
            (std::vector<RECT>{RECT{0, 0, 80, 480}, RECT{720, 0, 800, 480}}));
}

// Uses a 512 x 384 sensor; the region tests below count in the 256 x 192 video coordinates of the
// camera opened here.
class CameraGeometry : public FakeCameraTest {
 protected:
  void SetUp() override {
    FakeCameraTest::SetUp();
    FakeDriver& fake = Fake(Family::Welk);
    fake.fullWidth = 512;
    fake.fullHeight = 384;
    fake.frameFormat = FrameFormat{0, 0, 512, 384, 1, 1, 1, 1};
    camera = OpenFake(Family::Welk);  // video 256 x 192
    ASSERT_TRUE(camera);
  }
  std::unique_ptr<CEzUsbCamera> camera;
};

TEST_F(CameraGeometry, OneToOneRegionAroundTheCentre) {
  TestView view(200, 150);  // height raised to 192
  // Second argument 0 shows the region one to one around the given centre: 200 wide around x 128
  // gives 28 to 228, and all 192 rows fit.
  camera->SetDisplayROI(view, 0, 128, 96);
  EXPECT_EQ(camera->GetDisplayRect(), (DisplayRect{200, 192, 0, 0}));
  EXPECT_EQ(camera->GetSourceRegion(), (RECT{28, 0, 228, 192}));
  int x = -1, y = -1;
  camera->GetRegionOrigin(&x, &y);
  EXPECT_EQ(x, 28);
  EXPECT_EQ(y, 0);
  // Near the corner the region is clipped and the picture moves inside the view.
  camera->SetDisplayROI(view, 0, 10, 20);
  EXPECT_EQ(camera->GetDisplayRect(), (DisplayRect{110, 116, 90, 76}));
  EXPECT_EQ(camera->GetSourceRegion(), (RECT{0, 0, 110, 116}));
  // A centre outside the picture changes nothing.
  camera->SetDisplayROI(view, 1, 256, 10);
  camera->SetDisplayROI(view, 1, -1, 10);
  EXPECT_EQ(camera->GetDisplayRect(), (DisplayRect{110, 116, 90, 76}));
  // Fit through the same call.
  camera->SetDisplayROI(view, 1, 5, 5);
  EXPECT_EQ(camera->GetDisplayRect(), (DisplayRect{200, 150, 0, 21}));
  EXPECT_EQ(camera->GetSourceRegion(), (RECT{0, 0, 256, 192}));
}

// The first region fills the whole 200 x 192 view, so nothing needs erasing; the second is only
// 110 x 116, so what lies outside it must be repainted.
TEST_F(CameraGeometry, RepaintOnlyWhenTheNewPictureDoesNotCoverTheOld) {
  TestView view(200, 192);
  camera->SetDisplayROI(view, 0, 128, 96);  // from empty: covers it
  EXPECT_EQ(view.repaints, 0);
  camera->SetDisplayROI(view, 0, 10, 20);   // smaller: repaint
  EXPECT_EQ(view.repaints, 1);
}

TEST_F(CameraGeometry, PointsAndSourceRegionsUnderTheMirrors) {
  struct Case {
    int mirrorX, mirrorY;
    int point[2];
  };
  // The point's row counts as the driver's rows do, so only the driver's flips move it.
  // Unflipped, the Welk driver mirrors the columns: a point maps across the sensor; the
  // user's vertical mirror is the driver's vertical flip.
  const Case cases[] = {{0, 0, {245, 5}}, {1, 0, {10, 5}}, {0, 1, {245, 186}}, {1, 1, {10, 186}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mirrorX << c.mirrorY);
    camera->SetMirror(c.mirrorX, c.mirrorY);
    int p[2] = {10, 5};
    camera->MapPointToSensor(p);
    EXPECT_EQ(p[0], c.point[0]);
    EXPECT_EQ(p[1], c.point[1]);
    // The driver mirrors the frames itself, so the drawn region is the displayed one.
    camera->SetSourceRect(RECT{10, 5, 30, 25});
    EXPECT_EQ(camera->GetSourceRegion(), (RECT{10, 5, 30, 25}));
    // Clipped to the video: left -10 is raised to 0 and bottom 250 is lowered to 192.
    camera->SetSourceRect(RECT{-10, 180, 30, 250});
    EXPECT_EQ(camera->GetSourceRegion(), (RECT{0, 180, 30, 192}));
  }
}

TEST_F(CameraGeometry, WhiteBalanceNeedsARegionOfSixtyFourSquare) {
  FakeDriver& fake = Fake(Family::Welk);
  // 63 wide is below the 64 minimum, so no driver call is made.
  camera->WhiteBalance(RECT{0, 0, 63, 100});
  EXPECT_TRUE(fake.Calls().empty());
  // Accepted 80 x 100; the columns map as 256 - 90 = 166 to 256 - 10 = 246. The gains are then
  // read back from the driver into the cache.
  camera->WhiteBalance(RECT{10, 20, 90, 120});
  // Unflipped, the Welk driver mirrors the columns: the region is mapped across the sensor.
  EXPECT_EQ(fake.Calls(), (Calls{"WhiteBalance(166,20,246,120)", "GetRedGain()", "GetBlueGain()",
                                 "GetGreenGain()"}));
  float red = 0, green = 0, blue = 0;
  camera->GetRedGain(&red);
  camera->GetGreenGain(&green);
  camera->GetBlueGain(&blue);
  EXPECT_FLOAT_EQ(red, 1.5f);
  EXPECT_FLOAT_EQ(green, 1.25f);
  EXPECT_FLOAT_EQ(blue, 1.75f);
  // Mirrored by the user, the driver flips nothing: the region stays.
  fake.ClearCalls();
  camera->SetMirror(1, 0);
  camera->WhiteBalance(RECT{10, 20, 90, 120});
  EXPECT_EQ(fake.Calls().front(), "WhiteBalance(10,20,90,120)");
  // Upside down too, the driver flips its rows: the region's rows map across the sensor.
  fake.ClearCalls();
  camera->SetMirror(1, 1);
  camera->WhiteBalance(RECT{10, 20, 90, 120});
  // Rows map as 192 - 120 = 72 to 192 - 20 = 172, while the columns stay.
  EXPECT_EQ(fake.Calls().front(), "WhiteBalance(10,72,90,172)");
}

TEST_F(CameraRules, FlatFieldCreationKeepsTheModelOrSwitchesOff) {
  auto camera = OpenFake(Family::Welk);
  ASSERT_TRUE(camera);
  FakeDriver& fake = Fake(Family::Welk);
  // Sets the size the fake reports, which the camera must use for the model it reads back.
  fake.ffcMemory = 80 * 48 + 128 + 4;  // the driver writes every byte it announced
  camera->CreateFlatField(1);
  // Order: ask the model size, create, then switch on with the requested 1.
  EXPECT_EQ(fake.Calls(), (Calls{"FFC_Memory()", "FFC_Create()", "FFC_Set(1)"}));
  EXPECT_EQ(camera->GetFlatField(), 1);
  EXPECT_EQ(camera->GetFlatFieldModel(), std::vector<uint8_t>(80 * 48 + 128 + 4, 0xA5));
  fake.ClearCalls();
  camera->SetFlatField(0);
  EXPECT_EQ(fake.Calls(), Calls{"FFC_Set(0)"});
  fake.ClearCalls();
  fake.ffcCreateFails = true;
  camera->CreateFlatField(1);
  // A failed creation switches correction off and clears the model held before, not just the new
  // one.
  EXPECT_EQ(fake.Calls(), (Calls{"FFC_Memory()", "FFC_Create()", "FFC_Set(0)"}));
  EXPECT_EQ(camera->GetFlatField(), 0);
  EXPECT_TRUE(camera->GetFlatFieldModel().empty());
}

TEST_F(CameraRules, OnlyAFlatFieldModelOfTheCamerasSizeIsImported) {
  auto camera = OpenFake(Family::Welk);
  ASSERT_TRUE(camera);
  FakeDriver& fake = Fake(Family::Welk);
  // One buffer 80 bytes short of the driver's reported size and one of exactly that size.
  const std::vector<uint8_t> small(size_t(fake.ffcMemory) - 80, 1), right(size_t(fake.ffcMemory), 2);
  EXPECT_EQ(camera->ImportFlatFieldModel(small.data(), small.size()), 0);
  // Any size other than the driver's is refused before the driver is asked to import.
  EXPECT_EQ(fake.CountCalls("FFC_Import"), 0);
  EXPECT_EQ(camera->ImportFlatFieldModel(right.data(), right.size()), 1);
  EXPECT_EQ(fake.importedModel, right);
  EXPECT_EQ(camera->GetFlatFieldModel(), right);
}

TEST_F(CameraRules, OverlayBitmapsAreSharedAndTheOldOnesLetGo) {
  auto camera = OpenFake(Family::Welk);
  // Held through shared pointers; the weak pointer shows when the last owner lets go.
  auto first = std::make_shared<OverlayBitmap>(OverlayBitmap{8, 8, std::vector<uint8_t>(192)});
  std::weak_ptr<OverlayBitmap> watch = first;
  camera->SetOverlayBitmaps(first, nullptr);
  first.reset();
  // Still alive after the test's own reference is dropped, so the camera holds a share of it.
  EXPECT_FALSE(watch.expired());  // the camera shares it
  camera->SetOverlayBitmaps(nullptr, nullptr);
  // Setting null releases the camera's share, so the bitmap is freed.
  EXPECT_TRUE(watch.expired());
}

// The mirrors count from the picture the family's data source shows unflipped, for which
// the Welk and Quor drivers mirror the rows and the Tarn driver turns the picture over.
TEST_F(CameraRules, ApplyFlipSendsTheMirrorsFromTheUnflippedPictureAndLutPassesThrough) {
  const struct {
    Family family;
    int mirrorX, mirrorY;
    const char* sent;
  } cases[] = {
      {Family::Welk, 0, 0, "SetImageFlip(1,0)"}, {Family::Welk, 1, 1, "SetImageFlip(0,1)"},
      {Family::Quor, 1, 0, "SetImageFlip(0,0)"}, {Family::Tarn, 0, 0, "SetImageFlip(0,1)"},
      {Family::Tarn, 1, 0, "SetImageFlip(1,1)"}, {Family::Tarn, 0, 1, "SetImageFlip(0,0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    // Each case opens against fresh fakes, so calls and state from an earlier family don't carry
    // over.
    ResetFakes();
    auto camera = OpenFake(c.family);
    Fake(c.family).ClearCalls();
    camera->SetMirror(c.mirrorX, c.mirrorY);
    EXPECT_EQ(camera->ApplyFlip(), CAM_OK);
    EXPECT_EQ(Fake(c.family).Calls(), Calls{c.sent});
  }
  auto camera = OpenFake(Family::Tarn);
  Fake(Family::Tarn).ClearCalls();
  EXPECT_EQ(camera->SetLUT(0.1f, 0.2f, 0.9f, 0.8f), CAM_OK);
  // The four values reach the driver unchanged.
  EXPECT_EQ(Fake(Family::Tarn).Calls(), (Calls{"LUT(0.1,0.2,0.9,0.8)"}));
  int degrees = -1;
  // Returns 0 and reports 0 degrees.
  EXPECT_EQ(camera->GetRotation(&degrees), 0);
  EXPECT_EQ(degrees, 0);
}

}  // namespace
}  // namespace tesk::testing

namespace tesk::testing {
namespace {

class Presets : public FakeCameraTest {};

TEST_F(Presets, AppliedStepByStepThroughTheSetterRules) {
  struct Case {
    Family family;
    const char* model;
    Calls calls;
  };
  // Applying a preset calls the setters in a fixed order through their usual rules: correction
  // off, exposure 37 rounded to 40 at the preset's 50 Hz, contrast -3 raised to -1, red 10 lowered
  // to 4, green 0 raised to 0.25, then the flip. Tarn makes no green call because its green range
  // is empty, and its flip (1,0) is sent as (1,1).
  const Case cases[] = {
      {Family::Welk, "Vandrel",
       {"FFC_Set(0)", "SetExposureTime(40)", "SetGlobalGain(1.6)", "SetGamma(1.5)", "SetSaturation(0.25)",
        "SetContrast(-1)", "SetKelvin(0)", "SetRedGain(4)", "SetGreenGain(0.25)", "SetBlueGain(2)",
        "SetImageFlip(0,0)"}},
      {Family::Tarn, "2A1",  // green only cached
       {"FFC_Set(0)", "SetExposureTime(40)", "SetGlobalGain(1.6)", "SetGamma(1.5)", "SetSaturation(0.25)",
        "SetContrast(-1)", "SetKelvin(0)", "SetRedGain(4)", "SetBlueGain(2)", "SetImageFlip(1,1)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    ResetFakes();
    auto camera = OpenFake(c.family);
    ASSERT_TRUE(camera);
    CCameraPreset preset;
    preset.modelText = c.model;
    preset.exposure = 37.0f;  // 40 at the preset's 50 Hz
    preset.gamma = 1.5f;
    preset.saturation = 0.25f;
    preset.contrast = -3.0f;
    preset.redGain = 10.0f;   // clamped to 4
    preset.greenGain = 0.0f;  // clamped to 0.25
    preset.mirrorX = 1;  // from the unflipped picture: Welk's driver then mirrors nothing
    preset.averaging = 4;
    preset.binning = 2;
    preset.autoExposureOffset = 12;
    EXPECT_EQ(camera->ApplyPreset(preset), CAM_OK);
    EXPECT_EQ(Fake(c.family).Calls(), c.calls);
    // Averaging, binning, the auto exposure offset and the mains are stored without any driver
    // call, since none appears in the call lists.
    EXPECT_EQ(camera->GetAveraging(), 4);
    EXPECT_EQ(camera->GetBinning(), 2);
    EXPECT_EQ(camera->GetMirrorX(), 1);
    int offset = 0, mains = 0;
    camera->GetAutoExposureOffset(&offset);
    camera->GetMainsFrequency(&mains);
    EXPECT_EQ(offset, 12);
    EXPECT_EQ(mains, 50);
  }
}

TEST_F(Presets, AnotherCamerasPresetChangesNothing) {
  auto camera = OpenFake(Family::Welk);
  CCameraPreset preset;
  preset.modelText = "2A1";
  preset.averaging = 8;
  // The model text doesn't match the camera, so no driver call is made and the averaging stays at
  // 1.
  EXPECT_NE(camera->ApplyPreset(preset), 0);
  EXPECT_TRUE(Fake(Family::Welk).Calls().empty());
  EXPECT_EQ(camera->GetAveraging(), 1);
}

TEST_F(Presets, CountsOutsideTheirSetsKeepTheCamerasAndAClosedCameraGivesZero) {
  auto camera = OpenFake(Family::Welk);
  CCameraPreset preset;
  // Averaging 1000 and binning 9 are outside the accepted values, so the camera keeps 1 and 1.
  preset.averaging = 1000;  // would overflow the 16-bit sums
  preset.binning = 9;
  camera->ApplyPreset(preset);
  EXPECT_EQ(camera->GetAveraging(), 1);
  EXPECT_EQ(camera->GetBinning(), 1);
  auto closed = MakeFamilyCamera(Family::Tarn);
  preset.averaging = 2;
  // A camera that is not open returns 0 yet keeps the averaging of 2, while its mirror stays 0.
  EXPECT_EQ(closed->ApplyPreset(preset), 0);
  EXPECT_EQ(closed->GetAveraging(), 2);
  EXPECT_EQ(closed->GetMirrorX(), 0);
}

TEST_F(Presets, OnlyAFlatFieldModelOfTheCamerasSizeIsImported) {
  auto camera = OpenFake(Family::Welk);
  FakeDriver& fake = Fake(Family::Welk);
  CCameraPreset preset;
  preset.flatField = 1;
  // 80 bytes more than the driver's size, so the model is not imported and the camera holds none.
  preset.flatFieldModel.assign(size_t(fake.ffcMemory) + 80, 3);  // made on a taller sensor
  camera->ApplyPreset(preset);
  EXPECT_EQ(fake.CountCalls("FFC_Import"), 0);
  EXPECT_TRUE(camera->GetFlatFieldModel().empty());
  preset.flatFieldModel.assign(size_t(fake.ffcMemory), 4);
  // The exact size is imported and kept, and the preset's flatField of 1 switches correction on.
  camera->ApplyPresetLocked(preset);
  EXPECT_EQ(fake.importedModel, preset.flatFieldModel);
  EXPECT_EQ(camera->GetFlatFieldModel(), preset.flatFieldModel);
  EXPECT_EQ(fake.ffcEnabled, 1);
}

}  // namespace
}  // namespace tesk::testing
