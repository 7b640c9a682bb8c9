#ifndef DARV_TARN_H
#define DARV_TARN_H
/* Driver library of the Tarn camera family (libDarv_Tarn.so). One camera per process;
   everything starts with Tarn_Initialize and ends with Tarn_Uninitialize.

   Threading: Initialize and Uninitialize must not overlap any other call of the library.
   Between them every export may be called from any thread, also at once: the library's
   own acquisition thread delivers frames, and the calls that read a frame (the bitmap
   exports, WhiteBalance, AutoExposure, GetHistogram, FFC_Create) take turns on its frame
   lock, as do the setters of the processing settings with them. Exports that stop and
   restart streaming make concurrent frame reads fail or time out meanwhile. */
#include "Darv_Common.h"

/* Lists the connected Tarn cameras. *count: in the capacity of list, out the number found;
   list NULL asks for the count only. */
DARV_API CAM_RESULT Tarn_EnumCamera(int* count, CameraListEntry* list);
/* Opens camera n as listed (0: the first that can be opened). */
DARV_API CAM_RESULT Tarn_Initialize(int n);
DARV_API CAM_RESULT Tarn_Uninitialize(void);
/* Model code and the camera's 8-byte identity (bytes 4-7 in *high, 0-3 in *low). */
DARV_API CAM_RESULT Tarn_GetCameraID(int* model, int* high, int* low);

/* Frames per second of the stream. */
DARV_API CAM_RESULT Tarn_GetFrameRate(float* fps);
/* The newest frame as a 24-bit top-down bitmap; bits NULL fills only the header. */
DARV_API CAM_RESULT Tarn_GetBitmap(DARV_BITMAPINFOHEADER* header, uint8_t* bits);
DARV_API CAM_RESULT Tarn_GetImageFlip(int* horizontal, int* vertical);
DARV_API CAM_RESULT Tarn_SetImageFlip(const int* horizontal, const int* vertical);
DARV_API CAM_RESULT Tarn_GetExposureTime(float* ms, float* min, float* max);
DARV_API CAM_RESULT Tarn_SetExposureTime(const float* ms);
DARV_API CAM_RESULT Tarn_GetGlobalGain(float* value, float* min, float* max);
DARV_API CAM_RESULT Tarn_SetGlobalGain(const float* value);
DARV_API CAM_RESULT Tarn_GetRedGain(float* value, float* min, float* max);
DARV_API CAM_RESULT Tarn_SetRedGain(const float* value);
DARV_API CAM_RESULT Tarn_GetBlueGain(float* value, float* min, float* max);
DARV_API CAM_RESULT Tarn_SetBlueGain(const float* value);
DARV_API CAM_RESULT Tarn_GetSaturation(float* value, float* min, float* max);
DARV_API CAM_RESULT Tarn_SetSaturation(const float* value);
DARV_API CAM_RESULT Tarn_GetContrast(float* value, float* min, float* max);
DARV_API CAM_RESULT Tarn_SetContrast(const float* value);
DARV_API CAM_RESULT Tarn_GetGamma(float* value, float* min, float* max);
DARV_API CAM_RESULT Tarn_SetGamma(const float* value);
/* Piecewise-linear tone curve through (x1, y1) and (x2, y2), composed with gamma. */
DARV_API CAM_RESULT Tarn_LUT(float x1, float y1, float x2, float y2);
/* 2 x 2 decimation, 1 or 2; a change restarts streaming. */
DARV_API CAM_RESULT Tarn_GetDecimation(int* value, int* min, int* max);
DARV_API CAM_RESULT Tarn_SetDecimation(const int* value);

/* Colour temperature (0 off, or 3000..9000 kelvin) that the white balance aims at. */
DARV_API CAM_RESULT Tarn_GetKelvin(float* value, float* min, float* max);
DARV_API CAM_RESULT Tarn_SetKelvin(const float* value);
/* One-shot white balance and auto exposure (target 1..100) over a region of the image
   (NULL: the whole image); auto exposure blocks for up to about six seconds. */
DARV_API CAM_RESULT Tarn_WhiteBalance(const DARV_RECT* region);
DARV_API CAM_RESULT Tarn_AutoExposure(int target, const DARV_RECT* region);
/* Three blocks of 256 counters (blue, green, red) of the newest raw frame; bytes receives
   the size of the buffer (3072). */
DARV_API CAM_RESULT Tarn_GetHistogram(int* histogram, int* bytes);

/* Flat-field model: its size, fitting it to the current frame of an evenly lit empty
   field, giving a kept model back, and the correction switch. */
DARV_API CAM_RESULT Tarn_FFC_Memory(int* bytes);
DARV_API CAM_RESULT Tarn_FFC_Create(void* model);
DARV_API CAM_RESULT Tarn_FFC_Import(const void* model);
DARV_API CAM_RESULT Tarn_FFC_Get(int* enabled);
DARV_API CAM_RESULT Tarn_FFC_Set(const int* enabled);

#endif
