#pragma once
// Quor stills of up to ten seconds through the flat exports, so the same code runs in the
// test process (any device I/O) and in a helper process of its own (the USB back end, as a
// program would): a library holds one camera a process, so stills side by side need
// processes of their own.
#include <string>
#include <vector>

#include "drivers/Darv_Common.h"

namespace tesk::usb::testing {

inline constexpr float kLongStillsMs[] = {300, 1500, 3000, 10000};

struct Picture {
  Picture() = default;
  explicit Picture(std::string n) : name(std::move(n)) {}
  std::string name;  // "quor-300", ...
  CAM_RESULT result = CAM_E_FAIL;
  std::vector<uint8_t> bits;
};

// The stills of Quor camera `number` (1-based), one a still exposure of kLongStillsMs.
std::vector<Picture> TakeLongStills(int number);

// One picture a file in `folder`: its result, then its bits.
bool SavePictures(const std::string& folder, const std::vector<Picture>& pictures);
std::vector<Picture> LoadPictures(const std::string& folder);

}  // namespace tesk::usb::testing
