#include "camera/camera_preset.h"

#include "platform/archive.h"

namespace tesk {

int CCameraPreset::Read(ArchiveReader& ar) {
  *this = CCameraPreset{};
  bool ok = ar.ReadString(modelText);
  for (float* f : {&exposure, &gain, &gamma, &saturation, &hue, &contrast, &redGain, &greenGain,
                   &blueGain, &kelvin})
    ok = ok && ar.ReadFloat(*f);
  for (int32_t* i : {&averaging, &binning, &rotation, &mirrorX, &mirrorY, &autoExposureOffset,
                     &continuousAutoExposure, &flatField})
    ok = ok && ar.ReadInt32(*i);
  ok = ok && ar.ReadDouble(pixelSizeX) && ar.ReadDouble(pixelSizeY) && ar.ReadDouble(magnification);
  ok = ok && ar.ReadString(linearUnit) && ar.ReadString(squareUnit) && ar.ReadDouble(micrometresPerUnit);
  ok = ok && ar.ReadInt32(mainsFrequency);
  int32_t modelSize = 0;
  ok = ok && ar.ReadInt32(modelSize);
  if (ok && modelSize < 0) ok = false;
  if (ok && modelSize > 0) ok = ar.ReadBlock(flatFieldModel, uint64_t(modelSize), kMaxFlatFieldModelBytes);
  return ok ? 1 : 0;
}

void CCameraPreset::Write(ArchiveWriter& ar) const {
  ar.WriteString(modelText);
  for (float f : {exposure, gain, gamma, saturation, hue, contrast, redGain, greenGain, blueGain, kelvin})
    ar.WriteFloat(f);
  for (int32_t i : {averaging, binning, rotation, mirrorX, mirrorY, autoExposureOffset,
                    continuousAutoExposure, flatField})
    ar.WriteInt32(i);
  ar.WriteDouble(pixelSizeX);
  ar.WriteDouble(pixelSizeY);
  ar.WriteDouble(magnification);
  ar.WriteString(linearUnit);
  ar.WriteString(squareUnit);
  ar.WriteDouble(micrometresPerUnit);
  ar.WriteInt32(mainsFrequency);
  ar.WriteInt32(int32_t(flatFieldModel.size()));
  if (!flatFieldModel.empty()) ar.WriteBytes(flatFieldModel.data(), flatFieldModel.size());
}

}  // namespace tesk
