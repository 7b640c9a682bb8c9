#pragma once
// The exports of one family's driver library as a table of function pointers: the one
// description of the drivers that the program's cameras, the data sources and the capture
// filter call them through, and that their tests replace with the scripted driver
// (drivers/records/testing). A null entry is an export the family does not have; CallDriver
// answers it CAM_E_NOT_SUPPORTED.
//
// The families' tables are bound here, inline: a user that takes one family's table refers
// to that family's exports only, so it links only that family's library.
#include <cstdint>

#include "drivers/Darv_Common.h"
#include "drivers/Darv_Quor.h"
#include "drivers/Darv_Tarn.h"
#include "drivers/Darv_Welk.h"
#include "drivers/records/c_records.h"

extern "C" {
typedef CAM_RESULT DarvEnumCameraFn(int* count, CameraListEntry* list);
typedef CAM_RESULT DarvQuorEnumCameraFn(int* count, QuorCameraListEntry* list);
typedef CAM_RESULT DarvInitializeFn(int deviceNumber);
typedef CAM_RESULT DarvNoArgFn(void);
typedef CAM_RESULT DarvGetCameraIdFn(int* model, int* high, int* low);
typedef CAM_RESULT DarvGetFloatFn(float* value, float* min, float* max);
typedef CAM_RESULT DarvSetFloatFn(const float* value);
typedef CAM_RESULT DarvGetFrameRateFn(float* fps);
typedef CAM_RESULT DarvGetFlipFn(int* horizontal, int* vertical);
typedef CAM_RESULT DarvSetFlipFn(const int* horizontal, const int* vertical);
typedef CAM_RESULT DarvLutFn(float x1, float y1, float x2, float y2);
typedef CAM_RESULT DarvWhiteBalanceFn(const DARV_RECT* region);
typedef CAM_RESULT DarvAutoExposureFn(int target, const DARV_RECT* region);
typedef CAM_RESULT DarvGetHistogramFn(int* histogram, int* bytes);
typedef CAM_RESULT DarvIntOutFn(int* value);
typedef CAM_RESULT DarvConstIntFn(const int* value);
typedef CAM_RESULT DarvFfcCreateFn(void* model);
typedef CAM_RESULT DarvFfcImportFn(const void* model);
typedef CAM_RESULT DarvGetBitmapFn(DARV_BITMAPINFOHEADER* header, uint8_t* bits);
typedef CAM_RESULT DarvGetFrameFormatFn(FrameFormat* current, FrameFormat* min, FrameFormat* max);
typedef CAM_RESULT DarvSetFrameFormatFn(const FrameFormat* format);
typedef CAM_RESULT DarvGetIntRangeFn(int* value, int* min, int* max);
}

namespace tesk::darv {

enum class Family { Welk, Tarn, Quor };

struct Flips {
  int horizontal = 0;
  int vertical = 0;
};

// The driver's flips at which a family's picture is the right way round, as every user of
// the drivers shows it when its user has flipped nothing (each reads the driver's top-down
// rows as a bottom-up bitmap): Welk and Quor mirror the rows, Tarn turns the picture upside
// down. The users' own flips count from that picture.
inline Flips UnflippedFlips(Family family) {
  return family == Family::Tarn ? Flips{0, 1} : Flips{1, 0};
}

struct DriverTable {
  Family family = Family::Welk;
  const char* name = "";  // "Welk", "Tarn", "Quor"

  // Every family.
  DarvEnumCameraFn* EnumCamera = nullptr;  // Tarn, Welk
  DarvQuorEnumCameraFn* QuorEnumCamera = nullptr;
  DarvInitializeFn* Initialize = nullptr;
  DarvNoArgFn* Uninitialize = nullptr;
  DarvGetCameraIdFn* GetCameraID = nullptr;
  DarvGetFrameRateFn* GetFrameRate = nullptr;
  DarvGetFlipFn* GetImageFlip = nullptr;
  DarvSetFlipFn* SetImageFlip = nullptr;
  DarvGetFloatFn* GetGlobalGain = nullptr;
  DarvSetFloatFn* SetGlobalGain = nullptr;
  DarvGetFloatFn* GetRedGain = nullptr;
  DarvSetFloatFn* SetRedGain = nullptr;
  DarvGetFloatFn* GetBlueGain = nullptr;
  DarvSetFloatFn* SetBlueGain = nullptr;
  DarvGetFloatFn* GetSaturation = nullptr;
  DarvSetFloatFn* SetSaturation = nullptr;
  DarvGetFloatFn* GetContrast = nullptr;
  DarvSetFloatFn* SetContrast = nullptr;
  DarvGetFloatFn* GetGamma = nullptr;
  DarvSetFloatFn* SetGamma = nullptr;
  DarvGetFloatFn* GetKelvin = nullptr;
  DarvSetFloatFn* SetKelvin = nullptr;
  DarvLutFn* LUT = nullptr;
  DarvWhiteBalanceFn* WhiteBalance = nullptr;
  DarvAutoExposureFn* AutoExposure = nullptr;
  DarvGetHistogramFn* GetHistogram = nullptr;
  DarvIntOutFn* FFC_Memory = nullptr;
  DarvFfcCreateFn* FFC_Create = nullptr;
  DarvFfcImportFn* FFC_Import = nullptr;
  DarvIntOutFn* FFC_Get = nullptr;
  DarvConstIntFn* FFC_Set = nullptr;

  // Tarn and Welk.
  DarvGetBitmapFn* GetBitmap = nullptr;
  DarvGetFloatFn* GetExposureTime = nullptr;
  DarvSetFloatFn* SetExposureTime = nullptr;
  // Welk and Quor.
  DarvGetFloatFn* GetGreenGain = nullptr;
  DarvSetFloatFn* SetGreenGain = nullptr;
  // Welk.
  DarvGetFrameFormatFn* GetFrameFormat = nullptr;
  DarvSetFrameFormatFn* SetFrameFormat = nullptr;
  // Tarn.
  DarvGetIntRangeFn* GetDecimation = nullptr;
  DarvConstIntFn* SetDecimation = nullptr;
  // Quor.
  DarvGetBitmapFn* GetVideoBitmap = nullptr;
  DarvGetBitmapFn* GetStillBitmap = nullptr;
  DarvGetFloatFn* GetVideoExposureTime = nullptr;
  DarvSetFloatFn* SetVideoExposureTime = nullptr;
  DarvGetFloatFn* GetStillExposureTime = nullptr;
  DarvSetFloatFn* SetStillExposureTime = nullptr;
  DarvIntOutFn* GetFrameMode = nullptr;
  DarvConstIntFn* SetFrameMode = nullptr;
  DarvIntOutFn* GetVideoMode = nullptr;
  DarvConstIntFn* SetVideoMode = nullptr;

  Flips Unflipped() const { return UnflippedFlips(family); }
  // The live picture's frames and exposure: Quor's video ones, the one of the others.
  DarvGetBitmapFn* LiveBitmap() const { return GetVideoBitmap ? GetVideoBitmap : GetBitmap; }
  DarvGetFloatFn* GetLiveExposure() const {
    return GetVideoExposureTime ? GetVideoExposureTime : GetExposureTime;
  }
  DarvSetFloatFn* SetLiveExposure() const {
    return SetVideoExposureTime ? SetVideoExposureTime : SetExposureTime;
  }
};

// Calls an entry of a table; a missing export answers CAM_E_NOT_SUPPORTED.
template <typename Fn, typename... Args>
CAM_RESULT CallDriver(Fn* fn, Args... args) {
  return fn ? fn(args...) : CAM_E_NOT_SUPPORTED;
}

// The exports every family has under its own word: open and close, the frame rate, the
// flip, the processing settings, colour temperature, the one-shot measurements and the
// flat-field model.
#define DARV_BIND_COMMON(t, F)          \
  t.name = #F;                          \
  t.Initialize = &F##_Initialize;       \
  t.Uninitialize = &F##_Uninitialize;   \
  t.GetCameraID = &F##_GetCameraID;     \
  t.GetFrameRate = &F##_GetFrameRate;   \
  t.GetImageFlip = &F##_GetImageFlip;   \
  t.SetImageFlip = &F##_SetImageFlip;   \
  t.GetGlobalGain = &F##_GetGlobalGain; \
  t.SetGlobalGain = &F##_SetGlobalGain; \
  t.GetRedGain = &F##_GetRedGain;       \
  t.SetRedGain = &F##_SetRedGain;       \
  t.GetBlueGain = &F##_GetBlueGain;     \
  t.SetBlueGain = &F##_SetBlueGain;     \
  t.GetSaturation = &F##_GetSaturation; \
  t.SetSaturation = &F##_SetSaturation; \
  t.GetContrast = &F##_GetContrast;     \
  t.SetContrast = &F##_SetContrast;     \
  t.GetGamma = &F##_GetGamma;           \
  t.SetGamma = &F##_SetGamma;           \
  t.LUT = &F##_LUT;                     \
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

// The one bitmap and one exposure of Tarn and Welk.
#define DARV_BIND_BITMAP(t, F)              \
  t.GetBitmap = &F##_GetBitmap;             \
  t.GetExposureTime = &F##_GetExposureTime; \
  t.SetExposureTime = &F##_SetExposureTime

inline const DriverTable& WelkDriver() {
  static const DriverTable table = [] {
    DriverTable t;
    t.family = Family::Welk;
    DARV_BIND_COMMON(t, Welk);
    DARV_BIND_BITMAP(t, Welk);
    t.EnumCamera = &Welk_EnumCamera;
    t.GetGreenGain = &Welk_GetGreenGain;
    t.SetGreenGain = &Welk_SetGreenGain;
    t.GetFrameFormat = &Welk_GetFrameFormat;
    t.SetFrameFormat = &Welk_SetFrameFormat;
    return t;
  }();
  return table;
}

inline const DriverTable& TarnDriver() {
  static const DriverTable table = [] {
    DriverTable t;
    t.family = Family::Tarn;
    DARV_BIND_COMMON(t, Tarn);
    DARV_BIND_BITMAP(t, Tarn);
    t.EnumCamera = &Tarn_EnumCamera;
    t.GetDecimation = &Tarn_GetDecimation;
    t.SetDecimation = &Tarn_SetDecimation;
    return t;
  }();
  return table;
}

inline const DriverTable& QuorDriver() {
  static const DriverTable table = [] {
    DriverTable t;
    t.family = Family::Quor;
    DARV_BIND_COMMON(t, Quor);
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

#undef DARV_BIND_BITMAP
#undef DARV_BIND_COMMON

}  // namespace tesk::darv
