#ifndef DARV_COMMON_H
#define DARV_COMMON_H
/* Result codes and records shared by the camera driver libraries Darv_Tarn, Darv_Welk
   and Darv_Quor. Every export returns one of the codes below. Plain C (C99 and later, or
   C++): a program needs these headers and the library, nothing else of ours. */
#include <stdint.h>

#ifdef __cplusplus
#define DARV_EXTERN_C extern "C"
#else
#define DARV_EXTERN_C
#endif
#define DARV_API DARV_EXTERN_C __attribute__((visibility("default")))

#ifdef __cplusplus
#define DARV_STATIC_ASSERT(condition, text) static_assert(condition, text)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define DARV_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#else
#define DARV_STATIC_ASSERT(condition, text)
#endif

/* The bitmap header the GetBitmap exports fill: 40 bytes, 24 bits a pixel, rows
   top-down (negative height), each row padded to 4 bytes. */
typedef struct DARV_BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
} DARV_BITMAPINFOHEADER;
DARV_STATIC_ASSERT(sizeof(DARV_BITMAPINFOHEADER) == 40, "bitmap header is 40 bytes");

/* A region of the output image in pixels, right and bottom exclusive. */
typedef struct DARV_RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} DARV_RECT;
DARV_STATIC_ASSERT(sizeof(DARV_RECT) == 16, "region is 16 bytes");

typedef int32_t CAM_RESULT;

#define CAM_OK ((CAM_RESULT)0)
#define CAM_E_FAIL ((CAM_RESULT)0x80000001u)
#define CAM_E_NOT_INITIALIZED ((CAM_RESULT)0x80000002u)
#define CAM_E_INVALID_ARG ((CAM_RESULT)0x80000003u)
#define CAM_E_BUSY ((CAM_RESULT)0x80000005u)
#define CAM_E_NO_CAMERA ((CAM_RESULT)0x80000006u)
#define CAM_E_UNKNOWN_SENSOR ((CAM_RESULT)0x80000008u)
#define CAM_E_OUT_OF_MEMORY ((CAM_RESULT)0x80000009u)
#define CAM_E_IO ((CAM_RESULT)0x8000000Bu)
#define CAM_E_OUT_OF_RANGE ((CAM_RESULT)0x8000000Cu)
#define CAM_E_BAD_BUFFER ((CAM_RESULT)0x8000000Du)
#define CAM_E_NOT_SUPPORTED ((CAM_RESULT)0x8000000Eu)
#define CAM_E_TIMEOUT ((CAM_RESULT)0x8000000Fu)

#pragma pack(push, 1)
/* One camera of the Tarn or Welk list. Bytes 5-7 of the model text are left as the
   caller filled them. */
typedef struct CameraListEntry {
  char model[8];
  int32_t deviceNumber; /* the value to pass to Initialize */
  int32_t inUse;        /* 1 while some process has the camera open */
} CameraListEntry;

/* One camera of the Quor list. */
typedef struct QuorCameraListEntry {
  char model[5];
  uint8_t deviceNumber;
  uint8_t inUse;
} QuorCameraListEntry;
#pragma pack(pop)

DARV_STATIC_ASSERT(sizeof(CameraListEntry) == 16, "camera list entry is 16 bytes");
DARV_STATIC_ASSERT(sizeof(QuorCameraListEntry) == 7, "Quor camera list entry is 7 bytes");

/* Model codes of GetCameraID. */
#define CAM_MODEL_2A1TQ 0x2A1
#define CAM_MODEL_2A2TQ 0x2A2
#define CAM_MODEL_2B1TQ 0x2B1
#define CAM_MODEL_2B2TQ 0x2B2
#define CAM_MODEL_2B3TQ 0x2B3
#define CAM_MODEL_2B4TQ 0x2B4
#define CAM_MODEL_2C1TQ 0x2C1
#define CAM_MODEL_2C2TQ 0x2C2
#define CAM_MODEL_2C3TQ 0x2C3

#endif
