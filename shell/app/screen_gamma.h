#pragma once
// The screen's gamma ramp. On an X11 display with RandR the ramps of every output are set
// (and the ones found at start are put back when the program ends); elsewhere the value is
// kept and Available() says that the display does not allow it. The X server keeps a ramp
// after its client is gone, so a helper process (tesk_gamma_guard) holds the ramps found at
// start and puts them back should the program end without doing so (a crash, a kill).
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "shell/app/x_gamma_ramps.h"

class QProcess;

namespace tesk {

// Entry i of the ramp for a value in percent (clamped to 1..400): (i / (n - 1))^(100 / v)
// of 65535, truncated. 100 is the identity.
std::vector<uint16_t> GammaRamp(int percent, int size = 256);

// The guard program: beside the program when installed, else where the build put it.
std::filesystem::path GammaGuardPath();

class ScreenGamma {
 public:
  ScreenGamma();
  ~ScreenGamma();  // restores the ramps found at start
  ScreenGamma(const ScreenGamma&) = delete;
  ScreenGamma& operator=(const ScreenGamma&) = delete;

  bool Available() const { return m_display != nullptr && !m_saved.empty(); }
  // Sets the ramp on every output; false when the display does not allow it.
  bool Apply(int percent);
  int Value() const { return m_value; }
  void Restore();
  // True while the guard holds the ramps found at start.
  bool Guarded() const;

 private:
  void StartGuard(const char* displayName);

  void* m_display = nullptr;
  std::unique_ptr<QProcess> m_guard;
  std::vector<CrtcRamp> m_saved;
  int m_value = 100;
};

}  // namespace tesk
