#pragma once
// Why a camera that is plugged in does not open: each camera of the camera table that a
// device back end sees, with what happened when the back end tried to open it. Asked only
// after no camera opened, so that the program, the TWAIN sources and the capture filter can
// tell the user which case it is (none found, no permission, in use elsewhere) instead of
// showing an empty window.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tesk {

struct CameraAccess {
  enum class State { Opens, Denied, Busy, Fails };
  std::string family;   // "tarn", "welk" or "quor"
  uint16_t vendor = 0;  // USB ids
  uint16_t product = 0;
  std::string location;  // bus position, "<bus>-<port>.<port>..."
  State state = State::Opens;
  std::string detail;  // what the back end said when it Fails
  // For Denied: the installed access rules that cover the ids, or, for ids only the
  // user's own table names, the rules line the user must add (rulesFile is then empty).
  std::string rulesFile;
  std::string ruleLine;
  bool operator==(const CameraAccess&) const = default;
};

// The texts of the explanation, each with %1, %2 where the values go (the program takes
// them from its string table, so they follow the chosen language).
struct CameraAccessTexts {
  std::string noCamera;       // none found
  std::string camera;         // %1 vendor:product, %2 bus position
  std::string denied;         // %1 the camera, %2 the rules file
  std::string deniedAddLine;  // %1 the camera, %2 the rules line to add
  std::string busy;           // %1 the camera
  std::string fails;          // %1 the camera, %2 the back end's reason
  std::string noAnswer;       // %1 the camera, found and opened but not taken by its driver
};
// The English texts, for the parts without a string table (TWAIN sources, capture filter).
CameraAccessTexts EnglishCameraAccessTexts();

// One explanation for "no camera opened": the first camera (of the family, when one is
// given) that could not be opened, with its reason; a camera that opens but was refused
// as in use (heldElsewhere, the drivers' own lock) is reported as busy; none at all gives
// the no-camera text.
// A back end that reports nothing (the simulated cameras) leaves the lock's word: busy,
// naming the camera by `name`.
std::string ExplainNoCamera(const std::vector<CameraAccess>& cameras, const std::string& family,
                            bool heldElsewhere, const std::string& name,
                            const CameraAccessTexts& texts);

// Puts values in for %1, %2, ... (left to right in one pass, so a value's own % stays).
std::string FillText(const std::string& text, const std::vector<std::string>& values);

// Asks the device back end that the driver libraries in `driverFolder` load (the USB
// cameras, or the simulated ones while TESK_CAMERAS is set, which report nothing) for the
// cameras it sees. A fresh view of the bus: this process's open cameras are not disturbed.
std::vector<CameraAccess> SurveyCameras(const std::filesystem::path& driverFolder);

}  // namespace tesk
