// Streaming of the Welk and Tarn libraries against the simulated cameras: the Welk read
// carry, whole frames end to end, settings encodings, decimation and window changes
// while streaming, and a stalled camera.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "drivers/tests/darv_test_support.h"
#include "platform/endian.h"

namespace tesk::darv::testing {
namespace {

using sim::Family;
using Clock = std::chrono::steady_clock;

// The newest published frame, checked to be exactly one coded frame; its number.
int64_t PublishedCodedFrame(ModuleCore& core, uint32_t bytes) {
  // Returns -1 when no frame is signalled within 3 s and -2 when any byte breaks the pattern; the
  // caller asserts a result of at least 0, so either failure stops the test with the frame index.
  if (!core.frameEvent->Wait(std::chrono::milliseconds(3000))) return -1;
  // The reader lock is taken before the frame lock, and both stay held while the newest buffer is
  // read and checked.
  std::lock_guard readers(core.readerLock);
  std::lock_guard lock(core.frameLock);
  const uint8_t* newest = core.LatestLocked();
  // The first four bytes, little-endian, carry the frame number k; with fewer than four bytes k is
  // 0 and no byte is checked.
  const uint64_t k = bytes >= 4 ? LoadLE32(newest) : 0;
  // Each later byte i must equal (k + i) mod 251: for frame 7, byte 4 must be 11 and byte 250 must
  // be 6, since 257 mod 251 is 6.
  for (uint32_t i = 4; i < bytes; ++i)
    if (newest[i] != static_cast<uint8_t>((k + i) % 251)) return -2;
  return static_cast<int64_t>(k);
}

// Each byte count is the window area divided by the fifth and seventh format fields, for example
// 2592/2 × 1944/2 = 1296 × 972 = 1259712, and rawFrameSize must equal it. The 16-byte case, 32/8 ×
// 32/8, is smaller than one 512-byte packet.
TEST(DarvStreaming, WelkReadsCarryAcrossFramesInWholePackets) {
  PrivateRuntimeFolder runtime;
  const struct {
    uint32_t bytes;
    FrameFormat format;
  } cases[] = {
      {1000, {0, 0, 40, 50, 2, 1, 1, 1}},
      {16, {0, 0, 32, 32, 8, 1, 8, 1}},
      {346800, {0, 0, 680, 510, 1, 1, 1, 1}},
      {1259712, {0, 0, 2592, 1944, 2, 1, 2, 1}},
      {5038848, {0, 0, 2592, 1944, 1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes a frame");
    Rig rig(FamilyOf(Family::Welk), "welk:2b2tq");
    // The coded scene puts a frame number and a byte pattern in each frame, which is what
    // PublishedCodedFrame checks.
    rig.bus->SetScene(0, sim::Scene{sim::Scene::Kind::Coded});
    ASSERT_EQ(Welk_Initialize(1), CAM_OK);
    // The recorder is attached after the open, so it captures the transfers made from then on,
    // including those of streaming.
    auto recorder = std::make_shared<sim::Recorder>();
    rig.bus->SetRecorder(recorder);
    ASSERT_EQ(Welk_SetFrameFormat(&c.format), CAM_OK);
    welk::WelkState& s = welk::State();
    ASSERT_EQ(s.rawFrameSize, c.bytes);
    // A signal may find a newer frame already published, so numbers may repeat, but
    // never go back, and the stream moves on.
    int64_t first = -1, last = -1;
    // Six published frames are read. Each must be whole, and the numbers may repeat but never
    // fall.
    for (int n = 0; n < 6; ++n) {
      const int64_t k = PublishedCodedFrame(s.core, c.bytes);
      ASSERT_GE(k, 0) << "frame " << n << " is not one whole coded frame";
      EXPECT_GE(k, last);
      if (first < 0) first = k;
      last = k;
    }
    // Across the six reads the number must rise at least once; a stream that keeps republishing
    // one frame fails here.
    EXPECT_GT(last, first);
    ASSERT_EQ(Welk_Uninitialize(), CAM_OK);
    int reads = 0;
    for (const auto& t : recorder->Take()) {
      // Only bulk transfers whose 38-byte request has 0x86 at byte 13 are counted as reads; every
      // other recorded call is skipped.
      if (t.code != kIoctlBulkTransfer || t.in.size() != 38 || t.in[13] != 0x86) continue;
      ++reads;
      // Each read asks for a whole number of 512-byte packets, at least one and at most 3072 of
      // them (1572864 bytes), whatever the frame size.
      EXPECT_EQ(t.outLength % 512, 0u);
      EXPECT_LE(t.outLength, 1572864u);
      EXPECT_GT(t.outLength, 0u);
    }
    // Frames smaller than a packet come several to a read.
    EXPECT_GE(reads, c.bytes < 512 ? 1 : 6);
  }
}

// Pairs a family and a model with that family's bitmap and flip exports, so one loop can run the
// same checks on both libraries.
struct Uniform {
  Family family;
  const char* model;
  CAM_RESULT (*getBitmap)(DARV_BITMAPINFOHEADER*, uint8_t*);
  CAM_RESULT (*setFlip)(const int*, const int*);
};

TEST(DarvStreaming, UniformColourComesOutExactUnderEveryFlip) {
  PrivateRuntimeFolder runtime;
  const Uniform cases[] = {{Family::Welk, "2b3tq", &Welk_GetBitmap, &Welk_SetImageFlip},
                           {Family::Tarn, "2a1tq", &Tarn_GetBitmap, &Tarn_SetImageFlip}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    Rig rig(FamilyOf(c.family), {Camera(c.family, c.model, 0)});
    // The scene gives every pixel the same colour, 201, 117 and 33, so any flip must leave every
    // output pixel unchanged.
    rig.bus->SetScene(0, sim::Scene{sim::Scene::Kind::Uniform, 201, 117, 33});
    ASSERT_EQ(rig.api.initialize(1), CAM_OK);
    DARV_BITMAPINFOHEADER header{};
    ASSERT_EQ(c.getBitmap(&header, nullptr), CAM_OK);
    // The header describes a 2048 × 1536 image at 24 bits; the negative height marks rows stored
    // top-down, and biSizeImage is left at 0.
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 2048);
    EXPECT_EQ(header.biHeight, -1536);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biSizeImage, 0u);
    std::vector<uint8_t> bits(static_cast<size_t>(2048) * 1536 * 3);
    for (int flip = 0; flip < 4; ++flip) {
      // The two low bits of flip select the flips: 0 is none, 1 is horizontal only, 2 is vertical
      // only and 3 is both.
      const int h = flip & 1, v = (flip >> 1) & 1;
      ASSERT_EQ(c.setFlip(&h, &v), CAM_OK);
      // The buffer is zeroed before each read, so a pixel the read leaves unwritten shows up as 0
      // and fails.
      std::fill(bits.begin(), bits.end(), 0);
      ASSERT_EQ(c.getBitmap(&header, bits.data()), CAM_OK);
      // The bytes come out in the order 33, 117, 201, which is the scene colour reversed; i / 3 is
      // the pixel number in the message.
      for (size_t i = 0; i < bits.size(); i += 3) {
        ASSERT_EQ(bits[i], 33) << "flip " << flip << " at " << i / 3;
        ASSERT_EQ(bits[i + 1], 117);
        ASSERT_EQ(bits[i + 2], 201);
      }
    }
  }
}

TEST(DarvStreaming, BitmapChecksAndToneExports) {
  PrivateRuntimeFolder runtime;
  Rig rig(FamilyOf(Family::Welk), "welk:2b1tq");
  DARV_BITMAPINFOHEADER header{};
  // Before any open, even a header-only call is refused.
  EXPECT_EQ(Welk_GetBitmap(&header, nullptr), CAM_E_NOT_INITIALIZED);
  ASSERT_EQ(Welk_Initialize(1), CAM_OK);
  EXPECT_EQ(Welk_GetBitmap(nullptr, nullptr), CAM_E_INVALID_ARG);
  // Without bits only the header, at once.
  const auto t0 = Clock::now();
  EXPECT_EQ(Welk_GetBitmap(&header, nullptr), CAM_OK);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(100));

  const float nan = std::nanf("");
  // These four calls test LUT argument handling. The first call is refused as an invalid argument,
  // not as out of range. A value of 1.2 or a NaN is out of range, and 0, 0, 1, 1 is accepted.
  EXPECT_EQ(Welk_LUT(0.5f, 0.5f, 0.5f, 0.6f), CAM_E_INVALID_ARG);
  EXPECT_EQ(Welk_LUT(0, 0, 1.2f, 1), CAM_E_OUT_OF_RANGE);
  EXPECT_EQ(Welk_LUT(0, nan, 1, 1), CAM_E_OUT_OF_RANGE);
  EXPECT_EQ(Welk_LUT(0, 0, 1, 1), CAM_OK);
  // The second column is 1 where the gamma must be accepted. 0.005 is accepted although GetGamma
  // reports a minimum of 0.01, while 0.004, 100.5 and NaN are refused.
  const float gammas[][2] = {{0.004f, 0}, {100.5f, 0}, {nan, 0}, {0.005f, 1}, {100, 1}, {2.2f, 1}};
  for (const auto& g : gammas)
    EXPECT_EQ(Welk_SetGamma(&g[0]), g[1] ? CAM_OK : CAM_E_OUT_OF_RANGE) << g[0];
  float value = 0, min = 0, max = 0;
  EXPECT_EQ(Welk_GetGamma(&value, &min, &max), CAM_OK);
  // 2.2 is the last gamma accepted by the loop above.
  EXPECT_FLOAT_EQ(value, 2.2f);
  EXPECT_FLOAT_EQ(min, 0.01f);
  EXPECT_FLOAT_EQ(max, 100.0f);
  const float inf = INFINITY;
  // Infinity and NaN are refused by each of these four setters.
  EXPECT_EQ(Welk_SetSaturation(&inf), CAM_E_OUT_OF_RANGE);
  EXPECT_EQ(Welk_SetContrast(&nan), CAM_E_OUT_OF_RANGE);
  EXPECT_EQ(Welk_SetExposureTime(&nan), CAM_E_OUT_OF_RANGE);
  EXPECT_EQ(Welk_SetGlobalGain(&inf), CAM_E_OUT_OF_RANGE);
  const float saturation = 0.75f, contrast = -0.3f;
  EXPECT_EQ(Welk_SetSaturation(&saturation), CAM_OK);
  EXPECT_EQ(Welk_SetContrast(&contrast), CAM_OK);
  EXPECT_EQ(Welk_GetSaturation(&value, nullptr, nullptr), CAM_OK);
  // Saturation is read back in steps of 1/510: 0.75 × 510 = 382.5, truncated to 382, which reads
  // back as 382/510, a little under 0.75.
  EXPECT_FLOAT_EQ(value, static_cast<int>(0.75 * 510 + 1 - 1) / 510.0f);
  EXPECT_EQ(Welk_GetContrast(&value, &min, &max), CAM_OK);
  EXPECT_FLOAT_EQ(value, -0.3f);
  EXPECT_FLOAT_EQ(min, -1.0f);
  // Settings outlive the opening; the tables come back with the next open.
  ASSERT_EQ(Welk_Uninitialize(), CAM_OK);
  // After the close and reopen, saturation is still the 0.75 set before rather than a default. A
  // full bitmap is then read with these settings in force.
  ASSERT_EQ(Welk_Initialize(1), CAM_OK);
  EXPECT_EQ(Welk_GetSaturation(&value, nullptr, nullptr), CAM_OK);
  EXPECT_GT(value, 0.7f);
  std::vector<uint8_t> bits(static_cast<size_t>(2048) * 1536 * 3);
  EXPECT_EQ(Welk_GetBitmap(&header, bits.data()), CAM_OK);
  // Saturation and contrast are set back to 0.5 and 0 at the end, and the results of these two
  // calls are not checked.
  const float neutral = 0.5f, flat = 0;
  Welk_SetSaturation(&neutral);
  Welk_SetContrast(&flat);
}

TEST(DarvStreaming, TarnEncodingsFromTheEdgeCases) {
  PrivateRuntimeFolder runtime;
  Rig rig(FamilyOf(Family::Tarn), "tarn:2a1tq");
  ASSERT_EQ(Tarn_Initialize(1), CAM_OK);
  float value = 0, min = 0, max = 0;
  const float thousand = 1000;
  ASSERT_EQ(Tarn_SetExposureTime(&thousand), CAM_OK);
  // The exposure in lines is 11 bits: the register 0x10 value shifted up 3 and masked to 0x7FF,
  // plus the low 3 bits of register 0x04. 1000 ms stops at 1548 lines, held as 193 and 4, since
  // 193 × 8 + 4 = 1548.
  EXPECT_EQ(((rig.bus->Register(0, 0x10) << 3) & 0x7FF) | (rig.bus->Register(0, 0x04) & 7), 1548u);
  ASSERT_EQ(Tarn_GetExposureTime(&value, &min, &max), CAM_OK);
  // 1548 lines × 0.0966744 ms per line (the undecimated line time used below) ≈ 149.652 ms, which
  // is both the value and the reported maximum.
  EXPECT_NEAR(value, 149.65, 0.01);
  EXPECT_NEAR(max, 149.65198, 0.001);
  EXPECT_EQ(min, 0.0f);
  const struct {
    CAM_RESULT (*set)(const float*);
    CAM_RESULT (*get)(float*, float*, float*);
    float gain;
    uint8_t address, reg;
    float readBack;
  } gains[] = {
      {&Tarn_SetRedGain, &Tarn_GetRedGain, 1.0f, 0x02, 0x80, 1.0f},
      {&Tarn_SetRedGain, &Tarn_GetRedGain, 0.5f, 0x02, 63, 1 / (1 + 64 / 64.0f)},
      {&Tarn_SetBlueGain, &Tarn_GetBlueGain, 9.0f, 0x01, 0xFF, 2.984375f},
      {&Tarn_SetGlobalGain, &Tarn_GetGlobalGain, 3.0f, 0x00, 24, 3.0f},
      {&Tarn_SetGlobalGain, &Tarn_GetGlobalGain, 1.5f, 0x00, 8, 1.5f},
      {&Tarn_SetGlobalGain, &Tarn_GetGlobalGain, 20.0f, 0x00, 63, 7.75f},
  };
  for (const auto& g : gains) {
    SCOPED_TRACE(g.gain);
    ASSERT_EQ(g.set(&g.gain), CAM_OK);
    EXPECT_EQ(rig.bus->Register(0, g.address), g.reg);
    ASSERT_EQ(g.get(&value, nullptr, nullptr), CAM_OK);
    EXPECT_FLOAT_EQ(value, g.readBack);
  }
  // Decimation while streaming: the stream comes back at half size.
  int d = 0;
  const int two = 2, three = 3;
  // Only 1 and 2 are valid decimations; 2 sets register 0x12 to 0x40 and halves the bitmap to 1024
  // × 768.
  EXPECT_EQ(Tarn_SetDecimation(&three), CAM_E_OUT_OF_RANGE);
  ASSERT_EQ(Tarn_SetDecimation(&two), CAM_OK);
  ASSERT_EQ(Tarn_GetDecimation(&d, nullptr, nullptr), CAM_OK);
  EXPECT_EQ(d, 2);
  EXPECT_EQ(rig.bus->Register(0, 0x12), 0x40u);
  DARV_BITMAPINFOHEADER header{};
  std::vector<uint8_t> bits(1024 * 768 * 3);
  ASSERT_EQ(Tarn_GetBitmap(&header, bits.data()), CAM_OK);
  EXPECT_EQ(header.biWidth, 1024);
  EXPECT_EQ(header.biHeight, -768);
  // The exposure in lines stays; its value follows the decimated line time.
  ASSERT_EQ(Tarn_GetExposureTime(&value, nullptr, &max), CAM_OK);
  // The new maximum is 778 lines × 0.06400512 ms ≈ 49.796 ms. The 1548 lines kept from before read
  // as about 99.08 ms, which is above that maximum.
  EXPECT_NEAR(max, 49.795982, 0.001);
  EXPECT_NEAR(value, 1548 * 0.06400512, 0.01);
}

// An exposure read back and written again keeps its lines, at every line count of both
// readouts: the camera gives live video back the exposure it found after a capture so.
TEST(DarvStreaming, TarnExposureReadBackKeepsItsLines) {
  PrivateRuntimeFolder runtime;
  Rig rig(FamilyOf(Family::Tarn), "tarn:2a1tq");
  ASSERT_EQ(Tarn_Initialize(1), CAM_OK);
  // Rebuilds the 11-bit line count from registers 0x10 and 0x04, in the same way as the check in
  // the test above.
  auto lines = [&] {
    return ((rig.bus->Register(0, 0x10) << 3) & 0x7FF) | (rig.bus->Register(0, 0x04) & 7);
  };
  for (int d : {1, 2}) {
    ASSERT_EQ(Tarn_SetDecimation(&d), CAM_OK);
    // The longest exposure is 1548 lines without decimation and 778 lines with decimation 2. Every
    // count from 1 up to that limit is tried.
    const uint32_t most = d == 1 ? 1548 : 778;
    for (uint32_t n = 1; n <= most; ++n) {
      // n lines, written as the registers hold them.
      const float near = static_cast<float>(n) * (d == 1 ? 0.0966744f : 0.06400512f) * 1.0001f;
      ASSERT_EQ(Tarn_SetExposureTime(&near), CAM_OK);
      ASSERT_EQ(lines(), n);
      float value = 0;
      ASSERT_EQ(Tarn_GetExposureTime(&value, nullptr, nullptr), CAM_OK);
      // Writing back the value that was read must give the same line count again; a read-back just
      // below n lines would come back as fewer lines and fail here.
      ASSERT_EQ(Tarn_SetExposureTime(&value), CAM_OK);
      ASSERT_EQ(lines(), n) << "decimation " << d << ", written back as " << value << " ms";
    }
  }
}

TEST(DarvStreaming, WelkEncodingsAndWindowRules) {
  PrivateRuntimeFolder runtime;
  Rig rig(FamilyOf(Family::Welk), "welk:2b3tq");
  ASSERT_EQ(Welk_Initialize(1), CAM_OK);
  float value = 0, min = 0, max = 0;
  const float gain = 3.3f;
  ASSERT_EQ(Welk_SetRedGain(&gain), CAM_OK);
  // A red gain of 3.3 is written as 26 in the low byte of register 0x2D and reads back as 3.25,
  // which is 26/8.
  EXPECT_EQ(rig.bus->Register(0, 0x2D) & 0xFF, 26u);
  ASSERT_EQ(Welk_GetRedGain(&value, &min, &max), CAM_OK);
  EXPECT_FLOAT_EQ(value, 3.25f);
  EXPECT_FLOAT_EQ(min, 1.0f);
  EXPECT_FLOAT_EQ(max, 4.0f);
  ASSERT_EQ(Welk_SetGreenGain(&gain), CAM_OK);
  // Green gain is written to both 0x2B and 0x2E.
  EXPECT_EQ(rig.bus->Register(0, 0x2B) & 0xFF, 26u);
  EXPECT_EQ(rig.bus->Register(0, 0x2E) & 0xFF, 26u);
  const float global = 2.0f;
  ASSERT_EQ(Welk_SetGlobalGain(&global), CAM_OK);
  // A global gain of 2 puts 8 in the high byte of all four registers from 0x2B to 0x2E and leaves
  // the low bytes untouched.
  for (uint8_t r : {0x2B, 0x2C, 0x2D, 0x2E}) EXPECT_EQ(rig.bus->Register(0, r) >> 8, 8u);
  EXPECT_EQ(rig.bus->Register(0, 0x2D) & 0xFF, 26u);  // the analog part stays
  ASSERT_EQ(Welk_GetGlobalGain(&value, nullptr, nullptr), CAM_OK);
  EXPECT_FLOAT_EQ(value, 2.0f);

  // An exposure above one frame time is the frame time; others come back quantised to rows.
  const float huge = 1e6f, fifty = 50;
  ASSERT_EQ(Welk_SetExposureTime(&huge), CAM_OK);
  ASSERT_EQ(Welk_GetExposureTime(&value, &min, &max), CAM_OK);
  // An exposure far above the frame time reads back as exactly the reported maximum.
  EXPECT_FLOAT_EQ(value, max);
  ASSERT_EQ(Welk_SetExposureTime(&fifty), CAM_OK);
  ASSERT_EQ(Welk_GetExposureTime(&value, nullptr, nullptr), CAM_OK);
  // One row lasts (2048 + 38 + 331 + 40) / 48000 = 2457 / 48000 ≈ 0.0512 ms, so 50 ms must come
  // back no higher than 50 and less than one row below it.
  const double rowMs = (2048 + 38 + 331 + 40) / 48000.0;
  EXPECT_LE(value, 50.0f);
  EXPECT_GT(value, 50 - rowMs);
  float again = 0;
  // Writing back the value that was read must change nothing, so a value that has been read is a
  // fixed point of set then get.
  ASSERT_EQ(Welk_SetExposureTime(&value), CAM_OK);
  ASSERT_EQ(Welk_GetExposureTime(&again, nullptr, nullptr), CAM_OK);
  EXPECT_FLOAT_EQ(again, value);

  const struct {
    FrameFormat f;
    CAM_RESULT result;
  } formats[] = {
      {{0, 0, 1002, 512, 1, 1, 1, 1}, CAM_E_INVALID_ARG},   // width not a multiple of 4
      {{0, 0, 1024, 512, 1, 1, 1, 1}, CAM_OK},
      {{0, 0, 1024, 512, 1, 2, 1, 1}, CAM_E_INVALID_ARG},   // bin 2 without skip 2
      {{4, 0, 1024, 512, 2, 2, 1, 1}, CAM_OK},              // x a multiple of 4
      {{2, 0, 1024, 512, 2, 2, 1, 1}, CAM_E_INVALID_ARG},   // x not a multiple of 4
      {{0, 1, 1024, 512, 1, 1, 1, 1}, CAM_E_INVALID_ARG},   // y odd
      {{0, 0, 1000, 500, 1, 1, 1, 1}, CAM_E_INVALID_ARG},   // 500000 pixels, not 512-aligned (2B3TQ)
      {{0, 0, 1024, 512, 9, 1, 1, 1}, CAM_E_OUT_OF_RANGE},  // skip 9
      {{0, 0, 1024, 512, 1, 1, 1, 5}, CAM_E_OUT_OF_RANGE},  // bin 5
      {{0, 0, 16, 512, 1, 1, 1, 1}, CAM_E_OUT_OF_RANGE},    // narrower than 32
      {{2000, 0, 1024, 512, 1, 1, 1, 1}, CAM_E_OUT_OF_RANGE},  // right edge off the sensor
      {{0, 1500, 1024, 512, 1, 1, 1, 1}, CAM_E_OUT_OF_RANGE},  // bottom edge off the sensor
      {{1024, 1024, 1024, 512, 1, 1, 1, 1}, CAM_OK},          // flush with both edges
  };
  // Each case reads the format before and after the set. On success the format must equal the
  // request, and on any failure it must equal the format before, so a refused window changes
  // nothing.
  for (const auto& c : formats) {
    SCOPED_TRACE(std::to_string(c.f.x) + "," + std::to_string(c.f.y) + " " +
                 std::to_string(c.f.width) + "x" + std::to_string(c.f.height));
    FrameFormat before{};
    Welk_GetFrameFormat(&before, nullptr, nullptr);
    EXPECT_EQ(Welk_SetFrameFormat(&c.f), c.result);
    FrameFormat now{};
    ASSERT_EQ(Welk_GetFrameFormat(&now, nullptr, nullptr), CAM_OK);
    EXPECT_EQ(std::memcmp(&now, c.result == CAM_OK ? &c.f : &before, sizeof now), 0);
  }
  // The window as programmed: first row y + 20, first column x + 32, size less one.
  EXPECT_EQ(rig.bus->Register(0, 0x01), 1024u + 20);
  // The last format accepted was 1024,1024 at 1024 × 512, so the first column is 1056, the width
  // is programmed as 1023 and the height as 511.
  EXPECT_EQ(rig.bus->Register(0, 0x02), 1024u + 32);
  EXPECT_EQ(rig.bus->Register(0, 0x04), 1023u);
  EXPECT_EQ(rig.bus->Register(0, 0x03), 511u);
  FrameFormat current{}, lo{}, hi{};
  // The bounds imply a 2048 × 1536 sensor: the minimum width is 32, the largest x is 2016, column
  // skip goes up to 8 and row bin up to 4.
  ASSERT_EQ(Welk_GetFrameFormat(&current, &lo, &hi), CAM_OK);
  EXPECT_EQ(lo.width, 32);
  EXPECT_EQ(hi.x, 2048 - 32);
  EXPECT_EQ(hi.height, 1536);
  EXPECT_EQ(hi.columnSkip, 8);
  EXPECT_EQ(hi.rowBin, 4);
  DARV_BITMAPINFOHEADER header{};
  std::vector<uint8_t> bits(1024 * 512 * 3);
  // A bitmap read after the change comes at the new window size, 1024 × 512.
  ASSERT_EQ(Welk_GetBitmap(&header, bits.data()), CAM_OK);
  EXPECT_EQ(header.biWidth, 1024);
  EXPECT_EQ(header.biHeight, -512);
}

TEST(DarvStreaming, StalledCameraStillClosesAndReportsTheEndOfStreaming) {
  PrivateRuntimeFolder runtime;
  const struct {
    Family family;
    const char* model;
    CAM_RESULT (*getBitmap)(DARV_BITMAPINFOHEADER*, uint8_t*);
    std::atomic<bool>& streaming;
  } cases[] = {{Family::Welk, "2b1tq", &Welk_GetBitmap, welk::State().streaming},
               {Family::Tarn, "2a1tq", &Tarn_GetBitmap, tarn::State().streaming}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    Rig rig(FamilyOf(c.family), {Camera(c.family, c.model, 0)});
    ASSERT_EQ(rig.api.initialize(1), CAM_OK);
    // The endpoint is stalled while streaming is already running.
    rig.bus->Stall(0, true);
    // The read under way times out in the kernel driver; streaming ends with it.
    ASSERT_TRUE(StreamingEnds(c.streaming));
    DARV_BITMAPINFOHEADER header{};
    // After streaming ends, even a header-only read fails, and a second open is still refused
    // because the library is open.
    EXPECT_EQ(c.getBitmap(&header, nullptr), CAM_E_FAIL);
    ASSERT_EQ(rig.api.initialize(0), CAM_E_BUSY);
    const auto t0 = Clock::now();
    EXPECT_EQ(rig.api.uninitialize(), CAM_OK);
    // The close must return within 3 s even though the camera never answers.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
  }
  // Stalled at the moment of the close.
  Rig rig(FamilyOf(Family::Welk), "welk:2b2tq");
  ASSERT_EQ(Welk_Initialize(1), CAM_OK);
  // Here the stall comes just before the close, with streaming still marked as running, and the
  // close must still return within 3 s.
  rig.bus->Stall(0, true);
  const auto t0 = Clock::now();
  EXPECT_EQ(Welk_Uninitialize(), CAM_OK);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
}

TEST(DarvStreaming, TarnFirstBitmapWaitsForTheThirdFrame) {
  PrivateRuntimeFolder runtime;
  Rig rig(FamilyOf(Family::Tarn), "tarn:2a1tq");
  ASSERT_EQ(Tarn_Initialize(1), CAM_OK);
  DARV_BITMAPINFOHEADER header{};
  std::vector<uint8_t> bits(static_cast<size_t>(2048) * 1536 * 3);
  ASSERT_EQ(Tarn_GetBitmap(&header, bits.data()), CAM_OK);
  // The simulated bus must have delivered at least three frames by the time the first full bitmap
  // returns.
  EXPECT_GE(rig.bus->FramesDelivered(0), 3u);
}

TEST(DarvStreaming, FrameRateIsMeasured) {
  PrivateRuntimeFolder runtime;
  Rig rig(FamilyOf(Family::Tarn), "tarn:2a1tq");
  float fps = 0;
  EXPECT_EQ(Tarn_GetFrameRate(&fps), CAM_E_NOT_INITIALIZED);
  ASSERT_EQ(Tarn_Initialize(1), CAM_OK);
  // Before the open the rate query is refused as not initialized, and with a null pointer as an
  // invalid argument.
  EXPECT_EQ(Tarn_GetFrameRate(nullptr), CAM_E_INVALID_ARG);
  // The rate is measured over a window of frames: wait for it, however slowly a busy
  // machine delivers them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The rate is polled every 50 ms until it is above 0 or 60 s have passed. If the deadline passes
  // first, fps may still be 0 and the check below fails.
  while (true) {
    ASSERT_EQ(Tarn_GetFrameRate(&fps), CAM_OK);
    if (fps > 0 || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GT(fps, 1.0f);
}

}  // namespace
}  // namespace tesk::darv::testing
