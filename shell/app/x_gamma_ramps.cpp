/*
 * Reads and writes the per-output gamma ramps of an X display through RandR. ReadCrtcRamps copies
 * each output's three channels into vectors and frees the X structures; WriteCrtcRamps allocates a
 * ramp per entry, fills it, sets it and flushes once at the end.
 */
#include "shell/app/x_gamma_ramps.h"

#include <algorithm>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace tesk {

bool HasRampControl(void* display) {
  auto* d = static_cast<Display*>(display);
  int event = 0, error = 0, major = 0, minor = 0;
  // Both the extension and a version of at least 1.2 are required, since the per-output gamma
  // calls belong to that version.
  return XRRQueryExtension(d, &event, &error) && XRRQueryVersion(d, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= 2));
}

std::vector<CrtcRamp> ReadCrtcRamps(void* display) {
  auto* d = static_cast<Display*>(display);
  std::vector<CrtcRamp> out;
  // The current resources are read without asking the server to probe the outputs again.
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
  if (!res) return out;
  for (int c = 0; c < res->ncrtc; ++c) {
    const int size = XRRGetCrtcGammaSize(d, res->crtcs[c]);
    // Outputs with fewer than two entries, or whose ramp cannot be read, are left out.
    if (size < 2) continue;
    XRRCrtcGamma* g = XRRGetCrtcGamma(d, res->crtcs[c]);
    if (!g) continue;
    out.push_back({res->crtcs[c], std::vector<uint16_t>(g->red, g->red + size),
                   std::vector<uint16_t>(g->green, g->green + size), std::vector<uint16_t>(g->blue, g->blue + size)});
    XRRFreeGamma(g);
  }
  XRRFreeScreenResources(res);
  return out;
}

void WriteCrtcRamps(void* display, const std::vector<CrtcRamp>& ramps) {
  auto* d = static_cast<Display*>(display);
  for (const CrtcRamp& r : ramps) {
    // The ramp is sized by red, and all three channels are copied into it; ReadCrtcRamps makes the
    // three equal in length.
    XRRCrtcGamma* g = XRRAllocGamma(int(r.red.size()));
    if (!g) continue;
    std::copy(r.red.begin(), r.red.end(), g->red);
    std::copy(r.green.begin(), r.green.end(), g->green);
    std::copy(r.blue.begin(), r.blue.end(), g->blue);
    XRRSetCrtcGamma(d, r.crtc, g);
    XRRFreeGamma(g);
  }
  // Sends the queued requests without waiting for a reply.
  XFlush(d);
}

}  // namespace tesk
