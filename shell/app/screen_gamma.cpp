/*
 * Drives the X11 screen gamma through per-output ramps: the constructor reads every output's ramp
 * once into m_saved and starts the guard process, Apply writes ramps built from those saved ones,
 * and Restore writes the saved ones back. When the platform is not xcb, or the display has no ramp
 * control, m_display stays null and every later write is skipped.
 */
#include "shell/app/screen_gamma.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <cmath>

#include <X11/Xlib.h>

#include "shell/app/x_gamma_ramps.h"

namespace tesk {

std::vector<uint16_t> GammaRamp(int percent, int size) {
  const int v = std::clamp(percent, 1, 400);
  // At least two entries, so last is never 0 and the division stays defined. For example, 200
  // percent over 256 entries gives exponent 0.5, and entry 64 is sqrt(64/255) × 65535 ≈ 32831.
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
  // A guard found beside the program is preferred over the build-time path.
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
    // A guard that started but never said ready is killed; m_guard stays empty, so Guarded() is
    // false.
    guard->kill();
    guard->waitForFinished(2000);
    return;
  }
  m_guard = std::move(guard);
}

bool ScreenGamma::Guarded() const { return m_guard && m_guard->state() == QProcess::Running; }

ScreenGamma::ScreenGamma() {
  // The ramps are only read through the X11 native interface, so other platforms skip everything.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  Display* display = x11 ? x11->display() : nullptr;
  if (!display || !HasRampControl(display)) return;
  m_saved = ReadCrtcRamps(display);
  m_display = display;
  // The guard is started only when there are ramps for it to hold.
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
  // The clamped value is kept even when it cannot be applied, so Value() still reports it.
  m_value = std::clamp(percent, 1, 400);
  if (!Available()) return false;
  std::vector<CrtcRamp> ramps = m_saved;
  // Each output keeps its own ramp size, and all three channels get the same curve.
  for (CrtcRamp& r : ramps) r.red = r.green = r.blue = GammaRamp(m_value, int(r.red.size()));
  WriteCrtcRamps(m_display, ramps);
  return true;
}

void ScreenGamma::Restore() {
  if (Available()) WriteCrtcRamps(m_display, m_saved);
}

}  // namespace tesk
