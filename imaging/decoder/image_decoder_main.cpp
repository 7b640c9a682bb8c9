// tesk_image_decoder: reads one image file of a common format and writes its pixels to
// the memory file the program hands it as descriptor 3. The program runs it as a separate process under resource limits, so a
// file that crashes, hangs or floods the image-file library ends this process, not the
// program.
//
//   tesk_image_decoder <cpu-seconds> <address-space-MiB> <path>
//
// Output: "TKDI", int32 width, height, channels (native byte order), then the pixel rows.
// The program reads them once this process has ended, so a picture crosses in one piece
// however busy the machine is.
// Exit status 0 after a picture, 2 when the file cannot be read, 3 on a bad command line.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imaging/decoder/common_decoder.h"
#include "imaging/decoder/decoder_protocol.h"
#include "imaging/planar_image.h"

#if defined(__SANITIZE_ADDRESS__)
#define TESK_DECODER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESK_DECODER_ASAN 1
#endif
#endif

#ifdef TESK_DECODER_ASAN
// AddressSanitizer reserves terabytes of address space for its shadow, so sanitizer builds
// bound memory through its allocator instead of the address-space limit; leaks of the
// image-file library at exit are not this process's business.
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

bool WriteAll(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(tesk::kDecoderOutputFd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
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
  const rlim_t output = sizeof(tesk::DecoderHeader) + 3 * static_cast<rlim_t>(tesk::kMaxImagePixels);
  Limit(RLIMIT_FSIZE, output, output);

  tesk::DecodedImage img;
  if (!tesk::DecodeCommonFile(argv[3], &img)) return tesk::kDecoderRefused;
  tesk::DecoderHeader header;
  std::memcpy(header.magic, tesk::kDecoderMagic, sizeof header.magic);
  header.width = img.width;
  header.height = img.height;
  header.channels = img.channels;
  if (!WriteAll(&header, sizeof header) || !WriteAll(img.pixels.data(), img.pixels.size())) {
    return tesk::kDecoderRefused;
  }
  return 0;
}
