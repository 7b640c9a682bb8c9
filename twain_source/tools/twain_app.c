/* A small TWAIN application that reaches a data source only through a source manager:
 * it opens the source named on the command line, negotiates capabilities and receives one
 * image by each transfer mechanism (native, memory, file), checking every pixel against
 * the scripted camera's frame.
 *   twain_app <source manager library> <source product name> <folder for the file transfer>
 * With --scan it lists every source the manager offers and receives one image from each
 * without its user interface, as a scanning application would, writing <name>.bmp into the
 * folder and printing "<name> <width>x<height>" (a line "listed <name>" per source first).
 *   twain_app --scan <source manager library> <folder>
 * Exit status 0 when every step succeeded; each failure is printed. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "twain_source/testing/scripted_frames.h"
#include "twain_source/twain_defs.h"

static DSMENTRYPROC dsm;
static TW_IDENTITY app;
static TW_IDENTITY source;
static TW_ENTRYPOINT entry;
/* Set by the callback when the source announces MSG_XFERREADY, and cleared before each
   MSG_ENABLEDS, so each enable is judged on its own announcement. */
static int xfer_ready;
/* Counted by CHECK over the whole run: it sets main's exit status, and each transfer's printed
   summary also reflects failures from earlier transfers. */
static int failures;

/* Records a failure and carries on, so one run reports every failing step; the first variadic
   argument must be a string literal because it is pasted after "twain_app: ". */
#define CHECK(cond, ...)                          \
  do {                                            \
    if (!(cond)) {                                \
      fprintf(stderr, "twain_app: " __VA_ARGS__); \
      fputc('\n', stderr);                        \
      ++failures;                                 \
    }                                             \
  } while (0)

/* Every request goes out as this application; a NULL destination addresses the manager itself
   rather than a source. */
static TW_UINT16 call(TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  return dsm(&app, dest, dg, dat, msg, data);
}

/* The status is zeroed first, so if DAT_STATUS itself fails this returns condition code 0. */
static TW_UINT16 condition(void) {
  TW_STATUS status;
  memset(&status, 0, sizeof status);
  call(&source, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
  return status.ConditionCode;
}

/* Registered through DAT_CALLBACK on each opened source; only MSG_XFERREADY is acted on, and every
   message is answered with success. */
static TW_UINT16 callback(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                          TW_UINT16 msg, TW_MEMREF data) {
  (void)origin;
  (void)dest;
  (void)dg;
  (void)dat;
  (void)data;
  if (msg == MSG_XFERREADY) xfer_ready = 1;
  return TWRC_SUCCESS;
}

/* Builds a one-value container in the manager's memory (allocate, lock, fill, unlock), sends
   MSG_SET and frees the container whether or not the set succeeded. The raw return code is passed
   back, so callers can expect TWRC_FAILURE or TWRC_CHECKSTATUS as well as success. */
static TW_UINT16 set_one(TW_UINT16 cap, TW_UINT16 type, TW_UINT32 value) {
  TW_CAPABILITY c;
  c.Cap = cap;
  c.ConType = TWON_ONEVALUE;
  c.hContainer = entry.DSM_MemAllocate(sizeof(TW_ONEVALUE));
  TW_ONEVALUE* one = (TW_ONEVALUE*)entry.DSM_MemLock(c.hContainer);
  one->ItemType = type;
  one->Item = value;
  entry.DSM_MemUnlock(c.hContainer);
  TW_UINT16 rc = call(&source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
  entry.DSM_MemFree(c.hContainer);
  return rc;
}

/* Returns -1 when the request fails, no container comes back or it is not a one-value container.
   The value is rebuilt from the FIX32 halves: Whole 300, Frac 32768 gives 300.5. */
static double get_fix32(TW_UINT16 cap, TW_UINT16 msg) {
  TW_CAPABILITY c;
  memset(&c, 0, sizeof c);
  c.Cap = cap;
  if (call(&source, DG_CONTROL, DAT_CAPABILITY, msg, &c) != TWRC_SUCCESS || !c.hContainer) return -1;
  double v = -1;
  if (c.ConType == TWON_ONEVALUE) {
    TW_ONEVALUE* one = (TW_ONEVALUE*)entry.DSM_MemLock(c.hContainer);
    TW_FIX32 f;
    memcpy(&f, &one->Item, sizeof f);
    v = f.Whole + f.Frac / 65536.0;
    entry.DSM_MemUnlock(c.hContainer);
  }
  entry.DSM_MemFree(c.hContainer);
  return v;
}

/* Row `top` of the delivered image, top row first, as red, green, blue, against frame 0:
 * the source reads the driver's rows bottom-up, so its top row is the driver's last. */
static int row_matches(const unsigned char* rgb, int width, int height, int top) {
  for (int x = 0; x < width; ++x) {
    unsigned char bgr[3];
    /* Flips the row index: with height 10, delivered row 0 is compared with the driver's row 9. */
    tesk_scripted_pixel(0, x, height - 1 - top, bgr);
    if (rgb[x * 3] != bgr[2] || rgb[x * 3 + 1] != bgr[1] || rgb[x * 3 + 2] != bgr[0]) return 0;
  }
  return 1;
}

/* Checks a packed bottom-up 24-bit bitmap (header, rows padded to 4). */
static void check_dib(const unsigned char* dib, const char* what) {
  int width, height;
  unsigned short bits;
  /* Width, height and bit count sit at offsets 4, 8 and 14 of the 40-byte bitmap header. */
  memcpy(&width, dib + 4, 4);
  memcpy(&height, dib + 8, 4);
  memcpy(&bits, dib + 14, 2);
  CHECK(width == TESK_SCRIPTED_WIDTH && height == TESK_SCRIPTED_HEIGHT && bits == 24,
        "%s: bitmap %dx%d/%u", what, width, height, bits);
  /* Stops here so that a bitmap of another size is never walked with the scripted frame's
     dimensions. */
  if (width != TESK_SCRIPTED_WIDTH || height != TESK_SCRIPTED_HEIGHT || bits != 24) return;
  /* Rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, padded to 16. */
  const int stride = (width * 3 + 3) / 4 * 4;
  unsigned char* rgb = malloc((size_t)width * 3);
  int bad = 0;
  for (int top = 0; top < height; ++top) {
    /* Pixel rows start right after the 40-byte header, with no colour table, and run bottom-up, so
       the top row is stored last. */
    const unsigned char* row = dib + 40 + (size_t)(height - 1 - top) * stride;
    for (int x = 0; x < width; ++x) {
      /* Reorders the stored blue-green-red into red-green-blue, so bitmaps and memory strips are
         checked by the same row_matches. */
      rgb[x * 3] = row[x * 3 + 2];
      rgb[x * 3 + 1] = row[x * 3 + 1];
      rgb[x * 3 + 2] = row[x * 3];
    }
    if (!row_matches(rgb, width, height, top)) ++bad;
  }
  free(rgb);
  CHECK(bad == 0, "%s: %d rows differ from the camera's frame", what, bad);
}


/* Each mechanism gets a fresh session: open, register the callback, negotiate, enable without the
   user interface, check image information, transfer, end the transfer, disable and close. */
static void transfer(const char* name, TW_UINT16 mech, const char* folder) {
  TW_IDENTITY wanted = source;
  /* The open works on a copy, so a failed MSG_OPENDS leaves the listed identity in source
     untouched. */
  if (call(NULL, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &wanted) != TWRC_SUCCESS) {
    CHECK(0, "%s: MSG_OPENDS failed", name);
    return;
  }
  source = wanted;
  TW_CALLBACK cb;
  memset(&cb, 0, sizeof cb);
  cb.CallBackProc = (TW_MEMREF)callback;
  CHECK(call(&source, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb) == TWRC_SUCCESS,
        "%s: callback not registered", name);

  CHECK(set_one(CAP_XFERCOUNT, TWTY_INT16, 1) == TWRC_SUCCESS, "%s: CAP_XFERCOUNT 1 refused", name);
  /* Because of the short-circuit, the condition code is read only after the set has returned
     TWRC_FAILURE. */
  CHECK(set_one(ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE) == TWRC_FAILURE && condition() == TWCC_BADVALUE,
        "%s: TWSX_FILE not refused", name);
  if (mech != TWSX_FILE)
    CHECK(set_one(ICAP_XFERMECH, TWTY_UINT16, mech) == TWRC_SUCCESS, "%s: ICAP_XFERMECH refused", name);
  TW_FIX32 res = {250, 0};
  TW_UINT32 item;
  memcpy(&item, &res, sizeof item);
  /* 250 dpi goes into the 32-bit Item bit for bit as a FIX32; TWRC_CHECKSTATUS means the source
     took a different value, which must read back as 300. */
  CHECK(set_one(ICAP_XRESOLUTION, TWTY_FIX32, item) == TWRC_CHECKSTATUS,
        "%s: resolution 250 not rounded", name);
  /* An exact comparison holds, because 300 is exact both as a FIX32 and as a double. */
  CHECK(get_fix32(ICAP_XRESOLUTION, MSG_GETCURRENT) == 300.0, "%s: resolution not 300", name);

  TW_USERINTERFACE ui;
  memset(&ui, 0, sizeof ui);
  ui.ShowUI = 0;
  /* Cleared before the enable call, because the source is expected to announce the transfer before
     MSG_ENABLEDS returns. */
  xfer_ready = 0;
  TW_UINT16 rc = call(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
  CHECK(rc == TWRC_SUCCESS, "%s: MSG_ENABLEDS failed (%u)", name, condition());
  CHECK(xfer_ready, "%s: no MSG_XFERREADY", name);

  TW_IMAGEINFO info;
  memset(&info, 0, sizeof info);
  CHECK(call(&source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) == TWRC_SUCCESS &&
            info.ImageWidth == TESK_SCRIPTED_WIDTH && info.ImageLength == TESK_SCRIPTED_HEIGHT &&
            info.BitsPerPixel == 24 && info.SamplesPerPixel == 3 && info.PixelType == TWPT_RGB,
        "%s: image information", name);

  if (mech == TWSX_NATIVE) {
    TW_HANDLE h = NULL;
    rc = call(&source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h);
    CHECK(rc == TWRC_XFERDONE && h, "%s: native transfer (%u)", name, rc);
    if (h) {
      /* The native handle belongs to the application once transferred: it is locked for the check,
         then unlocked and freed here. */
      check_dib((const unsigned char*)entry.DSM_MemLock(h), name);
      entry.DSM_MemUnlock(h);
      entry.DSM_MemFree(h);
    }
  } else if (mech == TWSX_MEMORY) {
    TW_SETUPMEMXFER setup;
    CHECK(call(&source, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) == TWRC_SUCCESS,
          "%s: DAT_SETUPMEMXFER", name);
    /* Five rows per strip, so that the image comes in several strips. */
    const int stride = (TESK_SCRIPTED_WIDTH * 3 + 3) / 4 * 4;
    /* Room for exactly five padded rows; the same size is declared in Memory.Length, so the source
       knows how much a strip may hold. */
    unsigned char* buffer = malloc((size_t)stride * 5);
    int rows = 0, bad = 0, strips = 0;
    do {
      TW_IMAGEMEMXFER mx;
      memset(&mx, 0, sizeof mx);
      /* The buffer is owned by the application and passed as a plain pointer, not as a handle. */
      mx.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
      mx.Memory.Length = (TW_UINT32)stride * 5;
      mx.Memory.TheMem = buffer;
      rc = call(&source, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mx);
      /* Any return code other than success or done ends the loop; the final check then reports
         that code. */
      if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) break;
      /* Strips must be contiguous: each one starts at the number of rows received so far. */
      CHECK((int)mx.YOffset == rows, "%s: strip at row %u, expected %d", name, mx.YOffset, rows);
      /* Rows are stepped by the source's own BytesPerRow and compared top row first, in
         red-green-blue order. */
      for (TW_UINT32 r = 0; r < mx.Rows; ++r)
        if (!row_matches(buffer + r * mx.BytesPerRow, TESK_SCRIPTED_WIDTH, TESK_SCRIPTED_HEIGHT,
                         (int)(mx.YOffset + r)))
          ++bad;
      rows += (int)mx.Rows;
      ++strips;
    } while (rc == TWRC_SUCCESS && strips < 100);
    free(buffer);
    CHECK(rc == TWRC_XFERDONE && rows == TESK_SCRIPTED_HEIGHT && bad == 0,
          "%s: memory transfer rc %u, %d rows, %d differ", name, rc, rows, bad);
  } else {
    TW_SETUPFILEXFER fx;
    memset(&fx, 0, sizeof fx);
    snprintf(fx.FileName, sizeof fx.FileName, "%s/twain_app.bmp", folder);
    fx.Format = TWFF_BMP;
    CHECK(call(&source, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &fx) == TWRC_SUCCESS,
          "%s: DAT_SETUPFILEXFER", name);
    rc = call(&source, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, NULL);
    CHECK(rc == TWRC_XFERDONE, "%s: file transfer (%u, %u)", name, rc, condition());
    FILE* f = fopen(fx.FileName, "rb");
    CHECK(f != NULL, "%s: no file %s", name, fx.FileName);
    if (f) {
      /* The file is read into a fixed 1 MiB buffer, and anything beyond that size is not read. */
      static unsigned char bytes[1 << 20];
      size_t n = fread(bytes, 1, sizeof bytes, f);
      fclose(f);
      /* 54 bytes is the 14-byte file header plus the 40-byte bitmap header; check_dib is given the
         bytes after the file header. */
      CHECK(n > 54 && bytes[0] == 'B' && bytes[1] == 'M', "%s: not a BMP file", name);
      if (n > 54) check_dib(bytes + 14, name);
    }
  }

  TW_PENDINGXFERS pending;
  memset(&pending, 0, sizeof pending);
  /* With CAP_XFERCOUNT set to 1, no transfers may remain pending after this one. */
  CHECK(call(&source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) == TWRC_SUCCESS &&
            pending.Count == 0,
        "%s: MSG_ENDXFER", name);
  CHECK(call(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui) == TWRC_SUCCESS,
        "%s: MSG_DISABLEDS", name);
  CHECK(call(NULL, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source) == TWRC_SUCCESS, "%s: MSG_CLOSEDS",
        name);
  printf("%s transfer: %s\n", name, failures ? "FAILED" : "ok");
}

/* One image from the source, natively, without its user interface, written as a BMP file. */
static void scan(TW_IDENTITY* id, const char* folder) {
  /* The listed identity is copied into source, which MSG_OPENDS then fills in for the open
     session. */
  source = *id;
  const char* name = id->ProductName;
  if (call(NULL, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source) != TWRC_SUCCESS) {
    CHECK(0, "%s: MSG_OPENDS failed", name);
    return;
  }
  TW_CALLBACK cb;
  memset(&cb, 0, sizeof cb);
  cb.CallBackProc = (TW_MEMREF)callback;
  CHECK(call(&source, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb) == TWRC_SUCCESS,
        "%s: callback not registered", name);
  TW_USERINTERFACE ui;
  memset(&ui, 0, sizeof ui);
  /* The zeroed structure means ShowUI is 0, so the source is enabled without its user interface. */
  xfer_ready = 0;
  TW_UINT16 rc = call(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
  /* The outcome is kept, so the source is disabled below only when it was actually enabled. */
  const int enabled = rc == TWRC_SUCCESS;
  CHECK(enabled && xfer_ready, "%s: MSG_ENABLEDS (%u), announced %d", name, condition(),
        xfer_ready);
  TW_HANDLE h = NULL;
  if (enabled) {
    rc = call(&source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h);
    CHECK(rc == TWRC_XFERDONE && h, "%s: native transfer (%u)", name, rc);
  }
  if (h) {
    const unsigned char* dib = (const unsigned char*)entry.DSM_MemLock(h);
    int width, height;
    unsigned short bits;
    memcpy(&width, dib + 4, 4);
    memcpy(&height, dib + 8, 4);
    memcpy(&bits, dib + 14, 2);
    /* Size of the pixel data: padded stride times the absolute height; width 5 and height -3 give
       16 × 3 = 48 bytes. */
    const unsigned long pixels =
        (unsigned long)((width * 3 + 3) / 4 * 4) * (unsigned long)(height < 0 ? -height : height);
    CHECK(width > 0 && height != 0 && bits == 24, "%s: bitmap %dx%d/%u", name, width, height, bits);
    char path[1024];
    snprintf(path, sizeof path, "%s/%s.bmp", folder, name);
    FILE* f = fopen(path, "wb");
    CHECK(f != NULL, "%s: cannot write %s", name, path);
    if (f) {
      /* A file header with 'BM', the total size at offset 2 and the pixel offset at offset 10; the
         reserved bytes stay zero. */
      unsigned char file_header[14] = {'B', 'M'};
      /* The offset 14 + 40 treats the bitmap as a 40-byte header followed directly by pixels,
         which fits 24 bits with no colour table. */
      const unsigned int size = 14 + 40 + (unsigned int)pixels, offset = 14 + 40;
      memcpy(file_header + 2, &size, 4);
      memcpy(file_header + 10, &offset, 4);
      CHECK(fwrite(file_header, 1, 14, f) == 14 && fwrite(dib, 1, 40 + pixels, f) == 40 + pixels &&
                fclose(f) == 0,
            "%s: cannot write %s", name, path);
    }
    printf("%s %dx%d\n", name, width, height < 0 ? -height : height);
    entry.DSM_MemUnlock(h);
    entry.DSM_MemFree(h);
    TW_PENDINGXFERS pending;
    memset(&pending, 0, sizeof pending);
    CHECK(call(&source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) == TWRC_SUCCESS,
          "%s: MSG_ENDXFER", name);
  }
  if (enabled)
    CHECK(call(&source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui) == TWRC_SUCCESS,
          "%s: MSG_DISABLEDS", name);
  CHECK(call(NULL, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source) == TWRC_SUCCESS,
        "%s: MSG_CLOSEDS", name);
}

int main(int argc, char** argv) {
  /* Both forms take exactly three arguments; only --scan in the first place picks scanning. */
  const int scanning = argc == 4 && strcmp(argv[1], "--scan") == 0;
  if (argc != 4) {
    fprintf(stderr,
            "usage: %s <source manager library> <source name> <folder>\n"
            "       %s --scan <source manager library> <folder>\n",
            argv[0], argv[0]);
    return 2;
  }
  /* The manager library's position depends on the form: it comes after --scan when scanning. */
  const char* manager = argv[scanning ? 2 : 1];
  void* lib = dlopen(manager, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "twain_app: %s\n", dlerror());
    return 2;
  }
  dsm = (DSMENTRYPROC)dlsym(lib, "DSM_Entry");
  if (!dsm) {
    fprintf(stderr, "twain_app: no DSM_Entry in %s\n", manager);
    return 2;
  }
  memset(&app, 0, sizeof app);
  app.Version.MajorNum = 1;
  app.Version.Language = TWLG_USA;
  app.Version.Country = TWCY_USA;
  strcpy(app.Version.Info, "twain_app");
  app.ProtocolMajor = 2;
  app.ProtocolMinor = 4;
  app.SupportedGroups = DF_APP2 | DG_CONTROL | DG_IMAGE;
  strcpy(app.Manufacturer, "Tesk");
  strcpy(app.ProductFamily, "Tests");
  strcpy(app.ProductName, "twain_app");

  if (dsm(&app, NULL, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, NULL) != TWRC_SUCCESS) {
    fprintf(stderr, "twain_app: MSG_OPENDSM failed\n");
    return 1;
  }
  memset(&entry, 0, sizeof entry);
  /* Size is filled in before the request; a reply without DSM_MemAllocate is treated as failure,
     since the memory helpers are needed later. */
  entry.Size = sizeof entry;
  if (call(NULL, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &entry) != TWRC_SUCCESS || !entry.DSM_MemAllocate) {
    fprintf(stderr, "twain_app: DAT_ENTRYPOINT failed\n");
    return 1;
  }
  TW_IDENTITY id;
  if (scanning) {
    /* Every source the manager lists: first the list, then an image from each. */
    TW_IDENTITY listed[32];
    int count = 0;
    for (TW_UINT16 rc = call(NULL, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id);
         rc == TWRC_SUCCESS && count < 32;
         rc = call(NULL, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id)) {
      printf("listed %s\n", id.ProductName);
      listed[count++] = id;
    }
    for (int i = 0; i < count; ++i) scan(&listed[i], argv[3]);
    CHECK(dsm(&app, NULL, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, NULL) == TWRC_SUCCESS,
          "MSG_CLOSEDSM");
    dlclose(lib);
    return failures ? 1 : 0;
  }
  /* Find the source by name among those the manager lists. */
  int found = 0;
  /* The loop runs through every listed source, so if several share the name, the last one listed
     is used. */
  for (TW_UINT16 rc = call(NULL, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS;
       rc = call(NULL, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id)) {
    /* The comparison is bounded by the field's size, so a product name filling the whole field is
       still compared safely. */
    if (strncmp(id.ProductName, argv[2], sizeof id.ProductName) == 0) {
      source = id;
      found = 1;
    }
  }
  if (!found) {
    fprintf(stderr, "twain_app: source \"%s\" not listed by the manager\n", argv[2]);
    return 1;
  }
  CHECK((source.SupportedGroups & DF_DS2) && source.ProtocolMajor == 2, "source is not a 2.x source");

  /* Each transfer opens and closes the source itself, so the three run one after another in
     separate sessions. */
  transfer("native", TWSX_NATIVE, argv[3]);
  transfer("memory", TWSX_MEMORY, argv[3]);
  transfer("file", TWSX_FILE, argv[3]);

  CHECK(dsm(&app, NULL, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, NULL) == TWRC_SUCCESS, "MSG_CLOSEDSM");
  dlclose(lib);
  return failures ? 1 : 0;
}
