#pragma once
// Which simulated cameras are plugged in: the models the firmware can report and the
// TESK_CAMERAS list that picks them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devio.h"

namespace tesk::sim {

enum class Family { Tarn, Welk, Quor };

// Interface class of the transfer-style kernel driver.
inline constexpr DeviceGuid kTransferStyleInterface{
    0x7B2E4A16, 0x3C5D, 0x4E6F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x56}};

inline constexpr uint16_t kWelkVendorId = 0x7E10;

// One plugged camera. Besides the models the cameras report, tests build devices that
// the libraries must skip or refuse (another vendor, an unknown chip or sensor code).
struct CameraSpec {
  Family family = Family::Tarn;
  std::string model;  // as the camera reports it, e.g. "2b3tq"; empty for odd devices
  uint16_t idVendor = 0;
  uint16_t idProduct = 0;
  uint16_t chipId = 0;          // Welk: sensor register 0
  uint8_t tarnId[2] = {0, 0};   // Tarn: sensor registers 0x0A, 0x0B
  uint16_t sensorCode = 0;      // Quor: model descriptor bytes 4-5
  int columns = 0;              // sensor size
  int rows = 0;
  std::array<uint8_t, 8> identity{};
};

// The description of a known model; nullopt for an unknown family/model pair.
std::optional<CameraSpec> KnownModel(Family family, std::string_view model);

// Parses "welk:2b3tq,tarn:2a1tq,..." (case-insensitive, spaces around entries ignored).
// Identities follow from the entry and its position, so every process that names the
// same list sees the same cameras. An unknown entry fails the whole list.
std::optional<std::vector<CameraSpec>> ParseCameraList(std::string_view text,
                                                       std::string* error = nullptr);

// The identity a camera in position `position` of a list gets.
std::array<uint8_t, 8> IdentityFor(Family family, std::string_view model, size_t position);

const char* FamilyName(Family family);

}  // namespace tesk::sim
