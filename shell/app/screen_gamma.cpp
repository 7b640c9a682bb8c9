#include "shell/app/screen_gamma.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace tesk {

std::vector<uint16_t> GammaRamp(int percent, int size) {
  const int v = std::clamp(percent, 1, 400);
  std::vector<uint16_t> ramp(size_t(std::max(size, 2)));
  const double exponent = 100.0 / v, last = double(ramp.size() - 1);
  for (size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = static_cast<uint16_t>(std::pow(double(i) / last, exponent) * 65535.0);
  return ramp;
}

ScreenGamma::ScreenGamma() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &event, &error) || !XRRQueryVersion(display, &major, &minor) ||
      (major == 1 && minor < 2))
    return;
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  if (!res) return;
  for (int c = 0; c < res->ncrtc; ++c) {
    const int size = XRRGetCrtcGammaSize(display, res->crtcs[c]);
    if (size < 2) continue;
    XRRCrtcGamma* g = XRRGetCrtcGamma(display, res->crtcs[c]);
    if (!g) continue;
    Saved s{res->crtcs[c], std::vector<uint16_t>(g->red, g->red + size),
            std::vector<uint16_t>(g->green, g->green + size), std::vector<uint16_t>(g->blue, g->blue + size)};
    m_saved.push_back(std::move(s));
    XRRFreeGamma(g);
  }
  XRRFreeScreenResources(res);
  m_display = display;
}

ScreenGamma::~ScreenGamma() { Restore(); }

bool ScreenGamma::Apply(int percent) {
  m_value = std::clamp(percent, 1, 400);
  if (!Available()) return false;
  auto* display = static_cast<Display*>(m_display);
  for (const Saved& s : m_saved) {
    const std::vector<uint16_t> ramp = GammaRamp(m_value, int(s.red.size()));
    XRRCrtcGamma* g = XRRAllocGamma(int(ramp.size()));
    std::copy(ramp.begin(), ramp.end(), g->red);
    std::copy(ramp.begin(), ramp.end(), g->green);
    std::copy(ramp.begin(), ramp.end(), g->blue);
    XRRSetCrtcGamma(display, s.crtc, g);
    XRRFreeGamma(g);
  }
  XFlush(display);
  return true;
}

void ScreenGamma::Restore() {
  if (!Available()) return;
  auto* display = static_cast<Display*>(m_display);
  for (const Saved& s : m_saved) {
    XRRCrtcGamma* g = XRRAllocGamma(int(s.red.size()));
    std::copy(s.red.begin(), s.red.end(), g->red);
    std::copy(s.green.begin(), s.green.end(), g->green);
    std::copy(s.blue.begin(), s.blue.end(), g->blue);
    XRRSetCrtcGamma(display, s.crtc, g);
    XRRFreeGamma(g);
  }
  XFlush(display);
}

}  // namespace tesk
