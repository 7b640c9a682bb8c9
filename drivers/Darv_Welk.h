#ifndef DARV_WELK_H
#define DARV_WELK_H
/* Driver library of the Welk camera family (libDarv_Welk.so). One camera per process;
   everything starts with Welk_Initialize and ends with Welk_Uninitialize.

   Threading: Initialize and Uninitialize must not overlap any other call of the library.
   Between them every export may be called from any thread, also at once: the library's
   own acquisition thread delivers frames, and the calls that read a frame (the bitmap
   exports, WhiteBalance, AutoExposure, GetHistogram, FFC_Create) take turns on its frame
   lock, as do the setters of the processing settings with them. Exports that stop and
   restart streaming make concurrent frame reads fail or time out meanwhile. */
#include "Darv_Common.h"

/* Sensor window: first column and row, the sensor pixels covered, and the skip (1..8)
   and bin (1..4) factors; the image is width/columnSkip by height/rowSkip pixels. */
typedef struct FrameFormat {
  uint16_t x;
  uint16_t y;
  uint16_t width;
  uint16_t height;
  uint8_t columnSkip;
  uint8_t columnBin;
  uint8_t rowSkip;
  uint8_t rowBin;
} FrameFormat;
DARV_STATIC_ASSERT(sizeof(FrameFormat) == 12, "frame format is 12 bytes");

/* Lists the connected Welk cameras. *count: in the capacity of list, out the number found;
   list NULL asks for the count only. */
DARV_API CAM_RESULT Welk_EnumCamera(int* count, CameraListEntry* list);
/* Opens camera n as listed (0: the first that can be opened). */
DARV_API CAM_RESULT Welk_Initialize(int n);
DARV_API CAM_RESULT Welk_Uninitialize(void);
/* Model code and the camera's 8-byte identity (bytes 4-7 in *high, 0-3 in *low). */
DARV_API CAM_RESULT Welk_GetCameraID(int* model, int* high, int* low);

/* Frames per second of the stream. */
DARV_API CAM_RESULT Welk_GetFrameRate(float* fps);
/* The newest frame as a 24-bit top-down bitmap; bits NULL fills only the header. */
DARV_API CAM_RESULT Welk_GetBitmap(DARV_BITMAPINFOHEADER* header, uint8_t* bits);
DARV_API CAM_RESULT Welk_GetImageFlip(int* horizontal, int* vertical);
DARV_API CAM_RESULT Welk_SetImageFlip(const int* horizontal, const int* vertical);
DARV_API CAM_RESULT Welk_GetExposureTime(float* ms, float* min, float* max);
DARV_API CAM_RESULT Welk_SetExposureTime(const float* ms);
DARV_API CAM_RESULT Welk_GetGlobalGain(float* value, float* min, float* max);
DARV_API CAM_RESULT Welk_SetGlobalGain(const float* value);
DARV_API CAM_RESULT Welk_GetRedGain(float* value, float* min, float* max);
DARV_API CAM_RESULT Welk_SetRedGain(const float* value);
DARV_API CAM_RESULT Welk_GetBlueGain(float* value, float* min, float* max);
DARV_API CAM_RESULT Welk_SetBlueGain(const float* value);
DARV_API CAM_RESULT Welk_GetSaturation(float* value, float* min, float* max);
DARV_API CAM_RESULT Welk_SetSaturation(const float* value);
DARV_API CAM_RESULT Welk_GetContrast(float* value, float* min, float* max);
DARV_API CAM_RESULT Welk_SetContrast(const float* value);
DARV_API CAM_RESULT Welk_GetGamma(float* value, float* min, float* max);
DARV_API CAM_RESULT Welk_SetGamma(const float* value);
/* Piecewise-linear tone curve through (x1, y1) and (x2, y2), composed with gamma. */
DARV_API CAM_RESULT Welk_LUT(float x1, float y1, float x2, float y2);
DARV_API CAM_RESULT Welk_GetGreenGain(float* value, float* min, float* max);
DARV_API CAM_RESULT Welk_SetGreenGain(const float* value);
DARV_API CAM_RESULT Welk_GetFrameFormat(FrameFormat* current, FrameFormat* min, FrameFormat* max);
/* Programs the sensor window and restarts streaming. */
DARV_API CAM_RESULT Welk_SetFrameFormat(const FrameFormat* format);

/* Colour temperature (0 off, or 3000..9000 kelvin) that the white balance aims at. */
DARV_API CAM_RESULT Welk_GetKelvin(float* value, float* min, float* max);
DARV_API CAM_RESULT Welk_SetKelvin(const float* value);
/* One-shot white balance and auto exposure (target 1..100) over a region of the image
   (NULL: the whole image); auto exposure blocks for up to about six seconds. */
DARV_API CAM_RESULT Welk_WhiteBalance(const DARV_RECT* region);
DARV_API CAM_RESULT Welk_AutoExposure(int target, const DARV_RECT* region);
/* Three blocks of 256 counters (blue, green, red) of the newest raw frame; bytes receives
   the size of the buffer (3072). */
DARV_API CAM_RESULT Welk_GetHistogram(int* histogram, int* bytes);

/* Flat-field model: its size, fitting it to the current frame of an evenly lit empty
   field, giving a kept model back, and the correction switch. */
DARV_API CAM_RESULT Welk_FFC_Memory(int* bytes);
DARV_API CAM_RESULT Welk_FFC_Create(void* model);
DARV_API CAM_RESULT Welk_FFC_Import(const void* model);
DARV_API CAM_RESULT Welk_FFC_Get(int* enabled);
DARV_API CAM_RESULT Welk_FFC_Set(const int* enabled);

#endif
