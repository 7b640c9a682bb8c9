// Quor exposures and gains: the quantisation the sensor imposes, the ranges, and what the
// setters leave alone (the caller's value, the frame geometry).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drivers/tests/darv_test_support.h"
#include "platform/endian.h"

namespace tesk::darv::testing {
namespace {

using sim::Family;

// Camera locks go to a folder of this test process, so tests run in parallel never meet.
struct QuorRig : PrivateRuntimeFolder, Rig {
  // No scene is set here; a test that needs one calls SetScene on the bus itself, as the last test
  // does.
  explicit QuorRig(const char* list) : Rig(FamilyOf(Family::Quor), list) {}
};

// The last bulk write recorded for camera 0 is taken as a 16-byte packet whose 16-bit
// little-endian channel values start at byte 4, two bytes each, so channel 3 sits at bytes 10 and
// 11. Any other packet size yields 0, which fails the comparison instead of reading past the end.
uint16_t ChannelOfLastPacket(const QuorRig& rig, int channel) {
  const std::vector<uint8_t> packet = rig.bus->LastBulkWrite(0);
  return packet.size() == 16 ? LoadLE16(packet.data() + 4 + 2 * channel) : 0;
}

TEST(QuorControls, VideoExposureIsClampedToOneFieldTimeAndReportsItsRange) {
  const struct {
    const char* list;
    float set, stored;  // ms
    float min, max;
  } cases[] = {
      {"quor:2c3tq", 1000, 750.0f * 3032 / 24000, 3032.0f / 24000, 750.0f * 3032 / 24000},
      {"quor:2c1tq", 1000, 133, 1790 * 1000.0f / 14318180, 133},
      {"quor:2c2tq", 250, 886.0f * 2544 / 22500, 2544 * 1000.0f / 22500000, 886.0f * 2544 / 22500},
      {"quor:2c2tq", 0, 2544 * 1000.0f / 22500000, 2544 * 1000.0f / 22500000, 886.0f * 2544 / 22500},
      {"quor:2c1tq", 40, 40, 1790 * 1000.0f / 14318180, 133},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.list << " " << c.set);
    QuorRig rig(c.list);
    ASSERT_EQ(Quor_Initialize(0), CAM_OK);
    ASSERT_EQ(Quor_SetVideoExposureTime(&c.set), CAM_OK);
    float value = 0, min = 0, max = 0;
    ASSERT_EQ(Quor_GetVideoExposureTime(&value, &min, &max), CAM_OK);
    EXPECT_NEAR(value, c.stored, 1e-3);
    EXPECT_NEAR(min, c.min, 1e-4);
    EXPECT_NEAR(max, c.max, 1e-3);
    // The probes wrote the shutter; the stored exposure is programmed again after them.
    const quor::QuorModel& m = *quor::State().model;
    // The shutter lines come from the stored exposure as ms / lineLength · pixelClock / 1000,
    // clamped to 1 .. frameLines − 1. Register 99 carries S = frameLines − lines from bit 12 up
    // and S − 1 in the low bits.
    const int lines = std::clamp(static_cast<int>(value / m.lineLength * m.pixelClock * 0.001), 1,
                                 m.frameLines - 1);
    const uint32_t S = static_cast<uint32_t>(m.frameLines - lines);
    EXPECT_EQ(rig.bus->QuorRegister(0, 0, 99), (S << 12) | (S - 1));
    // The still minimum is the minimum last reported.
    float still = 0, stillMin = -1, stillMax = 0;
    // The still range is read only after the video setter, so its minimum must match the video
    // minimum just reported, and its maximum comes from the model.
    ASSERT_EQ(Quor_GetStillExposureTime(&still, &stillMin, &stillMax), CAM_OK);
    EXPECT_FLOAT_EQ(stillMin, min);
    EXPECT_FLOAT_EQ(stillMax, static_cast<float>(m.maxStillExposure));
  }
}

// The long-exposure switch is set only while streaming is stopped, because the acquisition thread
// reads it. It is cleared right after programming so later calls take the normal path.
TEST(QuorControls, LongExposureCountsWholeFieldTimesAndTheLinesLeft) {
  // 10 s on 2C1TQ: 10,000 div 133 = 75 field times, 10,000 mod 133 = 25 ms of lines.
  QuorRig rig("quor:2c1tq");
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  quor::QuorState& s = quor::State();
  ASSERT_EQ(quor::StopStreaming(s), CAM_OK);  // the acquisition thread reads the switch
  s.longExposure = true;
  double ms = 10000;
  ASSERT_EQ(quor::ProgramExposure(s, &ms), CAM_OK);
  s.longExposure = false;
  EXPECT_EQ(s.frameCount, 75u);
  // This is 25 · 14318 / 1790 = 357950 / 1790, truncated to 199 lines, so S = 1068 − 199 = 869 and
  // the register reads (869 << 12) | 868.
  const uint32_t lines = 25 * (14318180 / 1000) / 1790;  // 199
  const uint32_t S = 1068 - lines;
  EXPECT_EQ(rig.bus->QuorRegister(0, 0, 99), (S << 12) | (S - 1));
  // Stills are stored within the still minimum and 4096 field times.
  const float huge = 1e9f, tiny = -5;
  float value = 0;
  // 4096 field times of 133 ms give the 544768 ms cap; the negative request below is raised to the
  // still minimum.
  ASSERT_EQ(Quor_SetStillExposureTime(&huge), CAM_OK);
  ASSERT_EQ(Quor_GetStillExposureTime(&value, nullptr, nullptr), CAM_OK);
  EXPECT_FLOAT_EQ(value, 544768);
  ASSERT_EQ(Quor_SetStillExposureTime(&tiny), CAM_OK);
  ASSERT_EQ(Quor_GetStillExposureTime(&value, nullptr, nullptr), CAM_OK);
  EXPECT_FLOAT_EQ(value, static_cast<float>(s.stillMinimum));
}

// Each case gives the written register as a base plus the step count in its comment; the reported
// gain is 10 to the power steps · 0.001755. For example, 171 steps give 10^0.3001 ≈ 1.9957.
TEST(QuorControls, GlobalGainSitsOnTheSensorsStepsAndStaysThere) {
  const struct {
    const char* list;
    float set;
    uint32_t reg;
    float gain;
  } cases[] = {
      {"quor:2c2tq", 2.0f, 227 + 171, 1.99574f},  // t = -171: 10^(171 * 0.001755)
      {"quor:2c1tq", 1.0f, 194, 1.0f},
      {"quor:2c1tq", 0.2f, 194, 1.0f},            // clamped to 1
      {"quor:2c3tq", 40.0f, 115 + 686, 15.9930f},  // clamped to 16: t = -686
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.list << " " << c.set);
    QuorRig rig(c.list);
    ASSERT_EQ(Quor_Initialize(0), CAM_OK);
    const float requested = c.set;
    ASSERT_EQ(Quor_SetGlobalGain(&requested), CAM_OK);
    EXPECT_EQ(requested, c.set);  // the caller's value is const
    EXPECT_EQ(rig.bus->QuorRegister(0, 0, 1), c.reg);
    float got = 0;
    ASSERT_EQ(Quor_GetGlobalGain(&got, nullptr, nullptr), CAM_OK);
    EXPECT_NEAR(got, c.gain, 1e-4);
    // The quantised gain given back, or the same gain after a re-open, keeps its step.
    ASSERT_EQ(Quor_SetGlobalGain(&got), CAM_OK);
    EXPECT_EQ(rig.bus->QuorRegister(0, 0, 1), c.reg);
    ASSERT_EQ(Quor_Uninitialize(), CAM_OK);
    ASSERT_EQ(Quor_Initialize(0), CAM_OK);
    if (std::string(c.list) != "quor:2c3tq") {  // 2C3TQ opens at 1.5
      EXPECT_EQ(rig.bus->QuorRegister(0, 0, 1), c.reg);
    }
  }
}

// The register value is trunc(gain · 511), with the gain first clamped to 1 .. 8. So 9.0 is stored
// as 8 and writes 4088, 0.5 becomes 1 and writes 511, and 2.5 writes 1277. Green goes to channels
// 1 and 2.
TEST(QuorControls, ColourGainsGoToTheirChannelRegisters) {
  const struct {
    CAM_RESULT (*set)(const float*);
    CAM_RESULT (*get)(float*, float*, float*);
    std::vector<int> channels;
    float value;
    uint16_t reg;
    float stored;
  } cases[] = {
      {&Quor_SetRedGain, &Quor_GetRedGain, {0}, 3.3f, 1686, 3.3f},  // trunc(3.3 * 511)
      {&Quor_SetRedGain, &Quor_GetRedGain, {0}, 9.0f, 4088, 8.0f},
      {&Quor_SetBlueGain, &Quor_GetBlueGain, {3}, 0.5f, 511, 1.0f},
      {&Quor_SetGreenGain, &Quor_GetGreenGain, {1, 2}, 2.5f, 1277, 2.5f},
  };
  QuorRig rig("quor:2c2tq");
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(c.set(&c.value), CAM_OK);
    for (int ch : c.channels) EXPECT_EQ(ChannelOfLastPacket(rig, ch), c.reg);
    float v = 0, min = 0, max = 0;
    ASSERT_EQ(c.get(&v, &min, &max), CAM_OK);
    EXPECT_FLOAT_EQ(v, c.stored);
    EXPECT_EQ(min, 1.0f);
    EXPECT_EQ(max, 8.0f);
  }
}

// Each of the ten float setters answers NaN and both infinities with CAM_E_OUT_OF_RANGE, and null
// with CAM_E_INVALID_ARG. The red gain read before and after shows none of the refused calls
// changed the state.
TEST(QuorControls, FloatSettersRefuseNanAndInfinityAndNull) {
  QuorRig rig("quor:2c3tq");
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  CAM_RESULT (*const setters[])(const float*) = {
      &Quor_SetVideoExposureTime, &Quor_SetStillExposureTime, &Quor_SetGlobalGain,
      &Quor_SetRedGain,           &Quor_SetGreenGain,         &Quor_SetBlueGain,
      &Quor_SetSaturation,        &Quor_SetContrast,          &Quor_SetGamma,
      &Quor_SetKelvin};
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  const float redBefore = quor::State().redGain;
  for (size_t i = 0; i < std::size(setters); ++i) {
    SCOPED_TRACE(i);
    for (float v : bad) EXPECT_EQ(setters[i](&v), CAM_E_OUT_OF_RANGE) << v;
    EXPECT_EQ(setters[i](nullptr), CAM_E_INVALID_ARG);
  }
  EXPECT_EQ(quor::State().redGain, redBefore);
  EXPECT_EQ(Quor_LUT(0, 0, std::numeric_limits<float>::quiet_NaN(), 1), CAM_E_OUT_OF_RANGE);
  // The LUT setter refuses a non-finite coordinate as out of range, and refuses these four finite
  // points as an invalid argument.
  EXPECT_EQ(Quor_LUT(0.5f, 0.5f, 0.5f, 0.6f), CAM_E_INVALID_ARG);
}

// In video mode, shutter, global gain and colour gain writes must leave the 1296 x 960 top-down
// image, which is why biHeight is negative, and the flat-field block size of 80 bytes a row for
// 1920 rows plus 128.
TEST(QuorControls, GainAndShutterWritesKeepTheVideoGeometry) {
  QuorRig rig("quor:2c3tq");
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  const int video = 1;
  ASSERT_EQ(Quor_SetVideoMode(&video), CAM_OK);
  const float exposure = 30, gain = 2, red = 4;
  ASSERT_EQ(Quor_SetVideoExposureTime(&exposure), CAM_OK);
  ASSERT_EQ(Quor_SetGlobalGain(&gain), CAM_OK);
  ASSERT_EQ(Quor_SetRedGain(&red), CAM_OK);
  float value = 0, min = 0, max = 0;
  ASSERT_EQ(Quor_GetVideoExposureTime(&value, &min, &max), CAM_OK);
  DARV_BITMAPINFOHEADER h{};
  ASSERT_EQ(Quor_GetVideoBitmap(&h, nullptr), CAM_OK);
  EXPECT_EQ(h.biWidth, 1296);
  EXPECT_EQ(h.biHeight, -960);
  std::vector<uint8_t> bits(1296 * 960 * 3);
  EXPECT_EQ(Quor_GetVideoBitmap(&h, bits.data()), CAM_OK);
  int bytes = 0;
  ASSERT_EQ(Quor_FFC_Memory(&bytes), CAM_OK);
  EXPECT_EQ(bytes, 80 * 1920 + 128);
}

}  // namespace
}  // namespace tesk::darv::testing

namespace tesk::darv::testing {
namespace {

// Non-bulk-read requests are counted from the start of SetFrameMode, and the k-th one fails. The
// quarter mode's sign alternates with k. A k beyond the last request lets the call succeed, and
// then only the recovery below is checked.
TEST(QuorControls, AFailedStartLeavesTheLibraryOpenAndStopped) {
  QuorRig rig("quor:2c2tq");
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  // The k-th request after the call begins fails: somewhere in the stop, the settings
  // packets, the timing program or the start request.
  for (uint64_t k : {1, 4, 9, 30, 90, 140}) {
    SCOPED_TRACE(k);
    const int quarter = k % 2 ? 2 : -2;
    rig.bus->FailCallAt(k, sim::SimulatedBus::Counting::NotBulkReads);
    const CAM_RESULT r = Quor_SetFrameMode(&quarter);
    DARV_BITMAPINFOHEADER h{};
    if (r != CAM_OK) {
      EXPECT_EQ(r, CAM_E_IO);
      // The failure leaves the library open: the video bitmap reports not streaming, yet the frame
      // mode is still readable.
      EXPECT_EQ(Quor_GetVideoBitmap(&h, nullptr), CAM_E_FAIL);  // stopped, still open
      int mode = 0;
      EXPECT_EQ(Quor_GetFrameMode(&mode), CAM_OK);
    }
    // The next start works.
    const int full = 1;
    ASSERT_EQ(Quor_SetFrameMode(&full), CAM_OK);
    ASSERT_EQ(Quor_GetVideoBitmap(&h, nullptr), CAM_OK);
    std::vector<uint8_t> bits(2048 * 1536 * 3);
    EXPECT_EQ(Quor_GetVideoBitmap(&h, bits.data()), CAM_OK);
  }
}

}  // namespace
}  // namespace tesk::darv::testing

namespace tesk::darv::testing {
namespace {

// The header is fetched first with no buffer to size the copy. Rows are −biHeight because the
// image is top-down. Any failure returns an empty vector, so the comparisons that follow fail.
std::vector<uint8_t> FirstPixel() {
  DARV_BITMAPINFOHEADER h{};
  if (Quor_GetVideoBitmap(&h, nullptr) != CAM_OK) return {};
  std::vector<uint8_t> bits(static_cast<size_t>(h.biWidth) * -h.biHeight * 3);
  if (Quor_GetVideoBitmap(&h, bits.data()) != CAM_OK) return {};
  // A pixel away from the borders.
  const size_t i = (static_cast<size_t>(h.biWidth) * 10 + 10) * 3;
  return {bits[i], bits[i + 1], bits[i + 2]};
}

// Saturation and its tables persist across Uninitialize and Initialize.
TEST(QuorControls, ProcessingSettingsOutliveAnOpeningWithTheirTables) {
  QuorRig rig("quor:2c1tq");
  rig.bus->SetScene(0, sim::Scene{sim::Scene::Kind::Uniform, 64, 128, 192});
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  const float neutral = 0.5f, zero = 0, strong = 1.0f;
  ASSERT_EQ(Quor_SetSaturation(&neutral), CAM_OK);
  ASSERT_EQ(Quor_SetContrast(&zero), CAM_OK);
  const std::vector<uint8_t> plain = FirstPixel();
  // The uniform scene's raw values are 1024, 2048 and 3072 for red, green and blue. Scaled by 255
  // / 4095 they give the BGR pixel 191, 127, 63 when saturation is neutral and contrast is zero.
  ASSERT_EQ(plain, (std::vector<uint8_t>{3072 * 255 / 4095, 2048 * 255 / 4095, 1024 * 255 / 4095}));
  ASSERT_EQ(Quor_SetSaturation(&strong), CAM_OK);
  const std::vector<uint8_t> saturated = FirstPixel();
  EXPECT_GT(saturated[0], plain[0]);  // blue further from the grey level
  EXPECT_LT(saturated[2], plain[2]);  // and red
  ASSERT_EQ(Quor_Uninitialize(), CAM_OK);
  ASSERT_EQ(Quor_Initialize(0), CAM_OK);
  float value = 0;
  ASSERT_EQ(Quor_GetSaturation(&value, nullptr, nullptr), CAM_OK);
  EXPECT_FLOAT_EQ(value, 1.0f);
  EXPECT_EQ(FirstPixel(), saturated);  // the tables came back with the value
  // The saturation value persists across openings, so it is returned to neutral before the test
  // ends.
  ASSERT_EQ(Quor_SetSaturation(&neutral), CAM_OK);
}

}  // namespace
}  // namespace tesk::darv::testing
