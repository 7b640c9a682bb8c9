#pragma once
// The driver table of the Welk library code linked into the test itself, so that the test can
// give that code a simulated bus of its own.
#include "camera/driver_table.h"
#include "drivers/Darv_Welk.h"

namespace tesk::testing {

// The Welk exports of the library code linked into this test.
inline DriverTable WelkTable() {
  DriverTable t;
  t.family = "Welk";
  t.Initialize = &Welk_Initialize;
  t.Uninitialize = &Welk_Uninitialize;
  t.GetCameraID = &Welk_GetCameraID;
  t.EnumCamera = &Welk_EnumCamera;
  t.GetFrameRate = &Welk_GetFrameRate;
  t.GetImageFlip = &Welk_GetImageFlip;
  t.SetImageFlip = &Welk_SetImageFlip;
  t.GetGlobalGain = &Welk_GetGlobalGain;
  t.SetGlobalGain = &Welk_SetGlobalGain;
  t.GetRedGain = &Welk_GetRedGain;
  t.SetRedGain = &Welk_SetRedGain;
  t.GetBlueGain = &Welk_GetBlueGain;
  t.SetBlueGain = &Welk_SetBlueGain;
  t.GetGreenGain = &Welk_GetGreenGain;
  t.SetGreenGain = &Welk_SetGreenGain;
  t.GetSaturation = &Welk_GetSaturation;
  t.SetSaturation = &Welk_SetSaturation;
  t.GetContrast = &Welk_GetContrast;
  t.SetContrast = &Welk_SetContrast;
  t.GetGamma = &Welk_GetGamma;
  t.SetGamma = &Welk_SetGamma;
  t.LUT = &Welk_LUT;
  t.GetBitmap = &Welk_GetBitmap;
  t.GetExposureTime = &Welk_GetExposureTime;
  t.SetExposureTime = &Welk_SetExposureTime;
  t.GetKelvin = &Welk_GetKelvin;
  t.SetKelvin = &Welk_SetKelvin;
  t.WhiteBalance = &Welk_WhiteBalance;
  t.AutoExposure = &Welk_AutoExposure;
  t.GetHistogram = &Welk_GetHistogram;
  t.FFC_Memory = &Welk_FFC_Memory;
  t.FFC_Create = &Welk_FFC_Create;
  t.FFC_Import = &Welk_FFC_Import;
  t.FFC_Get = &Welk_FFC_Get;
  t.FFC_Set = &Welk_FFC_Set;
  t.GetFrameFormat = &Welk_GetFrameFormat;
  t.SetFrameFormat = &Welk_SetFrameFormat;
  return t;
}

}  // namespace tesk::testing
