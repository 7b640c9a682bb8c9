/*
 * Stands in for a camera driver. FakeDriver fills a DsDriver table with lambdas and template
 * functions that capture nothing and read or write one file-wide FakeDriverState, so tests steer
 * the driver through Fake() and read back what the source asked of it. Getters copy the current
 * value and range into whichever pointers are non-null. Setters overwrite the state, and the
 * exposure and global gain setters also append to a log. Video and still frames share one counter
 * and fill every byte with the frame number, or with fill. ResetFake restores the defaults but
 * leaves FramesOfThisThread alone.
 */
#include "twain_source/testing/fake_driver.h"

#include <cstring>

namespace tesk::twain::testing {
namespace {

// Shared by every table FakeDriver has built, and replaced as a whole by ResetFake.
FakeDriverState g_state;
// The family last passed to FakeDriver. The captureless getBitmap reads it at call time, so
// building a table for another family changes the size that an earlier table reports too.
DsFamily g_family = DsFamily::Welk;

// Serves values/min/max by index: 0 global gain, 1 red, 2 green, 3 blue, 4 gamma, 5 saturation, 6
// contrast. Null pointers are skipped, and the call always reports 0.
int32_t Range(int i, float* v, float* lo, float* hi) {
  if (v) *v = g_state.values[i];
  if (lo) *lo = g_state.min[i];
  if (hi) *hi = g_state.max[i];
  return 0;
}

template <int I>
int32_t Get(float* v, float* lo, float* hi) {
  return Range(I, v, lo, hi);
}
template <int I>
int32_t Set(const float* v) {
  // Only global gain keeps an ordered log of what was set; every other index just overwrites its
  // value.
  if (I == 0) g_state.globalGainsSet.push_back(*v);
  g_state.values[I] = *v;
  return 0;
}

// Writes a header with negative height, the bitmap convention for rows stored top-down, and a size
// taken from rows padded to four bytes. Pixels are written only when bits is non-null, so a
// header-only query uses up no frame number.
int32_t Fill(BITMAPINFOHEADER* h, uint8_t* bits, int w, int hh) {
  *h = BITMAPINFOHEADER{};
  h->biWidth = w;
  h->biHeight = -hh;
  h->biBitCount = static_cast<uint16_t>(g_state.bitCount);
  // Row length in bytes rounded up to a multiple of 4: width 161 gives 483, padded to 484.
  const int64_t stride = (static_cast<int64_t>(w) * 3 + 3) & ~int64_t{3};
  h->biSizeImage = static_cast<uint32_t>(stride * hh);
  if (bits) {
    // Numbers start at 1 and run across video and still frames alike. Bytes take n mod 256 unless
    // fill is 0 or more.
    const int n = ++g_state.frames;
    FramesOfThisThread().push_back(n);
    std::memset(bits, g_state.fill >= 0 ? g_state.fill : n & 0xFF, static_cast<size_t>(stride * hh));
  }
  return 0;
}

}  // namespace

FakeDriverState& Fake() { return g_state; }
std::vector<int>& FramesOfThisThread() {
  thread_local std::vector<int> frames;
  return frames;
}
void ResetFake() { g_state = FakeDriverState{}; }

// Welk with width 64 and columnSkip 2 gives 32, and Tarn divides fullWidth by decimation. Quor
// answers the full width whatever its settings.
int FakeImageWidth(DsFamily family) {
  switch (family) {
    case DsFamily::Welk:
      return g_state.format.width / g_state.format.columnSkip;
    case DsFamily::Tarn:
      return g_state.fullWidth / g_state.decimation;
    case DsFamily::Quor:
      break;
  }
  return g_state.fullWidth;
}

int FakeImageHeight(DsFamily family) {
  switch (family) {
    case DsFamily::Welk:
      return g_state.format.height / g_state.format.rowSkip;
    case DsFamily::Tarn:
      return g_state.fullHeight / g_state.decimation;
    case DsFamily::Quor:
      break;
  }
  return g_state.fullHeight;
}

DsDriver FakeDriver(DsFamily family) {
  g_family = family;
  DsDriver d;
  // Counted even when initializeFails makes the call return -1.
  d.initialize = [](int) -> int32_t {
    ++g_state.initializes;
    return g_state.initializeFails ? -1 : 0;
  };
  d.uninitialize = []() -> int32_t {
    ++g_state.uninitializes;
    return 0;
  };
  // Reports the state's model; the other two id parts are always 0.
  d.getCameraId = [](int* m, int* h, int* l) -> int32_t {
    *m = g_state.model;
    *h = *l = 0;
    return 0;
  };
  d.getBitmap = [](BITMAPINFOHEADER* h, uint8_t* bits) {
    return Fill(h, bits, FakeImageWidth(g_family), FakeImageHeight(g_family));
  };
  d.getExposure = [](float* v, float* lo, float* hi) -> int32_t {
    if (v) *v = g_state.exposure;
    if (lo) *lo = g_state.exposureMin;
    if (hi) *hi = g_state.exposureMax;
    return 0;
  };
  d.setExposure = [](const float* v) -> int32_t {
    g_state.exposure = *v;
    g_state.exposuresSet.push_back(*v);
    return 0;
  };
  d.getGlobalGain = &Get<0>;
  d.setGlobalGain = &Set<0>;
  d.getRedGain = &Get<1>;
  d.setRedGain = &Set<1>;
  d.getBlueGain = &Get<3>;
  d.setBlueGain = &Set<3>;
  d.getGamma = &Get<4>;
  d.setGamma = &Set<4>;
  d.getSaturation = &Get<5>;
  d.setSaturation = &Set<5>;
  d.getContrast = &Get<6>;
  d.setContrast = &Set<6>;
  d.getKelvin = [](float* v, float* lo, float* hi) -> int32_t {
    if (v) *v = g_state.kelvin;
    if (lo) *lo = g_state.kelvinMin;
    if (hi) *hi = g_state.kelvinMax;
    return 0;
  };
  d.setKelvin = [](const float* v) -> int32_t {
    g_state.kelvin = *v;
    return 0;
  };
  d.getImageFlip = [](int* h, int* v) -> int32_t {
    *h = g_state.hFlip;
    *v = g_state.vFlip;
    return 0;
  };
  d.setImageFlip = [](const int* h, const int* v) -> int32_t {
    g_state.hFlip = *h;
    g_state.vFlip = *v;
    return 0;
  };
  d.whiteBalance = [](const DsRect* r) -> int32_t {
    g_state.whiteBalances.push_back(*r);
    return 0;
  };
  // Tarn's table leaves the green gain entries unset; the other two families map them to index 2.
  if (family != DsFamily::Tarn) {
    d.getGreenGain = &Get<2>;
    d.setGreenGain = &Set<2>;
  }
  // Only Welk gets frame-format calls. The limits run from 8 x 8 with its last four fields at 1,
  // up to the full sensor window with 8, 4, 8, 4.
  if (family == DsFamily::Welk) {
    d.getFrameFormat = [](DsFrameFormat* c, DsFrameFormat* lo, DsFrameFormat* hi) -> int32_t {
      *c = g_state.format;
      *lo = DsFrameFormat{0, 0, 8, 8, 1, 1, 1, 1};
      *hi = DsFrameFormat{0, 0, static_cast<uint16_t>(g_state.fullWidth),
                          static_cast<uint16_t>(g_state.fullHeight), 8, 4, 8, 4};
      return 0;
    };
    d.setFrameFormat = [](const DsFrameFormat* f) -> int32_t {
      g_state.format = *f;
      return 0;
    };
  }
  // Only Tarn can change decimation, which divides both sides in FakeImageWidth and
  // FakeImageHeight.
  if (family == DsFamily::Tarn)
    d.setDecimation = [](const int* v) -> int32_t {
      g_state.decimation = *v;
      return 0;
    };
  // Quor's stills use stillWidth x stillHeight, apart from the video size, and draw from the same
  // frame counter as getBitmap.
  if (family == DsFamily::Quor) {
    d.getStillBitmap = [](BITMAPINFOHEADER* h, uint8_t* bits) {
      return Fill(h, bits, g_state.stillWidth, g_state.stillHeight);
    };
    d.setStillExposure = [](const float* v) -> int32_t {
      g_state.stillExposure = *v;
      return 0;
    };
  }
  return d;
}

}  // namespace tesk::twain::testing
