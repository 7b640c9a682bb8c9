// tesk_gamma_guard: puts the display's gamma ramps back when the program that started it
// ends, however it ends. The X server keeps a ramp after the client that set it is gone, so
// a program that crashed with the screen gamma changed would leave the screen so. The guard
// keeps the ramps it finds when it starts, says so with one line on its output, and waits
// for the end of its input: its owner closes that pipe at exit, and the system closes it
// when the owner dies. Then it sets the ramps it kept and ends. Input bytes mean nothing.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

#include "shell/app/x_gamma_ramps.h"

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  if (!tesk::HasRampControl(display)) return 2;
  const std::vector<tesk::CrtcRamp> saved = tesk::ReadCrtcRamps(display);
  if (saved.empty()) return 2;
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  tesk::WriteCrtcRamps(display, saved);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
