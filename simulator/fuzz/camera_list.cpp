// The TESK_CAMERAS list comes from the environment: any text either parses into known
// cameras or fails with a reason, and a parsed list written back parses to the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "simulator/camera_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tesk::sim;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto list = ParseCameraList(text, &error);
  if (!list) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  std::string again;
  for (const CameraSpec& c : *list) {
    if (!KnownModel(c.family, c.model)) __builtin_trap();
    if (!again.empty()) again += ',';
    again += std::string(FamilyName(c.family)) + ":" + c.model;
  }
  const auto reparsed = ParseCameraList(again);
  if (!reparsed || reparsed->size() != list->size()) __builtin_trap();
  for (size_t i = 0; i < list->size(); ++i) {
    if ((*reparsed)[i].identity != (*list)[i].identity) __builtin_trap();
  }
  return 0;
}
