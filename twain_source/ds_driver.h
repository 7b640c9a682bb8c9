#pragma once
// What the data source needs of its family's driver library, and how the three families
// differ. Each data source build fills one DsDriver with the exports of the one driver
// library it links; the camera code is the same body for all three.
#include <cstdint>
#include <string>

#include "platform/win_types.h"

namespace tesk::twain {

enum class DsFamily { Welk, Tarn, Quor };

// The sensor window of the Welk driver (12 bytes, as its header defines it).
struct DsFrameFormat {
  uint16_t x = 0, y = 0, width = 0, height = 0;
  uint8_t columnSkip = 1, columnBin = 1, rowSkip = 1, rowBin = 1;
};
static_assert(sizeof(DsFrameFormat) == 12);

struct DsRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

// Driver exports by operation. Exports a family lacks stay null. Every export returns the
// driver's result code (0 success).
struct DsDriver {
  using Range = int32_t (*)(float* value, float* min, float* max);
  using Set = int32_t (*)(const float* value);
  using Bitmap = int32_t (*)(BITMAPINFOHEADER* header, uint8_t* bits);

  int32_t (*initialize)(int n) = nullptr;
  int32_t (*uninitialize)() = nullptr;
  int32_t (*getCameraId)(int* model, int* high, int* low) = nullptr;
  Bitmap getBitmap = nullptr;        // preview frames (Quor: the video bitmap)
  Bitmap getStillBitmap = nullptr;   // Quor only
  Range getExposure = nullptr;       // Quor: the video exposure
  Set setExposure = nullptr;
  Set setStillExposure = nullptr;    // Quor only
  Range getGlobalGain = nullptr, getRedGain = nullptr, getGreenGain = nullptr,
        getBlueGain = nullptr, getGamma = nullptr, getSaturation = nullptr,
        getContrast = nullptr, getKelvin = nullptr;
  Set setGlobalGain = nullptr, setRedGain = nullptr, setGreenGain = nullptr,
      setBlueGain = nullptr, setGamma = nullptr, setSaturation = nullptr, setContrast = nullptr,
      setKelvin = nullptr;
  int32_t (*getImageFlip)(int* horizontal, int* vertical) = nullptr;
  int32_t (*setImageFlip)(const int* horizontal, const int* vertical) = nullptr;
  int32_t (*whiteBalance)(const DsRect* region) = nullptr;
  int32_t (*getFrameFormat)(DsFrameFormat* current, DsFrameFormat* min,
                            DsFrameFormat* max) = nullptr;       // Welk only
  int32_t (*setFrameFormat)(const DsFrameFormat* format) = nullptr;  // Welk only
  int32_t (*setDecimation)(const int* value) = nullptr;              // Tarn only
};

// The options in which the three builds differ.
struct DsFamilyTraits {
  DsFamily family;
  const char* name;            // "Welk"
  const char* settingsFile;    // "Welk.ls"
  const char* windowClass;     // "WelkWINDOW"
  const char* captionFormat;   // "%ix%i@%i%%"
  bool hasGreenGain;
  bool hasAveraging;
  int maxBinning;              // highest binning choice (Welk 2, Tarn 1, Quor none: 0)
  bool userFlipsVertical;      // Tarn: the user's vertical flip is the driver's negated
  int defaultDriverHFlip;
  int defaultDriverVFlip;
  bool hasStill;               // Quor: still and video captures
};

const DsFamilyTraits& TraitsOf(DsFamily family);

}  // namespace tesk::twain
