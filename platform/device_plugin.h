#ifndef TESK_DEVICE_PLUGIN_H
#define TESK_DEVICE_PLUGIN_H
/* The seam between devio and a device back end built as a shared object of its own (the
   simulated cameras, the USB cameras). Plain C so that a back end may be built
   with another compiler or standard library: the back end exports one function,
   tesk_device_plugin, that hands out a table of functions for the version the host asks
   for. No C++ type, exception or allocation crosses the seam: strings are NUL-terminated
   and borrowed for the duration of the call, and every function of the table returns
   normally. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised only when an entry of the table changes its meaning or place; a back end answers
   only the versions it implements. A new entry goes at the end and keeps the version: the
   size a table carries says which entries it has, so a host uses an entry only where the
   size covers it (TESK_DEVICE_PLUGIN_HAS), and reads a larger table than it knows only as
   far as it knows it. Back ends and hosts of different builds thus load each other. */
#define TESK_DEVICE_PLUGIN_VERSION 1u
#define TESK_DEVICE_PLUGIN_ENTRY "tesk_device_plugin"

/* A back end's device collection and one opened device; opaque to the host. */
typedef struct TeskDeviceBus TeskDeviceBus;
typedef struct TeskDeviceLink TeskDeviceLink;

/* A device interface class identifier, {d1-d2-d3-d4}. */
typedef struct TeskDeviceGuid {
  uint32_t d1;
  uint16_t d2;
  uint16_t d3;
  uint8_t d4[8];
} TeskDeviceGuid;

/* Receives one interface path (valid during the call only). */
typedef void TeskPathSink(void* context, const char* path);

/* One camera the back end sees and what happened when it tried to open it (the strings are
   valid during the call only; none is NULL). */
#define TESK_CAMERA_OPENS 0
#define TESK_CAMERA_DENIED 1
#define TESK_CAMERA_BUSY 2
#define TESK_CAMERA_FAILS 3
typedef struct TeskCameraAccess {
  const char* family; /* "tarn", "welk" or "quor" */
  uint16_t vendor;
  uint16_t product;
  const char* location;   /* bus position */
  int32_t state;          /* TESK_CAMERA_... */
  const char* detail;     /* the reason, for TESK_CAMERA_FAILS */
  const char* rules_file; /* TESK_CAMERA_DENIED: the access rules that cover the ids, or "" */
  const char* rule_line;  /* TESK_CAMERA_DENIED: the rules line to add when no file covers them */
} TeskCameraAccess;
typedef void TeskAccessSink(void* context, const TeskCameraAccess* access);

typedef struct TeskDevicePlugin {
  uint32_t version; /* TESK_DEVICE_PLUGIN_VERSION of the table */
  uint32_t size;    /* sizeof(TeskDevicePlugin) as the back end was built */
  /* The devices this process sees; NULL when the back end has none to offer. Every bus
     is independent: two buses never share device state. */
  TeskDeviceBus* (*create_bus)(void);
  void (*destroy_bus)(TeskDeviceBus* bus);
  /* Opens a device by name or interface path; NULL when the bus has no such device. The
     host closes every link of a bus before it destroys the bus. */
  TeskDeviceLink* (*open)(TeskDeviceBus* bus, const char* name);
  void (*close)(TeskDeviceLink* link);
  /* One control call; in and out may be the same block. Returns 1 on success, 0 on
     failure; *returned is the number of bytes written to out. May be called from several
     threads on one link at once. */
  int (*ioctl)(TeskDeviceLink* link, uint32_t code, const void* in, uint32_t inLength,
               void* out, uint32_t outLength, uint32_t* returned);
  /* Calls sink once for each present interface of the class, in enumeration order. */
  void (*interface_paths)(TeskDeviceBus* bus, const TeskDeviceGuid* interfaceClass,
                          TeskPathSink* sink, void* context);
  /* Added later; absent from the tables of older back ends (see the size). Calls sink once
     for each present camera with what opening it gives now; NULL in a back end that cannot
     tell (the simulated cameras always open). */
  void (*survey)(TeskDeviceBus* bus, TeskAccessSink* sink, void* context);
  /* New entries here. */
} TeskDevicePlugin;

/* Whether the table holds the entry: its size covers it. */
#define TESK_DEVICE_PLUGIN_HAS(table, entry) \
  ((table)->size >= offsetof(TeskDevicePlugin, entry) + sizeof((table)->entry))
/* The size of the first tables of this version (up to interface_paths): the entries
   every table has. */
#define TESK_DEVICE_PLUGIN_FIRST_SIZE offsetof(TeskDevicePlugin, survey)

/* The export: the table for hostVersion, or NULL when the back end does not speak it. */
typedef const TeskDevicePlugin* TeskDevicePluginEntry(uint32_t hostVersion);

#ifdef __cplusplus
}
#endif

#endif
