#pragma once
// The exports of one family's driver library as a table of function pointers. The camera
// classes call the driver only through such a table, so that the linked library can be
// replaced by a scripted driver in tests. A null entry is an export the family (or the
// library this program is linked with) does not provide; calling it gives
// CAM_E_NOT_SUPPORTED.
#include <cstdint>

#include "drivers/Darv_Common.h"
#include "drivers/Darv_Welk.h"  // FrameFormat
#include "drivers/records/c_records.h"
#include "platform/win_types.h"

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

namespace tesk {

struct DriverTable {
  const char* family = "";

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
};

// Calls an entry of a table; a missing export answers CAM_E_NOT_SUPPORTED.
template <typename Fn, typename... Args>
CAM_RESULT CallDriver(Fn* fn, Args... args) {
  return fn ? fn(args...) : CAM_E_NOT_SUPPORTED;
}

// The tables of the three driver libraries this program is linked with.
const DriverTable& LinkedWelkDriver();
const DriverTable& LinkedTarnDriver();
const DriverTable& LinkedQuorDriver();

// The three families' tables handed to the camera factories.
struct CameraDrivers {
  const DriverTable* welk = nullptr;
  const DriverTable* tarn = nullptr;
  const DriverTable* quor = nullptr;
};
CameraDrivers LinkedCameraDrivers();

}  // namespace tesk
