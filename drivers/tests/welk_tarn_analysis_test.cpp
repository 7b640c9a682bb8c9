// White balance, auto exposure, histogram and flat field of the Welk and Tarn libraries
// against the simulated cameras: the specimen's colour cast, an empty slide under its
// vignetting, uniform scenes, and the geometry that flat-field creation changes and puts back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "drivers/common/black_body.h"
#include "drivers/tests/darv_test_support.h"
#include "platform/endian.h"

namespace tesk::darv::testing {
namespace {

using sim::Family;
using sim::Scene;

using GetFloat = CAM_RESULT (*)(float*, float*, float*);
using SetFloat = CAM_RESULT (*)(const float*);

// The exports of one 8-bit family that these tests drive.
struct Api8 {
  const char* name;
  Family family;
  const char* model;
  CAM_RESULT (*getBitmap)(DARV_BITMAPINFOHEADER*, uint8_t*);
  GetFloat getExposure;
  SetFloat setExposure;
  SetFloat setGlobalGain;
  GetFloat getRed, getBlue;
  SetFloat setRed, setBlue;
  GetFloat getKelvin;
  SetFloat setKelvin;
  CAM_RESULT (*whiteBalance)(const DARV_RECT*);
  CAM_RESULT (*autoExposure)(int, const DARV_RECT*);
  CAM_RESULT (*getHistogram)(int*, int*);
  CAM_RESULT (*ffcMemory)(int*);
  CAM_RESULT (*ffcCreate)(void*);
  CAM_RESULT (*ffcImport)(const void*);
  CAM_RESULT (*ffcGet)(int*);
  CAM_RESULT (*ffcSet)(const int*);
  // A small output so that frames come cheap: a Welk window, Tarn decimation 2.
  CAM_RESULT (*smallOutput)();
  RawAnalysis8& analysis;
};

CAM_RESULT WelkSmallWindow() {
  const FrameFormat f{512, 384, 512, 384, 1, 1, 1, 1};
  return Welk_SetFrameFormat(&f);
}

CAM_RESULT TarnDecimated() {
  const int d = 2;
  return Tarn_SetDecimation(&d);
}

const Api8 kWelk{"Welk", Family::Welk, "2b1tq", &Welk_GetBitmap, &Welk_GetExposureTime,
                 &Welk_SetExposureTime, &Welk_SetGlobalGain, &Welk_GetRedGain, &Welk_GetBlueGain,
                 &Welk_SetRedGain, &Welk_SetBlueGain, &Welk_GetKelvin, &Welk_SetKelvin,
                 &Welk_WhiteBalance, &Welk_AutoExposure, &Welk_GetHistogram, &Welk_FFC_Memory,
                 &Welk_FFC_Create, &Welk_FFC_Import, &Welk_FFC_Get, &Welk_FFC_Set, &WelkSmallWindow,
                 welk::State().analysis};
const Api8 kTarn{"Tarn", Family::Tarn, "2a1tq", &Tarn_GetBitmap, &Tarn_GetExposureTime,
                 &Tarn_SetExposureTime, &Tarn_SetGlobalGain, &Tarn_GetRedGain, &Tarn_GetBlueGain,
                 &Tarn_SetRedGain, &Tarn_SetBlueGain, &Tarn_GetKelvin, &Tarn_SetKelvin,
                 &Tarn_WhiteBalance, &Tarn_AutoExposure, &Tarn_GetHistogram, &Tarn_FFC_Memory,
                 &Tarn_FFC_Create, &Tarn_FFC_Import, &Tarn_FFC_Get, &Tarn_FFC_Set, &TarnDecimated,
                 tarn::State().analysis};
const Api8* const kFamilies[] = {&kWelk, &kTarn};

// A camera of the family looking at the scene, open on its small output; null when it
// does not open.
std::unique_ptr<Rig> OpenSmall(const Api8& api, const Scene& scene) {
  auto rig = std::make_unique<Rig>(FamilyOf(api.family), std::vector{Camera(api.family, api.model, 0)});
  rig->bus->SetScene(0, scene);
  if (rig->api.initialize(1) != CAM_OK || api.smallOutput() != CAM_OK) return nullptr;
  return rig;
}

// Waits until frames taken after the last setting are the newest: the frame under way may
// still carry the old one, and an event may be pending from before.
void Settle(ModuleCore& core) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(core.frameEvent->Wait(std::chrono::milliseconds(3000)));
}

float Exposure(const Api8& api, float* min = nullptr, float* max = nullptr) {
  float v = 0;
  EXPECT_EQ(api.getExposure(&v, min, max), CAM_OK);
  return v;
}

// Mean raw level of the blue, green and red blocks of the histogram.
std::array<double, 3> ChannelMeans(const Api8& api) {
  std::vector<int> hist(768);
  EXPECT_EQ(api.getHistogram(hist.data(), nullptr), CAM_OK);
  std::array<double, 3> means{};
  for (int b = 0; b < 3; ++b) {
    double sum = 0, count = 0;
    for (int i = 0; i < 256; ++i) {
      sum += static_cast<double>(i) * hist[b * 256 + i];
      count += hist[b * 256 + i];
    }
    means[b] = count > 0 ? sum / count : 0;
  }
  return means;
}

// The exposures auto exposure had set when it paused, and a pause that lasts until frames
// at the new exposure are the newest (on the cameras the second of the pause is enough).
std::vector<float> g_pauses;
const Api8* g_api = nullptr;
ModuleCore* g_core = nullptr;
void RecordingSleep(int milliseconds) {
  if (milliseconds == 1000 && g_api) {
    g_pauses.push_back(Exposure(*g_api));
    Settle(*g_core);
  }
}

struct RecordPauses {
  RecordPauses(const Api8& api, ModuleCore& core) : m_core(core) {
    g_pauses.clear();
    g_api = &api;
    g_core = &core;
    core.UseSleep(&RecordingSleep);
  }
  ~RecordPauses() {
    g_api = nullptr;
    g_core = nullptr;
    m_core.UseSleep(&NoSleep);
  }
  ModuleCore& m_core;
};

TEST(DarvWelkTarnAnalysis, ClosedLibraryAndNullPointers) {
  PrivateRuntimeFolder runtime;
  for (const Api8* api : kFamilies) {
    SCOPED_TRACE(api->name);
    Rig rig(FamilyOf(api->family), {Camera(api->family, api->model, 0)});
    float f = 7;
    int i = 7;
    uint8_t block[16] = {};
    const CAM_RESULT closed[] = {api->getKelvin(&f, nullptr, nullptr), api->setKelvin(&f),
                                 api->whiteBalance(nullptr),        api->autoExposure(50, nullptr),
                                 api->getHistogram(nullptr, &i),    api->ffcMemory(&i),
                                 api->ffcCreate(nullptr),           api->ffcImport(block),
                                 api->ffcGet(&i),                   api->ffcSet(&i)};
    for (CAM_RESULT r : closed) EXPECT_EQ(r, CAM_E_NOT_INITIALIZED);
    EXPECT_EQ(f, 7);
    EXPECT_EQ(i, 7);

    ASSERT_EQ(rig.api.initialize(1), CAM_OK);
    EXPECT_EQ(api->getKelvin(nullptr, &f, &f), CAM_E_INVALID_ARG);
    EXPECT_EQ(api->setKelvin(nullptr), CAM_E_INVALID_ARG);
    EXPECT_EQ(api->ffcMemory(nullptr), CAM_E_INVALID_ARG);
    EXPECT_EQ(api->ffcImport(nullptr), CAM_E_INVALID_ARG);
    EXPECT_EQ(api->ffcGet(nullptr), CAM_E_INVALID_ARG);
    EXPECT_EQ(api->ffcSet(nullptr), CAM_E_INVALID_ARG);
    // No gain map yet: the switch cannot be set and the getter leaves the value alone.
    const int on = 1;
    EXPECT_EQ(api->ffcSet(&on), CAM_E_FAIL);
    EXPECT_EQ(api->ffcGet(&i), CAM_OK);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(api->ffcMemory(&i), CAM_OK);
    EXPECT_EQ(i, 80 * 1536 + 128);
    EXPECT_EQ(api->autoExposure(0, nullptr), CAM_E_OUT_OF_RANGE);
    EXPECT_EQ(api->autoExposure(101, nullptr), CAM_E_OUT_OF_RANGE);
    const DARV_RECT small{0, 0, 3, 3};
    EXPECT_EQ(api->autoExposure(50, &small), CAM_E_OUT_OF_RANGE);
    EXPECT_EQ(api->whiteBalance(&small), CAM_E_OUT_OF_RANGE);
  }
}

TEST(DarvWelkTarnAnalysis, KelvinIsKeptAcrossOpenings) {
  PrivateRuntimeFolder runtime;
  for (const Api8* api : kFamilies) {
    SCOPED_TRACE(api->name);
    Rig rig(FamilyOf(api->family), {Camera(api->family, api->model, 0)});
    ASSERT_EQ(rig.api.initialize(1), CAM_OK);
    float v = 0, min = 0, max = 0;
    const float k = 5250.7f, off = 0.5f, low = 2999, high = 9001;
    ASSERT_EQ(api->setKelvin(&k), CAM_OK);
    EXPECT_EQ(api->setKelvin(&low), CAM_E_OUT_OF_RANGE);
    EXPECT_EQ(api->setKelvin(&high), CAM_E_OUT_OF_RANGE);
    ASSERT_EQ(rig.api.uninitialize(), CAM_OK);
    ASSERT_EQ(rig.api.initialize(1), CAM_OK);
    ASSERT_EQ(api->getKelvin(&v, &min, &max), CAM_OK);
    EXPECT_EQ(v, 5250.0f);
    EXPECT_EQ(min, 3000.0f);
    EXPECT_EQ(max, 9000.0f);
    ASSERT_EQ(api->setKelvin(&off), CAM_OK);
    ASSERT_EQ(api->getKelvin(&v, nullptr, nullptr), CAM_OK);
    EXPECT_EQ(v, 0.0f);
  }
}

TEST(DarvWelkTarnAnalysis, WhiteBalanceTakesOutTheColourCast) {
  PrivateRuntimeFolder runtime;
  for (const Api8* api : kFamilies) {
    SCOPED_TRACE(api->name);
    const std::unique_ptr<Rig> opened = OpenSmall(*api, Scene{Scene::Kind::Specimen});
    ASSERT_TRUE(opened);
    Rig& rig = *opened;
    float max = 0;
    Exposure(*api, nullptr, &max);
    ASSERT_EQ(api->setExposure(&max), CAM_OK);
    if (api->family == Family::Welk) {
      // Colour gains of 2.5 leave room below for red, whose channel the cast lifts.
      const float colour = 2.5f, global = 3.0f;
      ASSERT_EQ(Welk_SetGreenGain(&colour), CAM_OK);
      ASSERT_EQ(Welk_SetRedGain(&colour), CAM_OK);
      ASSERT_EQ(Welk_SetBlueGain(&colour), CAM_OK);
      ASSERT_EQ(Welk_SetGlobalGain(&global), CAM_OK);
    } else {
      const float global = 2.5f;
      ASSERT_EQ(api->setGlobalGain(&global), CAM_OK);
    }
    Settle(rig.api.core);
    const auto before = ChannelMeans(*api);  // blue, green, red
    EXPECT_GT(before[2] / before[1], 1.12);
    EXPECT_LT(before[0] / before[1], 0.85);
    EXPECT_LT(before[2], 235);  // nothing clipped that would hide the cast

    ASSERT_EQ(api->whiteBalance(nullptr), CAM_OK);
    Settle(rig.api.core);
    const auto after = ChannelMeans(*api);
    // Within the steps of the gain registers (1/8 for Welk near 2.5, 1/64 for Tarn).
    EXPECT_NEAR(after[2] / after[1], 1.0, 0.04);
    EXPECT_NEAR(after[0] / after[1], 1.0, 0.04);
    if (api->family == Family::Welk) {
      // The second green takes the first's gain.
      EXPECT_EQ(rig.bus->Register(0, 0x2B), rig.bus->Register(0, 0x2E));
    }

    // At 5000 K grey takes the colour of the table's 4000 K row.
    const float kelvin = 5000;
    ASSERT_EQ(api->setKelvin(&kelvin), CAM_OK);
    ASSERT_EQ(api->whiteBalance(nullptr), CAM_OK);
    Settle(rig.api.core);
    const auto warm = ChannelMeans(*api);
    const BlackBodyColour row = BlackBodyRow(30);
    EXPECT_NEAR(warm[2] / warm[1], static_cast<double>(row.red) / row.green, 0.05);
    EXPECT_NEAR(warm[0] / warm[1], static_cast<double>(row.blue) / row.green, 0.05);
  }
}

TEST(DarvWelkTarnAnalysis, WhiteBalanceRefusesAChannelMeanBelowOneAndChangesNothing) {
  PrivateRuntimeFolder runtime;
  for (const Api8* api : kFamilies) {
    SCOPED_TRACE(api->name);
    const std::unique_ptr<Rig> opened = OpenSmall(*api, Scene{Scene::Kind::Uniform, 150, 140, 0});
    ASSERT_TRUE(opened);
    Rig& rig = *opened;
    const float red = 1.5f, blue = 2.0f;
    ASSERT_EQ(api->setRed(&red), CAM_OK);
    ASSERT_EQ(api->setBlue(&blue), CAM_OK);
    Settle(rig.api.core);
    std::vector<uint32_t> registers;
    for (uint8_t r = 0; r < 0x50; ++r) registers.push_back(rig.bus->Register(0, r));
    EXPECT_EQ(api->whiteBalance(nullptr), CAM_E_INVALID_ARG);
    const DARV_RECT region{8, 8, 40, 24};
    EXPECT_EQ(api->whiteBalance(&region), CAM_E_INVALID_ARG);
    for (uint8_t r = 0; r < 0x50; ++r) EXPECT_EQ(rig.bus->Register(0, r), registers[r]) << int(r);
  }
}

// Targets 20, 50 and 90 on the specimen: the goal, or the exposure at a limit, within
// the six rounds.
void AutoExposureTargets(const Api8* api) {
  PrivateRuntimeFolder runtime;
  {
    Rig rig(FamilyOf(api->family), {Camera(api->family, api->model, 0)});
    rig.bus->SetScene(0, Scene{Scene::Kind::Specimen});
    // The whole sensor: exposures up to 150 ms, against which the loop's 6 ms stop is fine
    // enough to end near the goal. A gain that lets the brightest channel pass 250.
    ASSERT_EQ(rig.api.initialize(1), CAM_OK);
    const float global = 1.5f;
    ASSERT_EQ(api->setGlobalGain(&global), CAM_OK);
    for (int target : {20, 50, 90}) {
      SCOPED_TRACE(std::string(api->name) + " target " + std::to_string(target));
      float min = 0, max = 0;
      Exposure(*api, &min, &max);
      const float start = max / 5;
      ASSERT_EQ(api->setExposure(&start), CAM_OK);
      Settle(rig.api.core);
      {
        RecordPauses pauses(*api, rig.api.core);
        ASSERT_EQ(api->autoExposure(target, nullptr), CAM_OK);
      }
      EXPECT_LE(g_pauses.size(), 5u);  // six rounds at the most
      const float final = Exposure(*api);
      Settle(rig.api.core);
      const auto means = ChannelMeans(*api);
      const double brightness = *std::max_element(means.begin(), means.end()) - 10;
      const double goal = target * 250 / 100;
      const bool atLimit = final >= max - 0.2f || final <= min + 0.2f;
      // The loop assumes a black level of 10 that the simulated sensor does not have; its
      // last step keeps a little of it.
      EXPECT_TRUE(atLimit || std::fabs(brightness - goal) <= 0.05 * goal)
          << "brightness " << brightness << " goal " << goal << " exposure " << final << " of " << max;
    }
  }
}

TEST(DarvWelkTarnAnalysis, WelkAutoExposureReachesItsGoalOrTheLimit) { AutoExposureTargets(&kWelk); }

TEST(DarvWelkTarnAnalysis, TarnAutoExposureReachesItsGoalOrTheLimit) { AutoExposureTargets(&kTarn); }

TEST(DarvWelkTarnAnalysis, AutoExposureOnBlackAndSaturatedScenes) {
  PrivateRuntimeFolder runtime;
  for (const Api8* api : kFamilies) {
    SCOPED_TRACE(api->name);
    const std::unique_ptr<Rig> opened = OpenSmall(*api, Scene{Scene::Kind::Uniform, 0, 0, 0});
    ASSERT_TRUE(opened);
    Rig& rig = *opened;
    float min = 0, max = 0;
    Exposure(*api, &min, &max);
    // One exposure step of the sensor: a row or a line.
    const float step = api->family == Family::Welk ? 921.0f / 24000 : 0.06400512f;

    // Black: each round multiplies the exposure by the goal (target 20: 50) until the
    // longest exposure stops it.
    const float start = max / 250;
    ASSERT_EQ(api->setExposure(&start), CAM_OK);
    const float set = Exposure(*api);
    Settle(rig.api.core);
    {
      RecordPauses pauses(*api, rig.api.core);
      ASSERT_EQ(api->autoExposure(20, nullptr), CAM_OK);
    }
    ASSERT_EQ(g_pauses.size(), 1u);
    EXPECT_NEAR(g_pauses[0], set * 50, step);
    EXPECT_NEAR(Exposure(*api), max, step);

    // Saturated: each round divides it by 500 / goal (target 50: 4) until the shortest.
    ASSERT_EQ(rig.api.uninitialize(), CAM_OK);
    rig.bus->SetScene(0, Scene{Scene::Kind::Uniform, 255, 255, 255});
    ASSERT_EQ(rig.api.initialize(1), CAM_OK);
    ASSERT_EQ(api->smallOutput(), CAM_OK);
    ASSERT_EQ(api->setExposure(&max), CAM_OK);
    Settle(rig.api.core);
    {
      RecordPauses pauses(*api, rig.api.core);
      ASSERT_EQ(api->autoExposure(50, nullptr), CAM_OK);
    }
    ASSERT_GE(g_pauses.size(), 2u);
    EXPECT_LE(g_pauses.size(), 5u);
    EXPECT_NEAR(g_pauses[0], max / 4, step);
    EXPECT_NEAR(g_pauses[1], g_pauses[0] / 4, step);
    EXPECT_LE(Exposure(*api), min + 0.1f + step);
  }
}

TEST(DarvWelkTarnAnalysis, HistogramOfAUniformColour) {
  PrivateRuntimeFolder runtime;
  for (const Api8* api : kFamilies) {
    SCOPED_TRACE(api->name);
    const std::unique_ptr<Rig> opened = OpenSmall(*api, Scene{Scene::Kind::Uniform, 201, 117, 33});
    ASSERT_TRUE(opened);
    Rig& rig = *opened;
    Settle(rig.api.core);
    int bytes = 0;
    ASSERT_EQ(api->getHistogram(nullptr, &bytes), CAM_OK);
    EXPECT_EQ(bytes, 3072);
    std::vector<int> hist(768, -1);
    ASSERT_EQ(api->getHistogram(hist.data(), nullptr), CAM_OK);
    DARV_BITMAPINFOHEADER header{};
    ASSERT_EQ(api->getBitmap(&header, nullptr), CAM_OK);
    const int pixels = header.biWidth * -header.biHeight;
    const int peaks[3] = {33, 117, 201};  // blue, green, red
    for (int b = 0; b < 3; ++b)
      for (int i = 0; i < 256; ++i) EXPECT_EQ(hist[b * 256 + i], i == peaks[b] ? pixels : 0) << b << " " << i;
  }
}

// Mean brightness of a box (a 24th of the image a side) at each corner over the same box
// at the centre, of the samples `at` gives (those it gives as negative left out).
template <typename Sample>
double CornerToCentre(int w, int h, Sample at) {
  const int bw = w / 24, bh = h / 24;
  auto mean = [&](int x0, int y0) {
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y0 + bh; ++y)
      for (int x = x0; x < x0 + bw; ++x)
        if (const int v = at(x, y); v >= 0) sum += v, ++n;
    return sum / n;
  };
  const double corners = (mean(0, 0) + mean(w - bw, 0) + mean(0, h - bh) + mean(w - bw, h - bh)) / 4;
  return corners / mean((w - bw) / 2, (h - bh) / 2);
}

// Corner-to-centre brightness of green in the newest bitmap.
double BitmapCornerToCentre(const Api8& api, ModuleCore& core) {
  Settle(core);
  DARV_BITMAPINFOHEADER header{};
  EXPECT_EQ(api.getBitmap(&header, nullptr), CAM_OK);
  const int w = header.biWidth, h = -header.biHeight;
  std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
  EXPECT_EQ(api.getBitmap(&header, bgr.data()), CAM_OK);
  return CornerToCentre(w, h, [&](int x, int y) { return bgr[(static_cast<size_t>(y) * w + x) * 3 + 1]; });
}

FlatFieldGainMap GainMap(const Api8& api, ModuleCore& core) {
  std::lock_guard lock(core.readerLock);
  return api.analysis.GainMapLocked();
}

// The geometry the caller had: Welk a 1024 x 768 window, Tarn decimation 2; and the
// output on which the correction is measured: the whole sensor at half size either way.
struct Geometry {
  CAM_RESULT (*enter)();
  bool (*isBack)();
  CAM_RESULT (*measure)();
};
const Geometry kWelkGeometry{
    [] {
      const FrameFormat f{512, 384, 1024, 768, 1, 1, 1, 1};
      return Welk_SetFrameFormat(&f);
    },
    [] {
      FrameFormat f{};
      return Welk_GetFrameFormat(&f, nullptr, nullptr) == CAM_OK && f.x == 512 && f.y == 384 &&
             f.width == 1024 && f.height == 768 && f.columnSkip == 1 && f.rowSkip == 1;
    },
    [] {
      const FrameFormat f{0, 0, 2048, 1536, 2, 1, 2, 1};
      return Welk_SetFrameFormat(&f);
    }};
const Geometry kTarnGeometry{&TarnDecimated,
                             [] {
                               int d = 0;
                               return Tarn_GetDecimation(&d, nullptr, nullptr) == CAM_OK && d == 2;
                             },
                             &TarnDecimated};

// An empty slide streamed through vignetting optics: creation from the caller's geometry,
// the model block, the correction in GetBitmap, and the model given back to a fresh opening.
void CreateApplyAndImport(const Api8* api, const Geometry* geometry) {
  PrivateRuntimeFolder runtime;
  {
    Rig rig(FamilyOf(api->family), {Camera(api->family, api->model, 0)});
    rig.bus->SetScene(0, Scene{.kind = Scene::Kind::Specimen, .cells = false});
    ASSERT_EQ(rig.api.initialize(1), CAM_OK);
    ASSERT_EQ(geometry->enter(), CAM_OK);
    // A bright field well below clipping.
    const float exposure = api->family == Family::Welk ? 140.0f : 45.0f;
    const float global = 2.0f;
    ASSERT_EQ(api->setExposure(&exposure), CAM_OK);
    ASSERT_EQ(api->setGlobalGain(&global), CAM_OK);
    Settle(rig.api.core);

    int bytes = 0;
    ASSERT_EQ(api->ffcMemory(&bytes), CAM_OK);
    std::vector<uint8_t> model(static_cast<size_t>(bytes), 0xEE);
    ASSERT_EQ(api->ffcCreate(model.data()), CAM_OK);
    EXPECT_TRUE(geometry->isBack());
    EXPECT_TRUE(rig.bus->Streaming(0));
    const FlatFieldGainMap created = GainMap(*api, rig.api.core);
    ASSERT_EQ(created.width, 2048);
    ASSERT_EQ(created.height, 1536);
    // The model block is written whole: finite coefficients everywhere.
    for (int i = 0; i < bytes; i += 8) ASSERT_TRUE(std::isfinite(LoadLE<double>(model.data() + i))) << i;

    ASSERT_EQ(geometry->measure(), CAM_OK);
    const double uncorrected = BitmapCornerToCentre(*api, rig.api.core);
    EXPECT_NEAR(uncorrected, 0.72, 0.04);  // 0.7 in the very corners
    int enabled = 0;
    EXPECT_EQ(api->ffcGet(&enabled), CAM_OK);
    EXPECT_EQ(enabled, 0);  // creating does not switch the correction on
    const int on = 1;
    ASSERT_EQ(api->ffcSet(&on), CAM_OK);
    EXPECT_EQ(api->ffcGet(&enabled), CAM_OK);
    EXPECT_EQ(enabled, 1);
    EXPECT_NEAR(BitmapCornerToCentre(*api, rig.api.core), 1.0, 0.03);

    // A fresh opening has no map; the stored model brings it back, without the vertical
    // smoothing of the fit.
    ASSERT_EQ(rig.api.uninitialize(), CAM_OK);
    ASSERT_EQ(rig.api.initialize(1), CAM_OK);
    EXPECT_TRUE(GainMap(*api, rig.api.core).Empty());
    ASSERT_EQ(api->ffcImport(model.data()), CAM_OK);
    const FlatFieldGainMap imported = GainMap(*api, rig.api.core);
    ASSERT_EQ(imported.gains.size(), created.gains.size());
    double difference = 0;
    for (size_t i = 0; i < created.gains.size(); ++i)
      difference += std::abs(static_cast<int>(created.gains[i]) - static_cast<int>(imported.gains[i]));
    EXPECT_LT(difference / static_cast<double>(created.gains.size()), 2.0);  // of 256
    ASSERT_EQ(api->ffcImport(model.data()), CAM_OK);
    EXPECT_EQ(GainMap(*api, rig.api.core).gains, imported.gains);  // the model alone decides
    // The switch was kept across the opening.
    enabled = 0;
    EXPECT_EQ(api->ffcGet(&enabled), CAM_OK);
    EXPECT_EQ(enabled, 1);
    ASSERT_EQ(geometry->measure(), CAM_OK);
    ASSERT_EQ(api->setExposure(&exposure), CAM_OK);
    ASSERT_EQ(api->setGlobalGain(&global), CAM_OK);
    EXPECT_NEAR(BitmapCornerToCentre(*api, rig.api.core), 1.0, 0.03);

    // A model with a number that is not finite is refused; the map stays.
    std::vector<uint8_t> broken = model;
    StoreLE(broken.data() + 80 * 700 + 16, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(api->ffcImport(broken.data()), CAM_E_INVALID_ARG);
    EXPECT_EQ(GainMap(*api, rig.api.core).gains, imported.gains);
  }
}

TEST(DarvWelkTarnAnalysis, WelkFlatFieldFromAWindowAndBackFromItsModel) {
  CreateApplyAndImport(&kWelk, &kWelkGeometry);
}

TEST(DarvWelkTarnAnalysis, TarnFlatFieldFromDecimationTwoAndBackFromItsModel) {
  CreateApplyAndImport(&kTarn, &kTarnGeometry);
}

// The fit at decimation 1, which changes no geometry and takes the newest frame as it
// stands, and its model in the other library on a window away from the sensor's origin.
// The field is published by hand: both libraries then correct the very same raw samples,
// and the window's samples are those of its sensor positions (the simulator draws its
// scene on the frame it sends, wherever a window lies).

// An evenly lit empty field through optics that darken the corners to 0.7 of the centre,
// in the Tarn mosaic (B G / G R), with a colour cast.
std::vector<uint8_t> VignettedField(int w, int h) {
  std::vector<uint8_t> f(static_cast<size_t>(w) * h);
  const double cx = w / 2.0, cy = h / 2.0, corner = cx * cx + cy * cy;
  const double level[4] = {150, 190, 190, 215};  // blue, green, green, red
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double v = 1 - 0.3 * ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / corner;
      f[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(level[(y & 1) * 2 + (x & 1)] * v);
    }
  return f;
}

// Corner-to-centre brightness of green in a raw frame of the Tarn mosaic (B G / G R).
double GreenCornerToCentre(const std::vector<uint8_t>& f, int w, int h) {
  return CornerToCentre(w, h, [&](int x, int y) {
    return ((x ^ y) & 1) ? f[static_cast<size_t>(y) * w + x] : -1;
  });
}

TEST(DarvWelkTarnAnalysis, FlatFieldAtDecimationOneAndItsModelInTheWelkLibrary) {
  PrivateRuntimeFolder runtime;
  Rig rig(FamilyOf(Family::Tarn), {Camera(Family::Tarn, "2a1tq", 0)});
  ASSERT_EQ(Tarn_Initialize(1), CAM_OK);
  // At decimation 1 the fit takes the newest published frame: stop the stream and publish
  // the field in its place.
  tarn::TarnState& s = tarn::State();
  ASSERT_EQ(tarn::StopStreaming(s), CAM_OK);
  const int w = 2048, h = 1536;
  const std::vector<uint8_t> field = VignettedField(w, h);
  ASSERT_TRUE(s.core.Publish(field.data(), field.size()));
  const double before = GreenCornerToCentre(field, w, h);
  EXPECT_GT(before, 0.68);  // about 0.7 in the corner boxes
  EXPECT_LT(before, 0.76);
  std::vector<uint8_t> model(80 * h + 128);
  ASSERT_EQ(Tarn_FFC_Create(model.data()), CAM_OK);
  const int on = 1;
  ASSERT_EQ(Tarn_FFC_Set(&on), CAM_OK);
  const AlignedArray<int32_t> clamp = MakeSaturatingTable(65536);
  // The step GetBitmap runs before the demosaic, on the raw field.
  std::vector<uint8_t> corrected = field;
  {
    std::lock_guard lock(s.core.readerLock);
    ASSERT_TRUE(tarn::ApplyFlatFieldLocked(s, corrected.data(), clamp.get()));
  }
  EXPECT_GE(GreenCornerToCentre(corrected, w, h), 0.97);
  EXPECT_LE(GreenCornerToCentre(corrected, w, h), 1.03);

  // The Welk library with the same sensor size takes the model and corrects a window of
  // it: the map is read at the window's sensor positions.
  Rig welkRig(FamilyOf(Family::Welk), {Camera(Family::Welk, "2b1tq", 0)});
  ASSERT_EQ(Welk_Initialize(1), CAM_OK);
  ASSERT_EQ(Welk_FFC_Import(model.data()), CAM_OK);
  ASSERT_EQ(Welk_FFC_Set(&on), CAM_OK);
  const FrameFormat window{1024, 768, 1024, 768, 1, 1, 1, 1};  // the lower right quarter
  ASSERT_EQ(Welk_SetFrameFormat(&window), CAM_OK);
  // The window's frame cut from the field (the Welk mosaic has another phase, but the
  // gains go by position, not colour). The imported map lacks the fit's vertical smoothing,
  // a level at the most; a window read at the wrong place would be tens of levels off.
  std::vector<uint8_t> quarter(static_cast<size_t>(1024) * 768);
  for (int y = 0; y < 768; ++y) std::memcpy(&quarter[y * 1024], &field[(y + 768) * w + 1024], 1024);
  welk::WelkState& ws = welk::State();
  {
    std::lock_guard lock(ws.core.readerLock);
    ASSERT_TRUE(welk::ApplyFlatFieldLocked(ws, quarter.data(), clamp.get()));
  }
  for (int y = 0; y < 768; y += 97)
    for (int x = 0; x < 1024; x += 101)
      EXPECT_NEAR(quarter[y * 1024 + x], corrected[(y + 768) * w + 1024 + x], 2) << x << "," << y;
}

TEST(DarvWelkTarnAnalysis, FlatFieldFitOnABlackFrameFailsAndRestoresTheGeometry) {
  PrivateRuntimeFolder runtime;
  const std::pair<const Api8*, const Geometry*> cases[] = {{&kWelk, &kWelkGeometry}, {&kTarn, &kTarnGeometry}};
  for (const auto& [api, geometry] : cases) {
    SCOPED_TRACE(api->name);
    Rig rig(FamilyOf(api->family), {Camera(api->family, api->model, 0)});
    rig.bus->SetScene(0, Scene{Scene::Kind::Uniform, 0, 0, 0});
    ASSERT_EQ(rig.api.initialize(1), CAM_OK);
    ASSERT_EQ(geometry->enter(), CAM_OK);
    Settle(rig.api.core);
    std::vector<uint8_t> model(80 * 1536 + 128, 0xEE);
    EXPECT_EQ(api->ffcCreate(model.data()), CAM_E_FAIL);
    EXPECT_TRUE(geometry->isBack());
    EXPECT_TRUE(rig.bus->Streaming(0));
    EXPECT_TRUE(std::all_of(model.begin(), model.end(), [](uint8_t b) { return b == 0xEE; }));
    const int on = 1;
    EXPECT_EQ(api->ffcSet(&on), CAM_E_FAIL);  // still no map
  }
}

// A preview thread calling GetBitmap while the controlling thread measures, balances,
// exposes and swaps gain maps in and out; run under ThreadSanitizer too.
TEST(DarvWelkTarnAnalysis, GetBitmapAgainstTheMeasurementsAndGainMaps) {
  PrivateRuntimeFolder runtime;
  for (const Api8* api : kFamilies) {
    SCOPED_TRACE(api->name);
    const std::unique_ptr<Rig> opened = OpenSmall(*api, Scene{Scene::Kind::Specimen});
    ASSERT_TRUE(opened);
    // A model whose rows and profiles fall off to either side.
    FlatFieldModel m;
    ASSERT_EQ(FlatFieldModel::Zero(1536, &m), CAM_OK);
    for (int r = 0; r < 1536; ++r) m.evenColumns[r] = m.oddColumns[r] = {150, 0.2, -1e-4, 0, 0};
    for (auto& p : m.profiles) p = {150, 0.2, -1.3e-4, 0};
    std::vector<uint8_t> model(80 * 1536 + 128);
    m.WriteTo(model.data());
    ASSERT_EQ(api->ffcImport(model.data()), CAM_OK);
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0}, failures{0};
    std::thread preview([&] {
      DARV_BITMAPINFOHEADER header{};
      std::vector<uint8_t> bits;
      while (!stop) {
        if (api->getBitmap(&header, nullptr) != CAM_OK) {
          ++failures;
          continue;
        }
        bits.resize(static_cast<size_t>(header.biWidth) * -header.biHeight * 3);
        if (api->getBitmap(&header, bits.data()) == CAM_OK) ++frames;
        else ++failures;
      }
    });
    std::vector<int> hist(768);
    // Until the preview thread has finished a few bitmaps, however slowly a loaded machine
    // lets it work.
    for (int i = 0; i < 10 || frames + failures < 4; ++i) {
      const int on = i & 1;
      const float kelvin = on ? 5000.0f : 0.0f;
      EXPECT_EQ(api->setKelvin(&kelvin), CAM_OK);
      EXPECT_EQ(api->ffcSet(&on), CAM_OK);
      EXPECT_EQ(api->ffcImport(model.data()), CAM_OK);
      EXPECT_EQ(api->getHistogram(hist.data(), nullptr), CAM_OK);
      EXPECT_EQ(api->whiteBalance(nullptr), CAM_OK);
      EXPECT_EQ(api->autoExposure(40 + 10 * on, nullptr), CAM_OK);
    }
    stop = true;
    preview.join();
    EXPECT_GT(frames.load(), 0);
    EXPECT_EQ(failures.load(), 0);
  }
}

}  // namespace
}  // namespace tesk::darv::testing
