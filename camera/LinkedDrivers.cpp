// Binding of the driver tables to the linked libraries' exports.
#include "camera/DriverTable.h"
#include "drivers/Darv_Quor.h"
#include "drivers/Darv_Tarn.h"
#include "drivers/Darv_Welk.h"

namespace tesk {

// Exports the linked libraries provide so far. Still to come, and answering
// CAM_E_NOT_SUPPORTED until they are bound here: every Quor export beyond enumeration,
// open, close and identity (the video and still bitmaps and exposure times, the gains,
// flip, processing settings, LUT, colour temperature, white balance, auto exposure,
// histogram, the FFC_ functions, GetFrameMode, SetFrameMode, GetVideoMode, SetVideoMode).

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

// Colour temperature, the one-shot measurements and the flat-field model, which every
// family has.
#define TESK_LINK_ANALYSIS(t, F)        \
  t.GetKelvin = &F##_GetKelvin;         \
  t.SetKelvin = &F##_SetKelvin;         \
  t.WhiteBalance = &F##_WhiteBalance;   \
  t.AutoExposure = &F##_AutoExposure;   \
  t.GetHistogram = &F##_GetHistogram;   \
  t.FFC_Memory = &F##_FFC_Memory;       \
  t.FFC_Create = &F##_FFC_Create;       \
  t.FFC_Import = &F##_FFC_Import;       \
  t.FFC_Get = &F##_FFC_Get;             \
  t.FFC_Set = &F##_FFC_Set

const DriverTable& LinkedWelkDriver() {
  static const DriverTable table = [] {
    DriverTable t;
    TESK_LINK_COMMON(t, Welk);
    TESK_LINK_STREAMING(t, Welk);
    TESK_LINK_ANALYSIS(t, Welk);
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
    TESK_LINK_ANALYSIS(t, Tarn);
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

#undef TESK_LINK_ANALYSIS
#undef TESK_LINK_STREAMING
#undef TESK_LINK_COMMON

CameraDrivers LinkedCameraDrivers() {
  return {&LinkedWelkDriver(), &LinkedTarnDriver(), &LinkedQuorDriver()};
}

}  // namespace tesk
