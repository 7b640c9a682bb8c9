// File > Open of a common format with a file from outside: whatever the file does to the
// decoders, the program gets either a picture of a valid shape or a refusal that says
// "cannot read this file" (or that the picture is too large), and goes on.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "imaging/decoder_process.h"
#include "imaging/fuzz/common_formats_input.h"
#include "imaging/image_file.h"

namespace {

// Loops and runaway pictures end at the limits; short ones keep the runs per second up.
constexpr tesk::DecoderLimits kLimits{1, 20, 2048};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path folder = [] {
    auto p = std::filesystem::temp_directory_path() /
             ("tesk_fuzz_open_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  const std::string path = (folder / ("f." + commonfuzz::ExtensionOf(data, size))).string();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  tesk::DecodedImage img;
  std::string error;
  if (tesk::DecodeInHelper(path, &img, &error, kLimits) == tesk::DecodeOutcome::Ok) {
    if (!tesk::IsDecodedShape(img.width, img.height, img.channels) ||
        img.pixels.size() != static_cast<size_t>(img.width) * img.height * img.channels) {
      __builtin_trap();
    }
  } else if (error.rfind(tesk::kCannotReadFile, 0) != 0 && error.rfind(tesk::kImageTooLarge, 0) != 0) {
    __builtin_trap();
  }
  std::filesystem::remove(path);
  return 0;
}
