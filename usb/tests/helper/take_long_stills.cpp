// Test helper: takes the long stills of Quor camera n through the shared driver library, as
// a program would, and saves them in a folder for the test to compare.
#include <cstdio>
#include <cstdlib>

#include "usb/tests/support/long_stills.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s camera-number folder\n", argv[0]);
    return 2;
  }
  const auto pictures = tesk::usb::testing::TakeLongStills(std::atoi(argv[1]));
  return tesk::usb::testing::SavePictures(argv[2], pictures) ? 0 : 1;
}
