#include "shell/app/screen_gamma.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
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

std::filesystem::path GammaGuardPath() {
  const std::filesystem::path beside =
      std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "tesk_gamma_guard";
  std::error_code ec;
  if (std::filesystem::is_regular_file(beside, ec)) return beside;
#ifdef TESK_GAMMA_GUARD_PATH
  return TESK_GAMMA_GUARD_PATH;
#else
  return beside;
#endif
}

void ScreenGamma::StartGuard(const char* displayName) {
  auto guard = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(displayName));
  guard->setProcessEnvironment(env);
  guard->setProcessChannelMode(QProcess::SeparateChannels);
  guard->setStandardErrorFile(QProcess::nullDevice());
  guard->start(QString::fromStdString(GammaGuardPath().string()), {});
  // It must hold the ramps before the program changes them; without it the program goes
  // on (an orderly exit still restores them).
  if (!guard->waitForStarted(5000) || !guard->waitForReadyRead(10000) || !guard->readLine().startsWith("ready")) {
    guard->kill();
    guard->waitForFinished(2000);
    return;
  }
  m_guard = std::move(guard);
}

bool ScreenGamma::Guarded() const { return m_guard && m_guard->state() == QProcess::Running; }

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
  if (!m_saved.empty()) StartGuard(DisplayString(display));
}

ScreenGamma::~ScreenGamma() {
  Restore();
  if (m_guard) {
    // The guard puts back the same ramps once its input ends.
    m_guard->closeWriteChannel();
    if (!m_guard->waitForFinished(5000)) m_guard->kill();
    m_guard->waitForFinished(2000);
  }
}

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
