/* A program written as a third party would: C, the public headers only, the libraries
   loaded with dlopen. For each library named on the command line it lists the cameras,
   opens the first, reads its identity, streams a few frames and closes it. Exit status 0
   when every library did all of that. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Darv_Quor.h"
#include "Darv_Tarn.h"
#include "Darv_Welk.h"

typedef CAM_RESULT EnumFn(int* count, CameraListEntry* list);
typedef CAM_RESULT QuorEnumFn(int* count, QuorCameraListEntry* list);
typedef CAM_RESULT InitializeFn(int n);
typedef CAM_RESULT UninitializeFn(void);
typedef CAM_RESULT CameraIdFn(int* model, int* high, int* low);
typedef CAM_RESULT BitmapFn(DARV_BITMAPINFOHEADER* header, uint8_t* bits);
typedef CAM_RESULT FrameRateFn(float* fps);

enum { kFrames = 3, kListCapacity = 8, kTimeoutsAllowed = 20 };

static void* Find(void* library, const char* family, const char* operation) {
  char name[64];
  snprintf(name, sizeof name, "%s_%s", family, operation);
  void* symbol = dlsym(library, name);
  if (!symbol) fprintf(stderr, "%s: no export %s\n", family, name);
  return symbol;
}

/* The first camera's model as listed, or 0 when none is listed. */
static int ListCameras(void* library, const char* family, char model[6]) {
  int count = kListCapacity;
  CAM_RESULT r;
  if (strcmp(family, "Quor") == 0) {
    QuorEnumFn* enumerate = (QuorEnumFn*)Find(library, family, "EnumCamera");
    QuorCameraListEntry list[kListCapacity];
    if (!enumerate) return 0;
    r = enumerate(&count, list);
    if (r == CAM_OK && count > 0) memcpy(model, list[0].model, 5);
  } else {
    EnumFn* enumerate = (EnumFn*)Find(library, family, "EnumCamera");
    CameraListEntry list[kListCapacity];
    if (!enumerate) return 0;
    r = enumerate(&count, list);
    if (r == CAM_OK && count > 0) memcpy(model, list[0].model, 5);
  }
  model[5] = '\0';
  if (r != CAM_OK || count <= 0) {
    fprintf(stderr, "%s: no camera listed (%08X, %d)\n", family, (unsigned)r, count);
    return 0;
  }
  return count;
}

/* Streams kFrames frames; each read waits for a frame the camera has delivered. */
static int Stream(BitmapFn* getBitmap, const char* family, int* width, int* height,
                  double* mean) {
  DARV_BITMAPINFOHEADER header;
  uint8_t* bits;
  size_t stride, bytes, i;
  int frame;
  double sum = 0;
  memset(&header, 0, sizeof header);
  if (getBitmap(&header, NULL) != CAM_OK || header.biBitCount != 24 || header.biWidth <= 0 ||
      header.biHeight >= 0) {
    fprintf(stderr, "%s: no 24-bit top-down header\n", family);
    return 0;
  }
  *width = header.biWidth;
  *height = -header.biHeight;
  stride = ((size_t)*width * 3 + 3) / 4 * 4;
  bytes = stride * (size_t)*height;
  bits = (uint8_t*)malloc(bytes);
  if (!bits) return 0;
  for (frame = 0; frame < kFrames; ++frame) {
    /* A read gives up after the library's frame wait; a busy machine may need several. */
    CAM_RESULT r;
    int waits = 0;
    do r = getBitmap(&header, bits);
    while (r == CAM_E_TIMEOUT && ++waits < kTimeoutsAllowed);
    if (r != CAM_OK) {
      fprintf(stderr, "%s: frame %d: %08X\n", family, frame, (unsigned)r);
      free(bits);
      return 0;
    }
  }
  for (i = 0; i < bytes; ++i) sum += bits[i];
  *mean = sum / (double)bytes;
  free(bits);
  return 1;
}

static int Show(const char* path) {
  const char* family = strstr(path, "Darv_Tarn")   ? "Tarn"
                       : strstr(path, "Darv_Welk") ? "Welk"
                       : strstr(path, "Darv_Quor") ? "Quor"
                                                   : NULL;
  void* library;
  char model[6];
  InitializeFn* initialize;
  UninitializeFn* uninitialize;
  CameraIdFn* cameraId;
  BitmapFn* getBitmap;
  FrameRateFn* frameRate;
  int listed, code = 0, high = 0, low = 0, width = 0, height = 0, ok;
  double mean = 0;
  float fps = 0;
  if (!family) {
    fprintf(stderr, "%s: not a driver library\n", path);
    return 0;
  }
  library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "%s\n", dlerror());
    return 0;
  }
  initialize = (InitializeFn*)Find(library, family, "Initialize");
  uninitialize = (UninitializeFn*)Find(library, family, "Uninitialize");
  cameraId = (CameraIdFn*)Find(library, family, "GetCameraID");
  getBitmap = (BitmapFn*)Find(library, family, strcmp(family, "Quor") == 0 ? "GetVideoBitmap" : "GetBitmap");
  frameRate = (FrameRateFn*)Find(library, family, "GetFrameRate");
  listed = ListCameras(library, family, model);
  if (!initialize || !uninitialize || !cameraId || !getBitmap || !frameRate || !listed) return 0;
  if (initialize(0) != CAM_OK) {
    fprintf(stderr, "%s: the first camera does not open\n", family);
    return 0;
  }
  ok = cameraId(&code, &high, &low) == CAM_OK && Stream(getBitmap, family, &width, &height, &mean) &&
       frameRate(&fps) == CAM_OK && mean > 1.0;
  if (uninitialize() != CAM_OK) ok = 0;
  if (ok)
    printf("%s: %d listed, first %s (model %03X, id %08X%08X), %d x %d, %d frames, mean %.1f\n",
           family, listed, model, (unsigned)code, (unsigned)high, (unsigned)low, width, height,
           kFrames, mean);
  /* Left loaded: a library's threads have ended, but nothing here needs it unloaded. */
  return ok;
}

int main(int argc, char** argv) {
  int i, failed = 0;
  if (argc < 2) {
    fprintf(stderr, "usage: %s libDarv_<Family>.so...\n", argv[0]);
    return 2;
  }
  for (i = 1; i < argc; ++i)
    if (!Show(argv[i])) ++failed;
  return failed ? 1 : 0;
}
