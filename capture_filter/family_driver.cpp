#include "capture_filter/family_driver.h"

#include "capture_filter/camera_control.h"
#include "drivers/Darv_Quor.h"
#include "drivers/Darv_Tarn.h"
#include "drivers/Darv_Welk.h"

namespace tesk::vandrel {
namespace {

// Half the sensor's resolution in each direction: the rate a capture application wants.
void PrepareTarn() {
  const int decimation = 2;
  Tarn_SetDecimation(&decimation);
}

// The widest window the sensor offers, skipped and binned 2 x 2.
void PrepareWelk() {
  FrameFormat current{}, min{}, max{};
  Welk_GetFrameFormat(&current, &min, &max);
  FrameFormat format = current;
  format.x = min.x;
  format.y = min.y;
  format.width = max.width;
  format.height = max.height;
  format.columnSkip = 2;
  format.columnBin = 2;
  format.rowSkip = 2;
  format.rowBin = 2;
  Welk_SetFrameFormat(&format);
}

// Quor streams its video format as it is.
void PrepareQuor() {}

}  // namespace

const FamilyDriver kTarnDriver = {
    "Tarn", CLSID_TarnCaptureFilter, &Tarn_Initialize, &Tarn_Uninitialize, &PrepareTarn,
    &Tarn_GetFrameRate, &Tarn_GetBitmap, &Tarn_GetCameraID, &Tarn_GetImageFlip, &Tarn_SetImageFlip,
    &Tarn_GetExposureTime, &Tarn_SetExposureTime, &Tarn_AutoExposure, &Tarn_GetGlobalGain,
    &Tarn_SetGlobalGain, &Tarn_GetGamma, &Tarn_SetGamma, &Tarn_GetSaturation, &Tarn_SetSaturation,
    &Tarn_GetBlueGain, &Tarn_SetBlueGain, nullptr, nullptr, &Tarn_GetRedGain, &Tarn_SetRedGain,
    &Tarn_GetKelvin, &Tarn_SetKelvin, &Tarn_WhiteBalance, &Tarn_LUT};

const FamilyDriver kWelkDriver = {
    "Welk", CLSID_WelkCaptureFilter, &Welk_Initialize, &Welk_Uninitialize, &PrepareWelk,
    &Welk_GetFrameRate, &Welk_GetBitmap, &Welk_GetCameraID, &Welk_GetImageFlip, &Welk_SetImageFlip,
    &Welk_GetExposureTime, &Welk_SetExposureTime, &Welk_AutoExposure, &Welk_GetGlobalGain,
    &Welk_SetGlobalGain, &Welk_GetGamma, &Welk_SetGamma, &Welk_GetSaturation, &Welk_SetSaturation,
    &Welk_GetBlueGain, &Welk_SetBlueGain, &Welk_GetGreenGain, &Welk_SetGreenGain, &Welk_GetRedGain,
    &Welk_SetRedGain, &Welk_GetKelvin, &Welk_SetKelvin, &Welk_WhiteBalance, &Welk_LUT};

const FamilyDriver kQuorDriver = {
    "Quor", CLSID_QuorCaptureFilter, &Quor_Initialize, &Quor_Uninitialize, &PrepareQuor,
    &Quor_GetFrameRate, &Quor_GetVideoBitmap, &Quor_GetCameraID, &Quor_GetImageFlip, &Quor_SetImageFlip,
    &Quor_GetVideoExposureTime, &Quor_SetVideoExposureTime, &Quor_AutoExposure, &Quor_GetGlobalGain,
    &Quor_SetGlobalGain, &Quor_GetGamma, &Quor_SetGamma, &Quor_GetSaturation, &Quor_SetSaturation,
    &Quor_GetBlueGain, &Quor_SetBlueGain, &Quor_GetGreenGain, &Quor_SetGreenGain, &Quor_GetRedGain,
    &Quor_SetRedGain, &Quor_GetKelvin, &Quor_SetKelvin, &Quor_WhiteBalance, &Quor_LUT};

}  // namespace tesk::vandrel
