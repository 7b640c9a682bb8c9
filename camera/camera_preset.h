#pragma once
// A named snapshot of a camera's settings with the calibration of the objective in use.
// The camera applies it (CEzUsbCamera::ApplyPreset); copying copies the flat-field model.
#include <cstdint>
#include <string>
#include <vector>

namespace tesk {

class ArchiveReader;
class ArchiveWriter;

class CCameraPreset {
 public:
  static constexpr const char* kAnyCamera = "Vandrel";

  std::string modelText = kAnyCamera;
  float exposure = 39.0f;  // ms
  float gain = 1.6f;
  float gamma = 1.0f;
  float saturation = 0.5f;
  float hue = 0.0f;
  float contrast = 0.0f;
  float redGain = 2.0f;
  float greenGain = 2.0f;
  float blueGain = 2.0f;
  float kelvin = 0.0f;  // 0 = off
  int32_t averaging = 1;
  int32_t binning = 1;
  int32_t rotation = 0;  // not applied
  int32_t mirrorX = 0;
  int32_t mirrorY = 0;
  int32_t autoExposureOffset = 0;
  int32_t continuousAutoExposure = 1;
  int32_t flatField = 0;
  double pixelSizeX = 1.0;  // um per pixel
  double pixelSizeY = 1.0;
  double magnification = 100.0;
  int32_t mainsFrequency = 50;
  std::vector<uint8_t> flatFieldModel;  // the driver's model, empty when none
  std::string linearUnit = "um";
  std::string squareUnit = "um2";
  double micrometresPerUnit = 1.0;

  void CopyTo(CCameraPreset& other) const { other = *this; }

  // The record in file order. Read starts from the defaults; on a short or damaged record
  // it returns 0 and keeps what was read. The flat-field model is taken only up to
  // kMaxFlatFieldModelBytes.
  int Read(ArchiveReader& ar);
  void Write(ArchiveWriter& ar) const;
};

// The largest model a sensor of the families can have, with room to spare.
inline constexpr uint64_t kMaxFlatFieldModelBytes = 1u << 20;

}  // namespace tesk
