#ifndef DARV_WELK_H
#define DARV_WELK_H
/* Driver library of the Welk camera family (libDarv_Welk.so). One camera per process;
   everything starts with Welk_Initialize and ends with Welk_Uninitialize. */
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
#ifdef __cplusplus
static_assert(sizeof(FrameFormat) == 12, "frame format is 12 bytes");
#endif

/* Lists the connected Welk cameras. *count: in the capacity of list, out the number found;
   list NULL asks for the count only. */
DARV_API CAM_RESULT Welk_EnumCamera(int* count, CameraListEntry* list);
/* Opens camera n as listed (0: the first that can be opened). */
DARV_API CAM_RESULT Welk_Initialize(int n);
DARV_API CAM_RESULT Welk_Uninitialize(void);
/* Model code and the camera's 8-byte identity (bytes 4-7 in *high, 0-3 in *low). */
DARV_API CAM_RESULT Welk_GetCameraID(int* model, int* high, int* low);

#endif
