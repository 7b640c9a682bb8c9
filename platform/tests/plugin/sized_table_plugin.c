/* A device back end of another build than the host's, in plain C as any back end may be:
   with TESK_OLDER_TABLE its table is the first of version 1 (no survey; the bytes after it
   would crash a host that read on), else it is larger than the host's, with an entry the
   host does not know. Its one device, "\\.\Echo0", answers every control call with the
   input bytes; its survey reports one camera that opens. */
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "platform/device_plugin.h"

struct TeskDeviceBus {
  int links;
};
struct TeskDeviceLink {
  TeskDeviceBus* bus;
};

static TeskDeviceBus* CreateBus(void) { return (TeskDeviceBus*)calloc(1, sizeof(TeskDeviceBus)); }

static void DestroyBus(TeskDeviceBus* bus) {
  /* The host closes every link first. */
  if (bus->links != 0) abort();
  free(bus);
}

static TeskDeviceLink* Open(TeskDeviceBus* bus, const char* name) {
  if (strcmp(name, "\\\\.\\Echo0") != 0) return NULL;
  TeskDeviceLink* link = (TeskDeviceLink*)malloc(sizeof(TeskDeviceLink));
  if (!link) return NULL;
  link->bus = bus;
  ++bus->links;
  return link;
}

static void Close(TeskDeviceLink* link) {
  --link->bus->links;
  free(link);
}

static int Ioctl(TeskDeviceLink* link, uint32_t code, const void* in, uint32_t inLength, void* out,
                 uint32_t outLength, uint32_t* returned) {
  (void)link;
  (void)code;
  const uint32_t n = inLength < outLength ? inLength : outLength;
  if (n) memmove(out, in, n);
  if (returned) *returned = n;
  return 1;
}

static void InterfacePaths(TeskDeviceBus* bus, const TeskDeviceGuid* interfaceClass,
                           TeskPathSink* sink, void* context) {
  (void)bus;
  (void)interfaceClass;
  sink(context, "\\\\.\\Echo0");
}

#ifdef TESK_OLDER_TABLE

/* The table as version 1 first had it, written out as that build saw it. */
typedef struct OlderTable {
  uint32_t version;
  uint32_t size;
  TeskDeviceBus* (*create_bus)(void);
  void (*destroy_bus)(TeskDeviceBus* bus);
  TeskDeviceLink* (*open)(TeskDeviceBus* bus, const char* name);
  void (*close)(TeskDeviceLink* link);
  int (*ioctl)(TeskDeviceLink* link, uint32_t code, const void* in, uint32_t inLength, void* out,
               uint32_t outLength, uint32_t* returned);
  void (*interface_paths)(TeskDeviceBus* bus, const TeskDeviceGuid* interfaceClass,
                          TeskPathSink* sink, void* context);
} OlderTable;
_Static_assert(sizeof(OlderTable) == offsetof(TeskDevicePlugin, survey),
               "the first version-1 table");
#define OLDER_VERSION 1u

/* Where a host that ignored the size would find a survey. */
static void NotASurvey(TeskDeviceBus* bus, TeskAccessSink* sink, void* context) {
  (void)bus;
  (void)sink;
  (void)context;
  abort();
}

static const struct {
  OlderTable table;
  void (*after)(TeskDeviceBus*, TeskAccessSink*, void*);
} kBuilt = {{OLDER_VERSION, sizeof(OlderTable), &CreateBus, &DestroyBus, &Open, &Close, &Ioctl,
             &InterfacePaths},
            &NotASurvey};

__attribute__((visibility("default"))) const TeskDevicePlugin* tesk_device_plugin(
    uint32_t hostVersion) {
  return hostVersion == OLDER_VERSION ? (const TeskDevicePlugin*)&kBuilt.table : NULL;
}

#else

static void Survey(TeskDeviceBus* bus, TeskAccessSink* sink, void* context) {
  (void)bus;
  const TeskCameraAccess camera = {"tarn", 0x7E20, 0x2A10, "1-1", TESK_CAMERA_OPENS, "", "", ""};
  sink(context, &camera);
}

static int Later(TeskDeviceBus* bus) {
  (void)bus;
  return 0;
}

/* A table from a later build: one entry more at the end. */
typedef struct LargerTable {
  TeskDevicePlugin known;
  int (*later)(TeskDeviceBus* bus);
} LargerTable;

static const LargerTable kBuilt = {{TESK_DEVICE_PLUGIN_VERSION, sizeof(LargerTable), &CreateBus,
                                    &DestroyBus, &Open, &Close, &Ioctl, &InterfacePaths, &Survey},
                                   &Later};

__attribute__((visibility("default"))) const TeskDevicePlugin* tesk_device_plugin(
    uint32_t hostVersion) {
  return hostVersion == TESK_DEVICE_PLUGIN_VERSION ? &kBuilt.known : NULL;
}

#endif
