// Binding of the driver tables to the linked libraries' exports.
#include "camera/DriverTable.h"
#include "drivers/Darv_Quor.h"
#include "drivers/Darv_Tarn.h"
#include "drivers/Darv_Welk.h"

namespace tesk {

// Exports the linked libraries provide so far. Each family's remaining exports
// (GetFrameRate, GetImageFlip, SetImageFlip, the gain, saturation, contrast, gamma and
// kelvin getters and setters, LUT, WhiteBalance, AutoExposure, GetHistogram, the FFC_
// functions, and the family ones: Tarn/Welk GetBitmap, GetExposureTime, SetExposureTime;
// Welk/Quor GetGreenGain, SetGreenGain; Welk GetFrameFormat, SetFrameFormat; Tarn
// GetDecimation, SetDecimation; Quor GetVideoBitmap, GetStillBitmap, the video and still
// exposure time functions, GetFrameMode, SetFrameMode, GetVideoMode, SetVideoMode) join
// these tables as the libraries export them; until then they answer CAM_E_NOT_SUPPORTED.

// The exports every family has under its own word.
#define TESK_LINK_COMMON(t, F)      \
  t.family = #F;                    \
  t.Initialize = &F##_Initialize;   \
  t.Uninitialize = &F##_Uninitialize; \
  t.GetCameraID = &F##_GetCameraID

const DriverTable& LinkedWelkDriver() {
  static const DriverTable table = [] {
    DriverTable t;
    TESK_LINK_COMMON(t, Welk);
    t.EnumCamera = &Welk_EnumCamera;
    return t;
  }();
  return table;
}

const DriverTable& LinkedTarnDriver() {
  static const DriverTable table = [] {
    DriverTable t;
    TESK_LINK_COMMON(t, Tarn);
    t.EnumCamera = &Tarn_EnumCamera;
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

#undef TESK_LINK_COMMON

CameraDrivers LinkedCameraDrivers() {
  return {&LinkedWelkDriver(), &LinkedTarnDriver(), &LinkedQuorDriver()};
}

}  // namespace tesk
