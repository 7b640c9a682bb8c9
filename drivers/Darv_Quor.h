#ifndef DARV_QUOR_H
#define DARV_QUOR_H
/* Driver library of the Quor camera family (libDarv_Quor.so). One camera per process;
   everything starts with Quor_Initialize and ends with Quor_Uninitialize. */
#include "Darv_Common.h"

/* Lists the connected Quor cameras. *count: in the capacity of list, out the number found;
   list NULL asks for the count only. */
DARV_API CAM_RESULT Quor_EnumCamera(int* count, QuorCameraListEntry* list);
/* Opens camera n as listed (0: the first that can be opened). */
DARV_API CAM_RESULT Quor_Initialize(int n);
DARV_API CAM_RESULT Quor_Uninitialize(void);
/* Model code and the camera's 8-byte identity (bytes 4-7 in *high, 0-3 in *low). */
DARV_API CAM_RESULT Quor_GetCameraID(int* model, int* high, int* low);

#endif
