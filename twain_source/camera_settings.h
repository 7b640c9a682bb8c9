#pragma once
// The camera settings a data source keeps from one use to the next, in one small binary
// file per family: fields one after another, little-endian, no header (Welk 63 bytes, Tarn
// 59, Quor 58). The reader takes a file only when it has exactly the family's size and every
// value lies in its range; anything else leaves the caller to apply the defaults.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "twain_source/ds_driver.h"

namespace tesk::twain {

// The camera object's persistent fields.
struct CameraSettings {
  int binning = 0;       // 0 none, 1 "2x", 2 "4x"
  int zoomMode = 0;      // 0 fit ("Browse"), 1 one to one ("Focus")
  int driverHFlip = 1;   // the driver's flags, as the family's defaults give them
  int driverVFlip = 0;
  uint8_t averaging = 1;  // frames averaged per capture, 1..255
  float globalGain = 1.0f, redGain = 2.0f, greenGain = 2.0f, blueGain = 2.0f;
  float gamma = 1.0f, saturation = 0.5f, contrast = 0.0f;
  int continuousAE = 0;
  int kelvinOn = 0;
  float kelvin = 5000.0f;
  bool operator==(const CameraSettings&) const = default;
};

// Values the library keeps across enables; the file carries them too.
struct LibraryValues {
  float exposureMs = 30.0f;
  uint8_t goal = 155;
  uint8_t lightSource = 0;  // 0 DC, 1 50 Hz, 2 60 Hz
  bool operator==(const LibraryValues&) const = default;
};

// The defaults of the camera object's fields for a family (the library values keep theirs).
CameraSettings DefaultSettings(DsFamily family);
// Bytes of a family's file.
size_t SettingsFileSize(DsFamily family);

std::vector<uint8_t> EncodeSettings(DsFamily family, const CameraSettings& s,
                                    const LibraryValues& v);
// False, with the reason in *why and the outputs untouched, unless the bytes are exactly a
// file of the family with every value in range.
bool DecodeSettings(DsFamily family, std::span<const uint8_t> bytes, CameraSettings* s,
                    LibraryValues* v, std::string* why = nullptr);

// "<data folder>/TWAIN_32/<family>.ls".
std::filesystem::path SettingsPath(DsFamily family);
// Reads the file; false when it cannot be opened or is not a sound file of the family.
bool LoadSettings(const std::filesystem::path& path, DsFamily family, CameraSettings* s,
                  LibraryValues* v, std::string* why = nullptr);
// Writes the file atomically, creating its folder; false with the reason on failure.
bool SaveSettings(const std::filesystem::path& path, DsFamily family, const CameraSettings& s,
                  const LibraryValues& v, std::string* why = nullptr);

}  // namespace tesk::twain
