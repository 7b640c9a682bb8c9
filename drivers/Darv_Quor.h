#ifndef DARV_QUOR_H
#define DARV_QUOR_H
/* Driver library of the Quor camera family (libDarv_Quor.so). One camera per process;
   everything starts with Quor_Initialize and ends with Quor_Uninitialize. Video frames
   stream continuously; stills are taken one at a time at their own exposure.

   Threading: Initialize and Uninitialize must not overlap any other call of the library.
   Between them every export may be called from any thread, also at once: the library's
   own acquisition thread delivers frames, and the calls that read a frame (the bitmap
   exports, WhiteBalance, AutoExposure, GetHistogram, FFC_Create) take turns on its frame
   lock, as do the setters of the processing settings with them. Exports that stop and
   restart streaming make concurrent frame reads fail or time out meanwhile. */
#include "Darv_Common.h"

/* Lists the connected Quor cameras. *count: in the capacity of list, out the number found;
   list NULL asks for the count only. */
DARV_API CAM_RESULT Quor_EnumCamera(int* count, QuorCameraListEntry* list);
/* Opens camera n as listed (0: the first that can be opened). */
DARV_API CAM_RESULT Quor_Initialize(int n);
DARV_API CAM_RESULT Quor_Uninitialize(void);
/* Model code and the camera's 8-byte identity (bytes 4-7 in *high, 0-3 in *low). */
DARV_API CAM_RESULT Quor_GetCameraID(int* model, int* high, int* low);
/* Frames per second of the video stream. */
DARV_API CAM_RESULT Quor_GetFrameRate(float* fps);

/* The newest video frame as a 24-bit top-down bitmap; bits NULL fills only the header. */
DARV_API CAM_RESULT Quor_GetVideoBitmap(DARV_BITMAPINFOHEADER* header, uint8_t* bits);
/* A full-resolution still at the still exposure; the video stream pauses meanwhile. */
DARV_API CAM_RESULT Quor_GetStillBitmap(DARV_BITMAPINFOHEADER* header, uint8_t* bits);
DARV_API CAM_RESULT Quor_GetVideoExposureTime(float* ms, float* min, float* max);
DARV_API CAM_RESULT Quor_SetVideoExposureTime(const float* ms);
DARV_API CAM_RESULT Quor_GetStillExposureTime(float* ms, float* min, float* max);
DARV_API CAM_RESULT Quor_SetStillExposureTime(const float* ms);

DARV_API CAM_RESULT Quor_GetImageFlip(int* horizontal, int* vertical);
DARV_API CAM_RESULT Quor_SetImageFlip(const int* horizontal, const int* vertical);
DARV_API CAM_RESULT Quor_GetGlobalGain(float* value, float* min, float* max);
DARV_API CAM_RESULT Quor_SetGlobalGain(const float* value);
DARV_API CAM_RESULT Quor_GetRedGain(float* value, float* min, float* max);
DARV_API CAM_RESULT Quor_SetRedGain(const float* value);
DARV_API CAM_RESULT Quor_GetGreenGain(float* value, float* min, float* max);
DARV_API CAM_RESULT Quor_SetGreenGain(const float* value);
DARV_API CAM_RESULT Quor_GetBlueGain(float* value, float* min, float* max);
DARV_API CAM_RESULT Quor_SetBlueGain(const float* value);
DARV_API CAM_RESULT Quor_GetSaturation(float* value, float* min, float* max);
DARV_API CAM_RESULT Quor_SetSaturation(const float* value);
DARV_API CAM_RESULT Quor_GetContrast(float* value, float* min, float* max);
DARV_API CAM_RESULT Quor_SetContrast(const float* value);
DARV_API CAM_RESULT Quor_GetGamma(float* value, float* min, float* max);
DARV_API CAM_RESULT Quor_SetGamma(const float* value);
DARV_API CAM_RESULT Quor_GetKelvin(float* value, float* min, float* max);
DARV_API CAM_RESULT Quor_SetKelvin(const float* value);
/* Piecewise-linear tone curve through (x1, y1) and (x2, y2), composed with gamma. */
DARV_API CAM_RESULT Quor_LUT(float x1, float y1, float x2, float y2);

/* Frame mode of 2C2TQ: 1 full, 2 or -2 quarter frame. */
DARV_API CAM_RESULT Quor_GetFrameMode(int* mode);
DARV_API CAM_RESULT Quor_SetFrameMode(const int* mode);
/* Video mode of 2C3TQ: 1 streams one field in three at 1296 x 960, 0 full frames. */
DARV_API CAM_RESULT Quor_GetVideoMode(int* mode);
DARV_API CAM_RESULT Quor_SetVideoMode(const int* mode);

/* One-shot white balance and auto exposure over a region (NULL: the whole image). */
DARV_API CAM_RESULT Quor_WhiteBalance(const DARV_RECT* region);
DARV_API CAM_RESULT Quor_AutoExposure(int target, const DARV_RECT* region);
/* Three blocks of 4096 counters (blue, green, red) of the newest raw frame. */
DARV_API CAM_RESULT Quor_GetHistogram(int* histogram, int* bytes);

/* Flat-field model: its size, fitting it to the current frame, giving it back, and the
   correction switch. */
DARV_API CAM_RESULT Quor_FFC_Memory(int* bytes);
DARV_API CAM_RESULT Quor_FFC_Create(void* model);
DARV_API CAM_RESULT Quor_FFC_Import(const void* model);
DARV_API CAM_RESULT Quor_FFC_Get(int* enabled);
DARV_API CAM_RESULT Quor_FFC_Set(const int* enabled);

#endif
