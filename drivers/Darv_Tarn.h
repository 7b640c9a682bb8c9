#ifndef DARV_TARN_H
#define DARV_TARN_H
/* Driver library of the Tarn camera family (libDarv_Tarn.so). One camera per process;
   everything starts with Tarn_Initialize and ends with Tarn_Uninitialize. */
#include "Darv_Common.h"

/* Lists the connected Tarn cameras. *count: in the capacity of list, out the number found;
   list NULL asks for the count only. */
DARV_API CAM_RESULT Tarn_EnumCamera(int* count, CameraListEntry* list);
/* Opens camera n as listed (0: the first that can be opened). */
DARV_API CAM_RESULT Tarn_Initialize(int n);
DARV_API CAM_RESULT Tarn_Uninitialize(void);
/* Model code and the camera's 8-byte identity (bytes 4-7 in *high, 0-3 in *low). */
DARV_API CAM_RESULT Tarn_GetCameraID(int* model, int* high, int* low);

#endif
