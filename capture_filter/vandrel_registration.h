#pragma once
// What registering the server writes: its four classes, and its three filters in the
// general filter category and in the video input device category, where capture
// applications list them.
#include <filesystem>
#include <string>

#include "capture_filter/com_basics.h"

namespace tesk::vandrel {

inline constexpr uint32_t kFilterMerit = 0x200000;       // the general filter category
inline constexpr uint32_t kCaptureDeviceMerit = 0x600000;  // the video input device category
inline constexpr uint32_t kPinOutput = 0x2;               // registered pin flags

// Registers (or unregisters) the server at `serverPath` in the registration file `file`.
// S_OK, or STG_E_CANTSAVE with a message when the file cannot be read or written.
HRESULT RegisterVandrel(const std::filesystem::path& file, const std::string& serverPath, bool doRegister,
                        std::string* error = nullptr);

}  // namespace tesk::vandrel
