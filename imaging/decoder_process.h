#pragma once
// Opening common image files through the decoder helper (tesk_image_decoder), a process
// of ours with a CPU-time limit, an address-space limit and a wall-clock time-out. A file
// that makes the image-file library crash, hang or run away with memory ends the helper;
// the program gets a refusal and goes on.
#include <filesystem>
#include <string>

#include "imaging/decoder/common_decoder.h"

namespace tesk {

struct DecoderLimits {
  int cpuSeconds = 30;
  int wallSeconds = 90;
  int addressSpaceMiB = 4096;
};

enum class DecodeOutcome { Ok, Refused, Crashed, TimedOut, NoHelper };

// The text every refusal shows the user.
inline constexpr const char* kCannotReadFile = "cannot read this file";

// The helper program: beside the running program, else beside the module holding this
// code, else where the build put it. Empty when none exists.
std::filesystem::path ImageDecoderPath();

// Decodes path in the helper. On success *out holds a picture whose shape passed
// IsDecodedShape and whose byte count matched it. Otherwise *error (when given) says
// kCannotReadFile, with the reason in brackets when it was not the file's content alone.
DecodeOutcome DecodeInHelper(const std::string& path, DecodedImage* out,
                             std::string* error = nullptr, const DecoderLimits& limits = {});

}  // namespace tesk
