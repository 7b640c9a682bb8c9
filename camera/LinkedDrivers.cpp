// Binding of the driver tables to the linked libraries' exports.
#include "camera/DriverTable.h"
#include "drivers/Darv_Quor.h"
#include "drivers/Darv_Tarn.h"
#include "drivers/Darv_Welk.h"

namespace tesk {

// Exports the linked libraries provide so far. Still to come, and answering
// CAM_E_NOT_SUPPORTED until they are bound here: every family's GetKelvin, SetKelvin,
// WhiteBalance, AutoExposure, GetHistogram and the FFC_ functions; and every Quor export
// beyond enumeration, open, close and identity (the video and still bitmaps and exposure
// times, the gains, flip, processing settings, LUT, GetFrameMode, SetFrameMode,
// GetVideoMode, SetVideoMode).

// The exports every family has under its own word.
#define TESK_LINK_COMMON(t, F)        \
  t.family = #F;                      \
  t.Initialize = &F##_Initialize;     \
  t.Uninitialize = &F##_Uninitialize; \
  t.GetCameraID = &F##_GetCameraID

// The streaming and processing exports Tarn and Welk share.
#define TESK_LINK_STREAMING(t, F)             \
  t.GetFrameRate = &F##_GetFrameRate;         \
  t.GetBitmap = &F##_GetBitmap;               \
  t.GetImageFlip = &F##_GetImageFlip;         \
  t.SetImageFlip = &F##_SetImageFlip;         \
  t.GetExposureTime = &F##_GetExposureTime;   \
  t.SetExposureTime = &F##_SetExposureTime;   \
  t.GetGlobalGain = &F##_GetGlobalGain;       \
  t.SetGlobalGain = &F##_SetGlobalGain;       \
  t.GetRedGain = &F##_GetRedGain;             \
  t.SetRedGain = &F##_SetRedGain;             \
  t.GetBlueGain = &F##_GetBlueGain;           \
  t.SetBlueGain = &F##_SetBlueGain;           \
  t.GetSaturation = &F##_GetSaturation;       \
  t.SetSaturation = &F##_SetSaturation;       \
  t.GetContrast = &F##_GetContrast;           \
  t.SetContrast = &F##_SetContrast;           \
  t.GetGamma = &F##_GetGamma;                 \
  t.SetGamma = &F##_SetGamma;                 \
  t.LUT = &F##_LUT

const DriverTable& LinkedWelkDriver() {
  static const DriverTable table = [] {
    DriverTable t;
    TESK_LINK_COMMON(t, Welk);
    TESK_LINK_STREAMING(t, Welk);
    t.EnumCamera = &Welk_EnumCamera;
    t.GetGreenGain = &Welk_GetGreenGain;
    t.SetGreenGain = &Welk_SetGreenGain;
    t.GetFrameFormat = &Welk_GetFrameFormat;
    t.SetFrameFormat = &Welk_SetFrameFormat;
    return t;
  }();
  return table;
}

const DriverTable& LinkedTarnDriver() {
  static const DriverTable table = [] {
    DriverTable t;
    TESK_LINK_COMMON(t, Tarn);
    TESK_LINK_STREAMING(t, Tarn);
    t.EnumCamera = &Tarn_EnumCamera;
    t.GetDecimation = &Tarn_GetDecimation;
    t.SetDecimation = &Tarn_SetDecimation;
    return t;
  }();
  return table;
}

const DriverTable& LinkedQuorDriver() {
  static const DriverTable table = [] {
    DriverTable t;
    TESK_LINK_COMMON(t, Quor);
    t.QuorEnumCamera = &Quor_EnumCamera;
    return t;
  }();
  return table;
}

#undef TESK_LINK_STREAMING
#undef TESK_LINK_COMMON

CameraDrivers LinkedCameraDrivers() {
  return {&LinkedWelkDriver(), &LinkedTarnDriver(), &LinkedQuorDriver()};
}

}  // namespace tesk
