// tesk_image_decoder: reads one image file of a common format and writes its pixels to
// the memory file the program hands it as descriptor 3. The program runs it as a separate
// process under resource limits, so a file that crashes, hangs or floods the image-file
// library ends this process, not the program.
//
//   tesk_image_decoder <cpu-seconds> <address-space-MiB> <path>
//   tesk_image_decoder <cpu-seconds> <address-space-MiB> -
//
// With "-" the request (decoder_protocol.h: mode, memory budget, then the path) comes on
// standard input, up to its end, and one byte on standard output says it was taken: the
// program starts a helper before it needs one, so the libraries are loaded by the time a
// file is chosen. The CPU time given is a ceiling: each file gets what its size and the
// size its header claims can need, and its claims are written to standard output.
//
// Output: "TKDI", int32 width, height, channels, the pixel size X and Y the
// file states as doubles (0 without one; all in native byte order), then the pixel rows.
// The program reads them once this process has ended, so a picture crosses in one piece
// however busy the machine is.
// Exit status 0 after a picture, 2 when the file cannot be read, 3 on a bad command line,
// 4 when the picture would not fit the memory budget, 5 when only the second reader could
// have read it and its module did not load, 6 when memory ran out or was refused on the
// way (also said on standard output, for when the allocator ends the process itself).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "imaging/decoder/common_decoder.h"
#include "imaging/decoder/decoder_protocol.h"
#include "imaging/decoder/image_shape.h"

#ifdef TESK_DECODER_ASAN
#include <sanitizer/asan_interface.h>
// Leaks of the image-file library at exit are not this process's business.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=3072:"
         "hard_rss_limit_mb=4096";
}
#endif

namespace {

bool ParseCount(const char* s, long long max, long long* out) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s, &end, 10);
  if (errno != 0 || end == s || *end != '\0' || v < 1 || v > max) return false;
  *out = v;
  return true;
}

void Limit(int resource, rlim_t soft, rlim_t hard) {
  struct rlimit rl {};
  rl.rlim_cur = soft;
  rl.rlim_max = hard;
  ::setrlimit(resource, &rl);
}

// Lowers (or raises, up to the hard limit) the CPU time left to this process to `seconds`
// from now.
void AllowCpuSeconds(int seconds) {
  struct rusage used {};
  ::getrusage(RUSAGE_SELF, &used);
  struct rlimit rl {};
  ::getrlimit(RLIMIT_CPU, &rl);
  const rlim_t spent = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1);
  rl.rlim_cur = std::min<rlim_t>(spent + static_cast<rlim_t>(seconds), rl.rlim_max);
  ::setrlimit(RLIMIT_CPU, &rl);
}

// Adds to the CPU time left (up to the hard limit) what went to something other than the
// file.
void ExtendCpuSeconds(double seconds) {
  struct rlimit rl {};
  ::getrlimit(RLIMIT_CPU, &rl);
  const auto more = static_cast<rlim_t>(std::ceil(std::max(seconds, 0.0)));
  rl.rlim_cur = std::min<rlim_t>(rl.rlim_cur + more, rl.rlim_max);
  ::setrlimit(RLIMIT_CPU, &rl);
}

void WriteAll(const void* data, size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Rows go straight into the output file, mapped once its size is known. Every shape the
// decoders learn is checked against the memory budget and reported to the program.
class OutputSink : public tesk::DecodedSink {
 public:
  OutputSink(tesk::DecodeMode mode, uint64_t budget, uint64_t fileBytes, int cpuCeiling, bool report)
      : mode_(mode), budget_(budget), fileBytes_(fileBytes), cpuCeiling_(cpuCeiling), report_(report) {}
  ~OutputSink() override {
    if (map_ != MAP_FAILED) ::munmap(map_, bytes_);
  }
  bool TooLarge() const { return tooLarge_; }
  bool ReaderWasMissing() const { return readerMissing_; }
  bool RanOutOfMemory() const { return outOfMemory_; }

  bool Claim(int64_t width, int64_t height, int32_t channels) override {
    // Claims come before the caps are checked: their product may pass any integer.
    const bool sized = width >= 1 && height >= 1;
    const int64_t pixels = !sized ? 0 : width <= INT64_MAX / height ? width * height : INT64_MAX;
    const int seconds = tesk::DecodeCpuSeconds(fileBytes_, pixels, cpuCeiling_);
    AllowCpuSeconds(seconds);
    if (report_) {
      const char tag = tesk::kDecoderClaimed;
      const tesk::DecoderClaim claim{width, height, channels, seconds};
      WriteAll(&tag, 1);
      WriteAll(&claim, sizeof claim);
    }
    // A picture past the engine's caps is refused as too large, as one past the budget is;
    // a side that is no size at all is the file's fault.
    if (!sized) return false;
    if (!tesk::IsValidImageShape(width, height, 1)) tooLarge_ = true;
    if (budget_ != 0 && tesk::KeptBytes(mode_, width, height, channels) > budget_) tooLarge_ = true;
    return !tooLarge_;
  }

  bool Begin(int32_t width, int32_t height, int32_t channels) override {
    if (!Claim(width, height, channels)) return false;
    rowBytes_ = static_cast<size_t>(width) * static_cast<size_t>(channels);
    bytes_ = sizeof(tesk::DecoderHeader) + rowBytes_ * static_cast<size_t>(height);
    if (::ftruncate(tesk::kDecoderOutputFd, static_cast<off_t>(bytes_)) != 0) return false;
    map_ = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, tesk::kDecoderOutputFd, 0);
    if (map_ == MAP_FAILED) {
      // The address-space limit leaves no room for the picture beside the decoded one.
      if (errno == ENOMEM) outOfMemory_ = true;
      return false;
    }
    tesk::DecoderHeader header{};
    std::memcpy(header.magic, tesk::kDecoderMagic, sizeof header.magic);
    header.width = width;
    header.height = height;
    header.channels = channels;
    std::memcpy(map_, &header, sizeof header);
    return true;
  }
  uint8_t* Row(int32_t y) override {
    return static_cast<uint8_t*>(map_) + sizeof(tesk::DecoderHeader) +
           rowBytes_ * static_cast<size_t>(y);
  }
  void SecondReader(const char* /*module*/, bool loaded, double loadCpuSeconds) override {
    if (loaded) {
      ExtendCpuSeconds(loadCpuSeconds);
    } else {
      readerMissing_ = true;
    }
  }
  void Truncated() override { Report(tesk::kDecoderTruncated); }
  void EndsEarly() override { Report(tesk::kDecoderEndsEarly); }
  void OutOfMemory() override { outOfMemory_ = true; }
  void PixelSize(double x, double y) override {
    auto* header = static_cast<tesk::DecoderHeader*>(map_);
    header->pixelSizeX = x;
    header->pixelSizeY = y;
  }

 private:
  void Report(char tag) {
    if (report_) WriteAll(&tag, 1);
  }

  tesk::DecodeMode mode_;
  uint64_t budget_;
  uint64_t fileBytes_;
  int cpuCeiling_;
  bool report_;
  bool tooLarge_ = false;
  bool readerMissing_ = false;
  bool outOfMemory_ = false;
  void* map_ = MAP_FAILED;
  size_t bytes_ = 0;
  size_t rowBytes_ = 0;
};

// The request the program sends, up to the end of standard input.
bool ReadRequest(tesk::DecoderRequest* request, std::string* path) {
  std::string in;
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    in.append(buf, static_cast<size_t>(got));
    if (in.size() > sizeof *request + 65536) return false;
  }
  if (in.size() <= sizeof *request) return false;
  std::memcpy(request, in.data(), sizeof *request);
  *path = in.substr(sizeof *request);
  return std::memcmp(request->magic, tesk::kDecoderRequestMagic, sizeof request->magic) == 0 &&
         (request->mode == static_cast<int32_t>(tesk::DecodeMode::Engine) ||
          request->mode == static_cast<int32_t>(tesk::DecodeMode::Picture)) &&
         path->find('\0') == std::string::npos;
}

// Standard output carries records (the request came on standard input).
bool g_records = false;

// Said on standard output when memory runs out, however the process then ends.
void SayOutOfMemory() {
  const char tag = tesk::kDecoderOutOfMemory;
  if (g_records) WriteAll(&tag, 1);
}

// A failed operator new ends the helper saying why, instead of an exception that a reader
// could take for a file it cannot read, or an abort that looks like a crash.
void EndOutOfMemory() {
  SayOutOfMemory();
  ::_exit(tesk::kDecoderNoMemory);
}

#ifdef TESK_DECODER_ASAN
// The sanitizer's allocator ends the process itself when an allocation that may not fail
// fails, or the process passes its memory ceiling.
void SayIfOutOfMemory(const char* report) {
  if (!report) return;
  for (const char* words :
       {"out of memory", "out-of-memory", "allocation-size-too-big", "rss limit"})
    if (std::strstr(report, words)) return SayOutOfMemory();
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(&EndOutOfMemory);
#ifdef TESK_DECODER_ASAN
  __asan_set_error_report_callback(&SayIfOutOfMemory);
#endif
  long long cpuSeconds = 0, addressMiB = 0;
  if (argc != 4 || !ParseCount(argv[1], 3600, &cpuSeconds) ||
      !ParseCount(argv[2], 1 << 20, &addressMiB)) {
    return tesk::kDecoderUsage;
  }
  // SIGXCPU at the soft limit, SIGKILL a second later should it be caught.
  Limit(RLIMIT_CPU, static_cast<rlim_t>(cpuSeconds), static_cast<rlim_t>(cpuSeconds + 1));
#ifndef TESK_DECODER_ASAN
  const rlim_t bytes = static_cast<rlim_t>(addressMiB) << 20;
  Limit(RLIMIT_AS, bytes, bytes);
#endif
  Limit(RLIMIT_CORE, 0, 0);
  // The only file written is the output, never larger than the biggest picture allowed.
  const rlim_t output = sizeof(tesk::DecoderHeader) + 4 * static_cast<rlim_t>(tesk::kMaxImagePixels);
  Limit(RLIMIT_FSIZE, output, output);

  std::string path = argv[3];
  tesk::DecoderRequest request{};
  const bool fromInput = path == "-";
  if (fromInput) {
    g_records = true;
    if (!ReadRequest(&request, &path)) return tesk::kDecoderUsage;
    const char took = tesk::kDecoderTookFile;
    if (::write(STDOUT_FILENO, &took, 1) != 1) return tesk::kDecoderUsage;
  }
  // Only a regular file is read: a FIFO or a device named like a picture would block the
  // decoders or feed them without end. The decoders read the very file checked here.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return tesk::kDecoderRefused;
  const auto fileBytes = static_cast<uint64_t>(st.st_size);
  AllowCpuSeconds(tesk::DecodeCpuSeconds(fileBytes, 0, static_cast<int>(cpuSeconds)));
  const auto mode = static_cast<tesk::DecodeMode>(request.mode);
  OutputSink sink(mode, request.memoryBudget, fileBytes, static_cast<int>(cpuSeconds), fromInput);
  const std::string opened = "/proc/self/fd/" + std::to_string(fd);
  const bool ok = tesk::DecodeCommonFile(opened, &sink, tesk::DecodeOptions{mode, path});
  if (sink.TooLarge()) return tesk::kDecoderTooLarge;
  if (!ok && sink.RanOutOfMemory()) {
    SayOutOfMemory();
    return tesk::kDecoderNoMemory;
  }
  if (!ok && sink.ReaderWasMissing()) return tesk::kDecoderNoReader;
  return ok ? 0 : tesk::kDecoderRefused;
}
