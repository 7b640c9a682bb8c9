// Binding of the driver tables to the linked libraries' exports.
#include "camera/driver_table.h"
#include "drivers/Darv_Quor.h"
#include "drivers/Darv_Tarn.h"
#include "drivers/Darv_Welk.h"

namespace tesk {

// The exports every family has under its own word.
#define TESK_LINK_COMMON(t, F)        \
  t.family = #F;                      \
  t.Initialize = &F##_Initialize;     \
  t.Uninitialize = &F##_Uninitialize; \
  t.GetCameraID = &F##_GetCameraID

// Frame rate, flip and the processing settings, which every family has.
#define TESK_LINK_PROCESSING(t, F)            \
  t.GetFrameRate = &F##_GetFrameRate;         \
  t.GetImageFlip = &F##_GetImageFlip;         \
  t.SetImageFlip = &F##_SetImageFlip;         \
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

// The one bitmap and one exposure of Tarn and Welk.
#define TESK_LINK_BITMAP(t, F)              \
  t.GetBitmap = &F##_GetBitmap;             \
  t.GetExposureTime = &F##_GetExposureTime; \
  t.SetExposureTime = &F##_SetExposureTime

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
    TESK_LINK_PROCESSING(t, Welk);
    TESK_LINK_BITMAP(t, Welk);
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
    TESK_LINK_PROCESSING(t, Tarn);
    TESK_LINK_BITMAP(t, Tarn);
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
    TESK_LINK_PROCESSING(t, Quor);
    TESK_LINK_ANALYSIS(t, Quor);
    t.QuorEnumCamera = &Quor_EnumCamera;
    t.GetGreenGain = &Quor_GetGreenGain;
    t.SetGreenGain = &Quor_SetGreenGain;
    t.GetVideoBitmap = &Quor_GetVideoBitmap;
    t.GetStillBitmap = &Quor_GetStillBitmap;
    t.GetVideoExposureTime = &Quor_GetVideoExposureTime;
    t.SetVideoExposureTime = &Quor_SetVideoExposureTime;
    t.GetStillExposureTime = &Quor_GetStillExposureTime;
    t.SetStillExposureTime = &Quor_SetStillExposureTime;
    t.GetFrameMode = &Quor_GetFrameMode;
    t.SetFrameMode = &Quor_SetFrameMode;
    t.GetVideoMode = &Quor_GetVideoMode;
    t.SetVideoMode = &Quor_SetVideoMode;
    return t;
  }();
  return table;
}

#undef TESK_LINK_ANALYSIS
#undef TESK_LINK_BITMAP
#undef TESK_LINK_PROCESSING
#undef TESK_LINK_COMMON

CameraDrivers LinkedCameraDrivers() {
  return {&LinkedWelkDriver(), &LinkedTarnDriver(), &LinkedQuorDriver()};
}

}  // namespace tesk
