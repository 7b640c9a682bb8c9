// tesk_gamma_guard: puts the display's gamma ramps back when the program that started it
// ends, however it ends. The X server keeps a ramp after the client that set it is gone, so
// a program that crashed with the screen gamma changed would leave the screen so. The guard
// keeps the ramps it finds when it starts, says so with one line on its output, and waits
// for the end of its input: its owner closes that pipe at exit, and the system closes it
// when the owner dies. Then it sets the ramps it kept and ends. Input bytes mean nothing.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Saved {
  RRCrtc crtc;
  std::vector<unsigned short> red, green, blue;
};

std::vector<Saved> SaveRamps(Display* display) {
  std::vector<Saved> saved;
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  if (!res) return saved;
  for (int c = 0; c < res->ncrtc; ++c) {
    const int size = XRRGetCrtcGammaSize(display, res->crtcs[c]);
    if (size < 2) continue;
    XRRCrtcGamma* g = XRRGetCrtcGamma(display, res->crtcs[c]);
    if (!g) continue;
    saved.push_back({res->crtcs[c], std::vector<unsigned short>(g->red, g->red + size),
                     std::vector<unsigned short>(g->green, g->green + size),
                     std::vector<unsigned short>(g->blue, g->blue + size)});
    XRRFreeGamma(g);
  }
  XRRFreeScreenResources(res);
  return saved;
}

void RestoreRamps(Display* display, const std::vector<Saved>& saved) {
  for (const Saved& s : saved) {
    XRRCrtcGamma* g = XRRAllocGamma(int(s.red.size()));
    if (!g) continue;
    std::copy(s.red.begin(), s.red.end(), g->red);
    std::copy(s.green.begin(), s.green.end(), g->green);
    std::copy(s.blue.begin(), s.blue.end(), g->blue);
    XRRSetCrtcGamma(display, s.crtc, g);
    XRRFreeGamma(g);
  }
  XSync(display, False);
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &event, &error) || !XRRQueryVersion(display, &major, &minor) ||
      (major == 1 && minor < 2))
    return 2;
  const std::vector<Saved> saved = SaveRamps(display);
  if (saved.empty()) return 2;
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  RestoreRamps(display, saved);
  XCloseDisplay(display);
  return 0;
}
