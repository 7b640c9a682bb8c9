/* TWAIN protocol definitions used by our data sources, our source manager and our test
 * application. Written from the published TWAIN standard for the Linux ABI: records packed
 * to 2 bytes, TW_INT32/TW_UINT32 are 32-bit int, handles and memory references are
 * pointers. Plain C so that C applications can include it. */
#ifndef TESK_TWAIN_DEFS_H
#define TESK_TWAIN_DEFS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Each array holds its named number of characters plus a closing NUL, and every size is even, so a
   16-bit field that follows one stays at an even offset; TW_STR32 is 32 + 1 + 1 = 34 bytes. */
typedef char TW_STR32[34];
typedef char TW_STR64[66];
typedef char TW_STR128[130];
typedef char TW_STR255[256];
typedef signed char TW_INT8;
typedef short TW_INT16;
/* The 32-bit types are int and unsigned int rather than long, because long is 64 bits on 64-bit
   Linux and would change every record size below. */
typedef int TW_INT32;
typedef unsigned char TW_UINT8;
typedef unsigned short TW_UINT16;
typedef unsigned int TW_UINT32;
/* TW_BOOL takes two bytes, not the one of C bool, and the record sizes checked at the end count it
   that way. */
typedef unsigned short TW_BOOL;
/* Handles and memory references are plain pointers, 8 bytes on a 64-bit build, which is what the
   size checks at the end of the header assume. */
typedef void* TW_HANDLE;
typedef void* TW_MEMREF;
typedef uintptr_t TW_UINTPTR;

#pragma pack(push, 2)

/* Fixed-point number worth Whole + Frac/65536, so 2.5 is stored as Whole 2, Frac 32768. */
typedef struct {
  TW_INT16 Whole;
  TW_UINT16 Frac;
} TW_FIX32;

typedef struct {
  TW_FIX32 Left;
  TW_FIX32 Top;
  TW_FIX32 Right;
  TW_FIX32 Bottom;
} TW_FRAME;

/* Four 16-bit fields and a TW_STR32 make 2+2+2+2+34 = 42 bytes with no padding. */
typedef struct {
  TW_UINT16 MajorNum;
  TW_UINT16 MinorNum;
  TW_UINT16 Language;
  TW_UINT16 Country;
  TW_STR32 Info;
} TW_VERSION;

/* With 2-byte packing the 32-bit SupportedGroups sits at offset 4+42+2+2 = 50, not at a 4-byte
   boundary; the three strings then follow at 54, 88 and 122, for 156 bytes in all. */
typedef struct {
  TW_UINT32 Id;
  TW_VERSION Version;
  TW_UINT16 ProtocolMajor;
  TW_UINT16 ProtocolMinor;
  /* An OR of the DG_ group bits and the DF_ flags defined below. */
  TW_UINT32 SupportedGroups;
  TW_STR32 Manufacturer;
  TW_STR32 ProductFamily;
  TW_STR32 ProductName;
} TW_IDENTITY;

/* ConType names which TWON_ record hContainer points to; under 2-byte packing the pointer sits at
   offset 4, giving 2+2+8 = 12 bytes. */
typedef struct {
  TW_UINT16 Cap;
  TW_UINT16 ConType;
  TW_HANDLE hContainer;
} TW_CAPABILITY;

/* The value is carried in a 32-bit slot whatever ItemType says, so 2+4 = 6 bytes. */
typedef struct {
  TW_UINT16 ItemType;
  TW_UINT32 Item;
} TW_ONEVALUE;

typedef struct {
  TW_UINT16 ItemType;
  TW_UINT32 NumItems;
  TW_UINT32 CurrentIndex;
  TW_UINT32 DefaultIndex;
  /* Only the first item is declared; a real block holds NumItems items starting at offset 14, so
     its size is 14 + NumItems × item size, and sizeof (16, padded) must not be used for it. */
  TW_UINT8 ItemList[1];
} TW_ENUMERATION;

/* Every value sits in a 32-bit slot of its own, so 2 + 5×4 = 22 bytes. */
typedef struct {
  TW_UINT16 ItemType;
  TW_UINT32 MinValue;
  TW_UINT32 MaxValue;
  TW_UINT32 StepSize;
  TW_UINT32 DefaultValue;
  TW_UINT32 CurrentValue;
} TW_RANGE;

typedef struct {
  TW_UINT16 ItemType;
  TW_UINT32 NumItems;
  /* As with TW_ENUMERATION, items start at offset 6 and sizeof (8) is only the one-item padded
     size. */
  TW_UINT8 ItemList[1];
} TW_ARRAY;

/* 4+4+4+4+2+16+2+2+2+2 = 42 bytes; BitsPerSample has room for eight samples whatever
   SamplesPerPixel is. */
typedef struct {
  TW_FIX32 XResolution;
  TW_FIX32 YResolution;
  TW_INT32 ImageWidth;
  TW_INT32 ImageLength;
  TW_INT16 SamplesPerPixel;
  TW_INT16 BitsPerSample[8];
  TW_INT16 BitsPerPixel;
  TW_BOOL Planar;
  TW_INT16 PixelType;
  TW_UINT16 Compression;
} TW_IMAGEINFO;

/* A 16-byte frame and three 32-bit counters make 28 bytes. */
typedef struct {
  TW_FRAME Frame;
  TW_UINT32 DocumentNumber;
  TW_UINT32 PageNumber;
  TW_UINT32 FrameNumber;
} TW_IMAGELAYOUT;

/* Flags combines one owner bit (TWMF_APPOWNS, DSMOWNS, DSOWNS) with TWMF_POINTER or TWMF_HANDLE to
   say how TheMem is to be read; 4+4+8 = 16 bytes. */
typedef struct {
  TW_UINT32 Flags;
  TW_UINT32 Length;
  TW_MEMREF TheMem;
} TW_MEMORY;

/* Memory lands at offset 2 + 6×4 = 26, and the record ends at 26 + 16 = 42 bytes. */
typedef struct {
  TW_UINT16 Compression;
  TW_UINT32 BytesPerRow;
  TW_UINT32 Columns;
  TW_UINT32 Rows;
  TW_UINT32 XOffset;
  TW_UINT32 YOffset;
  TW_UINT32 BytesWritten;
  TW_MEMORY Memory;
} TW_IMAGEMEMXFER;

typedef struct {
  TW_UINT32 MinBufSize;
  TW_UINT32 MaxBufSize;
  TW_UINT32 Preferred;
} TW_SETUPMEMXFER;

/* 256 + 2 + 2 = 260 bytes. */
typedef struct {
  TW_STR255 FileName;
  TW_UINT16 Format;
  TW_INT16 VRefNum;
} TW_SETUPFILEXFER;

/* The anonymous union gives the same 32-bit slot two names, so the record is 2+4 = 6 bytes. */
typedef struct {
  TW_UINT16 Count;
  union {
    TW_UINT32 EOJ;
    TW_UINT32 Reserved;
  };
} TW_PENDINGXFERS;

/* The union gives one 16-bit slot two names; 2+2 = 4 bytes. */
typedef struct {
  TW_UINT16 ConditionCode;
  union {
    TW_UINT16 Data;
    TW_UINT16 Reserved;
  };
} TW_STATUS;

/* The text of a status, in UTF-8; the source allocates UTF8string (Size bytes with the
   closing NUL) through the manager's memory functions, the application frees it. */
typedef struct {
  TW_STATUS Status;
  TW_UINT32 Size;
  TW_HANDLE UTF8string;
} TW_STATUSUTF8;

/* The two 16-bit flags put the parent handle at offset 4, so 12 bytes. */
typedef struct {
  TW_BOOL ShowUI;
  TW_BOOL ModalUI;
  TW_HANDLE hParent;
} TW_USERINTERFACE;

/* A pointer followed by one 16-bit message, 10 bytes with no tail padding under 2-byte packing. */
typedef struct {
  TW_MEMREF pEvent;
  TW_UINT16 TWMessage;
} TW_EVENT;

/* 8+4+2 = 14 bytes. */
typedef struct {
  TW_MEMREF CallBackProc;
  TW_UINT32 RefCon;
  TW_INT16 Message;
} TW_CALLBACK;

/* The manager's entry takes both the caller and the destination identity; the source's entry below
   takes only the origin, since it is itself the destination. */
typedef TW_UINT16 (*DSMENTRYPROC)(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 DG,
                                  TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
typedef TW_UINT16 (*DSENTRYPROC)(TW_IDENTITY* pOrigin, TW_UINT32 DG, TW_UINT16 DAT,
                                 TW_UINT16 MSG, TW_MEMREF pData);
typedef TW_HANDLE (*DSM_MEMALLOCATE)(TW_UINT32 size);
typedef void (*DSM_MEMFREE)(TW_HANDLE handle);
typedef TW_MEMREF (*DSM_MEMLOCK)(TW_HANDLE handle);
typedef void (*DSM_MEMUNLOCK)(TW_HANDLE handle);

/* Size is the record's own byte count (MakeEntryPoint stores sizeof); the five pointers follow at
   offset 4, for 4 + 5×8 = 44 bytes. */
typedef struct {
  TW_UINT32 Size;
  DSMENTRYPROC DSM_Entry;
  DSM_MEMALLOCATE DSM_MemAllocate;
  DSM_MEMFREE DSM_MemFree;
  DSM_MEMLOCK DSM_MemLock;
  DSM_MEMUNLOCK DSM_MemUnlock;
} TW_ENTRYPOINT;

#pragma pack(pop)

/* Data groups and identity flags */
#define DG_CONTROL 0x0001u
#define DG_IMAGE 0x0002u
#define DG_AUDIO 0x0004u
/* DF_ flags sit in the top bits of SupportedGroups, clear of the DG_ group bits, so the two can be
   ORed together. */
#define DF_DSM2 0x10000000u
#define DF_APP2 0x20000000u
#define DF_DS2 0x40000000u

/* Data argument types */
#define DAT_NULL 0x0000
#define DAT_CAPABILITY 0x0001
#define DAT_EVENT 0x0002
#define DAT_IDENTITY 0x0003
#define DAT_PARENT 0x0004
#define DAT_PENDINGXFERS 0x0005
#define DAT_SETUPMEMXFER 0x0006
#define DAT_SETUPFILEXFER 0x0007
#define DAT_STATUS 0x0008
#define DAT_USERINTERFACE 0x0009
#define DAT_XFERGROUP 0x000a
#define DAT_CUSTOMDSDATA 0x000c
#define DAT_CALLBACK 0x0010
#define DAT_STATUSUTF8 0x0029
#define DAT_IMAGEINFO 0x0101
#define DAT_IMAGELAYOUT 0x0102
#define DAT_IMAGEMEMXFER 0x0103
#define DAT_IMAGENATIVEXFER 0x0104
#define DAT_IMAGEFILEXFER 0x0105
#define DAT_CIECOLOR 0x0106
#define DAT_GRAYRESPONSE 0x0107
#define DAT_RGBRESPONSE 0x0108
#define DAT_JPEGCOMPRESSION 0x0109
#define DAT_PALETTE8 0x010a
#define DAT_EXTIMAGEINFO 0x010b
#define DAT_ENTRYPOINT 0x0403

/* Messages */
#define MSG_NULL 0x0000
#define MSG_GET 0x0001
#define MSG_GETCURRENT 0x0002
#define MSG_GETDEFAULT 0x0003
#define MSG_GETFIRST 0x0004
#define MSG_GETNEXT 0x0005
#define MSG_SET 0x0006
#define MSG_RESET 0x0007
#define MSG_QUERYSUPPORT 0x0008
#define MSG_XFERREADY 0x0101
#define MSG_CLOSEDSREQ 0x0102
#define MSG_CLOSEDSOK 0x0103
#define MSG_DEVICEEVENT 0x0104
#define MSG_OPENDSM 0x0301
#define MSG_CLOSEDSM 0x0302
#define MSG_OPENDS 0x0401
#define MSG_CLOSEDS 0x0402
#define MSG_USERSELECT 0x0403
#define MSG_DISABLEDS 0x0501
#define MSG_ENABLEDS 0x0502
#define MSG_ENABLEDSUIONLY 0x0503
#define MSG_PROCESSEVENT 0x0601
#define MSG_ENDXFER 0x0701
#define MSG_STOPFEEDER 0x0702
#define MSG_REGISTER_CALLBACK 0x0902

/* Return codes */
#define TWRC_SUCCESS 0
#define TWRC_FAILURE 1
#define TWRC_CHECKSTATUS 2
#define TWRC_CANCEL 3
#define TWRC_DSEVENT 4
#define TWRC_NOTDSEVENT 5
#define TWRC_XFERDONE 6
#define TWRC_ENDOFLIST 7

/* Condition codes */
#define TWCC_SUCCESS 0
#define TWCC_BUMMER 1
#define TWCC_LOWMEMORY 2
#define TWCC_NODS 3
#define TWCC_MAXCONNECTIONS 4
#define TWCC_OPERATIONERROR 5
#define TWCC_BADCAP 6
#define TWCC_BADPROTOCOL 9
#define TWCC_BADVALUE 10
#define TWCC_SEQERROR 11
#define TWCC_BADDEST 12
#define TWCC_CAPUNSUPPORTED 13
#define TWCC_CAPBADOPERATION 14
#define TWCC_CAPSEQERROR 15
#define TWCC_DENIED 16
#define TWCC_FILEEXISTS 17
#define TWCC_FILENOTFOUND 18
#define TWCC_FILEWRITEERROR 22

/* Container kinds */
#define TWON_ARRAY 3
#define TWON_ENUMERATION 4
#define TWON_ONEVALUE 5
#define TWON_RANGE 6
/* Stands for "any" or "none" in a 32-bit slot such as an index. */
#define TWON_DONTCARE32 0xffffffffu

/* Item types */
#define TWTY_INT8 0x0000
#define TWTY_INT16 0x0001
#define TWTY_INT32 0x0002
#define TWTY_UINT8 0x0003
#define TWTY_UINT16 0x0004
#define TWTY_UINT32 0x0005
#define TWTY_BOOL 0x0006
#define TWTY_FIX32 0x0007
#define TWTY_FRAME 0x0008
#define TWTY_STR32 0x0009
#define TWTY_STR64 0x000a
#define TWTY_STR128 0x000b
#define TWTY_STR255 0x000c

/* Capabilities */
#define CAP_XFERCOUNT 0x0001
#define ICAP_COMPRESSION 0x0100
#define ICAP_PIXELTYPE 0x0101
#define ICAP_UNITS 0x0102
#define ICAP_XFERMECH 0x0103
#define CAP_SUPPORTEDCAPS 0x1005
#define CAP_UICONTROLLABLE 0x100e
#define CAP_DEVICEONLINE 0x100f
#define ICAP_PHYSICALWIDTH 0x1111
#define ICAP_PHYSICALHEIGHT 0x1112
#define ICAP_XNATIVERESOLUTION 0x1116
#define ICAP_YNATIVERESOLUTION 0x1117
#define ICAP_XRESOLUTION 0x1118
#define ICAP_YRESOLUTION 0x1119
#define ICAP_BITORDER 0x111c
#define ICAP_PIXELFLAVOR 0x111f
#define ICAP_PLANARCHUNKY 0x1120
#define ICAP_BITDEPTH 0x112b

/* Capability values */
#define TWPT_BW 0
#define TWPT_GRAY 1
#define TWPT_RGB 2
#define TWPT_PALETTE 3
#define TWPT_CMY 4
#define TWPT_CMYK 5
#define TWPT_YUV 6
#define TWPT_YUVK 7
#define TWUN_INCHES 0
#define TWUN_CENTIMETERS 1
#define TWUN_PICAS 2
#define TWUN_POINTS 3
#define TWUN_TWIPS 4
#define TWUN_PIXELS 5
#define TWSX_NATIVE 0
#define TWSX_FILE 1
#define TWSX_MEMORY 2
#define TWFF_TIFF 0
#define TWFF_PICT 1
#define TWFF_BMP 2
#define TWCP_NONE 0
#define TWBO_LSBFIRST 0
#define TWBO_MSBFIRST 1
#define TWPF_CHOCOLATE 0
#define TWPC_CHUNKY 0
/* Owner bits and the pointer/handle bits are separate, so a TW_MEMORY.Flags value ORs one of each. */
#define TWMF_APPOWNS 0x0001
#define TWMF_DSMOWNS 0x0002
#define TWMF_DSOWNS 0x0004
#define TWMF_POINTER 0x0008
#define TWMF_HANDLE 0x0010
#define TWLG_USA 13
#define TWCY_USA 1

#ifdef __cplusplus
/* C++ and C spell the compile-time check differently; the macro lets the same checks build in
   both. */
#define TESK_TWAIN_ASSERT(c, m) static_assert(c, m)
#else
#define TESK_TWAIN_ASSERT(c, m) _Static_assert(c, m)
#endif
/* The sizes below that hold a pointer assume 8-byte pointers, so a 32-bit build stops at these
   checks rather than building with records laid out differently. */
TESK_TWAIN_ASSERT(sizeof(TW_FIX32) == 4, "TW_FIX32");
TESK_TWAIN_ASSERT(sizeof(TW_FRAME) == 16, "TW_FRAME");
TESK_TWAIN_ASSERT(sizeof(TW_VERSION) == 42, "TW_VERSION");
TESK_TWAIN_ASSERT(sizeof(TW_IDENTITY) == 156, "TW_IDENTITY");
TESK_TWAIN_ASSERT(offsetof(TW_IDENTITY, SupportedGroups) == 50, "TW_IDENTITY.SupportedGroups");
TESK_TWAIN_ASSERT(offsetof(TW_IDENTITY, ProductName) == 122, "TW_IDENTITY.ProductName");
TESK_TWAIN_ASSERT(sizeof(TW_CAPABILITY) == 12, "TW_CAPABILITY");
TESK_TWAIN_ASSERT(sizeof(TW_ONEVALUE) == 6, "TW_ONEVALUE");
/* The fixed header ends at 14, but sizeof gives 16 because the one declared item is padded to an
   even size. */
TESK_TWAIN_ASSERT(offsetof(TW_ENUMERATION, ItemList) == 14, "TW_ENUMERATION.ItemList");
TESK_TWAIN_ASSERT(sizeof(TW_ENUMERATION) == 16, "TW_ENUMERATION");
TESK_TWAIN_ASSERT(sizeof(TW_RANGE) == 22, "TW_RANGE");
TESK_TWAIN_ASSERT(offsetof(TW_ARRAY, ItemList) == 6, "TW_ARRAY.ItemList");
TESK_TWAIN_ASSERT(sizeof(TW_ARRAY) == 8, "TW_ARRAY");
TESK_TWAIN_ASSERT(sizeof(TW_IMAGEINFO) == 42, "TW_IMAGEINFO");
TESK_TWAIN_ASSERT(sizeof(TW_IMAGELAYOUT) == 28, "TW_IMAGELAYOUT");
TESK_TWAIN_ASSERT(sizeof(TW_MEMORY) == 16, "TW_MEMORY");
TESK_TWAIN_ASSERT(sizeof(TW_IMAGEMEMXFER) == 42, "TW_IMAGEMEMXFER");
TESK_TWAIN_ASSERT(offsetof(TW_IMAGEMEMXFER, Memory) == 26, "TW_IMAGEMEMXFER.Memory");
TESK_TWAIN_ASSERT(sizeof(TW_SETUPMEMXFER) == 12, "TW_SETUPMEMXFER");
/* A 256-byte string and two 16-bit fields. */
TESK_TWAIN_ASSERT(sizeof(TW_SETUPFILEXFER) == 260, "TW_SETUPFILEXFER");
TESK_TWAIN_ASSERT(sizeof(TW_PENDINGXFERS) == 6, "TW_PENDINGXFERS");
TESK_TWAIN_ASSERT(sizeof(TW_STATUS) == 4, "TW_STATUS");
TESK_TWAIN_ASSERT(sizeof(TW_STATUSUTF8) == 16, "TW_STATUSUTF8");
TESK_TWAIN_ASSERT(offsetof(TW_STATUSUTF8, UTF8string) == 8, "TW_STATUSUTF8.UTF8string");
TESK_TWAIN_ASSERT(sizeof(TW_USERINTERFACE) == 12, "TW_USERINTERFACE");
TESK_TWAIN_ASSERT(sizeof(TW_EVENT) == 10, "TW_EVENT");
TESK_TWAIN_ASSERT(sizeof(TW_CALLBACK) == 14, "TW_CALLBACK");
TESK_TWAIN_ASSERT(sizeof(TW_ENTRYPOINT) == 44, "TW_ENTRYPOINT");
#undef TESK_TWAIN_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* TESK_TWAIN_DEFS_H */
