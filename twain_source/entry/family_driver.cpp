// The driver exports of the one family this data source is built for: the build names
// the family (TESK_DS_WELK, TESK_DS_TARN or TESK_DS_QUOR) and links only its library.
#include <cstring>

#include "twain_source/ds_driver.h"

#if defined(TESK_DS_WELK)
#include "drivers/Darv_Welk.h"
#define FAMILY_EXPORT(name) Welk_##name
#elif defined(TESK_DS_TARN)
#include "drivers/Darv_Tarn.h"
#define FAMILY_EXPORT(name) Tarn_##name
#elif defined(TESK_DS_QUOR)
#include "drivers/Darv_Quor.h"
#define FAMILY_EXPORT(name) Quor_##name
#else
#error "the build names the family of the data source"
#endif

static_assert(sizeof(DARV_BITMAPINFOHEADER) == sizeof(tesk::BITMAPINFOHEADER));
static_assert(sizeof(DARV_RECT) == sizeof(tesk::twain::DsRect));

namespace tesk::twain {
namespace {

// The driver's records have the layouts of ours; they are copied, never aliased.
template <CAM_RESULT (*Get)(DARV_BITMAPINFOHEADER*, uint8_t*)>
int32_t Bitmap(BITMAPINFOHEADER* header, uint8_t* bits) {
  DARV_BITMAPINFOHEADER h;
  std::memcpy(&h, header, sizeof h);
  const CAM_RESULT r = Get(&h, bits);
  std::memcpy(static_cast<void*>(header), &h, sizeof h);
  return r;
}

int32_t WhiteBalance(const DsRect* region) {
  DARV_RECT r;
  std::memcpy(&r, region, sizeof r);
  return FAMILY_EXPORT(WhiteBalance)(&r);
}

}  // namespace

DsFamily BuildFamily() {
#if defined(TESK_DS_WELK)
  return DsFamily::Welk;
#elif defined(TESK_DS_TARN)
  return DsFamily::Tarn;
#else
  return DsFamily::Quor;
#endif
}

DsDriver BuildDriver() {
  DsDriver d;
  d.initialize = &FAMILY_EXPORT(Initialize);
  d.uninitialize = &FAMILY_EXPORT(Uninitialize);
  d.getCameraId = &FAMILY_EXPORT(GetCameraID);
  d.getGlobalGain = &FAMILY_EXPORT(GetGlobalGain);
  d.setGlobalGain = &FAMILY_EXPORT(SetGlobalGain);
  d.getRedGain = &FAMILY_EXPORT(GetRedGain);
  d.setRedGain = &FAMILY_EXPORT(SetRedGain);
  d.getBlueGain = &FAMILY_EXPORT(GetBlueGain);
  d.setBlueGain = &FAMILY_EXPORT(SetBlueGain);
  d.getGamma = &FAMILY_EXPORT(GetGamma);
  d.setGamma = &FAMILY_EXPORT(SetGamma);
  d.getSaturation = &FAMILY_EXPORT(GetSaturation);
  d.setSaturation = &FAMILY_EXPORT(SetSaturation);
  d.getContrast = &FAMILY_EXPORT(GetContrast);
  d.setContrast = &FAMILY_EXPORT(SetContrast);
  d.getKelvin = &FAMILY_EXPORT(GetKelvin);
  d.setKelvin = &FAMILY_EXPORT(SetKelvin);
  d.getImageFlip = &FAMILY_EXPORT(GetImageFlip);
  d.setImageFlip = &FAMILY_EXPORT(SetImageFlip);
  d.whiteBalance = &WhiteBalance;
#if defined(TESK_DS_QUOR)
  d.getGreenGain = &Quor_GetGreenGain;
  d.setGreenGain = &Quor_SetGreenGain;
  d.getBitmap = &Bitmap<&Quor_GetVideoBitmap>;
  d.getStillBitmap = &Bitmap<&Quor_GetStillBitmap>;
  d.getExposure = &Quor_GetVideoExposureTime;
  d.setExposure = &Quor_SetVideoExposureTime;
  d.setStillExposure = &Quor_SetStillExposureTime;
#else
  d.getBitmap = &Bitmap<&FAMILY_EXPORT(GetBitmap)>;
  d.getExposure = &FAMILY_EXPORT(GetExposureTime);
  d.setExposure = &FAMILY_EXPORT(SetExposureTime);
#endif
#if defined(TESK_DS_WELK)
  d.getGreenGain = &Welk_GetGreenGain;
  d.setGreenGain = &Welk_SetGreenGain;
  d.getFrameFormat = [](DsFrameFormat* c, DsFrameFormat* lo, DsFrameFormat* hi) -> int32_t {
    FrameFormat fc, fl, fh;
    const CAM_RESULT r = Welk_GetFrameFormat(&fc, &fl, &fh);
    std::memcpy(static_cast<void*>(c), &fc, sizeof fc);
    std::memcpy(static_cast<void*>(lo), &fl, sizeof fl);
    std::memcpy(static_cast<void*>(hi), &fh, sizeof fh);
    return r;
  };
  d.setFrameFormat = [](const DsFrameFormat* f) -> int32_t {
    FrameFormat ff;
    std::memcpy(&ff, f, sizeof ff);
    return Welk_SetFrameFormat(&ff);
  };
#endif
#if defined(TESK_DS_TARN)
  d.setDecimation = &Tarn_SetDecimation;
#endif
  return d;
}

}  // namespace tesk::twain
