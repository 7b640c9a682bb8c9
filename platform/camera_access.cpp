/*
 * Turns what the device back ends report about each camera into one message saying why no camera
 * opened. SurveyCameras collects the reports of every back end loaded from the driver folder.
 * ExplainNoCamera picks one camera from them and fills the matching text through FillText.
 * EnglishCameraAccessTexts supplies the texts for callers without a string table.
 */
#include "platform/camera_access.h"

#include <cstdio>

#include "platform/device_plugin.h"
#include "platform/device_plugins.h"

namespace tesk {

// The back ends pass the state across the C seam as a plain int32_t cast from this enum, so each
// enum value must equal its TESK_CAMERA_ code.
static_assert(static_cast<int>(CameraAccess::State::Opens) == TESK_CAMERA_OPENS);
static_assert(static_cast<int>(CameraAccess::State::Denied) == TESK_CAMERA_DENIED);
static_assert(static_cast<int>(CameraAccess::State::Busy) == TESK_CAMERA_BUSY);
static_assert(static_cast<int>(CameraAccess::State::Fails) == TESK_CAMERA_FAILS);

CameraAccessTexts EnglishCameraAccessTexts() {
  CameraAccessTexts t;
  t.noCamera =
      "No camera was found. A Tarn or Quor camera is found only once its USB id is in the "
      "camera table usb_cameras.txt of the data folder.";
  t.camera = "%1 on USB port %2";
  t.denied =
      "The camera %1 cannot be opened: permission denied. Install the access rules %2, reload "
      "them with \"sudo udevadm control --reload\" and plug the camera in again (away from the "
      "desktop seat, the user must also be in the group plugdev).";
  t.deniedAddLine =
      "The camera %1 cannot be opened: permission denied. The installed access rules do not "
      "know its id: add the line\n%2\nto /etc/udev/rules.d/70-tesk-cameras-local.rules, reload "
      "the rules with \"sudo udevadm control --reload\" and plug the camera in again.";
  t.busy = "The camera %1 is in use by another program.";
  t.fails = "The camera %1 cannot be opened: %2.";
  t.noAnswer = "The camera %1 was found but does not answer as a camera of its family.";
  return t;
}

// %1 to %9 take values[0] to values[8], and only one digit is read, so "%10" becomes values[0]
// followed by "0". A placeholder with no value, such as %3 given two values, stays as written.
// Example: "%1 on USB port %2" with {"046d:0825", "1-2"} gives "046d:0825 on USB port 1-2".
std::string FillText(const std::string& text, const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const size_t n = static_cast<size_t>(text[i + 1] - '1');
      if (n < values.size()) {
        out += values[n];
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string ExplainNoCamera(const std::vector<CameraAccess>& cameras, const std::string& family,
                            bool heldElsewhere, const std::string& name,
                            const CameraAccessTexts& texts) {
  // An empty family matches every camera. found starts at the first match and moves only once, to
  // the first match that does not open; later failures never replace it.
  const CameraAccess* found = nullptr;
  for (const CameraAccess& c : cameras) {
    if (!family.empty() && c.family != family) continue;
    // A camera that cannot be opened says more than one that can.
    if (!found ||
        (found->state == CameraAccess::State::Opens && c.state != CameraAccess::State::Opens))
      found = &c;
  }
  // With no camera to name, a held lock is reported as busy under the caller's name.
  if (!found) return heldElsewhere ? FillText(texts.busy, {name}) : texts.noCamera;
  // "%04x:%04x" of two uint16_t values writes 9 characters plus the terminator, well within 16
  // bytes.
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04x:%04x", found->vendor, found->product);
  const std::string camera = FillText(texts.camera, {ids, found->location});
  switch (found->state) {
    case CameraAccess::State::Denied:
      // An empty rulesFile means no installed rules cover the ids, so the user is given ruleLine
      // to add instead.
      return found->rulesFile.empty() ? FillText(texts.deniedAddLine, {camera, found->ruleLine})
                                      : FillText(texts.denied, {camera, found->rulesFile});
    case CameraAccess::State::Busy: return FillText(texts.busy, {camera});
    case CameraAccess::State::Fails: return FillText(texts.fails, {camera, found->detail});
    case CameraAccess::State::Opens: break;
  }
  // It opens now: the drivers' own lock said it is in use, or it was in use a moment ago.
  return FillText(heldElsewhere ? texts.busy : texts.noAnswer, {camera});
}

std::vector<CameraAccess> SurveyCameras(const std::filesystem::path& driverFolder) {
  std::vector<CameraAccess> cameras;
  // Cameras come in the order the back ends load, and each back end's cameras keep its own survey
  // order.
  for (const auto& backEnd : LoadDeviceBackEnds(driverFolder.string())) {
    auto found = backEnd->Survey();
    cameras.insert(cameras.end(), found.begin(), found.end());
  }
  return cameras;
}

}  // namespace tesk
