#pragma once
// Opening common image files through the decoder helper (tesk_image_decoder), a process
// of ours with a CPU-time limit, an address-space limit and a wall-clock time-out, each
// scaled to what the file can hold. A file that makes the image-file library crash, hang
// or run away with memory ends the helper; the program gets a refusal and goes on.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "imaging/decoder/common_decoder.h"
#include "platform/thread_annotations.h"

namespace tesk {

// Ceilings: each file gets what its size and its header's claimed picture can need, never
// more than these.
struct DecoderLimits {
  int cpuSeconds = 30;
  int wallSeconds = 90;
  int addressSpaceMiB = 4096;
};

enum class DecodeOutcome {
  Ok,
  Refused,
  Crashed,
  TimedOut,
  NoHelper,
  TooLarge,
  Cancelled,
  NoMemory
};

// The text every refusal shows the user.
inline constexpr const char* kCannotReadFile = "cannot read this file";
// Added to it when the file was cut short before anything could be read.
inline constexpr const char* kFileEndsEarly = " (the file ends early)";
// The start of the text for a picture over the memory budget.
inline constexpr const char* kImageTooLarge = "the image is too large";
// The start of the text for a picture the helper ran out of memory on (or was refused
// memory for): the file may well be sound.
inline constexpr const char* kNotEnoughMemory = "not enough memory to open it";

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
// physical memory (its first undo step adds its planes to what KeptBytes counts, about
// one and a half times that in all).
uint64_t DefaultImageMemoryBudget();

// The memory the pictures being opened take, counted as their files claim them: several
// files opened at once share one budget. Thread-safe.
class ImageMemoryLedger {
 public:
  uint64_t Held() const TESK_EXCLUDES(m_mutex);

 private:
  friend class MemoryReservation;
  mutable Mutex m_mutex;
  uint64_t m_held TESK_GUARDED_BY(m_mutex) = 0;
};

// One picture's share of a ledger, given back when it goes. Thread-bound.
class MemoryReservation {
 public:
  explicit MemoryReservation(ImageMemoryLedger* ledger) : m_ledger(ledger) {}
  ~MemoryReservation() { Resize(0, 0); }
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;
  // Holds `bytes` instead of what it held; false, holding what it held, when the ledger's
  // sum would pass `limit` (0: no limit).
  bool Resize(uint64_t bytes, uint64_t limit);
  uint64_t Bytes() const { return m_bytes; }
  // What the others of the ledger hold.
  uint64_t Others() const;

 private:
  ImageMemoryLedger* m_ledger;
  uint64_t m_bytes = 0;
};

struct DecodeRequest {
  DecoderLimits limits;
  DecodeMode mode = DecodeMode::Engine;
  // The bytes the program may keep for pictures (KeptBytes); 0: no budget. The images
  // already open take openImageBytes of it, the pictures being opened what their
  // reservations hold.
  uint64_t memoryBudgetBytes = DefaultImageMemoryBudget();
  uint64_t openImageBytes = 0;
  // Takes this picture's claims (when given); the others it shares a ledger with count.
  MemoryReservation* reservation = nullptr;
  const DecodeCancel* cancel = nullptr;
  // Empty: ImageDecoderPath().
  std::filesystem::path helper;
  // Called, on the decoding thread, each time another band of the picture's rows has gone
  // into the engine's planes: rows done of rows in all.
  std::function<void(int32_t done, int32_t rows)> progress;
};

// The helper program: beside the running program, else beside the module holding this
// code, else where the build put it. Empty when none exists.
std::filesystem::path ImageDecoderPath();

// Decodes path in the helper. On success *out holds a picture whose shape passed
// IsShapeFor(request.mode, ...) and whose byte count matched it. Otherwise *error (when
// given) says kCannotReadFile, with the reason in brackets when it was not the file's
// content alone, kImageTooLarge with the picture's size and the budget, or
// kNotEnoughMemory (with the picture's size when known) when the helper ran out of memory
// or was refused it; a cancelled decoding leaves it empty.
DecodeOutcome DecodeInHelper(const std::string& path, DecodedImage* out, std::string* error,
                             const DecodeRequest& request);
DecodeOutcome DecodeInHelper(const std::string& path, DecodedImage* out,
                             std::string* error = nullptr, const DecoderLimits& limits = {});

// The helper's picture where it wrote it, rows top first, for the length of a call.
struct DecodedView {
  int32_t width = 0, height = 0, channels = 0;
  const uint8_t* pixels = nullptr;
  double pixelSizeX = 0, pixelSizeY = 0;  // 0 and 0 without a real calibration
  bool truncated = false;                 // as DecodedImage::truncated
  // Gives the memory of rows 0 to rows - 1 back at once, once they have been copied: a
  // picture taken band by band never holds two whole copies. Those rows read as zeros
  // afterwards.
  std::function<void(int32_t rows)> release = [](int32_t) {};
};
// As above, handing the picture to `take` without a copy: the program holds the helper's
// output and what `take` makes of it, nothing more. `take` returns false when it gave up
// (the request's cancel): the outcome is then Cancelled.
DecodeOutcome DecodeInHelper(const std::string& path,
                             const std::function<bool(const DecodedView&)>& take,
                             std::string* error, const DecodeRequest& request);

}  // namespace tesk
