#pragma once
// The gamma ramps of an X display's outputs through RandR (1.2 or later), shared by the
// program's screen gamma and its guard process. The display is an Xlib Display*.
#include <cstdint>
#include <vector>

namespace tesk {

struct CrtcRamp {
  unsigned long crtc;
  std::vector<uint16_t> red, green, blue;
};

// False when the display has no RandR 1.2.
bool HasRampControl(void* display);
// The ramps of every output that has one.
std::vector<CrtcRamp> ReadCrtcRamps(void* display);
// Sets each ramp on its output and flushes the requests.
void WriteCrtcRamps(void* display, const std::vector<CrtcRamp>& ramps);

}  // namespace tesk
