#pragma once
// Opening common image files through the decoder helper (tesk_image_decoder), a process
// of ours with a CPU-time limit, an address-space limit and a wall-clock time-out, each
// scaled to what the file can hold. A file that makes the image-file library crash, hang
// or run away with memory ends the helper; the program gets a refusal and goes on.
#include <cstdint>
#include <filesystem>
#include <string>

#include "imaging/decoder/common_decoder.h"

namespace tesk {

// Ceilings: each file gets what its size and its header's claimed picture can need, never
// more than these.
struct DecoderLimits {
  int cpuSeconds = 30;
  int wallSeconds = 90;
  int addressSpaceMiB = 4096;
};

enum class DecodeOutcome { Ok, Refused, Crashed, TimedOut, NoHelper, TooLarge, Cancelled };

// The text every refusal shows the user.
inline constexpr const char* kCannotReadFile = "cannot read this file";
// The start of the text for a picture over the memory budget.
inline constexpr const char* kImageTooLarge = "the image is too large";

// Ends a decoding from another thread (the user's Cancel). Any number of decodings may
// watch one.
class DecodeCancel {
 public:
  DecodeCancel();
  ~DecodeCancel();
  DecodeCancel(const DecodeCancel&) = delete;
  DecodeCancel& operator=(const DecodeCancel&) = delete;
  void Cancel();
  bool Cancelled() const;
  // Readable once cancelled.
  int Fd() const { return m_fd; }

 private:
  int m_fd;
};

// The memory one picture may take when no setting says otherwise: an eighth of the
// physical memory (an open image costs about two and a half times its planes, with its
// view and its first undo step).
uint64_t DefaultImageMemoryBudget();

struct DecodeRequest {
  DecoderLimits limits;
  DecodeMode mode = DecodeMode::Engine;
  // The bytes the program may keep for the picture (KeptBytes); 0: no budget.
  uint64_t memoryBudgetBytes = DefaultImageMemoryBudget();
  const DecodeCancel* cancel = nullptr;
  // Empty: ImageDecoderPath().
  std::filesystem::path helper;
};

// The helper program: beside the running program, else beside the module holding this
// code, else where the build put it. Empty when none exists.
std::filesystem::path ImageDecoderPath();

// Decodes path in the helper. On success *out holds a picture whose shape passed
// IsShapeFor(request.mode, ...) and whose byte count matched it. Otherwise *error (when
// given) says kCannotReadFile, with the reason in brackets when it was not the file's
// content alone, or kImageTooLarge with the picture's size and the budget; a cancelled
// decoding leaves it empty.
DecodeOutcome DecodeInHelper(const std::string& path, DecodedImage* out, std::string* error,
                             const DecodeRequest& request);
DecodeOutcome DecodeInHelper(const std::string& path, DecodedImage* out,
                             std::string* error = nullptr, const DecoderLimits& limits = {});

}  // namespace tesk
