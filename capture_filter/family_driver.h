#pragma once
// The driver library calls of each camera family, as one table, so that the filter, its
// pin and its camera control are written once. The table entries are the libraries' own
// exports; a null entry is a setting the family does not have.
#include <cstdint>

#include "capture_filter/com_basics.h"
#include "drivers/Darv_Common.h"

namespace tesk::vandrel {

struct FamilyDriver {
  using Get = CAM_RESULT (*)(float* value, float* min, float* max);
  using Set = CAM_RESULT (*)(const float* value);

  const char* name;  // "Tarn", "Welk", "Quor"
  CLSID clsid;
  CAM_RESULT (*initialize)(int camera);
  CAM_RESULT (*uninitialize)();
  // What the family programs before streaming to a capture application (results unchecked).
  void (*prepareStream)();
  CAM_RESULT (*getFrameRate)(float* fps);
  // The newest video frame; bits null fills the header only.
  CAM_RESULT (*getBitmap)(DARV_BITMAPINFOHEADER* header, uint8_t* bits);
  CAM_RESULT (*getCameraId)(int* model, int* high, int* low);
  CAM_RESULT (*getImageFlip)(int* horizontal, int* vertical);
  CAM_RESULT (*setImageFlip)(const int* horizontal, const int* vertical);
  Get getExposure;
  Set setExposure;
  CAM_RESULT (*autoExposure)(int target, const DARV_RECT* region);
  Get getGlobalGain;
  Set setGlobalGain;
  Get getGamma;
  Set setGamma;
  Get getSaturation;
  Set setSaturation;
  Get getBlueGain;
  Set setBlueGain;
  Get getGreenGain;  // null: the family has no green gain
  Set setGreenGain;
  Get getRedGain;
  Set setRedGain;
  Get getKelvin;
  Set setKelvin;
  CAM_RESULT (*whiteBalance)(const DARV_RECT* region);
  CAM_RESULT (*lut)(float x1, float y1, float x2, float y2);
};

extern const FamilyDriver kTarnDriver;
extern const FamilyDriver kWelkDriver;
extern const FamilyDriver kQuorDriver;

}  // namespace tesk::vandrel
