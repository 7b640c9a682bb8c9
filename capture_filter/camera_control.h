#pragma once
// ICaptureCameraControl: the capture filters' own interface to the camera's settings,
// and the class identifiers of the server.
#include <cstdint>

#include "capture_filter/com_basics.h"

namespace tesk::vandrel {

inline constexpr CLSID CLSID_TarnCaptureFilter{0x7B2E4A11, 0x3C5D, 0x4E6F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x51}};
inline constexpr CLSID CLSID_WelkCaptureFilter{0x7B2E4A12, 0x3C5D, 0x4E6F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x52}};
inline constexpr CLSID CLSID_QuorCaptureFilter{0x7B2E4A13, 0x3C5D, 0x4E6F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x53}};
inline constexpr CLSID CLSID_CameraControlPage{0x7B2E4A14, 0x3C5D, 0x4E6F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x54}};
inline constexpr IID IID_ICaptureCameraControl{0x7B2E4A15, 0x3C5D, 0x4E6F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x55}};

// Every pointer argument is required (E_POINTER before anything happens); a "range" is
// value, minimum and maximum. The driver's answer is not passed on: after the driver call
// a method returns S_OK. Thread-safe: the calls go to the driver library, which serialises
// them against its own streaming.
class ICaptureCameraControl : public IUnknown {
 public:
  virtual HRESULT GetCameraID(int32_t* model, int32_t* high, int32_t* low) = 0;
  virtual HRESULT GetImageFlip(int32_t* horizontal, int32_t* vertical) = 0;
  virtual HRESULT SetImageFlip(const int32_t* horizontal, const int32_t* vertical) = 0;
  virtual HRESULT GetExposureTime(float* ms, float* min, float* max) = 0;
  virtual HRESULT SetExposureTime(const float* ms) = 0;
  // target 1..99 (others are brought into it); the rectangle counts only when it is one.
  virtual HRESULT AutoExposure(int32_t target, int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
  virtual HRESULT GetGlobalGain(float* value, float* min, float* max) = 0;
  virtual HRESULT SetGlobalGain(const float* value) = 0;
  virtual HRESULT GetGamma(float* value, float* min, float* max) = 0;
  virtual HRESULT SetGamma(const float* value) = 0;
  virtual HRESULT GetSaturation(float* value, float* min, float* max) = 0;
  virtual HRESULT SetSaturation(const float* value) = 0;
  virtual HRESULT GetBlueGain(float* value, float* min, float* max) = 0;
  virtual HRESULT SetBlueGain(const float* value) = 0;
  virtual HRESULT GetGreenGain(float* value, float* min, float* max) = 0;
  virtual HRESULT SetGreenGain(const float* value) = 0;
  virtual HRESULT GetRedGain(float* value, float* min, float* max) = 0;
  virtual HRESULT SetRedGain(const float* value) = 0;
  virtual HRESULT GetKelvin(float* value, float* min, float* max) = 0;
  virtual HRESULT SetKelvin(const float* value) = 0;
  virtual HRESULT WhiteBalance(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
  // Tone curve through (x1, y1) and (x2, y2): each in 0..1, x2 - x1 at least 0.01.
  virtual HRESULT LUT(float x1, float y1, float x2, float y2) = 0;

 protected:
  ~ICaptureCameraControl() = default;
};

}  // namespace tesk::vandrel

namespace tesk::vandrel {

// Makes the "Camera Control" property page; defined by the page's library, which the
// server links (the page needs a window system, the filters do not).
IUnknown* CreateCameraControlPage(IUnknown* outer, HRESULT* hr);

}  // namespace tesk::vandrel
